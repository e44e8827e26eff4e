#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "device/code_image.h"
#include "formats/firmware.h"

namespace tolvik {

// A raw binary: every byte of the file, the first at `offset`. Throws FirmwareFormatError
// when the offset or the file's end lies beyond the 64 KiB code space. An empty file
// gives no data.
Firmware ReadBinary(std::string_view bytes, std::uint32_t offset);

// The first `size` bytes of the image (at most 64 KiB), as they are.
std::string BinaryText(const MemoryImage& image, std::uint32_t size);

}  // namespace tolvik
