#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvik::cli {

// The memory a file must fit: addresses 0 to size - 1 of the named chip.
struct ChipMemory {
    std::string name;
    std::int32_t size = 0;
};

// Why a file is refused, naming the line where that shows (0 for the file as a whole).
struct FileProblem {
    int line = 0;
    std::string text;  // one line, without the file's name
};

// The command line's strict reading of an Intel HEX text, done in whole before anything
// is sent, because a script has no eyes on the chip. Before the end record (type 01)
// every line must be a well-formed record whose checksum matches: the window's reader
// passes over a stray line, never reads the checksum and cuts lines at 255 characters,
// and a file it stops reading part way leaves a chip programmed in part. Also refused:
// data beyond `memory` (when given), two records that give one address different data,
// data behind the end record (the window would still send it), a text without an end
// record (it may have been cut short) and one without any data. Behind the end record
// anything else is passed over, as the window passes over the usual stray blank line.
std::optional<FileProblem> CheckHexText(std::string_view text, const std::optional<ChipMemory>& memory);

// The same for a file. A file that cannot be read is a problem of line 0.
std::optional<FileProblem> CheckHexFile(const std::string& path, const std::optional<ChipMemory>& memory);

}  // namespace tolvik::cli
