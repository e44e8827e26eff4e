// The auto sequence's own logic over scripted steps: which steps run, in which order, and
// how each step's result is judged.
#include "operations/auto_sequence.h"

#include <gtest/gtest.h>

#include <map>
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

    // The step as the real operations behave: it takes its guard first, then replaces the
    // log with its heading, appends its result lines and ends as `ending` says.
    void script(Control button, Lines log, Ending ending = Ending::Passed) {
        scripted[button] = [this, button, log, ending] {
            ran.push_back(button);
            window.events.push_back("click " + std::to_string(static_cast<int>(button)));
            ExchangeGuard guard(context);
            stepsRefused += guard.refused();
            autobuttonEnabledInSteps &= !window.isEnabled(Control::Autobutton);
            OperationResult result;
            WriteHeading(window, result, log.front());
            for (std::size_t i = 1; i < log.size(); ++i)
                WriteLine(window, result, log[i]);
            result.ending = ending;
            return result;
        };
    }

    OperationResult runStep(Control button) {
        const auto it = scripted.find(button);
        return it == scripted.end() ? Refused() : it->second();
    }

    OperationResult run() {
        const auto step = [this](Control button) {
            return [this, button](OperationContext&) { return runStep(button); };
        };
        const AutoSteps steps{step(Control::erasbutton), step(Control::blankbutton), step(Control::progbutton),
                              step(Control::verifybutton), [this](OperationContext&, int level) {
                                  return runStep(level == 3 ? Control::Lock3button : Control::Lock2button);
                              }};
        return RunAutoSequence(context, steps);
    }

    test::FakeWindow window;
    test::UnusedLink link;
    test::FakeClock clock;
    ProgrammerState state;
    OperationContext context{window, link, clock, state};
    std::map<Control, std::function<OperationResult()>> scripted;
    std::vector<Control> ran;
    int stepsRefused = 0;
    bool autobuttonEnabledInSteps = false;
};

const std::vector<Control> kAllSteps = {Control::erasbutton, Control::blankbutton, Control::progbutton,
                                        Control::verifybutton, Control::Lock3button};

TEST_F(AutoSequenceTest, RunsEveryStepThroughItsHandlerAndKeepsTheLockStepsLog) {
    autobuttonEnabledInSteps = true;
    run();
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
    run();
    EXPECT_EQ(ran.back(), Control::Lock2button);
    EXPECT_EQ(window.status(), (Lines{"Lock2 :", "Pass."}));
}

// Each row: the step whose log is replaced, what it leaves, how it ends (as the real
// operation ends with that log), and how far the sequence gets.
struct StepOutcome {
    const char* name;
    Control step;
    Lines log;
    Ending ending;
    std::size_t stepsRun;  // of kAllSteps
    bool failed;
};

class AutoSequenceOutcome : public AutoSequenceTest, public ::testing::WithParamInterface<StepOutcome> {};

