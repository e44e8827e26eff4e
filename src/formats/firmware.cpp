#include "formats/firmware.h"

#include "device/hex_digits.h"

namespace tolvik {

std::string FilePlace::text() const {
    if (line > 0) return "line " + std::to_string(line);
    if (!part.empty()) return part;
    if (offset) return "offset " + ProgramAddress(*offset);
    return {};
}

bool Firmware::store(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t size, FilePlace place) {
    if (start > kSpace || size > kSpace - start)
        throw std::logic_error("Firmware::store: range beyond the code space");
    if (size == 0) return false;
    bool repeated = true;
    for (std::uint32_t k = 0; k < size && repeated; ++k)
        repeated = m_present[start + k] && m_bytes[start + k] == bytes[k];
    if (repeated) {
        ++m_repeatedPieces;
        return false;
    }
    const auto piece = static_cast<std::uint32_t>(m_pieces.size());
    for (std::uint32_t k = 0; k < size; ++k) {
        const std::uint32_t address = start + k;
        if (m_present[address] && m_bytes[address] != bytes[k] && !m_conflict)
            m_conflict = Conflict{address, m_bytes[address], bytes[k], m_pieceOf[address], piece};
        m_byteCount += m_present[address] ? 0 : 1;
        m_bytes[address] = bytes[k];
        m_present[address] = 1;
        m_pieceOf[address] = piece;
    }
    m_pieces.push_back({start, size, std::move(place), false});
    return true;
}

void Firmware::overwrite(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t size, FilePlace place) {
    if (start > kSpace || size > kSpace - start)
        throw std::logic_error("Firmware::overwrite: range beyond the code space");
    if (size == 0) return;
    const auto piece = static_cast<std::uint32_t>(m_pieces.size());
    for (std::uint32_t k = 0; k < size; ++k) {
        const std::uint32_t address = start + k;
        m_byteCount += m_present[address] ? 0 : 1;
        m_bytes[address] = bytes[k];
        m_present[address] = 1;
        m_pieceOf[address] = piece;
    }
    m_pieces.push_back({start, size, std::move(place), false});
}

FilePlace Firmware::placeOf(std::uint32_t address) const {
    if (!has(address) || m_pieceOf[address] >= m_pieces.size()) return {};
    const Piece& piece = m_pieces[m_pieceOf[address]];
    FilePlace place = piece.place;
    if (place.offset) *place.offset += address - piece.start;
    return place;
}

void Firmware::storeOutside(std::uint64_t start, std::uint64_t size, FilePlace place) {
    if (size == 0) return;
    m_pieces.push_back({start, size, std::move(place), true});
}

std::vector<AddressRange> Firmware::ranges() const {
    std::vector<AddressRange> ranges;
    for (const Piece& piece : m_pieces)
        if (!piece.outside)
            ranges.push_back({static_cast<std::uint32_t>(piece.start), static_cast<std::uint32_t>(piece.size)});
    return ranges;
}

std::vector<AddressRange> Firmware::runs() const {
    std::vector<AddressRange> runs;
    for (std::uint32_t a = 0; a < kSpace;) {
        if (!m_present[a]) {
            ++a;
            continue;
        }
        const std::uint32_t start = a;
        while (a < kSpace && m_present[a]) ++a;
        runs.push_back({start, a - start});
    }
    return runs;
}

void Firmware::copyTo(MemoryImage& image) const {
    for (std::uint32_t a = 0; a < kSpace; ++a)
        if (m_present[a]) image[static_cast<std::uint16_t>(a)] = m_bytes[a];
}

std::string AddressText(std::uint64_t address) { return "0x" + HexText(address, 4); }

std::string ProgramAddress(std::uint64_t address) { return HexText(address, 4) + "H"; }

}  // namespace tolvik
