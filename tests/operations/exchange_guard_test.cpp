// SPDX-License-Identifier: GPL-3.0-or-later
// The guard that keeps two exchanges off the port at once, and the grant through which the
// auto sequence lets its own steps in.
#include "operations/exchange_guard.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/fake_clock.h"
#include "support/fake_window.h"
#include "support/unused_link.h"

namespace tolvik {
namespace {

class ExchangeGuardTest : public ::testing::Test {
protected:
    test::FakeWindow window;
    test::UnusedLink link;
    test::FakeClock clock;
    ProgrammerState state;
    OperationContext context{window, link, clock, state};
    test::PumpsSeenBy pumps{window, clock};
};

// A refusal because of an overlap says so, for the window to beep.
TEST_F(ExchangeGuardTest, ASecondExchangeIsRefusedAsAnOverlapUntilTheFirstEnds) {
    {
        ExchangeGuard first(context);
        EXPECT_FALSE(first.refused());
        EXPECT_TRUE(state.Exchanging);
        {
            ExchangeGuard second(context);
            EXPECT_TRUE(second.refused());
            EXPECT_TRUE(second.refusal().overlapped);
            EXPECT_EQ(second.refusal().ending, Ending::Refused);
        }
        EXPECT_TRUE(state.Exchanging);  // the refused one gave back nothing it did not hold
        ExchangeGuard third(context);
        EXPECT_TRUE(third.refused());
    }
    EXPECT_FALSE(state.Exchanging);
    ExchangeGuard next(context);
    EXPECT_FALSE(next.refused());

    // After a Ctrl-C nothing starts, and that is no overlap.
    state.StopRequested = true;
    ExchangeGuard stopped(context);
    EXPECT_TRUE(stopped.refused());
    EXPECT_FALSE(stopped.refusal().overlapped);
}

TEST_F(ExchangeGuardTest, AGrantLetsExactlyTheNextStepInAndEndsWithItsOwner) {
    {
        ExchangeGuard sequence(context);
        sequence.grantNextStep();
        {
            ExchangeGuard step(context);
            EXPECT_FALSE(step.refused());
            ExchangeGuard clickDuringStep(context);
            EXPECT_TRUE(clickDuringStep.refusal().overlapped);
        }
        EXPECT_TRUE(state.Exchanging);  // the step does not end the sequence's exchange
        {
            ExchangeGuard ungranted(context);
            EXPECT_TRUE(ungranted.refusal().overlapped);
        }
        sequence.grantNextStep();  // a grant no step takes...
    }
    EXPECT_FALSE(state.StepGranted);  // ...does not outlive the sequence
    ExchangeGuard later(context);
    ExchangeGuard overlap(context);
    EXPECT_TRUE(overlap.refused());
}

TEST_F(ExchangeGuardTest, ARefusedGuardCannotGrant) {
    ExchangeGuard running(context);
    {
        ExchangeGuard refused(context);
        ASSERT_TRUE(refused.refused());
        refused.grantNextStep();
    }
    EXPECT_FALSE(state.StepGranted);
    ExchangeGuard another(context);
    EXPECT_TRUE(another.refused());
}

}  // namespace
}  // namespace tolvik
