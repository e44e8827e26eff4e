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

TEST(BinaryFormat, NothingPastTheCodeSpace) {
    const struct {
        std::size_t size;
        std::uint32_t offset;
        const char* message;
    } cases[] = {
        {0x10001, 0, "65537 bytes from 0x0000 end at 0x10000, beyond the 64 KiB code space"},
        {2, 0xFFFF, "2 bytes from 0xFFFF end at 0x10000"},
        {0, 0x10000, "the offset 0x10000 lies beyond the 64 KiB code space"},
    };
    for (const auto& c : cases) {
        try {
            ReadBinary(std::string(c.size, '\0'), c.offset);
            ADD_FAILURE() << c.size << " bytes at " << c.offset << " were taken";
        } catch (const FirmwareFormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(BinaryFormat, WritesTheChipAsItIs) {
    auto image = std::make_unique<MemoryImage>();
    (*image)[0] = 0xAA;
    (*image)[0x7FF] = 0x55;
    (*image)[0x800] = 0x77;  // past the chip
    const std::string text = BinaryText(*image, 0x800);
    ASSERT_EQ(text.size(), 0x800u);
    EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xAA);
    EXPECT_EQ(static_cast<unsigned char>(text[0x7FF]), 0x55);
    EXPECT_EQ(text.find('\x77'), std::string::npos);

    // Through a stream, as standard output takes it: every byte, NUL and CR LF included.
    (*image)[1] = '\r';
    (*image)[2] = '\n';
    std::ostringstream out;
    WriteFirmware(out, FileFormat::Binary, *image, 0x800);
    EXPECT_EQ(out.str(), BinaryText(*image, 0x800));
}

TEST(FirmwareFiles, AStreamReadsAsTheFileDoes) {
    const test::TempFolder folder;
    const std::string bytes("\x00\x1A\r\n\xFF", 5);
    const std::string path = folder.write("image.bin", bytes);
    test::RecordingMessages messages;
    std::istringstream in(bytes);
    EXPECT_TRUE(test::SameMemory(ReadFirmware(in, FileFormat::Binary, messages, 0x40),
                                    ReadFirmwareFile(path, FileFormat::Binary, messages, 0x40)));
    EXPECT_EQ(ReadFirmwareFile(path, FileFormat::Binary, messages, 0x40).byteCount(), 5u);
}

TEST(FirmwareFiles, FileErrorsNameTheFile) {
    const test::TempFolder folder;
    test::RecordingMessages messages;
    EXPECT_THROW(ReadFirmwareFile(folder.file("missing.hex"), FileFormat::IntelHex, messages), PlatformError);
    EXPECT_THROW(ReadFirmwareFile(folder.path().string(), FileFormat::IntelHex, messages), PlatformError);
    EXPECT_THROW(ReadFirmwareFile("/dev/zero", FileFormat::Binary, messages), PlatformError);
    const std::string path = folder.write("bad.s19", "S9030000FB\n");
    try {
        ReadFirmwareFile(path, FileFormat::SRecord, messages);
        ADD_FAILURE() << "a bad checksum was taken";
    } catch (const FirmwareFormatError& error) {
        EXPECT_EQ(std::string(error.what()), "\"" + path + "\": line 1: checksum FB, but the record's bytes give FC");
    }
    auto image = std::make_unique<MemoryImage>();
    EXPECT_THROW(FirmwareText(FileFormat::Elf, *image, 16), std::invalid_argument);
}

}  // namespace
}  // namespace tolvik
