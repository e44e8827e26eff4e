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

std::vector<HexRecord> RecordsToSend(const Firmware& firmware, std::optional<int> recordSize) {
    std::vector<HexRecord> records;
    if (recordSize) {
        const auto size = std::uint32_t(std::clamp(*recordSize, 1, kMaxRecordSize));
        for (const AddressRange& run : firmware.runs())
            for (std::uint32_t at = run.start; at < run.start + run.size; at += size)
                records.push_back(MakeRecord(firmware, at, std::min(size, run.start + run.size - at)));
        return records;
    }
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

std::shared_ptr<const RecordSource> SourceOf(const Firmware& firmware, std::optional<int> recordSize) {
    std::vector<SourceRecord> records;
    if (recordSize) {
        for (HexRecord& record : RecordsToSend(firmware, recordSize)) {
            const int line = firmware.hexRecords() ? firmware.placeOf(record.AddressValue).line : 0;
            records.push_back({std::move(record), line});
        }
    } else if (firmware.hexRecords()) {
        for (const Firmware::LinedRecord& lined : *firmware.hexRecords()) records.push_back({lined.record, lined.line});
    } else {
        for (HexRecord& record : RecordsToSend(firmware)) records.push_back({std::move(record), 0});
    }
    return RecordSource::FromRecords(std::move(records));
}

Firmware WithBytes(const Firmware& firmware, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    Firmware patched = firmware;
    FilePlace place;
    place.part = "the serial number";
    patched.overwrite(address, bytes.data(), std::uint32_t(bytes.size()), place);
    auto& records = patched.hexRecords();
    if (!records) return patched;
    std::vector<bool> held(bytes.size(), false);
    for (Firmware::LinedRecord& lined : *records) {
        HexRecord& record = lined.record;
        for (std::size_t k = 0; k < record.DataBytes.size(); ++k) {
            const std::uint32_t at = (record.AddressValue + k) & 0xFFFF;
            if (at < address || at >= address + bytes.size()) continue;
            const std::uint8_t byte = bytes[at - address];
            record.DataBytes[k] = byte;
            if (k < record.PairTexts.size()) record.PairTexts[k] = ByteText(byte);
            held[at - address] = true;
        }
    }
    for (std::size_t k = 0; k < bytes.size();) {
        if (held[k]) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < bytes.size() && !held[end]) ++end;
        records->push_back({MakeRecord(patched, address + std::uint32_t(k), std::uint32_t(end - k)), 0});
        k = end;
    }
    return patched;
}

}  // namespace tolvik
