// SPDX-License-Identifier: GPL-3.0-or-later
// The same firmware in every format, made by the tools people use (srec_cat, objcopy,
// avr-objcopy, and the compilers sdcc and avr-gcc), must give the same memory and, for
// the chip, the records srec_cat writes of it. And a chip's contents written in every
// format must be what srec_cat makes of them.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format_test_support.h"
#include "formats/binary_format.h"
#include "formats/firmware_files.h"
#include "formats/firmware_records.h"

namespace tolvik {
namespace {

using test::HexFileMemory;
using test::HexTextRecords;
using test::ReadWholeFile;
using test::Shell;

// One address past the highest that holds a byte, and the lowest.
std::uint32_t Lowest(const Firmware& firmware) { return firmware.runs().front().start; }
std::uint32_t PastHighest(const Firmware& firmware) {
    const AddressRange last = firmware.runs().back();
    return last.start + last.size;
}

// What a raw binary of the firmware holds: every address from the lowest to the highest,
// the gaps zero, as objcopy -O binary writes them.
Firmware Filled(const Firmware& firmware) {
    Firmware filled;
    const std::uint32_t low = Lowest(firmware);
    std::vector<std::uint8_t> bytes(PastHighest(firmware) - low);
    for (std::uint32_t k = 0; k < bytes.size(); ++k) bytes[k] = firmware.at(low + k);
    filled.store(low, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return filled;
}

class FormatsRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::HaveTools({"srec_cat", "srec_cmp", "objcopy", "avr-objcopy"}));
    }

    struct Conversion {
        const char* name;     // the file's name: its suffix chooses the reader
        const char* command;  // makes it of IN, the Intel HEX file, as OUT
        bool binary;          // holds the gaps as well, from the lowest address on
    };

    static constexpr Conversion kConversions[] = {
        {"srec_cat.hex", "srec_cat IN -intel -o OUT -intel", false},
        {"objcopy.ihx", "objcopy -I ihex -O ihex IN OUT", false},
        {"srec_cat.s19", "srec_cat IN -intel -o OUT -motorola", false},
        {"srec_cat.s28", "srec_cat IN -intel -o OUT -motorola -address-length=3", false},
        {"srec_cat.s37", "srec_cat IN -intel -o OUT -motorola -address-length=4", false},
        {"objcopy.srec", "objcopy -I ihex -O srec IN OUT", false},
        {"objcopy.mot", "objcopy -I ihex -O srec --srec-forceS3 IN OUT", false},
        {"objcopy.bin", "objcopy -I ihex -O binary IN OUT", true},
        {"objcopy.elf", "objcopy -I ihex -O elf32-little IN OUT", false},
        {"avr-objcopy.elf", "avr-objcopy -I ihex -O elf32-avr IN OUT", false},
    };

    static std::string Substitute(std::string command, const std::string& in, const std::string& out) {
        command.replace(command.find("IN"), 2, in);
        command.replace(command.find("OUT"), 3, out);
        return command;
    }

    // srec_cat's Intel HEX of a file in 16-byte records, as our records must be.
    std::vector<HexRecord> srecCatRecords(const std::string& input) {
        const std::string out = folder.file("srec_cat-records.hex");
        if (!Shell("srec_cat " + input + " -o " + out + " -intel -output-block-size=16")) return {};
        return HexTextRecords(ReadWholeFile(out));
    }

    // Every conversion of the Intel HEX file `hex` reads as `hex` does; `extra` are files of
    // the same firmware from elsewhere (a compiler's ELF), read as they are.
    void expectEveryFormatAlike(const std::string& hex, const std::vector<std::string>& extra = {}) {
        const Firmware expected = HexFileMemory(hex);
        ASSERT_GT(expected.byteCount(), 0u);
        test::RecordingMessages messages;
        for (const Conversion& conversion : kConversions) {
            SCOPED_TRACE(conversion.name);
            const std::string file = folder.file(conversion.name);
            ASSERT_TRUE(Shell(Substitute(conversion.command, hex, file)));
            const std::optional<FileFormat> format = FormatOfName(file);
            ASSERT_TRUE(format);
            const std::uint32_t offset = conversion.binary ? Lowest(expected) : 0;
            const Firmware read = test::ReadFirmwareFile(file, *format, messages, offset);
            EXPECT_TRUE(messages.shown.empty()) << messages.shown.front();
            EXPECT_TRUE(test::SameMemory(read, conversion.binary ? Filled(expected) : expected));

            // For the chip: an Intel HEX file's own records, otherwise srec_cat's.
            std::vector<HexRecord> wanted;
            if (*format == FileFormat::IntelHex) {
                wanted = HexTextRecords(ReadWholeFile(file));
            } else if (*format == FileFormat::Binary) {
                wanted = srecCatRecords(file + " -binary -offset " + std::to_string(offset));
            } else if (*format == FileFormat::SRecord) {
                wanted = srecCatRecords(file + " -motorola");
            } else {
                wanted = srecCatRecords(hex + " -intel");  // srec_cat reads no ELF
            }
            EXPECT_TRUE(test::SameRecords(RecordsToSend(read), wanted));
            // Written out for the chip, they read back the same.
            if (*format != FileFormat::IntelHex) {
                EXPECT_TRUE(test::SameRecords(HexTextRecords(test::HexTextOfRecords(RecordsToSend(read))), wanted));
            }
        }
        for (const std::string& file : extra) {
            SCOPED_TRACE(file);
            const Firmware read = test::ReadFirmwareFile(file, *FormatOfName(file), messages);
            EXPECT_TRUE(test::SameMemory(read, expected));
            EXPECT_TRUE(test::SameRecords(RecordsToSend(read), srecCatRecords(hex + " -intel")));
        }
    }

