#include "formats/firmware.h"

#include "device/hex_digits.h"

namespace tolvik {

void Firmware::store(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t size) {
    if (start > kSpace || size > kSpace - start)
        throw std::logic_error("Firmware::store: range beyond the code space");
    if (size == 0) return;
    for (std::uint32_t k = 0; k < size; ++k) {
        m_bytes[start + k] = bytes[k];
        m_byteCount += m_present[start + k] ? 0 : 1;
        m_present[start + k] = 1;
    }
    m_ranges.push_back({start, size});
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

}  // namespace tolvik
