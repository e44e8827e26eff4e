#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/file_check.h"
#include "cli/private_file.h"
#include "formats/file_format.h"

namespace tolvik::cli {

// A FILE that cannot be taken: unreadable, or not what its format says. One line.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The firmware FILE of program, verify, auto and write as the operations read it: the
// path of an Intel HEX file whose records are what goes to the programmer.
//
// An Intel HEX file is sent as the window sends it, from the file itself; from standard
// input its bytes are first kept, as they came, in a private file. Any other format is
// read whole and turned into the records the window would send for the same data
// (RecordsToSend), written as Intel HEX to a private file.
class FirmwareInput {
public:
    // Throws InputError. A HEX file named on the command line is not opened here: the
    // load that follows says "File Not Found " for it, as ever.
    FirmwareInput(const std::string& file, FileFormat format, std::optional<std::uint32_t> offset);

    const std::string& hexPath() const { return m_hexPath; }
    // The FILE for the user's eyes: its name, or "standard input".
    const std::string& shownName() const { return m_shownName; }
    // Its lines are not the lines of hexPath(): places are told by address alone.
    bool converted() const { return m_converted; }
    // What the reader passed over on purpose (an AVR ELF's EEPROM, say), one line each.
    const std::vector<std::string>& leftOut() const { return m_leftOut; }

    // The check before anything is sent (CheckHexFile), for any format: memory size and
    // no data; for Intel HEX input, unless `lenient`, the whole of the strict reading too.
    // The reason to refuse, without the FILE's name, or nothing.
    std::optional<std::string> problem(const std::optional<ChipMemory>& memory, bool lenient) const;

private:
    std::unique_ptr<PrivateFile> m_private;
    std::string m_hexPath;
    std::string m_shownName;
    bool m_converted = false;
    bool m_empty = false;
    std::vector<std::string> m_leftOut;
};

}  // namespace tolvik::cli
