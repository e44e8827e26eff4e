#include "cli/failure_place.h"

#include "hexfile/hex_record_reader.h"

namespace tolvik::cli {

namespace {

// The transfer has shown the reader's messages already.
class Quiet : public Messages {
public:
    void showMessage(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
};

}  // namespace

std::optional<FailurePlace> LocateTransferByte(const std::string& path, std::uint32_t index, bool closing, bool frame) {
    Quiet quiet;
    HexRecordReader reader(quiet);
    if (!reader.open(path)) return std::nullopt;
    HexRecord record;
    std::uint32_t before = 0;  // bytes of the records before this one
    while (reader.next(record) == HexReadResult::Record) {
        const std::uint32_t length = record.DataLength;
        const bool hit = closing ? index == before + length : index >= before && index < before + length;
        if (hit) {
            FailurePlace place;
            place.line = reader.lineCount();
            place.wholeRecord = closing || frame;
            place.recordFirst = record.AddressValue;
            place.recordLast = std::uint16_t(record.AddressValue + length - 1);
            place.address = closing ? place.recordFirst : std::uint16_t(record.AddressValue + (index - before));
            return place;
        }
        before += length;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> AcknowledgedCount(const std::string& statusLine) {
    static const std::string kPrefix = "Error Adress ";
    if (!statusLine.starts_with(kPrefix) || !statusLine.ends_with("H")) return std::nullopt;
    const std::string digits = statusLine.substr(kPrefix.size(), statusLine.size() - kPrefix.size() - 1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t count = 0;
    for (const char c : digits) {
        const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (value < 0) return std::nullopt;
        count = count * 16 + std::uint32_t(value);
    }
    return count;
}

}  // namespace tolvik::cli
