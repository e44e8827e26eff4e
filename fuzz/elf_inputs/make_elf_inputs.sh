#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the ELF inputs of the elf fuzz target from their sources, as the toolchains write
# them, so that the tree holds no compiled file:
#   make_elf_inputs.sh SOURCE_DIR OUT_DIR
# OUT_DIR/seeds/elf gets
#   avr_eeprom.elf         avr-gcc's program of eeprom.c, stripped
#   avr_segments_only.elf  the same without section headers: only the segments tell
#   objcopy_of_hex.elf     objcopy's relocatable ELF of gaps.hex (two sections, no segments)
#   sdcc_hc08.elf          sdcc's big-endian hc08 program of tests/ui/firmware/counter.c
# and OUT_DIR/regressions/elf gets
#   sections-beyond-the-code-space  the bytes the fuzzer made of objcopy_of_hex.elf when it
#                          found that an ELF whose sections all lie beyond the code space
#                          was refused instead of read (the checks are to refuse it)
# Needs avr-gcc, avr-strip (gcc-avr, binutils-avr, avr-libc), sdcc and objcopy (binutils).
set -eu
src=$1
out=$2
inputs=$src/fuzz/elf_inputs
seeds=$out/seeds/elf
regressions=$out/regressions/elf
work=$out/work
rm -rf "$out"
mkdir -p "$seeds" "$regressions" "$work"

# Writes the byte VALUE (hex) at OFFSET (decimal) of FILE.
poke() {
    printf "\\$(printf '%03o' "0x$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

avr-gcc -mmcu=at90s2313 -Os -o "$work/eeprom.elf" "$inputs/eeprom.c"
avr-strip -o "$seeds/avr_eeprom.elf" "$work/eeprom.elf"

# e_shoff (0x20) and e_shnum, e_shstrndx (0x30) cleared: no section header table.
cp "$seeds/avr_eeprom.elf" "$seeds/avr_segments_only.elf"
for offset in 32 33 34 35 48 49 50 51; do poke "$seeds/avr_segments_only.elf" $offset 00; done

objcopy -I ihex -O elf32-little "$inputs/gaps.hex" "$seeds/objcopy_of_hex.elf"

(cd "$work" && sdcc -mhc08 --out-fmt-elf -o counter.elf "$src/tests/ui/firmware/counter.c")
cp "$work/counter.elf" "$seeds/sdcc_hc08.elf"

# The fuzzer's changes, OFFSET:BYTE, to the section headers of objcopy_of_hex.elf.
regression=$regressions/sections-beyond-the-code-space
cp "$seeds/objcopy_of_hex.elf" "$regression"
for change in 109:93 120:00 124:00 125:93 128:00 136:0b 140:01 144:03 152:34 156:03 \
              160:00 164:00 174:3f 176:39 192:00 194:01; do
    poke "$regression" "${change%%:*}" "${change#*:}"
done

rm -rf "$work"
