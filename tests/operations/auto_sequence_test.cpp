// The auto sequence's own logic over a window whose step handlers are scripted: which
// steps run, in which order, and how each result line is judged.
#include "operations/auto_sequence.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "device/platform_error.h"
#include "operations/exchange_guard.h"
#include "support/fake_clock.h"
#include "support/fake_window.h"
#include "support/unused_link.h"

namespace tolvik {
namespace {

using Lines = std::vector<std::string>;

class AutoSequenceTest : public ::testing::Test {
protected:
    AutoSequenceTest() {
        window.texts[TextBox::filebox] = "/tmp/demo.hex";
        script(Control::erasbutton, {"Eras", "Pass."});
        script(Control::blankbutton, {"Blank: Wait ! ", "Pass."});
        script(Control::progbutton, {"Program:", "Pass."});
        script(Control::verifybutton, {"Verify:", "Pass."});
        script(Control::Lock2button, {"Lock2 :", "Pass."});
        script(Control::Lock3button, {"Lock3 :", "Pass."});
    }

    // The step's handler as the real ones behave: it takes its guard first, then replaces
    // the log with its heading and appends its result lines.
    void script(Control button, Lines log) {
        window.clicks[button] = [this, button, log] {
            ran.push_back(button);
            ExchangeGuard guard(context);
            stepsRefused += guard.refused();
            autobuttonEnabledInSteps &= !window.isEnabled(Control::Autobutton);
            window.setStatusHeading(log.front());
            for (std::size_t i = 1; i < log.size(); ++i)
                window.appendStatusLine(log[i]);
        };
    }

