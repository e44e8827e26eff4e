#pragma once

#include <cstdint>
#include <string>

#include "device/code_image.h"
#include "device/messages.h"

namespace tolvik {

// Loads the file at `path` into `image` and sets `loadedByteCount` to the number of data
// bytes stored (repeats included, modulo 65536). "File Not Found " when it cannot be
// opened, with the reason on its second line; the image is then unchanged and the count
// 0. Never clears the image first.
void Getfilehex(const std::string& path, MemoryImage& image, std::uint16_t& loadedByteCount,
                Messages& messages);

}  // namespace tolvik
