#include "formats/image_firmware.h"

#include <algorithm>
#include <vector>

namespace tolvik {

namespace {

class Silent : public Messages {
public:
    void showMessage(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
};

}  // namespace

Firmware FirmwareOfSource(const RecordSource& source) {
    Firmware firmware;
    Silent silent;
    RecordSource::Reading reading = source.read(silent);
    SourceRecord lined;
    while (reading.next(lined)) {
        const HexRecord& record = lined.record;
        const std::size_t size = record.DataBytes.size();
        std::uint32_t start = record.AddressValue;
        for (std::size_t done = 0; done < size;) {
            const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(size - done, Firmware::kSpace - start));
            FilePlace place;
            place.line = lined.line;
            firmware.store(start, record.DataBytes.data() + done, piece, place);
            done += piece;
            start = 0;
        }
    }
    return firmware;
}

Firmware FirmwareOfBytes(std::span<const std::uint8_t> bytes) {
    Firmware firmware;
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), Firmware::kSpace));
    firmware.store(0, bytes.data(), size);
    return firmware;
}

}  // namespace tolvik
