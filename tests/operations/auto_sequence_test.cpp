// SPDX-License-Identifier: GPL-3.0-or-later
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
        window.file = "/tmp/demo.hex";
        script(OperationId::Erase, {"Eras", "Pass."});
        script(OperationId::BlankCheck, {"Blank: Wait ! ", "Pass."});
        script(OperationId::Program, {"Program:", "Pass."});
        script(OperationId::Verify, {"Verify:", "Pass."});
        script(OperationId::Lock2, {"Lock2 :", "Pass."});
        script(OperationId::Lock3, {"Lock3 :", "Pass."});
    }

    // The step as the real operations behave: it takes its guard first, then replaces the
    // log with its heading, appends its result lines and ends as `ending` says.
    void script(OperationId button, Lines log, Ending ending = Ending::Passed) {
        scripted[button] = [this, button, log, ending] {
            ran.push_back(button);
            window.events.push_back("click " + std::to_string(static_cast<int>(button)));
            ExchangeGuard guard(context);
            stepsRefused += guard.refused();
            autobuttonEnabledInSteps &= !window.isOffered(OperationId::Auto);
            OperationResult result;
            WriteHeading(window, result, log.front());
            for (std::size_t i = 1; i < log.size(); ++i)
                WriteLine(window, result, log[i]);
            result.ending = ending;
            return result;
        };
    }

    OperationResult runStep(OperationId button) {
        const auto it = scripted.find(button);
        return it == scripted.end() ? Refused() : it->second();
    }

    OperationResult run() {
        const auto step = [this](OperationId button) {
            return [this, button](OperationContext&, const OperationRequest&) { return runStep(button); };
        };
        const AutoSteps steps{step(OperationId::Erase), step(OperationId::BlankCheck), step(OperationId::Program),
                              step(OperationId::Verify), [this](OperationContext&, const OperationRequest&, int level) {
                                  return runStep(level == 3 ? OperationId::Lock3 : OperationId::Lock2);
                              }};
        return window.run(
            [&](OperationContext& c, const OperationRequest& request) { return RunAutoSequence(c, request, steps); },
            context);
    }

    test::FakeWindow window;
    test::UnusedLink link;
    test::FakeClock clock;
    ProgrammerState state;
    OperationContext context{window, link, clock, state};
    test::PumpsSeenBy pumps{window, clock};
    std::map<OperationId, std::function<OperationResult()>> scripted;
    std::vector<OperationId> ran;
    int stepsRefused = 0;
    bool autobuttonEnabledInSteps = false;
};

const std::vector<OperationId> kAllSteps = {OperationId::Erase, OperationId::BlankCheck, OperationId::Program,
                                        OperationId::Verify, OperationId::Lock3};

TEST_F(AutoSequenceTest, RunsEveryStepThroughItsHandlerAndKeepsTheLockStepsLog) {
    autobuttonEnabledInSteps = true;
    run();
    EXPECT_EQ(ran, kAllSteps);
    EXPECT_EQ(stepsRefused, 0) << "a step of the sequence was taken for an overlap";
    EXPECT_TRUE(autobuttonEnabledInSteps);
    EXPECT_TRUE(window.isOffered(OperationId::Auto));
    EXPECT_EQ(window.status(), (Lines{"Lock3 :", "Pass."}));
    EXPECT_FALSE(state.Exchanging);
    EXPECT_FALSE(state.StepGranted);

    // The window is live between the steps: each step's result is painted before the next
    // step begins.
    std::size_t step = 0;
    bool pumpedSinceStep = true;
    for (const std::string& e : window.events) {
        if (e.starts_with("click")) {
            EXPECT_TRUE(pumpedSinceStep) << "no pump before step " << step;
            ++step;
            pumpedSinceStep = false;
        } else if (e == "pump") {
            pumpedSinceStep = true;
        }
    }
    EXPECT_EQ(step, kAllSteps.size());
}

TEST_F(AutoSequenceTest, LocksAtLevelTwoWhenLock3IsDisabled) {
    window.setOffered(OperationId::Lock3, false);
    run();
    EXPECT_EQ(ran.back(), OperationId::Lock2);
    EXPECT_EQ(window.status(), (Lines{"Lock2 :", "Pass."}));
}

