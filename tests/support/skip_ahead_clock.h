#pragma once

#include <cstdint>
#include <vector>

#include "link/system_clock.h"

namespace tolvik::test {

// The real clock, whose long waits need not be waited out. Two ways jump it ahead:
// - the test calls jump() (and wake()), so that a timeout runs out at the very moment
//   the test chooses;
// - a runEvents of more than kQuietMs that has seen kQuietMs go by without being woken
//   jumps to the end of its wait on its own, so that a timeout of seconds with a silent
//   line runs out after kQuietMs of real time, at its deadline in this clock's time.
// A reply that comes at once is taken as it comes, and the pauses stay real.
class SkipAheadClock : public SystemClock {
public:
    // Long enough that a virtual programmer answering at once is never taken for silent,
    // even on a loaded machine.
    static constexpr int kQuietMs = 400;

    std::vector<int> pauses;  // every pause asked for, in order

    void jump(std::int64_t ms) { m_skippedMs += ms; }

    void pause(int ms) override {
        pauses.push_back(ms);
        SystemClock::pause(ms);
    }

    std::int64_t milliseconds() override { return SystemClock::milliseconds() + m_skippedMs; }

    bool runEvents(int ms) override {
        if (ms <= kQuietMs)
            return SystemClock::runEvents(ms);
        const std::int64_t before = SystemClock::milliseconds();
        const bool live = SystemClock::runEvents(kQuietMs);
        if (live && SystemClock::milliseconds() - before >= kQuietMs)
            m_skippedMs += ms - kQuietMs;
        return live;
    }

private:
    std::int64_t m_skippedMs = 0;  // the time jumped over so far
};

}  // namespace tolvik::test
