// SPDX-License-Identifier: GPL-3.0-or-later
// The figures the image view shows of an image, and the images they are taken of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/image_firmware.h"
#include "formats/image_summary.h"

namespace tolvik {
namespace {

std::span<const std::uint8_t> Text(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ImageSummary, Crc32IsZlibsAndGoesOnFromAnEarlierPart) {
    EXPECT_EQ(Crc32(Text("")), 0u);
    EXPECT_EQ(Crc32(Text("123456789")), 0xCBF43926u);  // the check value of CRC-32
    EXPECT_EQ(Crc32(Text("6789"), Crc32(Text("12345"))), 0xCBF43926u);
}

TEST(ImageSummary, GapsAreLeftOutOfTheChecksumsButNotOfTheUsedRange) {
    Firmware firmware;
    const std::uint8_t low[] = {1, 2, 3, 4}, high[] = {0xAA, 0xBB};
    firmware.store(0x10, high, 2);  // in the file's order, not the addresses'
    firmware.store(0, low, 4);
    const ImageSummary summary = SummaryOf(firmware);
    ASSERT_TRUE(summary.used);
    EXPECT_EQ(summary.used->start, 0u);
    EXPECT_EQ(summary.used->size, 0x12u);
    EXPECT_EQ(summary.byteCount, 6u);
    EXPECT_EQ(summary.crc32, 0x1DB91833u);  // srec_cat -crc32-l-e of the same file
    EXPECT_EQ(summary.sum, 1 + 2 + 3 + 4 + 0xAA + 0xBB);
    EXPECT_EQ(SummaryText(summary), "used 0000H to 0011H, 6 bytes, CRC-32 1DB91833, sum 016F");
    EXPECT_EQ(SummaryText(SummaryOf(Firmware())), "no data");
}

TEST(ImageSummary, TheSumWrapsAt16Bits) {
    const std::vector<std::uint8_t> ones(0x10000, 0xFF);
    const ImageSummary summary = SummaryOf(FirmwareOfBytes(ones));
    EXPECT_EQ(summary.byteCount, 0x10000u);
    EXPECT_EQ(summary.sum, static_cast<std::uint16_t>(0xFF * 0x10000u));
    EXPECT_EQ(summary.used->size, 0x10000u);
}

// What program and verify send is what the comparison holds the chip to.
TEST(ImageFirmware, TheSourcesRecordsGiveTheBytesSentLaterRecordsWinningAndWrappingAtTheTop) {
    const auto source = RecordSource::FromHexText(
        ":0400000001020304F2\r\n"
        ":02000200AABB97\r\n"  // over 0002-0003
        ":02FFFF00C0DE62\r\n"  // FFFF, then 0000
        ":00000001FF\r\n");
    const Firmware firmware = FirmwareOfSource(*source);
    EXPECT_EQ(firmware.byteCount(), 5u);
    EXPECT_EQ(firmware.at(0), 0xDE);
    EXPECT_EQ(firmware.at(1), 0x02);
    EXPECT_EQ(firmware.at(2), 0xAA);
    EXPECT_EQ(firmware.at(3), 0xBB);
    EXPECT_EQ(firmware.at(0xFFFF), 0xC0);
    EXPECT_FALSE(firmware.has(4));
    EXPECT_EQ(FirmwareOfSource(*RecordSource::Unopened()).byteCount(), 0u);
}

}  // namespace
}  // namespace tolvik
