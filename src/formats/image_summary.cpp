#include "formats/image_summary.h"

#include <array>

#include "device/hex_digits.h"

namespace tolvik {

namespace {

std::array<std::uint32_t, 256> CrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = CrcTable();
    crc = ~crc;
    for (const std::uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

ImageSummary SummaryOf(const Firmware& firmware) {
    ImageSummary summary;
    std::uint32_t sum = 0;
    for (const AddressRange& run : firmware.runs()) {
        std::vector<std::uint8_t> bytes(run.size);
        for (std::uint32_t k = 0; k < run.size; ++k) bytes[k] = firmware.at(run.start + k);
        summary.crc32 = Crc32(bytes, summary.crc32);
        for (const std::uint8_t byte : bytes) sum += byte;
        summary.byteCount += run.size;
        if (!summary.used) summary.used = AddressRange{run.start, 0};
        summary.used->size = run.start + run.size - summary.used->start;
    }
    summary.sum = static_cast<std::uint16_t>(sum);
    return summary;
}

std::string SummaryText(const ImageSummary& summary) {
    if (!summary.used) return "no data";
    const std::uint32_t last = summary.used->start + summary.used->size - 1;
    return "used " + HexText(summary.used->start, 4) + "H to " + HexText(last, 4) + "H, " +
           std::to_string(summary.byteCount) + (summary.byteCount == 1 ? " byte" : " bytes") + ", CRC-32 " +
           HexText(summary.crc32, 8) + ", sum " + HexText(summary.sum, 4);
}

}  // namespace tolvik
