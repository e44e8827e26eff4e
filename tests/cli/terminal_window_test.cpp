#include <gtest/gtest.h>

#include "cli/terminal_window.h"
#include "device/chip_table.h"
#include "link/serial_link.h"
#include "operations/chip_choice.h"
#include "operations/outcome.h"
#include "support/fake_clock.h"

namespace tolvik::cli {
namespace {

class RecordingReport : public Report {
public:
    void status(const std::string& line, bool heading) override { lines.push_back((heading ? "# " : "") + line); }
    void message(const std::string& text) override { messages.push_back(text); }
    void question(const std::string& text, bool) override { messages.push_back("? " + text); }
    void progress(const Progress& p) override { progressSeen.push_back(p); }
    void progressEnded() override { ++ended; }
    void chipFound(const std::string&, const std::string&) override {}
    void note(const std::string&) override {}
    void result(const std::string&, int, const std::string&) override {}

    std::vector<std::string> lines, messages;
    std::vector<Progress> progressSeen;
    int ended = 0;
};

class TerminalWindowTest : public ::testing::Test {
protected:
    void log(std::initializer_list<const char*> lines) {
        bool first = true;
        for (const char* line : lines) {
            if (first) window.setStatusHeading(line);
            else window.appendStatusLine(line);
            first = false;
        }
    }

