#include "ui/loaded_firmware.h"

#include <fcntl.h>
#include <unistd.h>

#include "formats/firmware_check.h"
#include "formats/firmware_files.h"
#include "formats/firmware_records.h"

namespace tolvik {

namespace {

// The name after the last separator, as the window's FILE LOAD box shows it.
std::string ShownName(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return "\"" + (cut == std::string::npos ? path : path.substr(cut + 1)) + "\"";
}

// The first bytes of the file, for its format; nothing when it cannot be read.
std::string Head(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The chip's memory, as the command line takes it: the generic entry's is the whole
// 64 KiB (the window's End Buffer list is for the read and the blank check).
std::optional<ChipMemory> MemoryOf(const ChipEntry* chip) {
    if (!chip) return std::nullopt;
    const std::int32_t size = chip->family == Family::Generic ? 0x10000 : static_cast<std::int32_t>(chip->memorySize());
    return ChipMemory{std::string(chip->name), size};
}

}  // namespace

FileFormat LoadedFormat(const std::string& path) {
    if (const auto named = FormatOfName(path)) return *named;
    return FormatOfContent(Head(path)).value_or(FileFormat::IntelHex);
}

Firmware ReadOtherFirmware(const std::string& path, FileFormat format, const ChipEntry* chip) {
    const std::string name = ShownName(path);
    std::string bytes;
    try {
        bytes = ReadFileBytes(path);
    } catch (const FirmwareFormatError& tooLarge) {
        throw FirmwareRefused(name + ": " + tooLarge.what());
    }
    Firmware firmware;
    try {
        NoMessages silent;
        firmware = ReadFirmwareBytes(bytes, format, silent, 0);
    } catch (const FirmwareFormatError& error) {
        throw FirmwareRefused(name + ": " + error.what());
    }
    if (chip) {
        const FamilyEntry* family = BuiltInChips().family(chip->family);
        if (const auto wrong = CheckMachine(firmware, family ? family->elfMachine : std::nullopt, std::string(chip->name)))
            throw FirmwareRefused(name + " " + wrong->text);
    }
    if (const auto problem = CheckFirmware(firmware, MemoryOf(chip))) {
        const std::string place = problem->place.text();
        throw FirmwareRefused(name + (place.empty() ? "" : " " + place) + " " + problem->text);
    }
    return firmware;
}

std::shared_ptr<const RecordSource> ReadLoadedFirmware(const std::string& path, const ChipEntry* chip) {
    try {
        const FileFormat format = LoadedFormat(path);
        if (format != FileFormat::IntelHex) return SourceOf(ReadOtherFirmware(path, format, chip));
        return RecordSource::FromHexText(ReadFileBytes(path));
    } catch (const FileOpenError& error) {
        return RecordSource::Unopened(error.reason());
    } catch (const FirmwareFormatError& tooLarge) {
        throw PlatformError("Cannot read \"" + path + "\": " + tooLarge.what());
    }
}

}  // namespace tolvik
