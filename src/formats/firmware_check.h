#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/firmware.h"

namespace tolvik {

// The memory a file must fit: addresses 0 to size - 1 of the named chip.
struct ChipMemory {
    std::string name;
    std::int32_t size = 0;
};

// Why a file is refused: where in the file that shows (empty for the file as a whole) and
// what is wrong, in one line without the file's name.
struct FileProblem {
    enum class Kind { Beyond, Conflict, NoData, Machine };
    Kind kind;
    FilePlace place;
    std::string text;
};

// The checks of a firmware before anything is sent, in the file's order: data beyond
// `memory` (when given; else beyond the 64 KiB code space), a byte that two pieces of the
// file give different values, and a file without any data.
std::optional<FileProblem> CheckFirmware(const Firmware& firmware, const std::optional<ChipMemory>& memory);

// The machine an ELF file names (e_machine) against the one the chip's family runs:
// the problem when they differ, naming both; nothing when they agree or either is unknown
// (a file that names none, EM_NONE, as objcopy makes them of a HEX file).
std::optional<FileProblem> CheckMachine(const Firmware& firmware, const std::optional<std::uint16_t>& expected,
                                        const std::string& chipName);

// The name of an ELF machine number, as `readelf -h` would give it for the common ones.
std::string MachineName(std::uint16_t machine);

}  // namespace tolvik
