#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvik {

// The file part of the savers (WriteHexFile, WriteFirmwareFile), for any text: all of it
// or, on failure, nothing. Kept out of hex_writer.h: callers save an image, not a text.
// Throws PlatformError naming the path and the file system's reason when it fails.
void WriteFileWhole(const std::string& path, std::string_view text);

// The same for callers that tell the failure in their own words: nothing when `text` is
// now the file's whole content, on the disk with its name; else the file system's reason,
// and the file is as it was.
std::optional<std::string> WriteWholeOrWhy(const std::string& path, std::string_view text);

// Why WriteFileWhole would refuse `path`, found before anything is worth writing (before a
// read of a whole chip, say): a folder or another file that is not a regular one stands
// there, the file is write-protected, or its folder does not exist, is no folder or may
// not be written in. Nothing when it would be taken; a full disk shows only when writing.
// One line without the path, as the file system says it where it does.
std::optional<std::string> WhyCannotWrite(const std::string& path);

}  // namespace tolvik
