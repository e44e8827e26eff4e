#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "device/chip_table.h"
#include "formats/file_format.h"
#include "formats/firmware.h"
#include "hexfile/record_source.h"

namespace tolvik {

// A firmware file that Load or a click refuses: the text of its box names the file, the
// line (or section, or offset) and what is wrong.
class FirmwareRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The format the window reads a file in: Intel HEX unless its suffix or its content says
// S-record, raw binary (at address 0) or ELF.
FileFormat LoadedFormat(const std::string& path);

// A file of another format than Intel HEX, read and checked as the command line checks it
// (for `chip` when one is chosen, else against the 64 KiB code space). Throws FileOpenError
// when it cannot be opened, FirmwareRefused when it is refused.
Firmware ReadOtherFirmware(const std::string& path, FileFormat format, const ChipEntry* chip);

// The loaded file as a click of Program, Verify or Auto sends it: read afresh from its
// path, once for the click. Intel HEX under the window's own lenient rules; another
// format through the same readers and checks as Load. A file that cannot be opened is a
// source that says so ("File Not Found " when a transfer starts); one refused throws
// FirmwareRefused; one that cannot be read, or is larger than any firmware, throws
// PlatformError for the window's error box.
std::shared_ptr<const RecordSource> ReadLoadedFirmware(const std::string& path, const ChipEntry* chip);

}  // namespace tolvik
