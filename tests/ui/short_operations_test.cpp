// SPDX-License-Identifier: GPL-3.0-or-later
// Erase, blank check and the lock levels in the real window against the virtual programmer:
// what goes out on the line, byte for byte, and what the status log shows, line for line.
#include <QLineEdit>
#include <QTimer>

#include "device/chip_table.h"
#include "support/pty_pair.h"
#include "ui/emulator_window_fixture.h"
#include "ui/speed_button.h"

namespace tolvik::test {
namespace {


using Lines = std::vector<std::string>;

class ShortOperationsTest : public EmulatorWindowTest {};

TEST_F(ShortOperationsTest, EraseThatHearsNothingSendsEnqAndPasses) {
    start("AT89C51");
    choose(form->cpubox, kAT89C51);
    form->erasbutton->click();
    EXPECT_EQ(log(), (Lines{"Eras", "Pass."}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(form->erasbutton->isEnabled());
    EXPECT_EQ(finish().received, Frame("05", "0000", '2') + kEnq);
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(ShortOperationsTest, EraseAnsweredWithNakReportsFailAfterTheBoxIsClosed) {
    start("AT89C51", {"--fault", "erase-nak"});
    choose(form->cpubox, kAT89C51);
    std::vector<Lines> logAtBox;
    std::vector<bool> buttonAtBox;
    messages.onShow = [&](const std::string&) {
        logAtBox.push_back(log());
        buttonAtBox.push_back(form->erasbutton->isEnabled());
    };
    form->erasbutton->click();
    EXPECT_EQ(messages.shown, (Lines{"Eras Faile  "}));
    EXPECT_EQ(logAtBox, (std::vector<Lines>{{"Eras"}}));
    EXPECT_EQ(buttonAtBox, (std::vector<bool>{false}));  // disabled from the frame to the outcome
    EXPECT_EQ(log(), (Lines{"Eras", "Fail"}));
    EXPECT_TRUE(form->erasbutton->isEnabled());

    form->erasbutton->click();  // and it can be run again
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(finish().received, Frame("05", "0000", '2') + Frame("05", "0000", '2'));  // no ENQ
}

// The worked example: AT89C2051 sends its end 07FF, one more CAN, and ENQ on the ACK.
TEST_F(ShortOperationsTest, BlankCheckOfABlankChipPassesWithTheChipsEnd) {
    start("AT89C2051");
    choose(form->cpubox, kAT89C2051);
    form->blankbutton->click();
    EXPECT_EQ(log(), (Lines{"Blank: Wait ! ", "Pass."}));
    EXPECT_EQ(form->state().EndAddress, 0x07FF);
    EXPECT_TRUE(form->blankbutton->isEnabled());
    EXPECT_EQ(finish().received, Frame("0A", "07FF", '1') + kCan + kEnq);
}

TEST_F(ShortOperationsTest, BlankCheckThatGetsNoAckGivesUpAfter200TicksWithError) {
    start("AT89C51", {"--load", writeFile("code.hex", ":0100100042AD\r\n:00000001FF\r\n")});
    choose(form->cpubox, kAT89C51);
    bool disabledMeanwhile = false;
    QTimer::singleShot(100, form.get(), [&] { disabledMeanwhile = !form->blankbutton->isEnabled(); });
    const std::int64_t begunTick = clock.tickCount();
    form->blankbutton->click();
    // The clock moves only while the program waits: the wait for ACK began in the tick the
    // click came in and ran out as soon as 200 more had passed, at the first moment of the
    // 201st.
    EXPECT_EQ(clock.tickCount() - begunTick, 201);
    EXPECT_EQ(clock.milliseconds() % kTickMs, 0);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_EQ(log(), (Lines{"Blank: Wait ! ", "Error"}));
    EXPECT_TRUE(form->blankbutton->isEnabled());
    EXPECT_EQ(finish().received, Frame("0A", "0FFF", '2') + kCan);  // no ENQ
}

TEST_F(ShortOperationsTest, BlankCheckSendsEachChipsOwnEnd) {
    start("AT89C51", {"--any-algorithm"});
    struct Case {
        int chip;
        const char* end;
        char digit;
    };
    const Case cases[] = {{kAT89C55, "4FFF", '2'}, {kAT89S53, "2FFF", '3'}, {kAT90S1200, "03FF", '4'}};
    std::size_t receivedBefore = 0;  // by the programmer, in the cases before
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        choose(form->cpubox, c.chip);
        form->blankbutton->click();
        EXPECT_EQ(log(), (Lines{"Blank: Wait ! ", "Pass."}));
        const std::string frames = Frame("0A", c.end, c.digit) + kCan + kEnq;
        const std::string received = transcript(receivedBefore + frames.size()).received;
        EXPECT_EQ(Shown(received.substr(std::min(receivedBefore, received.size()))), Shown(frames));
        receivedBefore = received.size();
    }
}

// The generic entry has no end of its own: the frame carries what EndAddress holds, 0 at
// start and the End Buffer choice once one is made. The digit is the algorithm entry the
// chip before it left.
TEST_F(ShortOperationsTest, BlankCheckOfTheGenericEntryCarriesTheEndBufferChoiceOrZero) {
    start("AT89C51");
    choose(form->cpubox, kAT89C51);
    choose(form->cpubox, kGenericChip);
    form->blankbutton->click();
    EXPECT_EQ(log(), (Lines{"Blank: Wait ! ", "Pass."}));

    choose(form->endbuffbox, 9);  // "7FFF"
    form->blankbutton->click();
    EXPECT_EQ(log(), (Lines{"Blank: Wait ! ", "Pass."}));
    EXPECT_EQ(form->state().EndAddress, 0x7FFF);
    EXPECT_EQ(finish().received, Frame("0A", "0000", '2') + kCan + kEnq + Frame("0A", "7FFF", '2') + kCan + kEnq);
}

struct LockCase {
    int level;
    const char* heading;
    const char* parameter;
    double pauseSeconds;
    int timeoutTicks;
};
const LockCase kLockCases[] = {
    {1, "Lock1 :", "0001", 0.100, 100},
    {2, "Lock2 :", "0002", 0.100, 100},
    {3, "Lock3 :", "0003", 0.200, 500},
};

SpeedButton* LockButton(TMainForm& form, int level) {
    return level == 1 ? form.Lock1button : level == 2 ? form.Lock2button : form.Lock3button;
}

TEST_F(ShortOperationsTest, EachLockLevelSendsCanPausesThenTheRestAndPassesOnAck) {
    start("AT89C51");
    choose(form->cpubox, kAT89C51);
    listenAtPauses();
    std::string expected;
    Lines heardAtEachPause;
    for (const LockCase& c : kLockCases) {
        SCOPED_TRACE(c.heading);
        LockButton(*form, c.level)->click();
        EXPECT_EQ(log(), (Lines{c.heading, "Pass."}));
        heardAtEachPause.push_back(expected + kCan);
        expected += Frame("03", c.parameter, '2') + kEnq;
    }
    EXPECT_EQ(finish().received, expected);
    // CAN goes alone, and the rest of the frame only after the level's pause.
    EXPECT_EQ(heardAtPauses, heardAtEachPause);
    EXPECT_EQ(clock.pauses, (std::vector<int>{100, 100, 200}));
}

TEST_F(ShortOperationsTest, LockWithoutAckGivesUpAtItsLevelsTimeoutWithErrorDot) {
    start("AT89C51", {"--fault", "silent"});
    choose(form->cpubox, kAT89C51);
    std::string expected;
    for (const LockCase& c : kLockCases) {
        SCOPED_TRACE(c.heading);
        const std::int64_t begun = clock.milliseconds();
        LockButton(*form, c.level)->click();
        // The pause comes first; the wait for ACK begins in the tick the pause ends in and
        // runs out as soon as its timeout has passed, at the first moment of the tick after.
        ASSERT_FALSE(clock.pauses.empty());
        const std::int64_t waitBegunTick = (begun + clock.pauses.back()) / kTickMs;
        EXPECT_EQ(clock.tickCount() - waitBegunTick, c.timeoutTicks + 1);
        EXPECT_EQ(clock.milliseconds() % kTickMs, 0);
        EXPECT_EQ(log(), (Lines{c.heading, "Error."}));
        expected += Frame("03", c.parameter, '2');
    }
    EXPECT_EQ(finish().received, expected);
}

// The digit is the algorithm entry's, and the chip choice sets that entry: every frame of
// an AT89S8252 ends "0" "3" ETX.
TEST_F(ShortOperationsTest, EveryFrameCarriesTheDigitOfTheAlgorithmEntry) {
    start("AT89S8252");
    choose(form->cpubox, kAT89S8252);
    ASSERT_EQ(form->Algo->currentText().toStdString(), "AT89SXXXX");
    form->erasbutton->click();
    EXPECT_EQ(log(), (Lines{"Eras", "Pass."}));
    form->blankbutton->click();
    EXPECT_EQ(log(), (Lines{"Blank: Wait ! ", "Pass."}));
    form->Lock2button->click();
    EXPECT_EQ(log(), (Lines{"Lock2 :", "Pass."}));
    EXPECT_EQ(finish().received, Frame("05", "0000", '3') + kEnq + Frame("0A", "1FFF", '3') + kCan + kEnq +
                                     Frame("03", "0002", '3') + kEnq);
}

// While one exchange waits, the window stays live; a second operation or a port change
// started meanwhile must not reach the line.
TEST_F(ShortOperationsTest, AnOperationStartedDuringAnotherIsRefused) {
    start("AT89C51", {"--fault", "silent"});
    choose(form->cpubox, kAT89C51);
    Lines logMeanwhile;
    QTimer::singleShot(100, form.get(), [&] {
        form->Lock1button->click();
        form->erasbutton->click();
        choose(form->ComportBox, 1);
        logMeanwhile = log();
    });
    form->blankbutton->click();
    EXPECT_EQ(logMeanwhile, (Lines{"Blank: Wait ! "}));
    EXPECT_EQ(log(), (Lines{"Blank: Wait ! ", "Error"}));
    EXPECT_EQ(form->ComportBox->currentIndex(), 0);
    EXPECT_TRUE(form->link().isOpen());
    EXPECT_EQ(finish().received, Frame("0A", "0FFF", '2') + kCan);
}

// ---- preconditions, no programmer needed -------------------------------------------------

class ShortOperationPreconditionsTest : public MainWindowTest {
protected:
    test::PtyPair pty;  // COM1 in each window the test opens
};

// Without a port, a family or an algorithm entry nothing is sent, no box comes and the log
// keeps its text: not even the heading is written.
TEST_F(ShortOperationPreconditionsTest, EachShortOperationDoesNothingWithoutPortFamilyOrAlgorithm) {
    struct Case {
        const char* what;
        bool port;
        int chip;
    };
    const Case cases[] = {
        {"no port", false, kAT89C51},
        {"no chip", true, -1},
        {"generic entry first: no algorithm entry", true, kGenericChip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form = std::make_unique<TMainForm>(MainFormParts{&messages, &files, &errors, nullptr});
        form->link().setComDevice(1, pty.slavePath());
        if (c.port) choose(form->ComportBox, 0);
        if (c.chip >= 0) choose(form->cpubox, c.chip);
        form->status->setPlainText(QStringLiteral("before"));
        for (SpeedButton* b : {form->erasbutton, form->blankbutton, form->Lock1button, form->Lock2button,
                               form->Lock3button}) {
            b->setEnabled(true);
            b->click();
        }
        EXPECT_EQ(form->status->toPlainText().toStdString(), "before");
        EXPECT_EQ(pty.readAll(100), "");
        EXPECT_TRUE(form->erasbutton->isEnabled());
        EXPECT_TRUE(form->blankbutton->isEnabled());
    }
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(errors.shown.empty());
}

}  // namespace
}  // namespace tolvik::test
