/*
 * Drives a TerminalWindow through the calls the operations make on it and checks both what reaches
 * a recording report and what the window answers afterwards. The fixture ties the window to one
 * report, one fake clock and one ProgrammerState, and the tests watch CancelRequested and
 * DeviceFamily in that state. Choosing a chip takes two calls in order, selectChip and then
 * ChooseChip, before the algorithm name and the offered controls are looked at. Time moves only
 * when a test advances the clock, so elapsed times are compared exactly.
 */
#include <gtest/gtest.h>

#include "cli/terminal_window.h"
#include "device/chip_table.h"
#include "link/serial_link.h"
#include "operations/chip_choice.h"
#include "operations/erase_blank_lock.h"
#include "support/fake_clock.h"

namespace tolvik::cli {
namespace {

class RecordingReport : public Report {
public:
    // A heading is stored with "# " in front, so headings and plain lines share one list in call
    // order and can still be told apart.
    void status(const std::string& line, bool heading) override { lines.push_back((heading ? "# " : "") + line); }
    void message(const std::string& text) override { messages.push_back(text); }
    // Questions go into the same list as messages, marked with "? ", so a single comparison checks
    // the texts and their order.
    void question(const std::string& text, bool) override { messages.push_back("? " + text); }
    void progress(const Progress& p) override { progressSeen.push_back(p); }
    void progressEnded() override { ++ended; }
    void chipFound(const std::string&, const std::string&) override {}
    void note(const std::string&) override {}
    void result(const std::string&, int, const std::string&) override {}

