#include "device/chip_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tolvik {
namespace {

// Walks the whole table: the lookups must agree with the rows and with SignatureList,
// so a row typed wrong in one place shows up here.
TEST(ChipTable, EveryListedChipAgreesWithItsLookups) {
    std::set<std::string_view> names;
    for (int i = 0; i < kChipCount; ++i) {
        const ChipEntry& chip = ChipTable[i];
        SCOPED_TRACE(std::string(chip.listText));
        EXPECT_TRUE(names.insert(chip.listText).second);
        EXPECT_EQ(FamilyOfChip(i), chip.familyChosen);
        EXPECT_EQ(FamilyOfDetectedChip(i), chip.familyDetected);
        EXPECT_EQ(ReadEndAddress(i), chip.readEnd);
        EXPECT_EQ(BlankEndAddress(i), chip.blankEnd);
        EXPECT_EQ(SaveEndAddress(i), chip.saveEnd);
        EXPECT_EQ(SecondFuseName(i), chip.secondFuseName);
        if (i == kGenericChip) {
            EXPECT_FALSE(chip.signature.has_value());
            continue;
        }
        ASSERT_TRUE(chip.signature.has_value());
        EXPECT_EQ(SignatureList.substr(4 * i, 4), *chip.signature);
        EXPECT_EQ(ChipOfSignature(*chip.signature), i);
        // Every real chip's end addresses close a whole number of 16-byte records.
        EXPECT_EQ((chip.saveEnd + 1) % 16, 0);
    }
    EXPECT_EQ(SignatureList.size(), 44u);
}

TEST(ChipTable, RowsAsTheProgrammerKnowsThem) {
    struct Row {
        int index;
        const char* text;
        int family;
        std::int32_t end;
        const char* fuse;
        const char* signature;  // as the programmer replies to the CPU search
    };
    const Row rows[] = {
        {0, "AT89C1051", 1, 0x03FF, "FSTRT", "11FF"}, {1, "AT89C2051", 1, 0x07FF, "FSTRT", "21FF"},
        {2, "AT89C4051", 1, 0x0FFF, "FSTRT", "41FF"}, {3, "AT89C51", 2, 0x0FFF, "FSTRT", "51FF"},
        {4, "AT89C52", 2, 0x1FFF, "FSTRT", "52FF"},   {5, "AT89C55", 2, 0x4FFF, "FSTRT", "55FF"},
        {6, "AT89S8252", 3, 0x1FFF, "FSTRT", "72FF"}, {7, "AT89S53", 3, 0x2FFF, "FSTRT", "53FF"},
        {8, "AT90S2313", 4, 0x07FF, "FSTRT", "9101"}, {9, "AT90S8535", 4, 0x1FFF, "FSTRT", "9303"},
        {10, "AT90S1200", 4, 0x03FF, "RCEN", "9001"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ChipTable[row.index].listText, row.text);
        EXPECT_EQ(FamilyOfChip(row.index), row.family);
        EXPECT_EQ(FamilyOfDetectedChip(row.index), row.family);
        EXPECT_EQ(AlgorithmOfFamily(static_cast<std::uint8_t>(row.family)), row.family - 1);
        EXPECT_EQ(ReadEndAddress(row.index), row.end);
        EXPECT_EQ(BlankEndAddress(row.index), row.end);
        EXPECT_EQ(SaveEndAddress(row.index), row.end);
        EXPECT_EQ(SecondFuseName(row.index), row.fuse);
        EXPECT_EQ(ChipOfSignature(row.signature), row.index);
    }
}

// The generic entry and indexes outside the list: which lookups give "no change" and
// which fall back to address 1.
TEST(ChipTable, GenericEntryAndNoSelection) {
    EXPECT_EQ(ChipTable[kGenericChip].listText, "ATXXXXXX");
    EXPECT_EQ(FamilyOfChip(kGenericChip), kFamilyGeneric);
    EXPECT_EQ(FamilyOfDetectedChip(kGenericChip), std::nullopt);
    EXPECT_EQ(ReadEndAddress(kGenericChip), 1);
    EXPECT_EQ(BlankEndAddress(kGenericChip), std::nullopt);
    EXPECT_EQ(SaveEndAddress(kGenericChip), 1);
    EXPECT_EQ(SecondFuseName(kGenericChip), "FSTRT");

    for (int index : {-1, 12, 100}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(FamilyOfChip(index), std::nullopt);
        EXPECT_EQ(FamilyOfDetectedChip(index), std::nullopt);
        EXPECT_EQ(ReadEndAddress(index), 1);
        EXPECT_EQ(BlankEndAddress(index), std::nullopt);
        EXPECT_EQ(SaveEndAddress(index), 1);
        EXPECT_EQ(SecondFuseName(index), "FSTRT");
    }
}

TEST(ChipTable, AlgorithmList) {
    EXPECT_EQ(AlgorithmOfFamily(kNoFamily), std::nullopt);
    EXPECT_EQ(AlgorithmOfFamily(kFamilyGeneric), std::nullopt);
    EXPECT_EQ(AlgorithmOfFamily(6), std::nullopt);
    EXPECT_EQ(AlgorithmOfFamily(255), std::nullopt);
    const char* names[] = {"AT89CX051", "AT89C5X", "AT89SXXXX", "AT90SXXXX"};
    for (int position = 0; position < 4; ++position) {
        EXPECT_EQ(AlgorithmNames[position], names[position]);
        EXPECT_EQ(AlgorithmDigit(position), static_cast<char>('1' + position));
    }
}

TEST(ChipTable, EndBufferList) {
    const std::int32_t expected[] = {0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x2FFF, 0x3FFF,
                                     0x4FFF, 0x5FFF, 0x6FFF, 0x7FFF, 0x8FFF};
    ASSERT_EQ(EndBufferTexts.size(), 11u);
    EXPECT_EQ(EndBufferTexts[0], "03FF ");  // the trailing blank is the list's own
    for (int position = 0; position < 11; ++position) {
        SCOPED_TRACE(position);
        EXPECT_EQ(EndBufferAddress(position), expected[position]);
        EXPECT_EQ(std::stoi(std::string(EndBufferTexts[position]), nullptr, 16), expected[position]);
    }
    EXPECT_EQ(EndBufferAddress(-1), std::nullopt);  // nothing selected or text typed in
    EXPECT_EQ(EndBufferAddress(11), std::nullopt);
}

TEST(ChipTable, SignatureReplies) {
    struct Case {
        const char* reply;
        std::optional<int> chip;
    };
    const Case cases[] = {
        {"11FF", 0}, {"9001", 10}, {"9303", 9}, {"72FF", 6}, {"53FF", 7},
        {"1FF2", std::nullopt},  // straddles two codes
        {"FF21", std::nullopt},  // straddles two codes
        {"", std::nullopt},      {"ABCD", std::nullopt},
        {"11ff", std::nullopt},  // the programmer answers in upper case; nothing folds it
        {"FFFF", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ChipOfSignature(c.reply), c.chip);
    }
}

}  // namespace
}  // namespace tolvik
