#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "device/code_image.h"
#include "device/messages.h"
#include "device/platform_error.h"
#include "formats/file_format.h"
#include "formats/firmware.h"

namespace tolvik {

// No firmware file for a 64 KiB code space comes near this, debugging data included;
// a larger input (a device, a stream that never ends) is refused instead of read.
inline constexpr std::size_t kMaxFirmwareFileSize = 64u << 20;

// A file that cannot be opened as a regular file: missing, no access, a folder, a device.
// The window's transfers say "File Not Found " for it; the text says why.
class FileOpenError : public PlatformError {
public:
    FileOpenError(const std::string& path, const std::string& reason)
        : PlatformError("Cannot read \"" + path + "\": " + reason), m_reason(reason) {}
    // Why, as the system says it ("No such file or directory", "a folder, not a file").
    const std::string& reason() const { return m_reason; }

private:
    std::string m_reason;
};

// The whole of the regular file at `path`, read at once. Refused by its size before it is
// read: a file larger than kMaxFirmwareFileSize throws FirmwareFormatError. Throws
// FileOpenError when it cannot be opened, PlatformError when reading it fails.
std::string ReadFileBytes(const std::string& path);

// Standard input to its end, at most kMaxFirmwareFileSize bytes; PlatformError when it
// holds more or cannot be read.
std::string ReadStandardInputBytes();

// The bytes of a file in `format`. Intel HEX shows its messages through `messages` as the
// window's load does (intel_hex_input.h); the other readers throw FirmwareFormatError.
// `binaryOffset` is the address of a raw binary's first byte; other formats ignore it.
Firmware ReadFirmwareBytes(std::string_view bytes, FileFormat format, Messages& messages,
                           std::uint32_t binaryOffset = 0);

// The first `size` bytes of the chip's image in `format`, from address 0: the whole chip.
// Intel HEX is the window's save (HexFileText), in whole records of 16 bytes. Throws
// std::invalid_argument for a format that cannot be written (ELF).
std::string FirmwareText(FileFormat format, const MemoryImage& image, std::uint32_t size);

// FirmwareText into the file at `path`, all of it or nothing (WriteFileWhole).
void WriteFirmwareFile(const std::string& path, FileFormat format, const MemoryImage& image, std::uint32_t size);

}  // namespace tolvik
