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
        const ChipEntry& chip = *chips.at(i);
        SCOPED_TRACE(std::string(chip.name));
        EXPECT_EQ(chips.positionOf(&chip), i);
        EXPECT_TRUE(names.insert(chip.name).second);
        EXPECT_EQ(chips.familyOfChip(&chip), chip.family);
        EXPECT_EQ(chips.familyOfDetectedChip(&chip), chip.familyDetected);
        EXPECT_EQ(chips.readEndAddress(&chip), chip.readEnd);
        EXPECT_EQ(chips.blankEndAddress(&chip), chip.blankEnd);
        EXPECT_EQ(chips.saveEndAddress(&chip), chip.saveEnd);
        EXPECT_EQ(chips.secondFuseName(&chip), chip.secondFuseName);
        EXPECT_NE(chips.family(chip.family), nullptr);
        if (i == kGenericChip) {
            EXPECT_FALSE(chip.signature.has_value());
            continue;
        }
        ASSERT_TRUE(chip.signature.has_value());
        EXPECT_EQ(chip.signature->size(), 4u);
        EXPECT_EQ(chips.chipOfSignature(*chip.signature), &chip);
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
        const ChipEntry* chip = chips.at(row.index);
        const auto family = static_cast<Family>(row.family);
        EXPECT_EQ(chip->name, row.text);
        EXPECT_EQ(chips.familyOfChip(chip), family);
        EXPECT_EQ(chips.familyOfDetectedChip(chip), family);
        EXPECT_EQ(chips.algorithmOfFamily(family), AlgorithmAt(row.family - 1));
        EXPECT_EQ(chips.readEndAddress(chip), row.end);
        EXPECT_EQ(chips.blankEndAddress(chip), row.end);
        EXPECT_EQ(chips.saveEndAddress(chip), row.end);
        EXPECT_EQ(chips.secondFuseName(chip), row.fuse);
        EXPECT_EQ(chips.chipOfSignature(row.signature), chip);
    }
}

// The generic entry and no chip at all: which lookups give "no change" and which fall
// back to address 1. A list position outside the list is no chip.
TEST(ChipTable, GenericEntryAndNoSelection) {
    const ChipTable& chips = BuiltInChips();
    const ChipEntry* generic = chips.at(kGenericChip);
    EXPECT_EQ(generic->name, "ATXXXXXX");
    EXPECT_EQ(chips.familyOfChip(generic), Family::Generic);
    EXPECT_EQ(chips.familyOfDetectedChip(generic), std::nullopt);
    EXPECT_EQ(chips.readEndAddress(generic), 1);
    EXPECT_EQ(chips.blankEndAddress(generic), std::nullopt);
    EXPECT_EQ(chips.saveEndAddress(generic), 1);
    EXPECT_EQ(chips.secondFuseName(generic), "FSTRT");

    for (int index : {-1, 12, 100}) EXPECT_EQ(chips.at(index), nullptr) << index;
    EXPECT_EQ(chips.positionOf(nullptr), -1);
    EXPECT_EQ(chips.familyOfChip(nullptr), std::nullopt);
    EXPECT_EQ(chips.familyOfDetectedChip(nullptr), std::nullopt);
    EXPECT_EQ(chips.readEndAddress(nullptr), 1);
    EXPECT_EQ(chips.blankEndAddress(nullptr), std::nullopt);
    EXPECT_EQ(chips.saveEndAddress(nullptr), 1);
    EXPECT_EQ(chips.secondFuseName(nullptr), "FSTRT");
}

TEST(ChipTable, AlgorithmList) {
    const ChipTable& chips = BuiltInChips();
    EXPECT_EQ(chips.algorithmOfFamily(Family::None), std::nullopt);
    EXPECT_EQ(chips.algorithmOfFamily(Family::Generic), std::nullopt);
    EXPECT_EQ(chips.algorithmOfFamily(static_cast<Family>(6)), std::nullopt);
    const char* names[] = {"AT89CX051", "AT89C5X", "AT89SXXXX", "AT90SXXXX"};
    for (int position = 0; position < 4; ++position) {
        const auto algorithm = AlgorithmAt(position);
        ASSERT_TRUE(algorithm);
        EXPECT_EQ(AlgorithmName(*algorithm), names[position]);
        EXPECT_EQ(AlgorithmPosition(*algorithm), position);
        EXPECT_EQ(AlgorithmDigit(*algorithm), static_cast<char>('1' + position));
    }
    EXPECT_EQ(AlgorithmAt(-1), std::nullopt);  // nothing selected
    EXPECT_EQ(AlgorithmAt(4), std::nullopt);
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
        EXPECT_EQ(BuiltInChips().positionOf(BuiltInChips().chipOfSignature(c.reply)), c.chip.value_or(-1));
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
    for (const auto& c : cases)
        EXPECT_EQ(BuiltInChips().positionOf(BuiltInChips().chipByName(c.name)), c.chip.value_or(-1)) << c.name;
}

