#pragma once

#include <string>
#include <string_view>

namespace tolvik {

// The file part of the savers (WriteHexFile, WriteFirmwareFile), for any text: all of it
// or, on failure, nothing. Kept out of hex_writer.h: callers save an image, not a text.
// Throws PlatformError naming the path and the file system's reason when it fails.
void WriteFileWhole(const std::string& path, std::string_view text);

}  // namespace tolvik