    test::TempFolder folder;
};

// Runs with gaps between them, off the 16-byte grid, across a 256-byte page and across
// srec_cat's block ends at multiples of 0x700, one at the top of the space.
TEST_F(FormatsRoundTrip, AnImageWithGapsInEveryFormat) {
    std::mt19937 random(7);
    const struct {
        unsigned start;
        unsigned size;
    } pieces[] = {{0x0010, 300}, {0x0400, 5}, {0x0DF5, 40}, {0x1FF7, 40}, {0xFBF9, 0x407}};
    std::string command = "srec_cat";
    for (const auto& piece : pieces) {
        std::string bytes(piece.size, '\0');
        for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
        const std::string file = folder.write("piece" + std::to_string(piece.start) + ".bin", bytes);
        command += " " + file + " -binary -offset " + std::to_string(piece.start);
    }
    const std::string hex = folder.file("image.hex");
    ASSERT_TRUE(Shell(command + " -o " + hex + " -intel"));
    expectEveryFormatAlike(hex);
}

TEST_F(FormatsRoundTrip, An8051FirmwareBuiltWithSdccInEveryFormat) {
    ASSERT_TRUE(test::HaveTools({"sdcc"}));
    // sdcc's own file, records out of address order as its linker writes them.
    ASSERT_TRUE(Shell("cd " + folder.path().string() + " && sdcc -mmcs51 --code-size 2048 -o counter.ihx " +
                      TOLVIK_FIRMWARE_SOURCE));
    expectEveryFormatAlike(folder.file("counter.ihx"));
}

TEST_F(FormatsRoundTrip, AnAvrFirmwareBuiltWithGccAvrInEveryFormat) {
    ASSERT_TRUE(test::HaveTools({"avr-gcc"}));
    const std::string elf = folder.file("counter.elf");
    const std::string hex = folder.file("counter.hex");
    ASSERT_TRUE(Shell("avr-gcc -mmcu=at90s2313 -Os -o " + elf + " " + TOLVIK_FIRMWARE_SOURCE));
    ASSERT_TRUE(Shell("avr-objcopy -O ihex -j .text -j .data " + elf + " " + hex));
    expectEveryFormatAlike(hex, {elf});
}

TEST_F(FormatsRoundTrip, AChipWrittenInEveryFormatIsWhatSrecCatReads) {
    const std::string hex = folder.file("image.hex");
    ASSERT_TRUE(Shell("srec_cat -generate 0 0x123 -repeat-string 'TOLVIK-ROUND-TRIP' -generate 0x123 0x180 "
                      "-random -generate 0x180 0x10000 -repeat-string 'tolvik' -o " + hex + " -intel"));
    auto image = std::make_unique<MemoryImage>();
    HexFileMemory(hex).copyTo(*image);

    const struct {
        FileFormat format;
        const char* suffix;
        const char* srecCatFormat;
    } formats[] = {
        {FileFormat::IntelHex, "hex", "-intel"},
        {FileFormat::SRecord, "s19", "-motorola"},
        {FileFormat::Binary, "bin", "-binary"},
    };
    for (const std::uint32_t size : {0x0800u, 0x5000u, 0x10000u}) {
        const std::string view = folder.file("view.hex");
        ASSERT_TRUE(Shell("srec_cat " + hex + " -intel -crop 0 " + std::to_string(size) + " -o " + view + " -intel"));
        for (const auto& f : formats) {
            SCOPED_TRACE(std::string(f.suffix) + " of " + std::to_string(size) + " bytes");
            const std::string out = folder.file("chip." + std::string(f.suffix));
            WriteFirmwareFile(out, f.format, *image, size);
            EXPECT_TRUE(Shell("srec_cmp " + out + " " + f.srecCatFormat + " " + view + " -intel"));
            // And our own readers take it back.
            test::RecordingMessages messages;
            EXPECT_TRUE(test::SameMemory(test::ReadFirmwareFile(out, f.format, messages), HexFileMemory(view)));
        }
    }
}

}  // namespace
}  // namespace tolvik
