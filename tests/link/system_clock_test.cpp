#include "link/system_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <vector>

namespace tolvik {
namespace {

// Far longer than any of these tests may take: a runEvents that lasted this long was
// not woken.
constexpr int kNeverMs = 60000;

TEST(SystemClock, WakeEndsTheInnermostRunEventsOnly) {
    SystemClock clock;
    std::vector<const char*> order;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            order.push_back("wake inner");
            clock.wake();
        });
        EXPECT_TRUE(clock.runEvents(kNeverMs));
        order.push_back("inner ended");
        QTimer::singleShot(0, [&] {
            order.push_back("wake outer");
            clock.wake();
        });
    });
    const std::int64_t start = clock.milliseconds();
    EXPECT_TRUE(clock.runEvents(kNeverMs));
    EXPECT_LT(clock.milliseconds() - start, kNeverMs);
    EXPECT_EQ(order, (std::vector<const char*>{"wake inner", "inner ended", "wake outer"}));
}

TEST(SystemClock, RunEventsEndsAtItsTimeWhenNobodyWakesIt) {
    SystemClock clock;
    clock.wake();  // with no runEvents running: no effect on the next one
    bool ranTimer = false;
    QTimer::singleShot(0, [&] { ranTimer = true; });
    EXPECT_TRUE(clock.runEvents(20));
    EXPECT_TRUE(ranTimer);
    EXPECT_FALSE(clock.quitting());
}

TEST(SystemClock, PauseRunsNoEvents) {
    SystemClock clock;
    bool ranTimer = false;
    QTimer::singleShot(0, [&] { ranTimer = true; });
    clock.pause(20);
    EXPECT_FALSE(ranTimer);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ranTimer);
}

}  // namespace
}  // namespace tolvik
