#include "link/system_clock.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <vector>

#include "link/event_pass.h"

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

// --- sleeping on a descriptor -----------------------------------------------------------

// Both ends of a pipe, closed at the end; `hangUp` closes the writing end early.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(m_fds), 0); }
    ~Pipe() {
        hangUp();
        ::close(m_fds[0]);
    }
    int readEnd() const { return m_fds[0]; }
    void send(char c) { EXPECT_EQ(::write(m_fds[1], &c, 1), 1); }
    void hangUp() {
        if (m_fds[1] >= 0)
            ::close(m_fds[1]);
        m_fds[1] = -1;
    }

private:
    int m_fds[2] = {-1, -1};
};

// What a link does with its port's descriptor: its handler runs inside the wait the moment
// input comes, and ends the wait; no timer or event loop stands in between.
TEST(SystemClock, AWatchedDescriptorsInputIsHandledInsideTheWaitAndEndsIt) {
    SystemClock clock;
    Pipe pipe;
    std::vector<char> taken;
    std::vector<bool> lostFlags;
    clock.watchInput(pipe.readEnd(), [&](bool lost) {
        char c;
        if (::read(pipe.readEnd(), &c, 1) == 1)
            taken.push_back(c);
        lostFlags.push_back(lost);
        clock.wake();
    });
    pipe.send('A');
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(clock.runEvents(kNeverMs));
    EXPECT_LT(elapsed.elapsed(), kNeverMs / 2);
    EXPECT_EQ(taken, std::vector<char>{'A'});
    EXPECT_EQ(lostFlags, std::vector<bool>{false});

    // Once the descriptor is no longer watched, its input is not looked at.
    clock.unwatchInput(pipe.readEnd());
    pipe.send('B');
    EXPECT_TRUE(clock.runEvents(30));
    EXPECT_EQ(taken, std::vector<char>{'A'});
}

TEST(SystemClock, AHungUpDescriptorIsReportedAsLost) {
    SystemClock clock;
    Pipe pipe;
    bool lost = false;
    clock.watchInput(pipe.readEnd(), [&](bool l) {
        lost = l;
        clock.unwatchInput(pipe.readEnd());  // as the link does: the port's error path takes over
        clock.wake();
    });
    pipe.hangUp();
    EXPECT_TRUE(clock.runEvents(kNeverMs));
    EXPECT_TRUE(lost);
}

// A line that never pauses (every wait ends at once on fresh input) must not starve the
// window: its events still run, about every kEventPassMs.
TEST(SystemClock, TheEventLoopRunsByTimeWhileInputEndsEveryWaitAtOnce) {
    SystemClock clock;
    Pipe pipe;
    pipe.send('X');  // never read: the descriptor is ready at every look
    clock.watchInput(pipe.readEnd(), [&](bool) { clock.wake(); });
    bool ranTimer = false;
    QTimer::singleShot(0, [&] { ranTimer = true; });
    NoteEventPass();
    QElapsedTimer elapsed;
    elapsed.start();
    int waits = 0;
    while (!ranTimer && elapsed.elapsed() < 2000) {
        ASSERT_TRUE(clock.runEvents(1000));
        ++waits;
    }
    EXPECT_TRUE(ranTimer) << "no pass of the events in " << waits << " waits";
    EXPECT_GT(waits, 1) << "the first wait already ran the events; the test proves nothing";
    clock.unwatchInput(pipe.readEnd());
}

