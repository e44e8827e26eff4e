// SPDX-License-Identifier: GPL-3.0-or-later
// ELF files as the toolchains make them, built here: avr-gcc's (little-endian, with the
// data space and the EEPROM in the same file) and sdcc's (big-endian, hc08 port).
#include <gtest/gtest.h>

#include <string>

#include "format_test_support.h"
#include "formats/elf_reader.h"
#include "formats/firmware_check.h"

namespace tolvik {
namespace {

using test::HexFileMemory;
using test::ReadWholeFile;
using test::Shell;

// Initialised data (the table goes to .data on an AVR) and a byte of EEPROM.
constexpr const char* kAvrSource =
    "#include <avr/eeprom.h>\n"
    "#include <stdint.h>\n"
    "uint8_t EEMEM stored = 42;\n"
    "static const uint8_t table[] = {1, 2, 3, 4};\n"
    "volatile uint8_t out;\n"
    "int main(void) { out = eeprom_read_byte(&stored) + table[out & 3]; for (;;) {} }\n";

class ElfReader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::HaveTools({"avr-gcc", "avr-objcopy", "objcopy", "sdcc"}));
        source = folder.write("eeprom.c", kAvrSource);
        elf = folder.file("eeprom.elf");
        ASSERT_TRUE(Shell("avr-gcc -mmcu=at90s2313 -Os -o " + elf + " " + source));
    }

    std::string errorOf(const std::string& bytes) {
        try {
            ReadElf(bytes);
        } catch (const FirmwareFormatError& error) {
            return error.what();
        }
        return "(no error)";
    }

    test::TempFolder folder;
    std::string source;
    std::string elf;
};

TEST_F(ElfReader, AnAvrProgramLoadsItsFlashAsObjcopyWritesIt) {
    const std::string hex = folder.file("flash.hex");
    ASSERT_TRUE(Shell("avr-objcopy -O ihex -j .text -j .data " + elf + " " + hex));
    const Firmware firmware = ReadElf(ReadWholeFile(elf));
    EXPECT_TRUE(test::SameMemory(firmware, HexFileMemory(hex)));
    // .data behind .text, where the start-up code copies it from, not at 0x800060.
    ASSERT_EQ(firmware.runs().size(), 1u);
    EXPECT_EQ(firmware.at(firmware.runs()[0].start + firmware.runs()[0].size - 1), 4);
    ASSERT_EQ(firmware.leftOut().size(), 1u);
    EXPECT_EQ(firmware.leftOut()[0], "section .eeprom at 0x810000 (1 byte): the EEPROM");

    // Stripped of its section headers the segments say the same.
    std::string bare = ReadWholeFile(elf);
    ASSERT_GT(bare.size(), 0x34u);
    for (std::size_t k : {0x20, 0x21, 0x22, 0x23, 0x30, 0x31, 0x32, 0x33}) bare[k] = 0;
    const Firmware fromSegments = ReadElf(bare);
    EXPECT_TRUE(test::SameMemory(fromSegments, firmware));
    ASSERT_EQ(fromSegments.leftOut().size(), 1u);
    EXPECT_EQ(fromSegments.leftOut()[0], "segment 3 (PT_LOAD) at 0x810000 (1 byte): the EEPROM");
}

TEST_F(ElfReader, AnSdccProgramLoadsAsObjcopyWritesIt) {
    const std::string sdccElf = folder.file("counter.elf");
    const std::string hex = folder.file("counter.hex");
    ASSERT_TRUE(Shell("cd " + folder.path().string() + " && sdcc -mhc08 --out-fmt-elf -o counter.elf " +
                      TOLVIK_FIRMWARE_SOURCE));
    ASSERT_TRUE(Shell("objcopy -O ihex " + sdccElf + " " + hex));
    const Firmware firmware = ReadElf(ReadWholeFile(sdccElf));
    EXPECT_TRUE(test::SameMemory(firmware, HexFileMemory(hex)));
    EXPECT_TRUE(firmware.has(0xFFFF));  // the reset vector at the top of the space
    EXPECT_TRUE(firmware.leftOut().empty());
}

TEST_F(ElfReader, WhatCannotBeLoadedIsNamed) {
    const std::string object = folder.file("eeprom.o");
    const std::string eepromOnly = folder.file("eeprom-only.elf");
    const std::string high = folder.file("high.elf");
    ASSERT_TRUE(Shell("avr-gcc -mmcu=at90s2313 -Os -c -o " + object + " " + source));
    ASSERT_TRUE(Shell("avr-objcopy -j .eeprom " + elf + " " + eepromOnly));
    ASSERT_TRUE(Shell("avr-objcopy --change-section-lma .text+0x10000 " + elf + " " + high));
    const std::string whole = ReadWholeFile(elf);

    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {":00000001FF\n", "not an ELF file"},
        {"", "not an ELF file"},
        {whole.substr(0, 40), "not an ELF file"},
        {whole.substr(0, 300), "the section headers lie past the end of the file (is it cut short?)"},
        {whole.substr(0, 0x60), "the program headers lie past the end of the file (is it cut short?)"},
        {ReadWholeFile(object), "an object file, not a linked program"},
        {ReadWholeFile(eepromOnly),
         "no loadable data: no section or segment with contents for the code memory; "
         "left out section .eeprom at 0x810000 (1 byte): the EEPROM"},
    };
    for (const auto& c : cases) {
        const std::string error = errorOf(c.bytes);
        EXPECT_NE(error.find(c.message), std::string::npos) << "\"" << error << "\" does not say \"" << c.message << "\"";
    }
    // A section beyond the code space is read, and the checks say where it lands.
    const auto problem = CheckFirmware(ReadElf(ReadWholeFile(high)), std::nullopt);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->place.text() + " " + problem->text, "section .text puts data at 10000H, beyond 64 KiB");
}

TEST_F(ElfReader, ObjcopysElfOfAHexFileLoadsAtItsAddresses) {
    const std::string hex = folder.write("gaps.hex", ":0300000002000BF0\n:02100000A55AEF\n:00000001FF\n");
    const std::string made = folder.file("gaps.elf");
    ASSERT_TRUE(Shell("objcopy -I ihex -O elf32-little " + hex + " " + made));
    EXPECT_TRUE(test::SameMemory(ReadElf(ReadWholeFile(made)), HexFileMemory(hex)));
}

}  // namespace
}  // namespace tolvik
