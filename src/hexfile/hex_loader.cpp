#include "hexfile/hex_loader.h"

#include "hexfile/hex_record_reader.h"

namespace tolvik {

void Getfilehex(const std::string& path, MemoryImage& image, std::uint16_t& loadedByteCount,
                Messages& messages) {
    loadedByteCount = 0;
    HexRecordReader reader(messages);
    if (!reader.open(path)) {
        messages.showDetailedMessage("File Not Found ", reader.openFailure());
        return;
    }
    HexRecord record;
    while (reader.next(record) == HexRecordReader::Result::Record) {
        for (std::size_t k = 0; k < record.DataBytes.size(); ++k) {
            // Addresses wrap at 64 KiB, and so does the count (it is the gauge maximum).
            image[static_cast<std::uint16_t>(record.AddressValue + k)] = record.DataBytes[k];
            ++loadedByteCount;
        }
    }
    reader.close();
}

}  // namespace tolvik
