// SPDX-License-Identifier: GPL-3.0-or-later
// Fuse programming in the real window against the virtual programmer: the frames of each
// family, byte for byte, the pauses after CAN, the status log and the boxes.
#include <QLineEdit>
#include <QRadioButton>

#include "device/chip_table.h"
#include "ui/emulator_window_fixture.h"
#include "ui/speed_button.h"

namespace tolvik::test {
namespace {


using Lines = std::vector<std::string>;

class FuseProgrammingTest : public EmulatorWindowTest {
protected:
    void checkSpi(bool enabled) { (enabled ? form->RadioButton1 : form->RadioButton2)->setChecked(true); }
    void checkSecond(bool enabled) { (enabled ? form->RadioButton3 : form->RadioButton4)->setChecked(true); }
};

// "0000" enables SPI on AT89S parts; each step ends with ENQ. The search then reads back
// what was programmed.
TEST_F(FuseProgrammingTest, At89sProgramsTheSpiFuseAndSendsEnq) {
    start("AT89S8252");
    choose(form->cpubox, kAT89S8252);
    checkSpi(true);
    listenAtPauses();
    form->spienbutton->click();
    EXPECT_EQ(log(), (Lines{"Fuse", "Pass."}));
    checkSpi(false);
    form->spienbutton->click();
    EXPECT_EQ(log(), (Lines{"Fuse", "Pass."}));
    clock.onPause = nullptr;  // the search's pauses follow no CAN of their own
    form->Searchbutton->click();
    EXPECT_EQ(form->Fusebox->text().toStdString(), "SPI=Disabled ");
    EXPECT_TRUE(messages.shown.empty());

    const test::Transcript t = finish();
    const std::string first = Frame("04", "0000", '3') + kEnq;
    const std::string fuses = first + Frame("04", "0001", '3') + kEnq;
    EXPECT_EQ(t.received.substr(0, fuses.size()), fuses);
    // Each frame's CAN goes alone, the rest after the pause.
    EXPECT_EQ(heardAtPauses, (Lines{kCan, first + kCan}));
    // The search that follows pauses 10 ms after each piece.
    EXPECT_EQ(std::vector<int>(clock.pauses.begin(), clock.pauses.begin() + 2), (std::vector<int>{20, 20}));
}

TEST_F(FuseProgrammingTest, At89sStepWithoutAckShowsTheErrorBoxAndAddsNoLine) {
    start("AT89S8252", {"--fault", "drop-char=1"});
    choose(form->cpubox, kAT89S8252);
    checkSpi(true);
    const std::int64_t begun = clock.milliseconds();
    form->spienbutton->click();
    EXPECT_GE(clock.milliseconds() - begun, 50 * 55);
    EXPECT_EQ(messages.shown, (Lines{"Fuse Prog Error "}));
    EXPECT_EQ(log(), (Lines{"Fuse"}));
    EXPECT_EQ(finish().received, Frame("04", "0000", '3'));  // no ENQ
}

// AT90S parts: the SPI codes run the other way, both frames end "0" "4" ETX, the pauses
// after CAN are 50 then 20 ms, and no ENQ follows. RCEN takes the same codes as FSTRT.
struct At90sCase {
    const char* chip;
    int index;
    bool spi, second;
    const char* spiCode;
    const char* secondCode;
};

class FuseProgrammingAt90sTest : public FuseProgrammingTest, public ::testing::WithParamInterface<At90sCase> {};

TEST_P(FuseProgrammingAt90sTest, ProgramsSpiThenTheSecondFuseWithoutEnq) {
    const At90sCase& c = GetParam();
    start(c.chip);
    choose(form->cpubox, c.index);
    checkSpi(c.spi);
    checkSecond(c.second);
    listenAtPauses();
    form->spienbutton->click();
    EXPECT_EQ(log(), (Lines{"Fuse", "Pass.", "Pass."}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(finish().received, Frame("04", c.spiCode, '4') + Frame("04", c.secondCode, '4'));
    // Each frame's CAN goes alone, the rest after the pause.
    EXPECT_EQ(heardAtPauses, (Lines{kCan, Frame("04", c.spiCode, '4') + kCan}));
    EXPECT_EQ(clock.pauses, (std::vector<int>{50, 20}));
}

INSTANTIATE_TEST_SUITE_P(Chips, FuseProgrammingAt90sTest,
                         ::testing::Values(At90sCase{"AT90S2313", kAT90S2313, true, false, "0001", "0002"},
                                           At90sCase{"AT90S1200", kAT90S1200, true, true, "0001", "0003"},
                                           At90sCase{"AT90S8535", kAT90S8535, false, true, "0000", "0003"}),
                         [](const auto& info) { return std::string(info.param.chip); });

TEST_F(FuseProgrammingTest, At90sFirstStepWithoutAckStillRunsTheSecond) {
    start("AT90S2313", {"--fault", "drop-char=1"});
    choose(form->cpubox, kAT90S2313);
    checkSpi(true);
    checkSecond(true);
    std::vector<Lines> logAtBox;
    messages.onShow = [&](const std::string&) { logAtBox.push_back(log()); };
    form->spienbutton->click();
    EXPECT_EQ(messages.shown, (Lines{"Fuse Prog Error "}));
    EXPECT_EQ(logAtBox, (std::vector<Lines>{{"Fuse"}}));
    EXPECT_EQ(log(), (Lines{"Fuse", "Pass."}));
    EXPECT_EQ(finish().received, Frame("04", "0001", '4') + Frame("04", "0003", '4'));
}

// AT89C parts and the generic entry have no fuses here: the heading alone, nothing sent.
TEST_F(FuseProgrammingTest, OtherFamiliesWriteOnlyTheHeading) {
    start("AT89C51");
    for (int chip : {kAT89C2051, kAT89C51, kGenericChip}) {
        SCOPED_TRACE(chip);
        choose(form->cpubox, chip);
        form->status->setPlainText(QStringLiteral("before"));
        form->spienbuttonClick();
        EXPECT_EQ(log(), (Lines{"Fuse"}));
    }
    EXPECT_TRUE(messages.shown.empty());
    form->link().SendText(kEnq);  // a mark: all that went out before it is recorded by now
    EXPECT_EQ(finish().received, kEnq);
}

// ---- without the programmer ----------------------------------------------------------------

// Before any chip the button does nothing at all. The port is not checked: with none open,
// the heading is written and the first send ends the handler with the port's error.
TEST_F(MainWindowTest, FuseProgrammingNeedsAChipButReachesAClosedPortWithAnError) {
    form->status->setPlainText(QStringLiteral("before"));
    form->spienbuttonClick();
    EXPECT_EQ(form->status->toPlainText().toStdString(), "before");
    EXPECT_TRUE(errors.shown.empty());

    choose(form->cpubox, kAT89S8252);
    form->spienbutton->click();
    EXPECT_EQ(form->status->toPlainText().toStdString(), "Fuse");
    EXPECT_EQ(errors.shown.size(), 1u);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(form->state().Exchanging);  // the next operation is not refused
}

}  // namespace
}  // namespace tolvik::test
