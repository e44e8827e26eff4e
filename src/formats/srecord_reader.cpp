#include "formats/srecord_reader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "device/hex_digits.h"
#include "formats/file_format.h"

namespace tolvik {

namespace {

int DigitValue(char c) { return HexDigitValue(c); }

std::string ByteText(unsigned value) { return HexText(value & 0xFF, 2); }

// Bytes of the address field for each record type; 0 for S4, which no standard defines.
// For the counts (S5, S6) it is the least: their field is as long as the record makes it.
constexpr int kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

// A count record's field takes the whole record up to 4 bytes, as srec_cat reads it:
// writers put a count beyond 0xFFFF in an S5 of three bytes as well as in an S6.
std::size_t CountBytes(int type, std::size_t count) {
    const std::size_t least = static_cast<std::size_t>(kAddressBytes[type]);
    return count > least ? std::min<std::size_t>(count - 1, 4) : least;
}

class Parser {
public:
    explicit Parser(TextPieces& pieces) : m_pieces(pieces) {}

    Firmware read() {
        std::string_view line;
        while (nextLine(line)) {
            if (line.empty()) continue;
            if (m_endLine != 0)
                fail("holds a record behind the end record of line " + std::to_string(m_endLine));
            record(line);
            ++m_records;
        }
        // The end record is optional: srec_cat writes none when it knows no start address.
        if (m_records == 0) throw FirmwareFormatError("holds no S-record");
        return std::move(m_firmware);
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw FirmwareFormatError(FilePlace::AtLine(m_lineNumber), what);
    }

    // The pieces end at an LF: no line end is cut in two.
    bool nextLine(std::string_view& line) {
        while (m_position >= m_text.size()) {
            if (!m_pieces.next(m_text)) return false;
            m_position = 0;
            if (m_first && m_text.starts_with(kByteOrderMark)) RefuseByteOrderMark();
            m_first = m_first && m_text.empty();
        }
        std::size_t end = m_position;
        while (end < m_text.size() && m_text[end] != '\n' && m_text[end] != '\r') ++end;
        line = m_text.substr(m_position, end - m_position);
        m_position = end;
        if (m_position < m_text.size() && m_text[m_position] == '\r') ++m_position;
        if (m_position < m_text.size() && m_text[m_position] == '\n') ++m_position;
        ++m_lineNumber;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        return true;
    }

    void record(std::string_view line) {
        if (line[0] != 'S') fail("is no S-record (it does not begin with \"S\")");
        if (line.size() < 2 || DigitValue(line[1]) < 0 || DigitValue(line[1]) > 9 || line[1] == '4')
            fail("begins with \"" + std::string(line.substr(0, 2)) + "\", which is no S-record type");
        const int type = line[1] - '0';
        const std::string_view digits = line.substr(2);
        for (std::size_t k = 0; k < digits.size(); ++k) {
            if (DigitValue(digits[k]) < 0)
                fail("holds a character that is no hexadecimal digit (character " + std::to_string(k + 3) + ")");
        }
        if (digits.size() % 2 != 0) fail("has an odd number of digits");
        // One buffer for every line: a file of a million records allocates nothing per line.
        std::vector<std::uint8_t>& bytes = m_lineBytes;
        bytes.resize(digits.size() / 2);
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<std::uint8_t>(DigitValue(digits[2 * k]) * 16 + DigitValue(digits[2 * k + 1]));
        if (bytes.empty()) fail("is too short for a record");

        const std::size_t count = bytes[0];
        if (bytes.size() - 1 != count) {
            fail("holds " + std::to_string(bytes.size() - 1) + " bytes where its count says " + std::to_string(count));
        }
        const bool counts = type == 5 || type == 6;
        const std::size_t addressBytes =
            counts ? CountBytes(type, count) : static_cast<std::size_t>(kAddressBytes[type]);
        if (count < addressBytes + 1)
            fail("is too short for an S" + std::to_string(type) + " record (" + std::to_string(addressBytes + 1) +
                 " bytes at least)");

        unsigned sum = 0;
        for (std::size_t k = 0; k + 1 < bytes.size(); ++k) sum += bytes[k];
        const unsigned expected = ~sum & 0xFF;
        if (bytes.back() != expected)
            fail("has the checksum " + ByteText(bytes.back()) + " where its bytes give " + ByteText(expected));

        std::uint64_t address = 0;
        for (std::size_t k = 0; k < addressBytes; ++k) address = address << 8 | bytes[1 + k];
        const std::uint8_t* data = bytes.data() + 1 + addressBytes;
        const std::uint32_t dataSize = counts ? 0 : static_cast<std::uint32_t>(count - addressBytes - 1);

        switch (type) {
            case 0: break;  // header: a name or a comment, nothing for the chip
            case 1:
            case 2:
            case 3:
                // What lands beyond the code space is kept apart: the checks name where.
                {
                    const FilePlace place = FilePlace::AtLine(m_lineNumber);
                    const std::uint32_t inside =
                        address >= Firmware::kSpace ? 0 : std::min<std::uint32_t>(dataSize, Firmware::kSpace - address);
                    if (inside > 0) m_firmware.store(static_cast<std::uint32_t>(address), data, inside, place);
                    m_firmware.storeOutside(address + inside, dataSize - inside, place);
                }
                ++m_dataRecords;
                break;
            case 5:
            case 6:
                // The count covers the data records before it; a line lost or doubled in
                // between shows here.
                if (address != (m_dataRecords & ((std::uint64_t{1} << (8 * addressBytes)) - 1))) {
                    fail("counts " + std::to_string(address) + " data records where " + std::to_string(m_dataRecords) +
                         " came before it");
                }
                break;
            default:  // 7, 8, 9: the end, with a start address the programmer has no use for
                m_endLine = m_lineNumber;
                break;
        }
    }

    TextPieces& m_pieces;
    std::string_view m_text;
    std::size_t m_position = 0;
    bool m_first = true;
    int m_lineNumber = 0;
    int m_endLine = 0;
    int m_records = 0;
    std::uint32_t m_dataRecords = 0;
    Firmware m_firmware;
    std::vector<std::uint8_t> m_lineBytes;
};

}  // namespace

Firmware ReadSRecords(std::string_view text) {
    WholeText whole(text);
    return ReadSRecords(whole);
}

Firmware ReadSRecords(TextPieces& text) { return Parser(text).read(); }

}  // namespace tolvik
