#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "device/code_image.h"
#include "device/messages.h"
#include "device/platform_error.h"
#include "formats/file_format.h"
#include "formats/firmware.h"
#include "formats/text_pieces.h"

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

// The regular file at `path` in pieces of about a mebibyte, each ending at an LF but the
// last: a reader of lines takes a file of many megabytes with a mebibyte of it in memory.
// Opened, checked and refused as ReadFileBytes does it, by the constructor, which also
// reads the first piece, so that head() shows how the file begins. Every byte read is
// handed to `seen`, in order, once (a digest of the file as read).
class FilePieces : public TextPieces {
public:
    explicit FilePieces(const std::string& path, std::function<void(std::string_view)> seen = {});
    ~FilePieces() override;
    FilePieces(const FilePieces&) = delete;
    FilePieces& operator=(const FilePieces&) = delete;

    // The file's first bytes (up to a piece of them), until next() is first called.
    std::string_view head() const { return m_buffer; }
    bool next(std::string_view& piece) override;

private:
    // Reads on until a mebibyte more is in the buffer, or the file ends.
    void fill();

    std::string m_path;
    std::function<void(std::string_view)> m_seen;
    int m_fd = -1;
    std::string m_buffer;
    std::size_t m_given = 0;  // the bytes at the buffer's start handed on already
    std::size_t m_read = 0;   // of the file, in all
    bool m_ended = false;
};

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
