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
};

TEST_F(ExchangeGuardTest, ASecondExchangeIsRefusedWithABeepUntilTheFirstEnds) {
    {
        ExchangeGuard first(context);
        EXPECT_FALSE(first.refused());
        EXPECT_TRUE(state.Exchanging);
        {
            ExchangeGuard second(context);
            EXPECT_TRUE(second.refused());
            EXPECT_EQ(window.beeps, 1);
        }
        EXPECT_TRUE(state.Exchanging);  // the refused one gave back nothing it did not hold
        ExchangeGuard third(context);
        EXPECT_TRUE(third.refused());
        EXPECT_EQ(window.beeps, 2);
    }
    EXPECT_FALSE(state.Exchanging);
    ExchangeGuard next(context);
    EXPECT_FALSE(next.refused());
    EXPECT_EQ(window.beeps, 2);
}

TEST_F(ExchangeGuardTest, AGrantLetsExactlyTheNextStepInAndEndsWithItsOwner) {
    {
        ExchangeGuard sequence(context);
        sequence.grantNextStep();
        {
            ExchangeGuard step(context);
            EXPECT_FALSE(step.refused());
            ExchangeGuard clickDuringStep(context);
            EXPECT_TRUE(clickDuringStep.refused());
        }
        EXPECT_TRUE(state.Exchanging);  // the step does not end the sequence's exchange
        {
            ExchangeGuard ungranted(context);
            EXPECT_TRUE(ungranted.refused());
        }
        sequence.grantNextStep();  // a grant no step takes...
    }
    EXPECT_EQ(window.beeps, 2);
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
