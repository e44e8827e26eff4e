#include "hexfile/hex_writer.h"

#include "device/hex_digits.h"
#include "hexfile/whole_file.h"

namespace tolvik {

namespace {

constexpr std::size_t kRecordBytes = 16;
constexpr std::size_t kRecordLineLength = 43 + 2;  // with CR LF
constexpr std::string_view kEndLine = ":00000001FF\r\n";

void AppendByte(std::string& out, unsigned value) { AppendHex(out, value & 0xFF, 2); }

}  // namespace

std::string HexFileText(const MemoryImage& image, std::uint16_t saveEnd) {
    std::string out;
    out.reserve((saveEnd / kRecordBytes + 1) * kRecordLineLength + kEndLine.size());
    // One record at least, then more while the next start lies below the save end. The
    // image has 64 KiB of addresses: after the record at FFF0 the next start would wrap
    // to 0 and never reach the end, so writing stops there.
    for (std::uint32_t start = 0;; start += kRecordBytes) {
        unsigned sum = kRecordBytes + (start >> 8) + (start & 0xFF);
        out += ":10";
        AppendByte(out, start >> 8);
        AppendByte(out, start & 0xFF);
        out += "00";
        for (std::size_t k = 0; k < kRecordBytes; ++k) {
            const std::uint8_t byte = image[static_cast<std::uint16_t>(start + k)];
            AppendByte(out, byte);
            sum += byte;
        }
        AppendByte(out, (256 - (sum & 0xFF)) & 0xFF);
        out += "\r\n";
        const std::uint32_t next = start + kRecordBytes;
        if (next > 0xFFFF || next >= saveEnd) break;
    }
    out += kEndLine;
    return out;
}

void WriteHexFile(const std::string& path, const MemoryImage& image, std::uint16_t saveEnd) {
    const std::string text = HexFileText(image, saveEnd);
    WriteFileWhole(path, text);
}

}  // namespace tolvik
