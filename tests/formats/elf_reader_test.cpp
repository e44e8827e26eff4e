// SPDX-License-Identifier: GPL-3.0-or-later
// ELF files as the toolchains make them, built here: avr-gcc's (little-endian, with the
// data space and the EEPROM in the same file) and sdcc's (big-endian, hc08 port).
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "format_test_support.h"
#include "formats/elf_reader.h"
#include "formats/firmware_check.h"
#include "formats/srecord_reader.h"

namespace tolvik {
namespace {

using test::HexFileMemory;
using test::ReadWholeFile;
using test::Shell;

// Changes the headers of the ELF file at `path` in place through libelf, leaving every
// byte where it was (the layout is the file's own, damaged or not).
bool PatchElf(const std::string& path, const std::function<void(Elf*)>& patch) {
    elf_version(EV_CURRENT);
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    Elf* elf = elf_begin(fd, ELF_C_RDWR, nullptr);
    bool done = elf != nullptr;
    if (done) {
        patch(elf);
        elf_flagelf(elf, ELF_C_SET, ELF_F_LAYOUT);
        done = elf_update(elf, ELF_C_WRITE) >= 0;
        elf_end(elf);
    }
    ::close(fd);
    return done;
}

// The section called `name`, or with an empty name the first one a HEX file would get.
void PatchSection(Elf* elf, const std::string& name, const std::function<void(GElf_Shdr&)>& change) {
    std::size_t names = 0;
    elf_getshdrstrndx(elf, &names);
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr section;
        gelf_getshdr(scn, &section);
        const char* own = elf_strptr(elf, names, section.sh_name);
        const bool loadable = (section.sh_flags & SHF_ALLOC) != 0 && section.sh_type == SHT_PROGBITS && section.sh_size > 0;
        if (name.empty() ? loadable : own && name == own) {
            change(section);
            gelf_update_shdr(scn, &section);
            return;
        }
    }
    ADD_FAILURE() << "no section " << name;
}

void PatchSegments(Elf* elf, const std::function<void(GElf_Phdr&)>& change) {
    std::size_t count = 0;
    elf_getphdrnum(elf, &count);
    for (int k = 0; k < static_cast<int>(count); ++k) {
        GElf_Phdr segment;
        gelf_getphdr(elf, k, &segment);
        if (segment.p_type != PT_LOAD) continue;
        change(segment);
        gelf_update_phdr(elf, k, &segment);
    }
}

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

// What objcopy puts in an S-record file is what the chip gets, for the files the
// toolchains write and for files whose headers disagree with each other (a section's
// address outside the segment its contents lie in, segments without physical addresses).
TEST_F(ElfReader, EverySectionLandsWhereObjcopyPutsIt) {
    const std::string sdccElf = folder.file("counter.elf");
    ASSERT_TRUE(Shell("cd " + folder.path().string() + " && sdcc -mhc08 --out-fmt-elf -o counter.elf " +
                      TOLVIK_FIRMWARE_SOURCE));
    const std::string hex = folder.write("gaps.hex", ":0300000002000BF0\n:02100000A55AEF\n:00000001FF\n");
    const std::string hexElf = folder.file("gaps.elf");
    const std::string hexElf64 = folder.file("gaps64.elf");
    ASSERT_TRUE(Shell("objcopy -I ihex -O elf32-little " + hex + " " + hexElf));
    ASSERT_TRUE(Shell("objcopy -I ihex -O elf64-x86-64 " + hex + " " + hexElf64));

    const auto moveSection = [](const char* name, std::uint64_t by) {
        return [=](Elf* elf) { PatchSection(elf, name, [=](GElf_Shdr& s) { s.sh_addr += by; }); };
    };
    const auto segments = [](const std::function<void(GElf_Phdr&)>& change) {
        return [=](Elf* elf) { PatchSegments(elf, change); };
    };
    const struct {
        const char* name;
        std::string file;
        const char* objcopy;
        std::function<void(Elf*)> patch;  // empty: the file as its tool wrote it
    } cases[] = {
        {"avr-gcc", elf, "avr-objcopy", {}},
        {"sdcc hc08", sdccElf, "objcopy", {}},
        {"objcopy of a HEX file", hexElf, "objcopy", {}},
        {"objcopy of a HEX file, 64-bit", hexElf64, "objcopy", {}},
        {"avr .text's address outside its segment", elf, "avr-objcopy", moveSection(".text", 0x100)},
        {"avr .data's address outside its segment", elf, "avr-objcopy", moveSection(".data", 0x100)},
        {"sdcc first section's address outside its segment", sdccElf, "objcopy", moveSection("", 0x20)},
        {"avr segments moved in the flash", elf, "avr-objcopy", segments([](GElf_Phdr& p) { p.p_paddr += 0x200; })},
        {"avr segments without physical addresses", elf, "avr-objcopy", segments([](GElf_Phdr& p) { p.p_paddr = 0; })},
        {"avr segments' contents elsewhere in the file", elf, "avr-objcopy",
         segments([](GElf_Phdr& p) { p.p_offset += 2; })},
    };
    int number = 0;
    for (const auto& c : cases) {
        const std::string file = folder.file("case" + std::to_string(++number) + ".elf");
        const std::string srec = file + ".srec";
        ASSERT_TRUE(Shell("cp " + c.file + " " + file));
        if (c.patch) {
            ASSERT_TRUE(PatchElf(file, c.patch)) << c.name;
        }
        ASSERT_TRUE(Shell(std::string(c.objcopy) + " -O srec " + file + " " + srec)) << c.name;
        const Firmware expected = ReadSRecords(ReadWholeFile(srec));
        const Firmware firmware = ReadElf(ReadWholeFile(file));
        EXPECT_TRUE(test::SameMemory(firmware, expected)) << c.name;
        EXPECT_GT(firmware.byteCount(), 0u) << c.name;
    }
}

// A section at the top of a 64-bit space, or wrapping past its end, is beyond the chip,
// named; it never comes round to the low addresses or goes missing without a word.
TEST_F(ElfReader, ASectionNearTheEndOfA64BitSpaceIsBeyondTheChip) {
    const std::string hex = folder.write("gaps.hex", ":0300000002000BF0\n:02100000A55AEF\n:00000001FF\n");
    const std::string made = folder.file("gaps64.elf");
    ASSERT_TRUE(Shell("objcopy -I ihex -O elf64-x86-64 " + hex + " " + made));
    for (const std::uint64_t address : {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFF0ull, 0x10000ull}) {
        const std::string moved = folder.file("moved.elf");
        ASSERT_TRUE(Shell("objcopy --change-section-address .sec2=" + std::to_string(address) + " " + made + " " + moved));
        const Firmware firmware = ReadElf(ReadWholeFile(moved));
        EXPECT_FALSE(firmware.has(0x1000)) << address;
        const auto problem = CheckFirmware(firmware, ChipMemory{"AT89C55", 0x5000});
        ASSERT_TRUE(problem) << address;
        EXPECT_EQ(problem->place.text() + " " + problem->text,
                  "section .sec2 puts data at " + HexText(address, 4) + "H, beyond the memory of AT89C55 "
                  "(20480 bytes, 0000H to 4FFFH)");
    }
}

TEST_F(ElfReader, ObjcopysElfOfAHexFileLoadsAtItsAddresses) {
    const std::string hex = folder.write("gaps.hex", ":0300000002000BF0\n:02100000A55AEF\n:00000001FF\n");
    const std::string made = folder.file("gaps.elf");
    ASSERT_TRUE(Shell("objcopy -I ihex -O elf32-little " + hex + " " + made));
    EXPECT_TRUE(test::SameMemory(ReadElf(ReadWholeFile(made)), HexFileMemory(hex)));
}

}  // namespace
}  // namespace tolvik
