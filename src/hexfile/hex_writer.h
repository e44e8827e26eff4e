#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "device/code_image.h"

namespace tolvik {

// The file's text: 16-byte data records from address 0 while the next start lies below
// `saveEnd` (one record at least, none past FFF0), then ":00000001FF"; upper-case digits,
// the standard checksum, every line ended by CR LF.
std::string HexFileText(const MemoryImage& image, std::uint16_t saveEnd);

// Writes HexFileText to `path`. The text goes to a temporary file beside the target that
// replaces it only once everything was written, so a failed save leaves an existing file
// as it was and no temporary file behind. A write-protected target is refused, and so is
// one that is not a regular file (a FIFO, a device node; a link to one). Throws
// PlatformError naming the path and the file system's reason when it fails.
void WriteHexFile(const std::string& path, const MemoryImage& image, std::uint16_t saveEnd);

}  // namespace tolvik
