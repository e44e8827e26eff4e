#include "ui/loaded_firmware.h"

#include "formats/firmware_files.h"

namespace tolvik {

std::shared_ptr<const RecordSource> ReadLoadedFirmware(const std::string& path) {
    std::string text;
    try {
        text = ReadFileBytes(path);
    } catch (const FileOpenError&) {
        return RecordSource::Unopened();
    } catch (const FirmwareFormatError& tooLarge) {
        throw PlatformError("Cannot read \"" + path + "\": " + tooLarge.what());
    }
    return RecordSource::FromHexText(std::move(text));
}

}  // namespace tolvik