// After a silence a wait sleeps in the event loop (a programmer busy with a long command):
// input on the descriptor, or a wake-up, must still end it at once.
TEST(SystemClock, AWaitThatFellQuietStillEndsOnInputOrAWakeUp) {
    struct Case {
        const char* name;
        bool byInput;
    };
    for (const Case& c : {Case{"input", true}, Case{"wake-up", false}}) {
        SystemClock clock;
        Pipe pipe;
        int handled = 0;
        clock.watchInput(pipe.readEnd(), [&](bool) {
            char ch;
            if (::read(pipe.readEnd(), &ch, 1) == 1)
                ++handled;
            clock.wake();
        });
        QTimer::singleShot(300, [&] {
            if (c.byInput)
                pipe.send('A');
            else
                clock.wake();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_TRUE(clock.runEvents(kNeverMs)) << c.name;
        EXPECT_GE(elapsed.elapsed(), 290) << c.name;
        EXPECT_LT(elapsed.elapsed(), kNeverMs / 2) << c.name << ": the wait slept to its end";
        EXPECT_EQ(handled, c.byInput ? 1 : 0) << c.name;
        clock.unwatchInput(pipe.readEnd());
    }
}

// Waiting on a silent line sleeps: once nothing has come for a while, the rest of the wait
// sleeps in the event loop, which wakes for the wait's end and for nothing else. So a long
// wait wakes the thread hardly more often than a short one does; slices or passes of the
// events kept up all along would wake it at least once every kEventPassMs. (What this
// saves in processor time is measured in bench/, not here.)
TEST(SystemClock, AWaitOnASilentDescriptorSleepsInsteadOfWakingOverAndOver) {
    const auto wakeUpsDuring = [](int ms) {
        SystemClock clock;
        Pipe pipe;
        clock.watchInput(pipe.readEnd(), [&](bool) { clock.wake(); });
        int wakeUps = 0;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        const QMetaObject::Connection counting =
            QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&wakeUps] { ++wakeUps; });
        EXPECT_TRUE(clock.runEvents(ms));
        QObject::disconnect(counting);
        clock.unwatchInput(pipe.readEnd());
        return wakeUps;
    };
    constexpr int kShortMs = 100, kLongMs = 700;
    const int shortWait = wakeUpsDuring(kShortMs);
    const int longWait = wakeUpsDuring(kLongMs);
    EXPECT_LT(longWait - shortWait, (kLongMs - kShortMs) / kEventPassMs / 4)
        << shortWait << " wake-ups in " << kShortMs << " ms, " << longWait << " in " << kLongMs << " ms";
}

// A handler run by a pass may wait itself (a box, a nested operation), and its wait runs
// passes of its own. Neither pass may take the other's loop for its own: a loop that is
// still running returns at once, which would read as the program quitting.
TEST(SystemClock, APassInsideAPassRunsItsEventsAndLaterPassesStillRun) {
    SystemClock clock;
    bool innerRan = false, innerResult = false, laterRan = false;
    QTimer::singleShot(0, [&] {
        // Still inside the outer pass, which has not been marked yet: one is due at once.
        QTimer::singleShot(0, [&] { innerRan = true; });
        innerResult = clock.runEvents(20);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kEventPassMs));  // a pass is due
    EXPECT_TRUE(clock.runEvents(20));
    EXPECT_TRUE(innerRan);
    EXPECT_TRUE(innerResult);

    QTimer::singleShot(0, [&] { laterRan = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kEventPassMs));
    EXPECT_TRUE(clock.runEvents(20));
    EXPECT_TRUE(laterRan);
    EXPECT_FALSE(clock.quitting());
}

// The operations pump between every two bytes; the events run only when no pass has run
// for a while.
TEST(EventPass, PumpingRunsTheEventsOnlyWhenAPassIsDue) {
    int ran = 0;
    const auto post = [&ran] { QTimer::singleShot(0, [&ran] { ++ran; }); };
    NoteEventPass();
    post();
    PumpEventsWhenDue();
    EXPECT_EQ(ran, 0) << "a pass ran right after another";
    QElapsedTimer elapsed;
    elapsed.start();
    while (ran == 0 && elapsed.elapsed() < 1000)
        PumpEventsWhenDue();
    EXPECT_EQ(ran, 1);
    // The waits run the passes every kEventPassMs; the pumps only fill in for them.
    EXPECT_GE(elapsed.elapsed(), 2 * kEventPassMs - 1);
}

}  // namespace
}  // namespace tolvik