// The facts the operations read off a family: the controls a choice by hand enables, the
// frames that set its fuses, and the texts of its fuse status replies for each chip.
TEST(ChipTable, FamilyFacts) {
    const ChipTable& chips = BuiltInChips();
    EXPECT_EQ(chips.fusesOfFamily(Family::AT89CX051), nullptr);
    EXPECT_EQ(chips.fusesOfFamily(Family::AT89C5X), nullptr);
    EXPECT_EQ(chips.fusesOfFamily(Family::Generic), nullptr);
    EXPECT_EQ(chips.fusesOfFamily(Family::None), nullptr);
    const auto expectFrame = [](const FuseFrame& frame, std::string_view on, std::string_view off, int pauseMs) {
        EXPECT_EQ(frame.on, on);
        EXPECT_EQ(frame.off, off);
        EXPECT_EQ(frame.pauseMs, pauseMs);
    };
    // The SPI codes run opposite ways in the two families.
    const FuseFrames* at89s = chips.fusesOfFamily(Family::AT89S);
    ASSERT_NE(at89s, nullptr);
    expectFrame(at89s->spi, "0000", "0001", 20);
    EXPECT_FALSE(at89s->second);
    const FuseFrames* at90s = chips.fusesOfFamily(Family::AT90S);
    ASSERT_NE(at90s, nullptr);
    expectFrame(at90s->spi, "0001", "0000", 50);
    ASSERT_TRUE(at90s->second);
    expectFrame(*at90s->second, "0003", "0002", 20);

    EXPECT_EQ(chips.controlsOfFamily(Family::None), std::nullopt);
    EXPECT_EQ(chips.controlsOfFamily(static_cast<Family>(6)), std::nullopt);

    const auto textOf = [&](int chip, Family family, std::string_view reply) -> std::string {
        for (const FuseText& row : chips.fuseStatusTexts(chips.at(chip), family))
            if (row.reply == reply) return std::string(row.text);
        return "(none)";
    };
    EXPECT_EQ(textOf(kAT89S8252, Family::AT89S, "0"), "SPI=Enabled ");
    EXPECT_EQ(textOf(kAT89S53, Family::AT89S, "1"), "SPI=Disabled ");
    EXPECT_EQ(textOf(kAT90S2313, Family::AT90S, "21"), "SPI=Ena:Fstrt=Ena ");
    EXPECT_EQ(textOf(kAT90S1200, Family::AT90S, "20"), "SPI=Ena:Rcen=Dis ");
    EXPECT_EQ(textOf(kGenericChip, Family::AT90S, "01"), "SPI=Dis:Fstrt=Ena ");  // the family's own
    EXPECT_EQ(textOf(kAT90S1200, Family::AT89S, "0"), "SPI=Enabled ");
    EXPECT_EQ(textOf(kAT89C2051, Family::AT89CX051, "0"), "(none)");
    // An ELF built for the family names its machine: the 8051 for AT89 parts, AVR for AT90S.
    EXPECT_EQ(chips.family(Family::AT89C5X)->elfMachine, 165);
    EXPECT_EQ(chips.family(Family::AT90S)->elfMachine, 83);
    EXPECT_EQ(chips.family(Family::Generic)->elfMachine, std::nullopt);
}

// A row added to a copy names a chip there, and the built-in table does not know it.
TEST(ChipTable, ACopyTakesAnotherRow) {
    ChipTable chips = BuiltInChips();
    chips.chips.push_back({.name = "AT89C6051", .family = Family::AT89CX051, .familyDetected = Family::AT89CX051,
                           .signature = "61FF", .readEnd = 0x17FF, .blankEnd = 0x17FF, .saveEnd = 0x17FF});
    const ChipEntry* added = chips.at(kChipCount);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(chips.chipByName("at89c6051"), added);
    EXPECT_EQ(chips.chipOfSignature("61FF"), added);
    EXPECT_EQ(chips.chipOfSignature("9001"), chips.at(kAT90S1200));  // the generic entry in between has none
    EXPECT_EQ(chips.readEndAddress(added), 0x17FF);
    EXPECT_EQ(added->memorySize(), 0x1800u);
    EXPECT_EQ(chips.secondFuseName(added), "FSTRT");
    EXPECT_EQ(BuiltInChips().chipByName("AT89C6051"), nullptr);
    EXPECT_EQ(BuiltInChips().chipOfSignature("61FF"), nullptr);
    EXPECT_EQ(BuiltInChips().positionOf(added), -1);
}

}  // namespace
}  // namespace tolvik
