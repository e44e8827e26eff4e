#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/firmware.h"
#include "formats/firmware_check.h"
#include "formats/firmware_records.h"
#include "fuzz_check.h"
#include "hexfile/record_source.h"

class QuietMessages : public tolvik::Messages {
public:
    void showMessage(const std::string&) override { ++count; }
    bool askYesNo(const std::string&) override { return true; }
    int count = 0;
};

// What every firmware a reader gives must hold, whatever the input: ranges inside the
// code space, runs in order without overlaps, and records for the chip that send
// exactly the bytes it holds, each record's texts spelling its values.
inline void CheckFirmware(const tolvik::Firmware& firmware) {
    for (const tolvik::AddressRange& range : firmware.ranges()) {
        FUZZ_CHECK(range.size > 0);
        FUZZ_CHECK(range.start < tolvik::Firmware::kSpace && range.size <= tolvik::Firmware::kSpace - range.start);
    }
    std::uint32_t covered = 0;
    std::uint32_t next = 0;
    for (const tolvik::AddressRange& run : firmware.runs()) {
        FUZZ_CHECK(run.size > 0 && run.start >= next);
        next = run.start + run.size + 1;  // a run ends where an address holds nothing
        covered += run.size;
    }
    FUZZ_CHECK(covered == firmware.byteCount());

    // What lies beyond the code space is never stored, and the checks always refuse it.
    bool outside = false;
    for (const tolvik::Firmware::Piece& piece : firmware.pieces()) {
        FUZZ_CHECK(piece.size > 0);
        if (piece.outside) {
            FUZZ_CHECK(piece.start >= tolvik::Firmware::kSpace);
            outside = true;
        }
    }
    FUZZ_CHECK(!outside || tolvik::CheckFirmware(firmware, std::nullopt));

    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::vector<bool> sent(tolvik::Firmware::kSpace, false);
    std::uint32_t sentCount = 0;
    const std::vector<tolvik::HexRecord> records = tolvik::RecordsToSend(firmware);
    for (const tolvik::HexRecord& record : records) {
        FUZZ_CHECK(record.DataLength >= 1 && record.DataLength <= 16);
        FUZZ_CHECK(record.DataBytes.size() == record.DataLength && record.PairTexts.size() == record.DataLength);
        FUZZ_CHECK(record.AddressText.size() == 4);
        for (int k = 0; k < 4; ++k)
            FUZZ_CHECK(record.AddressText[static_cast<std::size_t>(k)] == kDigits[(record.AddressValue >> (12 - 4 * k)) & 0xF]);
        for (std::size_t k = 0; k < record.DataLength; ++k) {
            const std::uint32_t address = record.AddressValue + static_cast<std::uint32_t>(k);
            FUZZ_CHECK(address < tolvik::Firmware::kSpace && firmware.has(address) && !sent[address]);
            FUZZ_CHECK(record.DataBytes[k] == firmware.at(address));
            FUZZ_CHECK(record.PairTexts[k].size() == 2 && record.PairTexts[k][0] == kDigits[record.DataBytes[k] >> 4] &&
                       record.PairTexts[k][1] == kDigits[record.DataBytes[k] & 0xF]);
            sent[address] = true;
            ++sentCount;
        }
    }
    FUZZ_CHECK(sentCount == firmware.byteCount());

    // The source program and verify read sends the same records, and counts their bytes.
    const auto source = tolvik::SourceOf(firmware);
    QuietMessages messages;
    tolvik::RecordSource::Reading reading = source->read(messages);
    tolvik::SourceRecord record;
    std::uint16_t count = 0;
    for (const tolvik::HexRecord& expected : records) {
        FUZZ_CHECK(reading.next(record));
        FUZZ_CHECK(record.record.AddressText == expected.AddressText && record.record.PairTexts == expected.PairTexts);
        count = static_cast<std::uint16_t>(count + expected.DataLength);
    }
    FUZZ_CHECK(!reading.next(record));
    FUZZ_CHECK(source->byteCount() == count);
}