// Each row: the step whose log is replaced, what it leaves, how it ends (as the real
// operation ends with that log), and how far the sequence gets.
struct StepOutcome {
    const char* name;
    OperationId step;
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
    EXPECT_EQ(ran, std::vector<OperationId>(kAllSteps.begin(), kAllSteps.begin() + row.stepsRun));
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
    EXPECT_TRUE(window.isOffered(OperationId::Auto));
    EXPECT_FALSE(state.Exchanging);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AutoSequenceOutcome,
    ::testing::Values(
        // The erase is judged only through the blank check that follows it.
        StepOutcome{"EraseFailedBlankPassed", OperationId::Erase, {"Eras", "Fail"}, Ending::Failed, 5, false},
        StepOutcome{"BlankTimedOut", OperationId::BlankCheck, {"Blank: Wait ! ", "Error"}, Ending::Failed, 2, true},
        StepOutcome{"ProgramByteUnanswered", OperationId::Program, {"Program:", "Error Adress 0014H", "Faile."},
                    Ending::Failed, 3, true},
        // A cancelled program, a file without data records and one that would not open do
        // not pass: the chip would be locked on a partial image.
        StepOutcome{"ProgramCancelled", OperationId::Program, {"Program:", "Faile."}, Ending::Cancelled, 3, true},
        StepOutcome{"ProgramWithoutRecords", OperationId::Program, {"Program:", "Faile."}, Ending::Failed, 3, true},
        StepOutcome{"ProgramFileNotFound", OperationId::Program, {"Program:"}, Ending::Failed, 3, true},
        StepOutcome{"VerifyMismatch", OperationId::Verify, {"Verify:", "Error Adress 0012H", "Faile."},
                    Ending::Failed, 4, true},
        StepOutcome{"VerifyCancelled", OperationId::Verify, {"Verify:", "Faile."}, Ending::Cancelled, 4, true},
        StepOutcome{"LockUnanswered", OperationId::Lock3, {"Lock3 :", "Error."}, Ending::Failed, 5, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoSequenceTest, AProgramThatLeftTheLogAsItWasDoesNotPass) {
    // A step that returned at once (a missing precondition) leaves the blank check's
    // "Pass." in place; that is not a programmed chip.
    scripted[OperationId::Program] = [this] {
        ran.push_back(OperationId::Program);
        return Refused("No Algorithm ");
    };
    run();
    EXPECT_EQ(ran.back(), OperationId::Program);
    EXPECT_EQ(window.status(), (Lines{"Auto:", "Fail !"}));
}

TEST_F(AutoSequenceTest, ABlankCheckThatDidNotStartStopsNothingAndALockThatDidNotStartIsNoPass) {
    // Both leave the log as it was, with no error line of their own.
    scripted.erase(OperationId::BlankCheck);
    scripted.erase(OperationId::Lock3);
    const OperationResult result = run();
    EXPECT_EQ(ran, (std::vector<OperationId>{OperationId::Erase, OperationId::Program, OperationId::Verify}));
    EXPECT_EQ(window.status(), (Lines{"Verify:", "Pass."}));
    EXPECT_EQ(result.ending, Ending::Failed);
    EXPECT_FALSE(result.failedStep);
    EXPECT_EQ(result.heading, "Verify:");
    EXPECT_EQ(result.lines, (Lines{"Pass."}));
}

TEST_F(AutoSequenceTest, WithoutALoadedFileOnlyTheMessageIsShown) {
    window.file.clear();
    run();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(window.messages, (Lines{"No File Load "}));
    EXPECT_EQ(window.status(), (Lines{"status:"}));
    EXPECT_TRUE(window.isOffered(OperationId::Auto));
}

TEST_F(AutoSequenceTest, ClicksDuringAStepAreRefusedAndTheStepsAreNot) {
    scripted[OperationId::Program] = [this] {
        ExchangeGuard step(context);
        EXPECT_FALSE(step.refused());
        ExchangeGuard userClick(context);  // the user presses Erase while program pumps
        EXPECT_TRUE(userClick.refusal().overlapped);
        OperationResult result;
        WriteHeading(window, result, "Program:");
        WriteLine(window, result, "Pass.");
        result.ending = Ending::Passed;
        return result;
    };
    const OperationResult result = run();
    EXPECT_FALSE(result.overlapped);
    EXPECT_EQ(window.beeps, 0);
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
    scripted[OperationId::BlankCheck] = []() -> OperationResult { throw PlatformError("Port not open"); };
    EXPECT_THROW(run(), PlatformError);
    EXPECT_TRUE(window.isOffered(OperationId::Auto));
    EXPECT_FALSE(state.Exchanging);
    EXPECT_FALSE(state.StepGranted);
}

}  // namespace
}  // namespace tolvik
