#pragma once

#include <string_view>

#include "formats/firmware.h"

namespace tolvik {

// A linked ELF program, as avr-gcc and sdcc (its hc08, s08 and stm8 ports) write them,
// through libelf, in either byte order and either class. sdcc's 8051 port writes no ELF:
// its .ihx is Intel HEX.
//
// What is loaded is what objcopy puts in a HEX file: every allocated section that has
// contents in the file (SHF_ALLOC and not SHT_NOBITS, so .bss and .noinit are not), at
// its load address, where `objcopy -O srec` puts it. The load address is the physical
// address of the first PT_LOAD segment that holds the section (its file contents and its
// addresses both lie within the segment's), moved by the section's place in that
// segment; a section outside every segment, or in a file whose segments all have the
// physical address 0, loads at its own address. This is how an AVR's .data arrives:
// its address is in the data space (0x800060), its load address just behind .text in
// the flash, where the start-up code copies it from. A file without section headers
// loads its PT_LOAD segments' file contents at their physical addresses instead.
//
// On an AVR (EM_AVR) load addresses from 0x800000 up are the other memories that the
// toolchain keeps in the same file: data space, EEPROM (0x810000), fuses, lock bits,
// signature. They are not the flash, so they are left out and listed in leftOut().
//
// A relocatable file is taken only without relocations (as objcopy makes one of a HEX
// file): a compiler's object file has none of its final addresses yet.
//
// Throws FirmwareFormatError when the bytes are not ELF, are an object file or no
// program, have section contents past the end of the file, or hold nothing to load at
// all. A section beyond the 64 KiB code space (up to the end of a 64-bit space, which
// nothing wraps round) is read as lying outside, and the checks name it.
Firmware ReadElf(std::string_view bytes);

}  // namespace tolvik
