#pragma once

#include <string_view>

#include "formats/firmware.h"
#include "formats/text_pieces.h"

namespace tolvik {

// A Motorola S-record text. Lines end at LF, CR LF or CR; blank lines and blanks at the
// end of a line are passed over. Every record is checked: its type (S0 header, S1/S2/S3
// data with 16, 24 or 32-bit addresses, S5/S6 record count, S7/S8/S9 end), that its
// characters are hexadecimal digits, that its length is the one its count gives, and
// its checksum. A record count must match the data records before it, nothing may
// follow an end record (a file may have none), and data must lie in the 64 KiB code
// space. Throws FirmwareFormatError naming the line for the first fault.
Firmware ReadSRecords(std::string_view text);
// The same, of a text that comes in pieces.
Firmware ReadSRecords(TextPieces& text);

}  // namespace tolvik
