/*
 * Turns raw bytes into firmware at a given offset and a memory image back into raw bytes, then
 * checks that reading a file gives its whole contents or throws a reason. A raw file carries no
 * addresses, so the offset passed in alone decides where its bytes land. The tests build their own
 * data, and the file test keeps its readable sample in a temporary folder.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "format_test_support.h"
#include "formats/binary_format.h"
#include "device/platform_error.h"
#include "formats/firmware_files.h"

namespace tolvik {
namespace {

TEST(BinaryFormat, TheFileLandsAtItsOffset) {
    // The explicit length keeps the NUL at index 2, where a plain literal would end the string. It
    // lands at 0x1FFE + 2 = 0x2000, so a loaded zero must still count as present there.
    const std::string bytes("\x01\x02\x00\xFF", 4);
    const Firmware firmware = ReadBinary(bytes, 0x1FFE);
    EXPECT_EQ(firmware.ranges(), (std::vector<AddressRange>{{0x1FFE, 4}}));
    EXPECT_EQ(firmware.at(0x2000), 0x00);
    EXPECT_TRUE(firmware.has(0x2000));
    EXPECT_EQ(firmware.at(0x2001), 0xFF);

    EXPECT_EQ(ReadBinary(std::string(0x10000, 'x'), 0).byteCount(), 0x10000u);
    EXPECT_EQ(ReadBinary(std::string(1, 'x'), 0xFFFF).runs(), (std::vector<AddressRange>{{0xFFFF, 1}}));
    EXPECT_TRUE(ReadBinary("", 0x100).ranges().empty());
}

// An offset outside the code space is no place for a file at all; bytes that run past its
// end are kept apart for the checks, which name the offset of the first.
TEST(BinaryFormat, NothingPastTheCodeSpace) {
    EXPECT_THROW(ReadBinary("", 0x10000), FirmwareFormatError);
    // The three bytes fall at 0xFFFE, 0xFFFF and 0x10000: two are counted, and the third becomes a
    // separate piece, named by its file offset 2.
    const Firmware late = ReadBinary(std::string(3, '\x11'), 0xFFFE);
    EXPECT_EQ(late.byteCount(), 2u);
    ASSERT_EQ(late.pieces().size(), 2u);
    EXPECT_TRUE(late.pieces()[1].outside);
    EXPECT_EQ(late.pieces()[1].start, 0x10000u);
    EXPECT_EQ(late.pieces()[1].place.text(), "offset 0002H");
}

TEST(BinaryFormat, WritesTheChipAsItIs) {
    auto image = std::make_unique<MemoryImage>();
    (*image)[0] = 0xAA;
    (*image)[0x7FF] = 0x55;
    (*image)[0x800] = 0x77;  // past the chip
    // The size is an exclusive end: 0x800 takes addresses 0 to 0x7FF.
    const std::string text = BinaryText(*image, 0x800);
    ASSERT_EQ(text.size(), 0x800u);
    EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xAA);
    EXPECT_EQ(static_cast<unsigned char>(text[0x7FF]), 0x55);
    EXPECT_EQ(text.find('\x77'), std::string::npos);
}

TEST(FirmwareFiles, AFileIsReadWholeOrNotOpenedWithTheReason) {
    const test::TempFolder folder;
    const std::string bytes("\x00\x1A\r\n\xFF", 5);
    EXPECT_EQ(ReadFileBytes(folder.write("image.bin", bytes)), bytes);  // every byte, NUL and CR LF included

    const struct {
        std::string path;
        const char* reason;
    } unopened[] = {
        {folder.file("missing.hex"), "No such file or directory"},
        {folder.path().string(), "a folder, not a file"},
        {"/dev/zero", "not a regular file"},  // a device never ends
    };
    for (const auto& c : unopened) {
        SCOPED_TRACE(c.path);
        try {
            ReadFileBytes(c.path);
            // Without this line, a path that opened without throwing would pass unnoticed.
            ADD_FAILURE() << "opened";
        } catch (const FileOpenError& error) {
            EXPECT_EQ(error.reason(), c.reason);
            EXPECT_EQ(std::string(error.what()), "Cannot read \"" + c.path + "\": " + c.reason);
        }
    }
    auto image = std::make_unique<MemoryImage>();
    // ELF is refused as an output format, whatever the image holds.
    EXPECT_THROW(FirmwareText(FileFormat::Elf, *image, 16), std::invalid_argument);
}

}  // namespace
}  // namespace tolvik
