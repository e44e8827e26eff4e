#include "device/chip_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tolvik {
namespace {

// Walks the whole table: the lookups must agree with the rows, so a row typed wrong in
// one place shows up here.
TEST(ChipTable, EveryListedChipAgreesWithItsLookups) {
    const ChipTable& chips = BuiltInChips();
    ASSERT_EQ(chips.size(), kChipCount);
    std::set<std::string_view> names;
    for (int i = 0; i < kChipCount; ++i) {
        const ChipEntry& chip = chips[i];
        SCOPED_TRACE(std::string(chip.listText));
        EXPECT_TRUE(names.insert(chip.listText).second);
        EXPECT_EQ(chips.familyOfChip(i), chip.familyChosen);
        EXPECT_EQ(chips.familyOfDetectedChip(i), chip.familyDetected);
        EXPECT_EQ(chips.readEndAddress(i), chip.readEnd);
        EXPECT_EQ(chips.blankEndAddress(i), chip.blankEnd);
        EXPECT_EQ(chips.saveEndAddress(i), chip.saveEnd);
        EXPECT_EQ(chips.secondFuseName(i), chip.secondFuseName);
        EXPECT_NE(chips.family(chip.familyChosen), nullptr);
        if (i == kGenericChip) {
            EXPECT_FALSE(chip.signature.has_value());
            continue;
        }
        ASSERT_TRUE(chip.signature.has_value());
        EXPECT_EQ(chip.signature->size(), 4u);
        EXPECT_EQ(chips.chipOfSignature(*chip.signature), i);
        // Every real chip's end addresses close a whole number of 16-byte records.
        EXPECT_EQ((chip.saveEnd + 1) % 16, 0);
    }
}

TEST(ChipTable, RowsAsTheProgrammerKnowsThem) {
    const ChipTable& chips = BuiltInChips();
    struct Row {
        int index;
        const char* text;
        int family;
        std::int32_t end;
        const char* fuse;
        const char* signature;  // as the programmer replies to the CPU search
    };
    const Row rows[] = {
        {kAT89C1051, "AT89C1051", 1, 0x03FF, "FSTRT", "11FF"}, {kAT89C2051, "AT89C2051", 1, 0x07FF, "FSTRT", "21FF"},
        {kAT89C4051, "AT89C4051", 1, 0x0FFF, "FSTRT", "41FF"}, {kAT89C51, "AT89C51", 2, 0x0FFF, "FSTRT", "51FF"},
        {kAT89C52, "AT89C52", 2, 0x1FFF, "FSTRT", "52FF"},     {kAT89C55, "AT89C55", 2, 0x4FFF, "FSTRT", "55FF"},
        {kAT89S8252, "AT89S8252", 3, 0x1FFF, "FSTRT", "72FF"}, {kAT89S53, "AT89S53", 3, 0x2FFF, "FSTRT", "53FF"},
        {kAT90S2313, "AT90S2313", 4, 0x07FF, "FSTRT", "9101"}, {kAT90S8535, "AT90S8535", 4, 0x1FFF, "FSTRT", "9303"},
        {kAT90S1200, "AT90S1200", 4, 0x03FF, "RCEN", "9001"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(chips[row.index].listText, row.text);
        EXPECT_EQ(chips.familyOfChip(row.index), row.family);
        EXPECT_EQ(chips.familyOfDetectedChip(row.index), row.family);
        EXPECT_EQ(chips.algorithmOfFamily(static_cast<std::uint8_t>(row.family)), row.family - 1);
        EXPECT_EQ(chips.readEndAddress(row.index), row.end);
        EXPECT_EQ(chips.blankEndAddress(row.index), row.end);
        EXPECT_EQ(chips.saveEndAddress(row.index), row.end);
        EXPECT_EQ(chips.secondFuseName(row.index), row.fuse);
        EXPECT_EQ(chips.chipOfSignature(row.signature), row.index);
    }
}

// The generic entry and indexes outside the list: which lookups give "no change" and
// which fall back to address 1.
TEST(ChipTable, GenericEntryAndNoSelection) {
    const ChipTable& chips = BuiltInChips();
    EXPECT_EQ(chips[kGenericChip].listText, "ATXXXXXX");
    EXPECT_EQ(chips.familyOfChip(kGenericChip), kFamilyGeneric);
    EXPECT_EQ(chips.familyOfDetectedChip(kGenericChip), std::nullopt);
    EXPECT_EQ(chips.readEndAddress(kGenericChip), 1);
    EXPECT_EQ(chips.blankEndAddress(kGenericChip), std::nullopt);
    EXPECT_EQ(chips.saveEndAddress(kGenericChip), 1);
    EXPECT_EQ(chips.secondFuseName(kGenericChip), "FSTRT");

    for (int index : {-1, 12, 100}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(chips.familyOfChip(index), std::nullopt);
        EXPECT_EQ(chips.familyOfDetectedChip(index), std::nullopt);
        EXPECT_EQ(chips.readEndAddress(index), 1);
        EXPECT_EQ(chips.blankEndAddress(index), std::nullopt);
        EXPECT_EQ(chips.saveEndAddress(index), 1);
        EXPECT_EQ(chips.secondFuseName(index), "FSTRT");
    }
}

TEST(ChipTable, AlgorithmList) {
    const ChipTable& chips = BuiltInChips();
    EXPECT_EQ(chips.algorithmOfFamily(kNoFamily), std::nullopt);
    EXPECT_EQ(chips.algorithmOfFamily(kFamilyGeneric), std::nullopt);
    EXPECT_EQ(chips.algorithmOfFamily(6), std::nullopt);
    EXPECT_EQ(chips.algorithmOfFamily(255), std::nullopt);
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
        {"11FF", kAT89C1051}, {"9001", kAT90S1200}, {"9303", kAT90S8535}, {"72FF", kAT89S8252}, {"53FF", kAT89S53},
        {"1FF2", std::nullopt},  // straddles two codes
        {"FF21", std::nullopt},  // straddles two codes
        {"", std::nullopt},      {"ABCD", std::nullopt},
        {"11ff", std::nullopt},  // the programmer answers in upper case; nothing folds it
        {"FFFF", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(BuiltInChips().chipOfSignature(c.reply), c.chip);
    }
}

TEST(ChipTable, ChipsByNameInAnyCase) {
    const struct {
        const char* name;
        std::optional<int> chip;
    } cases[] = {
        {"AT89C2051", kAT89C2051}, {"at90s1200", kAT90S1200}, {"At89S53", kAT89S53},
        {"ATXXXXXX", kGenericChip},  // found, for the caller to refuse
        {"AT89C205", std::nullopt},  {"AT89C20511", std::nullopt}, {"", std::nullopt},
        {"03FF", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(BuiltInChips().chipByName(c.name), c.chip) << c.name;
}

// The facts the operations read off a family: the controls a choice by hand enables, the
// frames that set its fuses, and the texts of its fuse status replies for each chip.
TEST(ChipTable, FamilyFacts) {
    const ChipTable& chips = BuiltInChips();
    EXPECT_EQ(chips.fusesOfFamily(kFamilyAT89CX051), nullptr);
    EXPECT_EQ(chips.fusesOfFamily(kFamilyAT89C5X), nullptr);
    EXPECT_EQ(chips.fusesOfFamily(kFamilyGeneric), nullptr);
    EXPECT_EQ(chips.fusesOfFamily(kNoFamily), nullptr);
    const auto expectFrame = [](const FuseFrame& frame, std::string_view on, std::string_view off, int pauseMs) {
        EXPECT_EQ(frame.on, on);
        EXPECT_EQ(frame.off, off);
        EXPECT_EQ(frame.pauseMs, pauseMs);
    };
    // The SPI codes run opposite ways in the two families.
    const FuseFrames* at89s = chips.fusesOfFamily(kFamilyAT89S);
    ASSERT_NE(at89s, nullptr);
    expectFrame(at89s->spi, "0000", "0001", 20);
    EXPECT_FALSE(at89s->second);
    const FuseFrames* at90s = chips.fusesOfFamily(kFamilyAT90S);
    ASSERT_NE(at90s, nullptr);
    expectFrame(at90s->spi, "0001", "0000", 50);
    ASSERT_TRUE(at90s->second);
    expectFrame(*at90s->second, "0003", "0002", 20);

    EXPECT_EQ(chips.controlsOfFamily(kNoFamily), std::nullopt);
    EXPECT_EQ(chips.controlsOfFamily(6), std::nullopt);

    const auto textOf = [&](int chip, std::uint8_t family, std::string_view reply) -> std::string {
        for (const FuseText& row : chips.fuseStatusTexts(chip, family))
            if (row.reply == reply) return std::string(row.text);
        return "(none)";
    };
    EXPECT_EQ(textOf(kAT89S8252, kFamilyAT89S, "0"), "SPI=Enabled ");
    EXPECT_EQ(textOf(kAT89S53, kFamilyAT89S, "1"), "SPI=Disabled ");
    EXPECT_EQ(textOf(kAT90S2313, kFamilyAT90S, "21"), "SPI=Ena:Fstrt=Ena ");
    EXPECT_EQ(textOf(kAT90S1200, kFamilyAT90S, "20"), "SPI=Ena:Rcen=Dis ");
    EXPECT_EQ(textOf(kGenericChip, kFamilyAT90S, "01"), "SPI=Dis:Fstrt=Ena ");  // the family's own
    EXPECT_EQ(textOf(kAT90S1200, kFamilyAT89S, "0"), "SPI=Enabled ");
    EXPECT_EQ(textOf(kAT89C2051, kFamilyAT89CX051, "0"), "(none)");
}

// A row added to a copy names a chip there, and the built-in table does not know it.
TEST(ChipTable, ACopyTakesAnotherRow) {
    ChipTable chips = BuiltInChips();
    chips.chips.push_back({"AT89C6051", kFamilyAT89CX051, kFamilyAT89CX051, "61FF", 0x17FF, 0x17FF, 0x17FF});
    const int added = kChipCount;
    EXPECT_EQ(chips.chipByName("at89c6051"), added);
    EXPECT_EQ(chips.chipOfSignature("61FF"), added);
    EXPECT_EQ(chips.chipOfSignature("9001"), kAT90S1200);  // the generic entry in between has none
    EXPECT_EQ(chips.readEndAddress(added), 0x17FF);
    EXPECT_EQ(chips[added].memorySize(), 0x1800u);
    EXPECT_EQ(chips.secondFuseName(added), "FSTRT");
    EXPECT_EQ(BuiltInChips().chipByName("AT89C6051"), std::nullopt);
    EXPECT_EQ(BuiltInChips().chipOfSignature("61FF"), std::nullopt);
    EXPECT_EQ(BuiltInChips().readEndAddress(added), 1);
}

}  // namespace
}  // namespace tolvik
