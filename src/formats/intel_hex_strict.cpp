#include "formats/intel_hex_strict.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/hex_digits.h"
#include "formats/file_format.h"

namespace tolvik {

namespace {

constexpr char kSub = 0x1A;              // Ctrl-Z ends a text, as for the window's reader
constexpr std::size_t kReaderLine = 255;  // the window's reader keeps no more of a line
int DigitValue(char c) { return HexDigitValue(c); }

std::string Hex(unsigned value, int digits) { return HexText(value, digits); }

// Splits a text into lines as the window's reader does: at CR, CR LF or LF, up to SUB.
// The text comes in pieces that end at an LF, so no line end is cut in two.
class Lines {
public:
    explicit Lines(TextPieces& pieces) : m_pieces(pieces) {}

    bool next(std::string_view& line) {
        while (!m_ended && m_position >= m_text.size()) {
            m_ended = !m_pieces.next(m_text);
            m_position = 0;
            if (!m_ended && m_first) {
                m_first = false;
                if (m_text.starts_with(kByteOrderMark)) RefuseByteOrderMark();
            }
        }
        if (m_ended || m_text[m_position] == kSub) {
            m_ended = true;
            return false;
        }
        const std::size_t start = m_position;
        while (m_position < m_text.size()) {
            const char c = m_text[m_position];
            if (c == kSub) {
                line = m_text.substr(start, m_position - start);
                return true;
            }
            if (c == '\r' || c == '\n') {
                line = m_text.substr(start, m_position - start);
                ++m_position;
                if (c == '\r' && m_position < m_text.size() && m_text[m_position] == '\n') ++m_position;
                return true;
            }
            ++m_position;
        }
        line = m_text.substr(start);
        return true;
    }

private:
    TextPieces& m_pieces;
    std::string_view m_text;
    std::size_t m_position = 0;
    bool m_ended = false;
    bool m_first = true;
};

// One line's record. Its bytes stay in the record itself: a file of a million lines is
// read without a single allocation for them.
struct Record {
    unsigned length = 0;
    unsigned address = 0;
    unsigned type = 0;
    std::array<std::uint8_t, kReaderLine / 2> bytes{};  // the length byte to the checksum
    std::size_t byteCount = 0;
    const std::uint8_t* data() const { return bytes.data() + 4; }
    std::size_t dataSize() const { return length; }
};

// One line as a well-formed record, or the reason it is none.
std::optional<std::string> ParseRecord(std::string_view line, Record& record) {
    // Blanks at the end of a line are no part of a record and do no harm.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) return "is empty where a record should stand";
    if (line[0] != ':') return "is no Intel HEX record (it does not begin with \":\")";
    if (line.size() > kReaderLine) return "is longer than " + std::to_string(kReaderLine) + " characters";
    std::uint8_t* bytes = record.bytes.data();
    std::size_t count = 0;
    for (std::size_t i = 1; i < line.size(); i += 2) {
        const int high = DigitValue(line[i]);
        const int low = i + 1 < line.size() ? DigitValue(line[i + 1]) : 0;
        if (high < 0 || low < 0) return "holds a character that is no hexadecimal digit";
        bytes[count++] = std::uint8_t(high * 16 + low);
    }
    record.byteCount = count;
    if (line.size() % 2 == 0) return "has an odd number of digits";
    if (count < 5) return "is too short for a record";
    record.length = bytes[0];
    record.address = unsigned(bytes[1]) << 8 | bytes[2];
    record.type = bytes[3];
    if (count != record.length + 5u)
        return "holds " + std::to_string(int(count) - 5) + " data bytes where its length field says " +
               std::to_string(record.length);
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) sum += bytes[i];
    const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
    if (bytes[count - 1] != expected)
        return "has the checksum " + Hex(bytes[count - 1], 2) + " where its bytes give " + Hex(expected, 2);
    return std::nullopt;
}

// What the window's reader would still send of a line behind the end record: a line
// with ":" and a length other than 0 whose type is 00, or no type it can read.
bool WindowSendsData(std::string_view line) {
    if (line.size() < 3 || line[0] != ':') return false;
    const int high = DigitValue(line[1]), low = DigitValue(line[2]);
    if ((high < 0 ? 0 : high) * 16 + (low < 0 ? 0 : low) == 0) return false;
    if (line.size() < 9) return true;
    const int typeHigh = DigitValue(line[7]), typeLow = DigitValue(line[8]);
    return typeHigh < 0 || typeLow < 0 || typeHigh * 16 + typeLow == 0;
}

}  // namespace

