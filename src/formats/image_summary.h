#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/firmware.h"

namespace tolvik {

// What people check an image by: where it lies, how much it holds and its checksums.
struct ImageSummary {
    std::optional<AddressRange> used;  // from the lowest address that holds a byte to the highest
    std::uint32_t byteCount = 0;       // addresses that hold a byte
    // CRC-32 of the bytes in address order, gaps left out: the CRC of zlib, of
    // `srec_cat -crc32-l-e` and of most build tools' checksum steps.
    std::uint32_t crc32 = 0;
    std::uint16_t sum = 0;  // the bytes added up, modulo 65536
};

ImageSummary SummaryOf(const Firmware& firmware);

// CRC-32 (the reflected polynomial EDB88320, as zlib) of `bytes`, going on from `crc`, the
// CRC of the bytes before them (0 for none).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// "used 0000H to 002FH, 48 bytes, CRC-32 1A2B3C4D, sum 1234"; "no data" for an empty image.
std::string SummaryText(const ImageSummary& summary);

}  // namespace tolvik
