#pragma once

#include <string_view>

#include "device/messages.h"
#include "formats/firmware.h"

namespace tolvik {

// An Intel HEX text under exactly the window's rules (HexRecordScanner): the same records,
// the same lenient reading, the same messages through `messages`, and the same memory as
// the loader fills, addresses wrapping at 64 KiB. A format error ends the reading as it
// ends the window's load: what came before it is kept and endedAtFormatError() is set.
// The records themselves are kept for program and verify (Firmware::hexRecords).
Firmware ReadIntelHex(std::string_view text, Messages& messages);

}  // namespace tolvik