    std::vector<std::string> lines, messages;
    std::vector<Progress> progressSeen;
    // A count rather than a flag, so a gauge closed twice would show as 2.
    int ended = 0;
};

class TerminalWindowTest : public ::testing::Test {
protected:
    RecordingReport report;
    test::FakeClock clock;
    ProgrammerState state;
    // Declared last because it is built from the three members above: C++ constructs members in
    // order of declaration and destroys them in reverse.
    TerminalWindow window{report, clock, state};
};

TEST_F(TerminalWindowTest, StartsAsTheWindowDoes) {
    EXPECT_EQ(window.chipName(), "");
    EXPECT_EQ(window.algorithmName(), "");
    EXPECT_EQ(window.secondFuseName(), "FSTRT");
    EXPECT_TRUE(window.isOffered(OperationId::Lock3));
    EXPECT_TRUE(window.isOffered(OperationId::FuseProgramming));
    EXPECT_TRUE(window.fuseChoice().spiEnabled);
    EXPECT_TRUE(window.fuseChoice().secondEnabled);
    EXPECT_TRUE(window.spiChoiceOffered());
    EXPECT_TRUE(window.secondFuseChoiceOffered());

    window.setFuseChoice(FuseChoice{false, true});  // "Dis" in the SPI group
    EXPECT_FALSE(window.fuseChoice().spiEnabled);
    EXPECT_TRUE(window.fuseChoice().secondEnabled);  // the other group is left alone
}

TEST_F(TerminalWindowTest, ChipChoiceGivesTheFamilysAlgorithmAndControls) {
    const struct {
        const char* chip;
        std::uint8_t family;
        const char* algo;
        bool lock3, fuse, secondFuse;
        const char* caption;
    } cases[] = {
        {"AT89C2051", 1, "AT89CX051", false, false, false, "FSTRT"},
        {"AT89C55", 2, "AT89C5X", true, false, false, "FSTRT"},
        {"AT89S8252", 3, "AT89SXXXX", true, true, false, "FSTRT"},
        {"AT90S1200", 4, "AT90SXXXX", false, true, true, "RCEN"},
        {"AT90S2313", 4, "AT90SXXXX", false, true, true, "FSTRT"},
        {"ATXXXXXX", 5, "AT90SXXXX", true, true, true, "FSTRT"},  // keeps the entry before it
    };
    // The rows share one window and state, so their order matters: ATXXXXXX must follow an AT90S
    // row for its algorithm name to read AT90SXXXX.
    for (const auto& c : cases) {
        const int chip = BuiltInChips().chipByName(c.chip).value();
        window.selectChip(chip);
        ChooseChip(window, state, chip);
        EXPECT_EQ(state.DeviceFamily, c.family) << c.chip;
        EXPECT_EQ(window.algorithmName(), c.algo) << c.chip;
        EXPECT_EQ(window.isOffered(OperationId::Lock3), c.lock3) << c.chip;
        EXPECT_EQ(window.isOffered(OperationId::FuseProgramming), c.fuse) << c.chip;
        EXPECT_EQ(window.spiChoiceOffered(), c.fuse) << c.chip;
        EXPECT_EQ(window.secondFuseChoiceOffered(), c.secondFuse) << c.chip;
        EXPECT_EQ(window.secondFuseName(), c.caption) << c.chip;
    }
}

TEST_F(TerminalWindowTest, TheGenericEntryFirstLeavesNoAlgorithm) {
    window.selectChip(kGenericChip);
    const auto controls = ChooseChip(window, state, kGenericChip);
    // An assertion that ends the test here, because the next line dereferences the result.
    ASSERT_TRUE(controls);
    EXPECT_TRUE(controls->endBuffer);
    EXPECT_EQ(window.algorithmName(), "");
}

TEST_F(TerminalWindowTest, ProgressCountsBytesForTransfersAndAddressesFromZeroForTheRead) {
    // Program: maximum, show, caption; the gauge holds the bytes acknowledged.
    window.setProgressMax(32);
    window.showProgress();
    window.setProgressCaption("Program");
    clock.advance(100);
    window.setProgress(1);
    window.setProgress(2);
    EXPECT_EQ(report.progressSeen.back().done, 2);
    EXPECT_EQ(report.progressSeen.back().total, 32);
    EXPECT_EQ(report.progressSeen.back().elapsedMs, 100);
    window.closeProgress();
    EXPECT_EQ(report.ended, 1);
    EXPECT_TRUE(state.CancelRequested);  // every closing sets it, as the dialog's does

    // Read: show, caption, maximum EndAddress; the gauge holds the address just stored.
    window.setProgressByAddress(true);
    window.showProgress();
    window.setProgressCaption("Reading");
    window.setProgressMax(0x07FF);
    window.setProgress(0);
    // Address 0 stored means one byte done, so the gauge shows address + 1, and the total is
    // 0x07FF + 1 = 2048.
    EXPECT_EQ(report.progressSeen.back().done, 1);
    EXPECT_EQ(report.progressSeen.back().total, 2048);
    // The clock still stands at 100, so a start time kept from the first showing would give 100
    // here.
    EXPECT_EQ(report.progressSeen.back().elapsedMs, 0);  // timed from this showing
    for (int address = 1; address <= 0x07FF; ++address) window.setProgress(address);
    EXPECT_EQ(report.progressSeen.back().done, 2048);
}

TEST_F(TerminalWindowTest, InterruptCancelsLikeTheDialogAndStopsFurtherOperations) {
    window.showProgress();
    window.interrupt();
    EXPECT_TRUE(state.CancelRequested);
    EXPECT_TRUE(window.interrupted());
    // The interrupt closes the open gauge itself; the test makes no closeProgress call.
    EXPECT_EQ(report.ended, 1);

    // Everything an erase needs but an open port: run, it would throw at its first send.
    SerialLink closed(clock);
    OperationContext context{window, closed, clock, state};
    window.setPort("COM1");
    window.selectChip(kAT89C2051);
    ChooseChip(window, state, kAT89C2051);
    // Declared outside the macro so that the ending can still be read after the call.
    OperationResult result;
    EXPECT_NO_THROW(result = RunErase(context));
    EXPECT_EQ(result.ending, Ending::Refused);
    EXPECT_TRUE(report.lines.empty()) << "the log was written";
}

TEST_F(TerminalWindowTest, MessagesAndTheOverwriteQuestionGoToTheReport) {
    // The file name and the answer are given in advance: askYesNo returns false without waiting
    // for input, yet the question is still reported.
    window.setSaveAnswers("out.hex", false);
    window.showMessage("File Not Found ");
    EXPECT_FALSE(window.askYesNo("out.hex exists. Overwrite?"));
    EXPECT_EQ(window.overwriteAnswer(), false);
    // The blank at the end of "File Not Found " must arrive untrimmed.
    EXPECT_EQ(report.messages, (std::vector<std::string>{"File Not Found ", "? out.hex exists. Overwrite?"}));
    EXPECT_EQ(window.chooseSaveFile(), "out.hex");
    EXPECT_TRUE(window.saveOffered());
}

}  // namespace
}  // namespace tolvik::cli
