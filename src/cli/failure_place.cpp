/*
 * Turns a count of transferred bytes back into a line and an address of the HEX file, by reading
 * its records again and adding up their lengths until the record that holds the byte is reached.
 */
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
        // With records of 16 and 8 bytes, index 16 is the first byte of the second record, but
        // with `closing` it means the first record, whose bytes end just before it.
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

}  // namespace tolvik::cli
