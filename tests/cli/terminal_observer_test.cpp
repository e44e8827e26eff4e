/*
 * Checks how TerminalObserver turns the calls of a device operation into calls on a Report, with
 * no port opened and with a clock the tests move themselves. RecordingReport keeps what it
 * receives for the tests to compare. One ProgrammerState is shared by the observer, the operation
 * context and the test, so a cancel set through the observer is seen both by the test and by an
 * operation such as RunErase, which is then refused.
 */
#include <gtest/gtest.h>

#include "production/terminal_observer.h"
#include "device/chip_table.h"
#include "link/serial_link.h"
#include "operations/erase_blank_lock.h"
#include "operations/progress.h"
#include "support/fake_clock.h"

namespace tolvik::production {
namespace {

// Headings get "# " in front and questions "? ", so one list shows both the text and its kind.
// note(), result() and summary() are dropped, so a test cannot see them here.
class RecordingReport : public Report {
public:
    void status(const std::string& line, bool heading) override { lines.push_back((heading ? "# " : "") + line); }
    void message(const std::string& text) override { messages.push_back(text); }
    void question(const std::string& text, bool) override { messages.push_back("? " + text); }
    void progress(const Progress& p) override { progressSeen.push_back(p); }
    void progressEnded() override { ++ended; }
    void chipFound(const std::string& chip, const std::string& fuse) override { found.push_back(chip + " " + fuse); }
    void note(const std::string&) override {}
    void result(const std::string&, int, const std::string&) override {}
    void summary(const std::string&, const std::vector<PortOutcome>&) override {}

    std::vector<std::string> lines, messages, found;
    std::vector<Progress> progressSeen;
    int ended = 0;
};

class TerminalObserverTest : public ::testing::Test {
protected:
    RecordingReport report;
    test::FakeClock clock;
    ProgrammerState state;
    // The observer and the context are built from the members above them, and members are built in
    // the order they are declared, so this order has to stay.
    TerminalObserver observer{report, clock, state};
    SerialLink closed{clock};
    OperationContext context{observer, closed, clock, state};
};

TEST_F(TerminalObserverTest, ProgressCountsBytesForTransfersAndAddressesFromZeroForTheRead) {
    // Program: the gauge holds the bytes acknowledged.
    observer.progressBegin("Program", 32);
    clock.advance(100);
    observer.progressStep(1);
    observer.progressStep(2);
    EXPECT_EQ(report.progressSeen.back().done, 2);
    EXPECT_EQ(report.progressSeen.back().total, 32);
    EXPECT_EQ(report.progressSeen.back().elapsedMs, 100);
    EndProgress(context);
    EXPECT_EQ(report.ended, 1);
    EXPECT_TRUE(state.CancelRequested);  // every closing sets it, as the dialog's does

    // Read: maximum EndAddress; the gauge holds the address just stored.
    observer.setProgressByAddress(true);
    // The maximum here is the last address, 0x07FF = 2047, so the total is one more, 2048, and
    // storing address 0 already counts as one byte done.
    observer.progressBegin("Reading", 0x07FF);
    observer.progressStep(0);
    EXPECT_EQ(report.progressSeen.back().done, 1);
    EXPECT_EQ(report.progressSeen.back().total, 2048);
    EXPECT_EQ(report.progressSeen.back().elapsedMs, 0);  // timed from this showing
    for (int address = 1; address <= 0x07FF; ++address) observer.progressStep(address);
    EXPECT_EQ(report.progressSeen.back().done, 2048);
}

TEST_F(TerminalObserverTest, InterruptCancelsLikeTheDialogAndStopsFurtherOperations) {
    observer.progressBegin("Program", 10);
    observer.interrupt();
    EXPECT_TRUE(state.CancelRequested);
    EXPECT_TRUE(observer.interrupted());
    EXPECT_EQ(report.ended, 1);

    // Everything an erase needs but an open port: run, it would throw at its first send.
    OperationRequest request;
    request.port = "COM1";
    request.chip = BuiltInChips().at(kAT89C2051);
    request.algorithm = Algorithm::AT89CX051;
    state.DeviceFamily = Family::AT89CX051;
    OperationResult result;
    // The cancel from interrupt() has to stop RunErase before it logs or sends anything, so an
    // empty report is part of the check.
    EXPECT_NO_THROW(result = RunErase(context, request));
    EXPECT_EQ(result.ending, Ending::Refused);
    EXPECT_TRUE(report.lines.empty()) << "the log was written";
}

TEST_F(TerminalObserverTest, MessagesTheOverwriteQuestionAndTheChipFoundGoToTheReport) {
    observer.showMessage("File Not Found ");
    EXPECT_EQ(observer.overwriteAnswer(), std::nullopt);
    // With no answer set the question is answered no, and overwriteAnswer() then tells that apart
    // from never having asked, which is an empty value.
    EXPECT_FALSE(observer.askYesNo("Do you want to overwrite?"));
    EXPECT_EQ(observer.overwriteAnswer(), false);
    observer.setOverwrite(true);
    EXPECT_TRUE(observer.askYesNo("Do you want to overwrite?"));
    EXPECT_EQ(report.messages, (std::vector<std::string>{"File Not Found ", "? Do you want to overwrite?",
                                                         "? Do you want to overwrite?"}));
    observer.chipFound(*BuiltInChips().at(kAT89S8252), "SPI=Enabled ");
    EXPECT_EQ(report.found, (std::vector<std::string>{"AT89S8252 SPI=Enabled "}));
}

}  // namespace
}  // namespace tolvik::production
