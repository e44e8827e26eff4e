#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hexfile/record_source.h"

namespace tolvik::production {

// What a chip was sent, as the log names it: the byte of every address the records give
// (the last record's for an address given twice), lowest address first. A chip's dump read
// over those same addresses gives the same digests.
struct ImageDigest {
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::string crc32;   // 8 upper-case hexadecimal digits (the CRC of zip and PNG)
    std::uint32_t byteCount = 0;
};

ImageDigest DigestOfSource(const RecordSource& source);

// The same of bytes already in address order.
ImageDigest DigestOfBytes(const std::vector<std::uint8_t>& bytes);

// The SHA-256 of a file's bytes as sha256sum gives it: 64 lower-case hexadecimal digits.
std::string DigestOfFileBytes(const std::string& bytes);

// CRC-32 (polynomial 0xEDB88320 reflected, as zlib's crc32).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

}  // namespace tolvik::production
