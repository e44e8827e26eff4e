// SPDX-License-Identifier: GPL-3.0-or-later
// A choice by hand in the chip list: the family, and what the window shows for it.
#include "operations/chip_choice.h"

#include <gtest/gtest.h>

namespace tolvik {
namespace {

TEST(ChipChoice, GivesTheFamilysAlgorithmAndControls) {
    // The columns are filled by position, so the four flags have to keep the order lock3, fuse,
    // secondFuse, endBuffer. The two AT90S rows differ in nothing but the chip and the caption:
    // RCEN against FSTRT shows that the second fuse's name follows the chip, not its family.
    const struct {
        const char* chip;
        Family family;
        std::optional<Algorithm> algorithm;  // none: the entry selected before stays
        bool lock3, fuse, secondFuse, endBuffer;
        const char* caption;
    } cases[] = {
        {"AT89C2051", Family::AT89CX051, Algorithm::AT89CX051, false, false, false, false, "FSTRT"},
        {"AT89C55", Family::AT89C5X, Algorithm::AT89C5X, true, false, false, false, "FSTRT"},
        {"AT89S8252", Family::AT89S, Algorithm::AT89SXXXX, true, true, false, false, "FSTRT"},
        {"AT90S1200", Family::AT90S, Algorithm::AT90SXXXX, false, true, true, false, "RCEN"},
        {"AT90S2313", Family::AT90S, Algorithm::AT90SXXXX, false, true, true, false, "FSTRT"},
        {"ATXXXXXX", Family::Generic, std::nullopt, true, true, true, true, "FSTRT"},
    };
    // One state serves all rows in turn, so a row starts with the family the row before it left.
    // The ATXXXXXX row follows an AT90S part and must still end as Generic.
    ProgrammerState state;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        const ChipSettings settings = ChooseChip(state, BuiltInChips().chipByName(c.chip));
        EXPECT_EQ(state.DeviceFamily, c.family);
        EXPECT_EQ(settings.algorithm, c.algorithm);
        // An assertion, because the lines below dereference the optional. If it fails it ends the
        // whole test, and the rows after it are not tried.
        ASSERT_TRUE(settings.controls);
        EXPECT_EQ(settings.controls->lock3, c.lock3);
        EXPECT_EQ(settings.controls->spi, c.fuse);
        EXPECT_EQ(settings.controls->secondFuse, c.secondFuse);
        EXPECT_EQ(settings.controls->endBuffer, c.endBuffer);
        EXPECT_EQ(settings.secondFuseName, c.caption);
        EXPECT_FALSE(settings.chip) << "the list has selected it already";
    }
}

TEST(ChipChoice, NoChipYetChangesOnlyTheSecondFusesName) {
    ProgrammerState state;
    // A null entry stands for no choice. The name still falls back to FSTRT, while controls and
    // algorithm stay empty.
    const ChipSettings settings = ChooseChip(state, nullptr);
    EXPECT_EQ(state.DeviceFamily, Family::None);
    EXPECT_EQ(settings.secondFuseName, "FSTRT");
    EXPECT_FALSE(settings.controls);
    EXPECT_FALSE(settings.algorithm);
}

}  // namespace
}  // namespace tolvik
