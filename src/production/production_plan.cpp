/*
 * Answers what the rest of a run asks about a plan's command and file: the command's name, whether
 * it reads a firmware file, and that file's format.
 */
#include "production/production_plan.h"

namespace tolvik::production {

const char* CommandName(Command command) {
    switch (command) {
    case Command::Erase: return "erase";
    case Command::Blank: return "blank";
    case Command::Program: return "program";
    case Command::Verify: return "verify";
    case Command::Read: return "read";
    case Command::Lock: return "lock";
    case Command::Fuse: return "fuse";
    case Command::Search: return "search";
    case Command::Auto: return "auto";
    case Command::Write: return "write";
    case Command::Compare: return "compare";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new command lacks its name.
    return "";
}

bool SendsFile(Command command) {
    return command == Command::Program || command == Command::Verify || command == Command::Auto ||
           command == Command::Write || command == Command::Compare;
}

FileFormat FormatOfFile(const FirmwarePlan& firmware) {
    if (firmware.format) return *firmware.format;
    return FormatOfName(firmware.file).value_or(FileFormat::IntelHex);
}

}  // namespace tolvik::production