TEST_P(AutoSequenceOutcome, StopsAtTheFirstFailedTest) {
    const StepOutcome& row = GetParam();
    script(row.step, row.log, row.ending);
    const OperationResult result = run();
    EXPECT_EQ(ran, std::vector<Control>(kAllSteps.begin(), kAllSteps.begin() + row.stepsRun));
    ASSERT_EQ(result.steps.size(), row.stepsRun);
    if (row.failed) {
        EXPECT_EQ(window.status(), (Lines{"Auto:", "Fail !"}));
        EXPECT_EQ(result.ending, Ending::Failed);
        EXPECT_EQ(result.failedStep, row.stepsRun - 1);
        // The failed step's own lines stay in the value for the front end to name.
        EXPECT_EQ(result.steps.back().heading, row.log.front());
    } else {
        EXPECT_EQ(window.status(), (Lines{"Lock3 :", "Pass."}));
        EXPECT_EQ(result.ending, Ending::Passed);
        EXPECT_FALSE(result.failedStep);
    }
    EXPECT_EQ(result.heading, window.status().front());
    EXPECT_TRUE(window.isEnabled(Control::Autobutton));
    EXPECT_FALSE(state.Exchanging);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AutoSequenceOutcome,
    ::testing::Values(
        // The erase is judged only through the blank check that follows it.
        StepOutcome{"EraseFailedBlankPassed", Control::erasbutton, {"Eras", "Fail"}, Ending::Failed, 5, false},
        StepOutcome{"BlankTimedOut", Control::blankbutton, {"Blank: Wait ! ", "Error"}, Ending::Failed, 2, true},
        StepOutcome{"ProgramByteUnanswered", Control::progbutton, {"Program:", "Error Adress 0014H", "Faile."},
                    Ending::Failed, 3, true},
        // A cancelled program, a file without data records and one that would not open do
        // not pass: the chip would be locked on a partial image.
        StepOutcome{"ProgramCancelled", Control::progbutton, {"Program:", "Faile."}, Ending::Cancelled, 3, true},
        StepOutcome{"ProgramWithoutRecords", Control::progbutton, {"Program:", "Faile."}, Ending::Failed, 3, true},
        StepOutcome{"ProgramFileNotFound", Control::progbutton, {"Program:"}, Ending::Failed, 3, true},
        StepOutcome{"VerifyMismatch", Control::verifybutton, {"Verify:", "Error Adress 0012H", "Faile."},
                    Ending::Failed, 4, true},
        StepOutcome{"VerifyCancelled", Control::verifybutton, {"Verify:", "Faile."}, Ending::Cancelled, 4, true},
        StepOutcome{"LockUnanswered", Control::Lock3button, {"Lock3 :", "Error."}, Ending::Failed, 5, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoSequenceTest, AProgramThatLeftTheLogAsItWasDoesNotPass) {
    // A step that returned at once (a missing precondition) leaves the blank check's
    // "Pass." in place; that is not a programmed chip.
    scripted[Control::progbutton] = [this] {
        ran.push_back(Control::progbutton);
        return Refused("No Algorithm ");
    };
    run();
    EXPECT_EQ(ran.back(), Control::progbutton);
    EXPECT_EQ(window.status(), (Lines{"Auto:", "Fail !"}));
}

TEST_F(AutoSequenceTest, ABlankCheckThatDidNotStartStopsNothingAndALockThatDidNotStartIsNoPass) {
    // Both leave the log as it was, with no error line of their own.
    scripted.erase(Control::blankbutton);
    scripted.erase(Control::Lock3button);
    const OperationResult result = run();
    EXPECT_EQ(ran, (std::vector<Control>{Control::erasbutton, Control::progbutton, Control::verifybutton}));
    EXPECT_EQ(window.status(), (Lines{"Verify:", "Pass."}));
    EXPECT_EQ(result.ending, Ending::Failed);
    EXPECT_FALSE(result.failedStep);
    EXPECT_EQ(result.heading, "Verify:");
    EXPECT_EQ(result.lines, (Lines{"Pass."}));
}

TEST_F(AutoSequenceTest, WithoutALoadedFileOnlyTheMessageIsShown) {
    window.texts[TextBox::filebox].clear();
    run();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(window.messages, (Lines{"No File Load "}));
    EXPECT_EQ(window.status(), (Lines{"status:"}));
    EXPECT_TRUE(window.isEnabled(Control::Autobutton));
}

TEST_F(AutoSequenceTest, ClicksDuringAStepAreRefusedAndTheStepsAreNot) {
    scripted[Control::progbutton] = [this] {
        ExchangeGuard step(context);
        EXPECT_FALSE(step.refused());
        ExchangeGuard userClick(context);  // the user presses Erase while program pumps
        EXPECT_TRUE(userClick.refused());
        OperationResult result;
        WriteHeading(window, result, "Program:");
        WriteLine(window, result, "Pass.");
        result.ending = Ending::Passed;
        return result;
    };
    run();
    EXPECT_EQ(window.beeps, 1);
    EXPECT_EQ(window.status(), (Lines{"Lock3 :", "Pass."}));
}

TEST_F(AutoSequenceTest, IsRefusedWhileAnotherExchangeRuns) {
    ExchangeGuard running(context);
    run();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(window.beeps, 1);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(state.Exchanging);
}

TEST_F(AutoSequenceTest, AnErrorThatEndsAStepLeavesTheSequenceRunnableAgain) {
    scripted[Control::blankbutton] = []() -> OperationResult { throw PlatformError("Port not open"); };
    EXPECT_THROW(run(), PlatformError);
    EXPECT_TRUE(window.isEnabled(Control::Autobutton));
    EXPECT_FALSE(state.Exchanging);
    EXPECT_FALSE(state.StepGranted);
}

}  // namespace
}  // namespace tolvik
