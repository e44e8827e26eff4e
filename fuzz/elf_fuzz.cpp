// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes through the ELF reader (and libelf below it). It either says what is
// wrong with the file or gives a firmware with something to load (in the code space or,
// for the checks to refuse, beyond it) that holds together (firmware_check.h); nothing
// else may come out of it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "firmware_check.h"
#include "formats/elf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const tolvik::Firmware firmware = tolvik::ReadElf(std::string_view(reinterpret_cast<const char*>(data), size));
        FUZZ_CHECK(!firmware.pieces().empty());
        CheckFirmware(firmware);
    } catch (const tolvik::FirmwareFormatError& error) {
        FUZZ_CHECK(std::string_view(error.what()).size() > 0);
    }
    return 0;
}
