#include "hexfile/hex_record_scanner.h"

#include <string>

#include "device/hex_digits.h"
#include "hexfile/hex_record.h"

namespace tolvik {

namespace {

constexpr int kEndOfText = -1;
constexpr char kSub = 0x1A;  // Ctrl-Z: old editors and DOS tools end text files with it

std::string_view Field(std::string_view line, std::size_t first, std::size_t count) {
    if (first >= line.size()) return {};
    return line.substr(first, count);
}

bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

enum class TypeRule { Data, PassOver, Base };

// Characters 8 and 9 read 01: the end record, whatever its length field says. Once it
// has been read, nothing after it is needed for the file to be whole.
bool IsEndRecord(std::string_view line) {
    const std::string_view type = Field(line, 7, 2);
    return type.size() == 2 && IsHexDigit(type[0]) && IsHexDigit(type[1]) && Hex2dig(type) == 0x01;
}

// Characters 8 and 9. Only type 00 carries chip data. End (01) and start-address records
// (03, 05) carry none; a start address would otherwise land on bytes 0 to 3, the reset
// vector. Segment and linear base records (02, 04) are harmless only with a base of 0:
// any other base puts the data beyond 64 KiB, past every chip the programmer knows.
// Types no standard defines carry no chip data either and are passed over.
// A field that is not two hexadecimal digits is taken as data: files of the older,
// lenient kind were never read by type, and ":10" alone still stands for 16 zero bytes
// at address 0, so their records go on loading as they always did.
TypeRule RuleOfType(std::string_view line) {
    const std::string_view type = Field(line, 7, 2);
    if (type.size() != 2 || !IsHexDigit(type[0]) || !IsHexDigit(type[1])) return TypeRule::Data;
    switch (Hex2dig(type)) {
        case 0x00: return TypeRule::Data;
        case 0x02:
        case 0x04: return TypeRule::Base;
        default: return TypeRule::PassOver;
    }
}

// The base of a 02 or 04 record is its data: zero when every data byte reads 0.
bool BaseIsZero(std::string_view line, unsigned dataLength) {
    for (unsigned k = 0; k < dataLength; ++k) {
        if (Hex2dig(Field(line, 9 + 2 * k, 2)) != 0) return false;
    }
    return true;
}

// Takes the fields of one record line by position, converting the address with Hex4dig
// (whose messages appear here). Missing characters make shorter texts and count 0.
void ReadRecordFields(std::string_view line, HexRecord& record, Messages& messages) {
    record.DataLength = Hex2dig(Field(line, 1, 2));
    record.AddressText = std::string(Field(line, 3, 4));
    record.AddressValue = Hex4dig(record.AddressText, messages);
    record.PairTexts.resize(record.DataLength);
    record.DataBytes.resize(record.DataLength);
    for (unsigned k = 0; k < record.DataLength; ++k) {
        const std::string_view pair = Field(line, 9 + 2 * k, 2);
        record.PairTexts[k].assign(pair);
        record.DataBytes[k] = Hex2dig(pair);
    }
}

}  // namespace

HexRecordScanner::HexRecordScanner(Messages& messages, Source source)
    : m_messages(messages), m_source(std::move(source)) {
    m_line.reserve(kMaxLineLength);
}

HexRecordScanner::HexRecordScanner(Messages& messages, std::string_view wholeText)
    : m_messages(messages), m_chunk(wholeText), m_exhausted(true) {
    m_line.reserve(kMaxLineLength);
}

int HexRecordScanner::peek() {
    while (m_position == m_chunk.size()) {
        if (m_exhausted) return kEndOfText;
        m_chunk = m_source();
        m_position = 0;
        if (m_chunk.empty()) m_exhausted = true;
    }
    return static_cast<unsigned char>(m_chunk[m_position]);
}

// False, with no line read, when the text has ended: no byte left or SUB next. SUB is
// never consumed, so every later read ends there too.
bool HexRecordScanner::readLine(std::string& line) {
    line.clear();
    int c = peek();
    if (c == kEndOfText || c == kSub) return false;
    for (;;) {
        c = peek();
        if (c == kEndOfText || c == kSub) return true;
        ++m_position;
        if (c == '\r') {
            if (peek() == '\n') ++m_position;
            return true;
        }
        if (c == '\n') return true;
        if (line.size() < kMaxLineLength) line.push_back(static_cast<char>(c));
    }
}

HexReadResult HexRecordScanner::next(HexRecord& record) {
    const auto startsRecord = [](const std::string& line) { return !line.empty() && line[0] == ':'; };
    const auto formatError = [this] {
        m_messages.showMessage("Intelhex Format Error Line " + std::to_string(m_lineCount));
        return HexReadResult::FormatError;
    };
    for (;;) {
        if (!readLine(m_line)) return HexReadResult::End;
        ++m_lineCount;
        if (!startsRecord(m_line)) {
            // One stray line is tolerated; the next must be a record. At the end of the
            // text this reads an empty line, which is not counted.
            if (readLine(m_line)) ++m_lineCount;
            if (!startsRecord(m_line)) return formatError();
        }
        if (IsEndRecord(m_line)) m_endRecordRead = true;
        const std::uint8_t dataLength = Hex2dig(Field(m_line, 1, 2));
        if (dataLength == 0) continue;  // the end record and every other empty one
        switch (RuleOfType(m_line)) {
            case TypeRule::Data: break;
            case TypeRule::PassOver: continue;
            case TypeRule::Base:
                if (BaseIsZero(m_line, dataLength)) continue;
                return formatError();
        }
        ReadRecordFields(m_line, record, m_messages);
        return HexReadResult::Record;
    }
}

}  // namespace tolvik
