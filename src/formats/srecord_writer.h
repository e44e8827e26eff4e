#pragma once

#include <cstdint>
#include <string>

#include "device/code_image.h"

namespace tolvik {

// The first `size` bytes of the image (at most 64 KiB) as Motorola S-records: an S0
// header without a name, S1 records of 16 bytes from address 0 (the last one shorter),
// an S5 with their count and an S9 with start address 0; upper-case digits, each line
// ended by CR LF as the program's Intel HEX files are.
std::string SRecordText(const MemoryImage& image, std::uint32_t size);

}  // namespace tolvik