Firmware ReadIntelHexStrict(std::string_view text) {
    WholeText whole(text);
    return ReadIntelHexStrict(whole);
}

Firmware ReadIntelHexStrict(TextPieces& text) {
    Firmware firmware;
    std::vector<Firmware::LinedRecord> records;
    bool anyData = false;
    std::uint32_t base = 0;  // of an extended segment (02) or linear (04) address record
    int endLine = 0;
    int lineNumber = 0;

    Lines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        ++lineNumber;
        if (endLine != 0) {
            if (WindowSendsData(line))
                throw HexLineError(lineNumber, "holds data behind the end record of line " + std::to_string(endLine));
            continue;
        }
        Record record;
        if (const auto malformed = ParseRecord(line, record)) throw HexLineError(lineNumber, *malformed);
        switch (record.type) {
        case 0x00: break;
        case 0x01: endLine = lineNumber; continue;
        case 0x02:
        case 0x04: {
            // The base of the records that follow: a segment (times 16) or the upper 16
            // bits of a linear address. A base of 0 in any length is what tools write
            // ahead of a small file; any other base takes its two bytes.
            bool zero = true;
            for (std::size_t k = 0; k < record.dataSize(); ++k) zero = zero && record.data()[k] == 0;
            if (zero) {
                base = 0;
                continue;
            }
            if (record.dataSize() != 2)
                throw HexLineError(lineNumber, "gives an extended address of " + std::to_string(record.dataSize()) +
                                                   " bytes, where its type takes 2");
            const std::uint32_t value = std::uint32_t(record.data()[0]) << 8 | record.data()[1];
            base = record.type == 0x02 ? value << 4 : value << 16;
            continue;
        }
        case 0x03:
        case 0x05: continue;  // a start address is no data for the chip
        default: throw HexLineError(lineNumber, "has the record type " + Hex(record.type, 2) + ", which Intel HEX has not");
        }
        if (record.dataSize() == 0) continue;
        anyData = true;
        const std::uint32_t size = static_cast<std::uint32_t>(record.dataSize());
        // Where the data lands, as srec_cat puts it: the base and the record's own address.
        const std::uint64_t address = std::uint64_t(base) + record.address;
        const FilePlace place = FilePlace::AtLine(lineNumber);
        const std::uint32_t inside =
            address >= Firmware::kSpace ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(size, Firmware::kSpace - address));
        // A record that gives bytes already given, each the same, needs no second trip to
        // the chip: the command line sends each address once, and keeps no more of a file
        // that repeats its image than the image's own records.
        const bool fresh =
            inside > 0 && firmware.store(static_cast<std::uint32_t>(address), record.data(), inside, place);
        firmware.storeOutside(address + inside, size - inside, place);
        if (inside < size) continue;  // the checks refuse it, naming where it lands
        if (!fresh) continue;
        // The record as the window's reader takes it from this very line: its texts as
        // they stand, lower-case digits included; behind a base, its address is where the
        // data lands.
        HexRecord sent;
        sent.AddressText = base == 0 ? std::string(line.substr(3, 4)) : HexText(address, 4);
        sent.AddressValue = static_cast<std::uint16_t>(address);
        sent.DataLength = static_cast<std::uint8_t>(size);
        sent.DataBytes.assign(record.data(), record.data() + size);
        sent.PairTexts.reserve(size);
        for (std::size_t k = 0; k < size; ++k) sent.PairTexts.emplace_back(line.substr(9 + 2 * k, 2));
        records.push_back({std::move(sent), lineNumber});
    }
    if (anyData && endLine == 0)
        throw HexLineError(0, "ends at line " + std::to_string(lineNumber) +
                                  " without an end record (:00000001FF): it may have been cut short");
    firmware.setHexRecords(std::move(records));
    return firmware;
}

}  // namespace tolvik