    RecordingReport report;
    test::FakeClock clock;
    ProgrammerState state;
    TerminalWindow window{report, clock, state};
};

TEST_F(TerminalWindowTest, StartsAsTheWindowDoes) {
    EXPECT_EQ(window.statusLine(0), "status:");
    EXPECT_EQ(window.text(TextBox::cpubox), "");
    EXPECT_EQ(window.text(TextBox::Algo), "");
    EXPECT_EQ(window.groupBox1Caption(), "FSTRT");
    EXPECT_TRUE(window.isEnabled(Control::Lock3button));
    EXPECT_TRUE(window.isEnabled(Control::spienbutton));
    EXPECT_TRUE(window.isChecked(Control::RadioButton1));
    EXPECT_FALSE(window.isChecked(Control::RadioButton2));
    EXPECT_TRUE(window.isChecked(Control::RadioButton3));

    window.setChecked(Control::RadioButton1, false);  // "Dis" in the SPI group
    EXPECT_FALSE(window.isChecked(Control::RadioButton1));
    EXPECT_TRUE(window.isChecked(Control::RadioButton2));
    EXPECT_TRUE(window.isChecked(Control::RadioButton3));  // the other group is left alone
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
    for (const auto& c : cases) {
        const int chip = BuiltInChips().chipByName(c.chip).value();
        window.setCpuboxIndex(chip);
        ChooseChip(window, state, chip);
        EXPECT_EQ(state.DeviceFamily, c.family) << c.chip;
        EXPECT_EQ(window.text(TextBox::Algo), c.algo) << c.chip;
        EXPECT_EQ(window.isEnabled(Control::Lock3button), c.lock3) << c.chip;
        EXPECT_EQ(window.isEnabled(Control::spienbutton), c.fuse) << c.chip;
        EXPECT_EQ(window.isEnabled(Control::RadioButton2), c.fuse) << c.chip;
        EXPECT_EQ(window.isEnabled(Control::RadioButton4), c.secondFuse) << c.chip;
        EXPECT_EQ(window.groupBox1Caption(), c.caption) << c.chip;
    }
}

TEST_F(TerminalWindowTest, TheGenericEntryFirstLeavesNoAlgorithm) {
    window.setCpuboxIndex(kGenericChip);
    const auto controls = ChooseChip(window, state, kGenericChip);
    ASSERT_TRUE(controls);
    EXPECT_TRUE(controls->endBuffer);
    EXPECT_EQ(window.text(TextBox::Algo), "");
}

TEST_F(TerminalWindowTest, SuccessIsASinglePassUnderTheHeading) {
    const struct {
        std::initializer_list<const char*> log;
        bool passed;
    } cases[] = {
        {{"Program:", "Pass."}, true},
        {{"Eras", "Pass."}, true},
        {{"Program:", "Error Adress 0014H", "Faile."}, false},
        {{"Program:", "Faile."}, false},
        {{"Program:"}, false},  // "File Not Found ": the heading alone
        {{"Blank: Wait ! ", "Error"}, false},
        {{"Eras", "Fail"}, false},
        {{"Lock3 :", "Error."}, false},
        {{"Lock1 :", "Pass.", "Pass."}, false},
    };
    for (const auto& c : cases) {
        log(c.log);
        EXPECT_EQ(ShowsSinglePass(window), c.passed) << *c.log.begin() << " " << c.log.size();
    }
    window.appendStatusLine("Error");  // the read's line below whatever the log showed
    EXPECT_FALSE(ShowsSinglePass(window));
}

TEST_F(TerminalWindowTest, FusesPassOnlyWithEveryStepOfTheFamily) {
    log({"Fuse", "Pass."});
    EXPECT_TRUE(ShowsFusesPassed(window, 3));
    EXPECT_FALSE(ShowsFusesPassed(window, 4));  // AT90S: the second fuse failed
    log({"Fuse", "Pass.", "Pass."});
    EXPECT_TRUE(ShowsFusesPassed(window, 4));
    EXPECT_FALSE(ShowsFusesPassed(window, 3));
    log({"Fuse"});
    for (std::uint8_t family : {1, 2, 3, 4, 5}) EXPECT_FALSE(ShowsFusesPassed(window, family)) << int(family);
}

TEST_F(TerminalWindowTest, AChipIsFoundWhenTheSearchSelectedOne) {
    EXPECT_FALSE(ShowsChipFound(window));
    window.setCpuboxIndex(kAT90S1200);
    EXPECT_TRUE(ShowsChipFound(window));
    window.setCpuboxIndex(kGenericChip);
    EXPECT_FALSE(ShowsChipFound(window));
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
    window.showProgress();
    window.setProgressCaption("Reading");
    window.setProgressMax(0x07FF);
    window.setProgress(0);
    EXPECT_EQ(report.progressSeen.back().done, 1);
    EXPECT_EQ(report.progressSeen.back().total, 2048);
    EXPECT_EQ(report.progressSeen.back().elapsedMs, 0);  // timed from this showing
    for (int address = 1; address <= 0x07FF; ++address) window.setProgress(address);
    EXPECT_EQ(report.progressSeen.back().done, 2048);
}

TEST_F(TerminalWindowTest, InterruptCancelsLikeTheDialogAndStopsFurtherClicks) {
    window.showProgress();
    window.interrupt();
    EXPECT_TRUE(state.CancelRequested);
    EXPECT_TRUE(window.interrupted());
    EXPECT_EQ(report.ended, 1);

    // Everything an erase needs but an open port: run, it would throw at its first send.
    SerialLink closed(clock);
    OperationContext context{window, closed, clock, state};
    window.setContext(&context);
    window.setText(TextBox::ComportBox, "COM1");
    window.setCpuboxIndex(kAT89C2051);
    ChooseChip(window, state, kAT89C2051);
    EXPECT_NO_THROW(window.click(Control::erasbutton));
    EXPECT_EQ(window.statusLine(0), "status:");
}

TEST_F(TerminalWindowTest, MessagesAndTheOverwriteQuestionGoToTheReport) {
    window.setSaveAnswers("out.hex", false);
    window.showMessage("File Not Found ");
    EXPECT_FALSE(window.askYesNo("out.hex exists. Overwrite?"));
    EXPECT_EQ(window.overwriteAnswer(), false);
    EXPECT_EQ(report.messages, (std::vector<std::string>{"File Not Found ", "? out.hex exists. Overwrite?"}));
    EXPECT_EQ(window.chooseSaveFile(), "out.hex");
    EXPECT_TRUE(window.saveOffered());
}

}  // namespace
}  // namespace tolvik::cli
