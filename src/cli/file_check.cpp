#include "cli/file_check.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "device/hex_digits.h"

namespace tolvik::cli {

namespace {

constexpr char kSub = 0x1A;              // Ctrl-Z ends a text, as for the window's reader
constexpr std::size_t kReaderLine = 255;  // the window's reader keeps no more of a line
// Far more than the largest chip's image in Intel HEX (20 KiB of data is about 57 KB of
// text); a larger file is read whole into memory for nothing.
constexpr std::uintmax_t kLargestFile = 16 * 1024 * 1024;

int DigitValue(char c) { return HexDigitValue(c); }

std::string Hex(unsigned value, int digits) { return HexText(value, digits); }

// Splits a text into lines as the window's reader does: at CR, CR LF or LF, up to SUB.
class Lines {
public:
    explicit Lines(std::string_view text) : m_text(text) {}

    bool next(std::string_view& line) {
        if (m_position >= m_text.size() || m_text[m_position] == kSub) return false;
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
    std::string_view m_text;
    std::size_t m_position = 0;
};

struct Record {
    unsigned length = 0;
    unsigned address = 0;
    unsigned type = 0;
    std::vector<std::uint8_t> data;
};

// One line as a well-formed record, or the reason it is none.
std::optional<std::string> ParseRecord(std::string_view line, Record& record) {
    // Blanks at the end of a line are no part of a record and do no harm.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) return "is empty where a record should stand";
    if (line[0] != ':') return "is no Intel HEX record (it does not begin with \":\")";
    if (line.size() > kReaderLine) return "is longer than " + std::to_string(kReaderLine) + " characters";
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 1; i < line.size(); i += 2) {
        const int high = DigitValue(line[i]);
        const int low = i + 1 < line.size() ? DigitValue(line[i + 1]) : 0;
        if (high < 0 || low < 0) return "holds a character that is no hexadecimal digit";
        bytes.push_back(std::uint8_t(high * 16 + low));
    }
    if (line.size() % 2 == 0) return "has an odd number of digits";
    if (bytes.size() < 5) return "is too short for a record";
    record.length = bytes[0];
    record.address = unsigned(bytes[1]) << 8 | bytes[2];
    record.type = bytes[3];
    if (bytes.size() != record.length + 5u)
        return "holds " + std::to_string(int(bytes.size()) - 5) + " data bytes where its length field says " +
               std::to_string(record.length);
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
    const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
    if (bytes.back() != expected)
        return "has the checksum " + Hex(bytes.back(), 2) + " where its bytes give " + Hex(expected, 2);
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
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

std::optional<FileProblem> CheckHexText(std::string_view text, const std::optional<ChipMemory>& memory) {
    constexpr int kNone = -1;
    std::vector<int> valueAt(0x10000, kNone);  // what the file gives each address so far
    std::vector<int> lineAt(0x10000, 0);       // and on which line
    bool anyData = false;
    int endLine = 0;
    int lineNumber = 0;

    Lines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        ++lineNumber;
        if (endLine != 0) {
            if (WindowSendsData(line))
                return FileProblem{lineNumber, "holds data behind the end record of line " + std::to_string(endLine)};
            continue;
        }
        Record record;
        if (const auto malformed = ParseRecord(line, record)) return FileProblem{lineNumber, *malformed};
        switch (record.type) {
        case 0x00: break;
        case 0x01: endLine = lineNumber; continue;
        case 0x02:
        case 0x04: {
            // A base other than 0 puts the data beyond 64 KiB, past every chip.
            bool zero = true;
            for (const std::uint8_t byte : record.data) zero = zero && byte == 0;
            if (!zero)
                return FileProblem{lineNumber, "sets the base address " + Hex(record.data.empty() ? 0 : record.data[0], 2) +
                                                   (record.data.size() > 1 ? Hex(record.data[1], 2) : "") +
                                                   ", which puts its data beyond 64 KiB"};
            continue;
        }
        case 0x03:
        case 0x05: continue;  // a start address is no data for the chip
        default: return FileProblem{lineNumber, "has the record type " + Hex(record.type, 2) + ", which Intel HEX has not"};
        }
        for (std::size_t k = 0; k < record.data.size(); ++k) {
            const unsigned address = record.address + unsigned(k);
            if (memory && address >= unsigned(memory->size))
                return FileProblem{lineNumber, "puts data at " + Hex(address, 4) + "H, beyond the memory of " +
                                                   memory->name + " (" + std::to_string(memory->size) +
                                                   " bytes, 0000H to " + Hex(unsigned(memory->size - 1), 4) + "H)"};
            if (address > 0xFFFF)
                return FileProblem{lineNumber, "puts data at " + Hex(address, 5) + "H, beyond 64 KiB"};
            const int value = record.data[k];
            if (valueAt[address] != kNone && valueAt[address] != value)
                return FileProblem{lineNumber, "gives " + Hex(address, 4) + "H the byte " + Hex(unsigned(value), 2) +
                                                   " where line " + std::to_string(lineAt[address]) + " gave it " +
                                                   Hex(unsigned(valueAt[address]), 2)};
            valueAt[address] = value;
            lineAt[address] = lineNumber;
            anyData = true;
        }
    }
    if (!anyData) return FileProblem{0, "holds no data record"};
    if (endLine == 0)
        return FileProblem{0, "ends at line " + std::to_string(lineNumber) +
                                  " without an end record (:00000001FF): it may have been cut short"};
    return std::nullopt;
}

std::optional<FileProblem> CheckHexFile(const std::string& path, const std::optional<ChipMemory>& memory) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > kLargestFile)
        return FileProblem{0, "is larger than 16 MiB, which no Intel HEX file for these chips is"};
    std::ifstream in(path, std::ios::binary);
    if (!in) return FileProblem{0, "cannot be read"};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return FileProblem{0, "cannot be read"};
    return CheckHexText(text, memory);
}

}  // namespace tolvik::cli