    test::FakeWindow window;
    test::UnusedLink link;
    test::FakeClock clock;
    ProgrammerState state;
    OperationContext context{window, link, clock, state};
    std::vector<Control> ran;
    int stepsRefused = 0;
    bool autobuttonEnabledInSteps = false;
};

const std::vector<Control> kAllSteps = {Control::erasbutton, Control::blankbutton, Control::progbutton,
                                        Control::verifybutton, Control::Lock3button};

TEST_F(AutoSequenceTest, RunsEveryStepThroughItsHandlerAndKeepsTheLockStepsLog) {
    autobuttonEnabledInSteps = true;
    RunAutoSequence(context);
    EXPECT_EQ(ran, kAllSteps);
    EXPECT_EQ(stepsRefused, 0) << "a step of the sequence was taken for an overlap";
    EXPECT_TRUE(autobuttonEnabledInSteps);
    EXPECT_TRUE(window.isEnabled(Control::Autobutton));
    EXPECT_EQ(window.status(), (Lines{"Lock3 :", "Pass."}));
    EXPECT_FALSE(state.Exchanging);
    EXPECT_FALSE(state.StepGranted);

    // One pump after each step but the lock, whose result is judged at once.
    std::vector<std::string> order;
    for (const std::string& e : window.events)
        if (e.starts_with("click") || e == "pump")
            order.push_back(e);
    const auto click = [](Control c) { return "click " + std::to_string(static_cast<int>(c)); };
    EXPECT_EQ(order, (std::vector<std::string>{click(Control::erasbutton), "pump", click(Control::blankbutton), "pump",
                                               click(Control::progbutton), "pump", click(Control::verifybutton),
                                               "pump", click(Control::Lock3button)}));
}

TEST_F(AutoSequenceTest, LocksAtLevelTwoWhenLock3IsDisabled) {
    window.setEnabled(Control::Lock3button, false);
    RunAutoSequence(context);
    EXPECT_EQ(ran.back(), Control::Lock2button);
    EXPECT_EQ(window.status(), (Lines{"Lock2 :", "Pass."}));
}

// Each row: the step whose log is replaced, what it leaves, and how far the sequence gets.
struct StepOutcome {
    const char* name;
    Control step;
    Lines log;
    std::size_t stepsRun;  // of kAllSteps
    bool failed;
};

class AutoSequenceOutcome : public AutoSequenceTest, public ::testing::WithParamInterface<StepOutcome> {};

TEST_P(AutoSequenceOutcome, StopsAtTheFirstFailedTest) {
    const StepOutcome& row = GetParam();
    script(row.step, row.log);
    RunAutoSequence(context);
    EXPECT_EQ(ran, std::vector<Control>(kAllSteps.begin(), kAllSteps.begin() + row.stepsRun));
    if (row.failed)
        EXPECT_EQ(window.status(), (Lines{"Auto:", "Fail !"}));
    else
        EXPECT_EQ(window.status(), (Lines{"Lock3 :", "Pass."}));
    EXPECT_TRUE(window.isEnabled(Control::Autobutton));
    EXPECT_FALSE(state.Exchanging);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AutoSequenceOutcome,
    ::testing::Values(
        // The erase is judged only through the blank check that follows it.
        StepOutcome{"EraseFailedBlankPassed", Control::erasbutton, {"Eras", "Fail"}, 5, false},
        StepOutcome{"BlankTimedOut", Control::blankbutton, {"Blank: Wait ! ", "Error"}, 2, true},
        StepOutcome{"ProgramByteUnanswered", Control::progbutton, {"Program:", "Error Adress 0014H", "Faile."}, 3,
                    true},
        // A cancelled program, a file without data records and one that would not open do
        // not pass: the chip would be locked on a partial image.
        StepOutcome{"ProgramCancelled", Control::progbutton, {"Program:", "Faile."}, 3, true},
        StepOutcome{"ProgramFileNotFound", Control::progbutton, {"Program:"}, 3, true},
        StepOutcome{"VerifyMismatch", Control::verifybutton, {"Verify:", "Error Adress 0012H", "Faile."}, 4, true},
        StepOutcome{"VerifyCancelled", Control::verifybutton, {"Verify:", "Faile."}, 4, true},
        StepOutcome{"LockUnanswered", Control::Lock3button, {"Lock3 :", "Error."}, 5, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoSequenceTest, AProgramThatLeftTheLogAsItWasDoesNotPass) {
    // A step that returned at once (a missing precondition) leaves the blank check's
    // "Pass." in place; that is not a programmed chip.
    window.clicks[Control::progbutton] = [this] { ran.push_back(Control::progbutton); };
    RunAutoSequence(context);
    EXPECT_EQ(ran.back(), Control::progbutton);
    EXPECT_EQ(window.status(), (Lines{"Auto:", "Fail !"}));
}

TEST_F(AutoSequenceTest, WithoutALoadedFileOnlyTheMessageIsShown) {
    window.texts[TextBox::filebox].clear();
    RunAutoSequence(context);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(window.messages, (Lines{"No File Load "}));
    EXPECT_EQ(window.status(), (Lines{"status:"}));
    EXPECT_TRUE(window.isEnabled(Control::Autobutton));
}

TEST_F(AutoSequenceTest, ClicksDuringAStepAreRefusedAndTheStepsAreNot) {
    window.clicks[Control::progbutton] = [this] {
        ExchangeGuard step(context);
        EXPECT_FALSE(step.refused());
        ExchangeGuard userClick(context);  // the user presses Erase while program pumps
        EXPECT_TRUE(userClick.refused());
        window.setStatusHeading("Program:");
        window.appendStatusLine("Pass.");
    };
    RunAutoSequence(context);
    EXPECT_EQ(window.beeps, 1);
    EXPECT_EQ(window.status(), (Lines{"Lock3 :", "Pass."}));
}

TEST_F(AutoSequenceTest, IsRefusedWhileAnotherExchangeRuns) {
    ExchangeGuard running(context);
    RunAutoSequence(context);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(window.beeps, 1);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(state.Exchanging);
}

TEST_F(AutoSequenceTest, AnErrorThatEndsAStepLeavesTheSequenceRunnableAgain) {
    window.clicks[Control::blankbutton] = [] { throw PlatformError("Port not open"); };
    EXPECT_THROW(RunAutoSequence(context), PlatformError);
    EXPECT_TRUE(window.isEnabled(Control::Autobutton));
    EXPECT_FALSE(state.Exchanging);
    EXPECT_FALSE(state.StepGranted);
}

}  // namespace
}  // namespace tolvik
