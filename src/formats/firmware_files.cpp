#include "formats/firmware_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "device/platform_error.h"
#include "formats/binary_format.h"
#include "formats/elf_reader.h"
#include "formats/intel_hex_input.h"
#include "formats/srecord_reader.h"
#include "formats/srecord_writer.h"
#include "hexfile/hex_writer.h"
#include "hexfile/whole_file.h"

namespace tolvik {

namespace {

[[noreturn]] void TooLarge() {
    throw FirmwareFormatError("is larger than " + std::to_string(kMaxFirmwareFileSize >> 20) +
                              " MiB, which no firmware for a 64 KiB code space is");
}

[[noreturn]] void CannotOpen(const std::string& path, const std::string& reason) { throw FileOpenError(path, reason); }

[[noreturn]] void CannotRead(const std::string& path, const std::string& reason) {
    throw PlatformError("Cannot read \"" + path + "\": " + reason);
}

std::string ReadRegularFile(const std::string& path) {
    // Non-blocking, so that a FIFO without a writer cannot hold the caller in open().
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) CannotOpen(path, std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const bool folder = S_ISDIR(status.st_mode);
        ::close(fd);
        CannotOpen(path, folder ? "a folder, not a file" : "not a regular file");
    }
    // By its size first: a file far larger than any firmware is refused, not read.
    if (static_cast<std::uintmax_t>(status.st_size) > kMaxFirmwareFileSize) {
        ::close(fd);
        TooLarge();
    }
    std::string bytes;
    // Room for the whole file at once: grown by doubling, a big file would have a copy of
    // itself and a half in memory at the last step.
    bytes.reserve(static_cast<std::size_t>(status.st_size) + 1);
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            CannotRead(path, std::strerror(error));
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
        // The file may have grown since its size was read.
        if (bytes.size() > kMaxFirmwareFileSize) {
            ::close(fd);
            TooLarge();
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace

std::string ReadFileBytes(const std::string& path) { return ReadRegularFile(path); }

namespace {
constexpr std::size_t kPieceSize = 1u << 20;
}

FilePieces::FilePieces(const std::string& path, std::function<void(std::string_view)> seen)
    : m_path(path), m_seen(std::move(seen)) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) CannotOpen(path, std::strerror(errno));
    struct stat status {};
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const bool folder = S_ISDIR(status.st_mode);
        ::close(m_fd);
        CannotOpen(path, folder ? "a folder, not a file" : "not a regular file");
    }
    if (static_cast<std::uintmax_t>(status.st_size) > kMaxFirmwareFileSize) {
        ::close(m_fd);
        TooLarge();
    }
    m_buffer.reserve(2 * kPieceSize);
    try {
        fill();
    } catch (...) {
        ::close(m_fd);
        throw;
    }
}

FilePieces::~FilePieces() {
    if (m_fd >= 0) ::close(m_fd);
}

void FilePieces::fill() {
    char chunk[64 * 1024];
    const std::size_t target = m_buffer.size() + kPieceSize;
    while (!m_ended && m_buffer.size() < target) {
        const ssize_t n = ::read(m_fd, chunk, std::min(sizeof chunk, target - m_buffer.size()));
        if (n == 0) {
            m_ended = true;
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            CannotRead(m_path, std::strerror(errno));
        }
        m_read += static_cast<std::size_t>(n);
        // The file may have grown since its size was read.
        if (m_read > kMaxFirmwareFileSize) TooLarge();
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        if (m_seen) m_seen(std::string_view(chunk, static_cast<std::size_t>(n)));
    }
}

bool FilePieces::next(std::string_view& piece) {
    m_buffer.erase(0, m_given);
    m_given = 0;
    if (m_buffer.size() < kPieceSize) fill();
    // A piece ends at the last LF read, so that a line end is never cut in two; a file
    // without one comes whole.
    std::size_t end = m_buffer.rfind('\n');
    while (end == std::string::npos && !m_ended) {
        fill();
        end = m_buffer.rfind('\n');
    }
    if (m_buffer.empty()) return false;
    if (m_ended) end = m_buffer.size() - 1;
    m_given = end + 1;
    piece = std::string_view(m_buffer).substr(0, m_given);
    return true;
}

std::string ReadStandardInputBytes() {
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw PlatformError(std::string("cannot read the standard input: ") + std::strerror(errno));
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
        if (bytes.size() > kMaxFirmwareFileSize)
            throw PlatformError("the standard input holds more than " + std::to_string(kMaxFirmwareFileSize >> 20) +
                                " MiB, which no firmware for these chips does");
    }
    return bytes;
}

Firmware ReadFirmwareBytes(std::string_view bytes, FileFormat format, Messages& messages,
                           std::uint32_t binaryOffset) {
    switch (format) {
        case FileFormat::IntelHex: return ReadIntelHex(bytes, messages);
        case FileFormat::SRecord: return ReadSRecords(bytes);
        case FileFormat::Binary: return ReadBinary(bytes, binaryOffset);
        case FileFormat::Elf: return ReadElf(bytes);
    }
    throw std::invalid_argument("unknown file format");
}

std::string FirmwareText(FileFormat format, const MemoryImage& image, std::uint32_t size) {
    switch (format) {
        case FileFormat::IntelHex:
            // The save writes records while their start lies below its end; a full 64 KiB
            // end does not fit its 16 bits, and FFFF gives the same records.
            return HexFileText(image, static_cast<std::uint16_t>(std::min<std::uint32_t>(size, 0xFFFF)));
        case FileFormat::SRecord: return SRecordText(image, size);
        case FileFormat::Binary: return BinaryText(image, size);
        case FileFormat::Elf: break;
    }
    throw std::invalid_argument("ELF is read only: write Intel HEX, S-record or binary");
}

void WriteFirmwareFile(const std::string& path, FileFormat format, const MemoryImage& image, std::uint32_t size) {
    WriteFileWhole(path, FirmwareText(format, image, size));
}

}  // namespace tolvik
