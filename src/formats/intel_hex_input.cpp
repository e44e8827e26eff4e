#include "formats/intel_hex_input.h"

#include <vector>

#include "hexfile/hex_record_reader.h"
#include "hexfile/hex_record_scanner.h"

namespace tolvik {

Firmware ReadIntelHex(std::string_view text, Messages& messages) {
    Firmware firmware;
    std::vector<Firmware::LinedRecord> records;
    HexRecordScanner scanner(messages, text);
    HexRecord record;
    for (;;) {
        const HexReadResult result = scanner.next(record);
        if (result == HexReadResult::End) break;
        if (result == HexReadResult::FormatError) {
            firmware.setEndedAtFormatError(true);
            break;
        }
        // A record that runs past FFFF goes on at 0, as the loader stores it.
        const std::uint32_t start = record.AddressValue;
        const std::uint32_t size = record.DataLength;
        const std::uint32_t first = std::min(size, Firmware::kSpace - start);
        const FilePlace place = FilePlace::AtLine(scanner.lineCount());
        firmware.store(start, record.DataBytes.data(), first, place);
        firmware.store(0, record.DataBytes.data() + first, size - first, place);
        records.push_back({record, scanner.lineCount()});
    }
    firmware.setHexRecords(std::move(records));
    return firmware;
}

}  // namespace tolvik
