#pragma once

#include <cstdint>
#include <span>

#include "formats/firmware.h"
#include "hexfile/record_source.h"

namespace tolvik {

// Images as Firmware, so that one comparison and one summary serve the file and the chip.

// The bytes that program and verify send from `source`, at the addresses its records
// give: what the chip holds after a program that passed. A later record wins over an
// earlier one, as it does on the chip; a record running past FFFF wraps to 0000, as the
// chip's address counter and the window's load do. Reads the records once and shows
// nothing (the transfers show the reading's messages).
Firmware FirmwareOfSource(const RecordSource& source);

// The bytes of a read, from address 0 on (at most the 64 KiB code space).
Firmware FirmwareOfBytes(std::span<const std::uint8_t> bytes);

}  // namespace tolvik
