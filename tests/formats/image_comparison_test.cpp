// SPDX-License-Identifier: GPL-3.0-or-later
// The chip's image against the file: every differing byte, and what their bits say.
#include <gtest/gtest.h>

#include <vector>

#include "formats/image_comparison.h"

namespace tolvik {
namespace {

// A file of `bytes` from `start`.
Firmware FileOf(std::uint32_t start, const std::vector<std::uint8_t>& bytes) {
    Firmware firmware;
    // The count is passed in 32 bits because the whole-space test below hands over 0x10000 bytes,
    // one more than 16 bits can hold.
    firmware.store(start, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return firmware;
}

TEST(ImageComparison, NamesEveryDifferingByteOverTheFilesAddressesOnly) {
    // The file gives 0010-0013 and 0020-0021; the chip holds other bytes around them too.
    Firmware file = FileOf(0x10, {0x12, 0x34, 0x56, 0x78});
    const std::uint8_t more[] = {0xAB, 0xCD};
    // A second store leaves 0014-001F as a gap in the file, so 4 + 2 = 6 bytes are there to
    // compare.
    file.store(0x20, more, 2);
    // The 5A filling stands in the gap and around the file's bytes; a comparison that strayed off
    // the file's addresses would count it and report extra differences.
    std::vector<std::uint8_t> chip(0x800, 0x5A);
    chip[0x10] = 0x12;
    chip[0x11] = 0x30;  // 34: bit 2 reads 0
    chip[0x12] = 0x56;
    chip[0x13] = 0x7C;  // 78: bit 2 reads 1
    chip[0x20] = 0xAB;
    chip[0x21] = 0xCD;

    const ImageComparison c = CompareWithChip(file, chip);
    EXPECT_EQ(c.compared, 6u);
    EXPECT_EQ(c.beyondChip, 0u);
    // Each entry is the address, then the file's byte, then the chip's; swapping the last two
    // would turn the diagnosis round.
    EXPECT_EQ(c.differences, (std::vector<ByteDifference>{{0x11, 0x34, 0x30}, {0x13, 0x78, 0x7C}}));
    EXPECT_EQ(DifferenceText(c.differences[0]), "0011H file 34 chip 30");
    // 34 to 30 loses a one and 78 to 7C gains one, so both kinds of wrong bit occur, each in one
    // byte, and the text has to give both.
    EXPECT_EQ(c.diagnosis, Diagnosis::NotErasedAndFailedWrite);
    EXPECT_EQ(DiagnosisText(c),
              "bits that should be 1 read 0 in 1 byte: the chip was not erased; "
              "bits that should be 0 read 1 in 1 byte: possible after a failed write");
    EXPECT_EQ(ComparisonSummary(c), "2 of 6 bytes differ from the file");
}

TEST(ImageComparison, TheDiagnosisFollowsTheBits) {
    // Each of these bytes has both ones and zeros, so a chip of all 00 or all FF differs from the
    // file at every address.
    const Firmware file = FileOf(0, {0x0F, 0xF0, 0x55, 0xAA});
    const struct {
        const char* what;
        std::vector<std::uint8_t> chip;
        Diagnosis diagnosis;
        const char* text;
    } cases[] = {
        {"equal", {0x0F, 0xF0, 0x55, 0xAA}, Diagnosis::Equal, ""},
        {"zeros where the file has ones",
         {0x0E, 0xF0, 0x45, 0xAA},
         Diagnosis::NotErased,
         "bits that should be 1 read 0 in 2 bytes: the chip was not erased"},
        {"ones where the file has zeros",
         {0x0F, 0xF8, 0x55, 0xAB},
         Diagnosis::FailedWrite,
         "bits that should be 0 read 1 in 2 bytes: possible after a failed write"},
        {"every byte FF",
         {0xFF, 0xFF, 0xFF, 0xFF},
         Diagnosis::NothingProgrammed,
         "every byte reads FF: nothing was programmed"},
        {"every byte one other value",
         {0x00, 0x00, 0x00, 0x00},
         Diagnosis::OneValue,
         "every byte reads 00: the chip is locked or not seated"},
        // One byte alone that differs is read by its bits, whatever the others hold.
        {"one byte reads what the others do",
         {0x0F, 0x0F, 0x55, 0xAA},
         Diagnosis::NotErasedAndFailedWrite,
         "bits that should be 1 read 0 in 1 byte: the chip was not erased; "
         "bits that should be 0 read 1 in 1 byte: possible after a failed write"},
    };
    // By bits alone, all FF would pass for a failed write and all 00 for a chip not erased; these
    // cases hold that a uniform chip gets its own diagnosis instead.
    for (const auto& c : cases) {
        const ImageComparison comparison = CompareWithChip(file, c.chip);
        EXPECT_EQ(comparison.diagnosis, c.diagnosis) << c.what;
        EXPECT_EQ(DiagnosisText(comparison), c.text) << c.what;
        EXPECT_EQ(comparison.equal(), c.diagnosis == Diagnosis::Equal) << c.what;
    }
}

TEST(ImageComparison, TheFilesBytesPastTheChipsEndAreCountedNotCompared) {
    // The four bytes take 07FE-0801, and a chip of 0x800 bytes ends at 07FF: two are compared and
    // two lie beyond.
    const Firmware file = FileOf(0x7FE, {0x01, 0x02, 0x03, 0x04});
    std::vector<std::uint8_t> chip(0x800, 0xFF);
    chip[0x7FE] = 0x01;
    chip[0x7FF] = 0x02;
    const ImageComparison c = CompareWithChip(file, chip);
    // Equality speaks only for the bytes compared, so a caller must look at beyondChip too before
    // taking the whole file as matched.
    EXPECT_TRUE(c.equal());
    EXPECT_EQ(c.compared, 2u);
    EXPECT_EQ(c.beyondChip, 2u);
    EXPECT_EQ(ComparisonSummary(c),
              "the chip equals the file (2 bytes); 2 bytes of the file lie past the chip's end and were not compared");
}

TEST(ImageComparison, AWholeSpaceOfDifferencesIsKeptInAddressOrder) {
    std::vector<std::uint8_t> bytes(0x10000);
    // Since 7 is odd, the low byte of a * 7 takes all 256 values once in every 256 addresses; 128
    // of them have the high bit, which over 256 pages gives 0x8000.
    for (std::size_t a = 0; a < bytes.size(); ++a) bytes[a] = static_cast<std::uint8_t>(a * 7);
    const Firmware file = FileOf(0, bytes);
    std::vector<std::uint8_t> chip = bytes;
    // Clearing bit 7 can only turn ones into zeros, hence NotErased alone at the end.
    for (std::uint8_t& byte : chip) byte = static_cast<std::uint8_t>(byte & 0x7F);
    const ImageComparison c = CompareWithChip(file, chip);
    ASSERT_EQ(c.differences.size(), 0x8000u);  // every byte with the high bit set
    // The last address differs as well: FFFF * 7 ends in F9, whose high bit is set.
    EXPECT_EQ(c.differences.back().address, 0xFFFF);
    EXPECT_EQ(c.differences.front().address, 0x0013);  // 0x13 * 7 = 0x85
    EXPECT_EQ(c.diagnosis, Diagnosis::NotErased);
}

}  // namespace
}  // namespace tolvik
