#include "formats/firmware_records.h"

#include <algorithm>
#include <string>

#include "device/hex_digits.h"

namespace tolvik {

namespace {

constexpr std::uint32_t kRecordBytes = 16;
// srec_cat keeps memory in blocks of 1792 bytes and ends a record at each block's end.
constexpr std::uint32_t kSrecCatBlock = 0x700;
std::string ByteText(std::uint8_t value) { return HexText(value, 2); }

HexRecord MakeRecord(const Firmware& firmware, std::uint32_t start, std::uint32_t size) {
    HexRecord record;
    record.AddressValue = static_cast<std::uint16_t>(start);
    record.AddressText = ByteText(static_cast<std::uint8_t>(start >> 8)) + ByteText(static_cast<std::uint8_t>(start));
    record.DataLength = static_cast<std::uint8_t>(size);
    for (std::uint32_t k = 0; k < size; ++k) {
        const std::uint8_t byte = firmware.at(start + k);
        record.DataBytes.push_back(byte);
        record.PairTexts.push_back(ByteText(byte));
    }
    return record;
}

}  // namespace

std::vector<HexRecord> RecordsToSend(const Firmware& firmware) {
    std::vector<HexRecord> records;
    if (firmware.hexRecords()) {
        for (const Firmware::LinedRecord& lined : *firmware.hexRecords()) records.push_back(lined.record);
        return records;
    }
    for (const AddressRange& run : firmware.runs()) {
        const std::uint32_t end = run.start + run.size;
        for (std::uint32_t at = run.start; at < end;) {
            const std::uint32_t blockEnd = (at / kSrecCatBlock + 1) * kSrecCatBlock;
            const std::uint32_t size = std::min({kRecordBytes, end - at, blockEnd - at});
            records.push_back(MakeRecord(firmware, at, size));
            at += size;
        }
    }
    return records;
}

std::shared_ptr<const RecordSource> SourceOf(const Firmware& firmware) {
    std::vector<SourceRecord> records;
    if (firmware.hexRecords()) {
        for (const Firmware::LinedRecord& lined : *firmware.hexRecords()) records.push_back({lined.record, lined.line});
    } else {
        for (HexRecord& record : RecordsToSend(firmware)) records.push_back({std::move(record), 0});
    }
    return RecordSource::FromRecords(std::move(records));
}

}  // namespace tolvik
