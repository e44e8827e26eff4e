#pragma once

#include <cstdint>
#include <string>

#include "device/code_image.h"

namespace tolvik {

// The file's text: 16-byte data records from address 0 while below `saveEnd`, then
// ":00000001FF", every line ended by CR LF.
std::string HexFileText(const MemoryImage& image, std::uint16_t saveEnd);

// Writes HexFileText to `path`. The text goes to a temporary file beside the target that
// replaces it only once everything was written, so a failed save leaves an existing file
// as it was. Throws PlatformError with the file system's reason when it fails.
void WriteHexFile(const std::string& path, const MemoryImage& image, std::uint16_t saveEnd);

}  // namespace tolvik
