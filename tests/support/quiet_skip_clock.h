#pragma once

#include <cstdint>
#include <vector>

#include "link/system_clock.h"

namespace tolvik::test {

// The real clock, except that a long wait in which nothing happens is cut short: when a
// runEvents of more than kQuietMs has seen kQuietMs go by without being woken, the clock
// jumps to the end of the wait. So a reply that comes at once is taken as it comes, and
// a timeout of seconds with a silent line runs out after kQuietMs of real time, at its
// deadline in this clock's time. The pauses stay real.
class QuietSkipClock : public SystemClock {
public:
    // Long enough that a virtual programmer answering at once is never taken for silent,
    // even on a loaded machine.
    static constexpr int kQuietMs = 400;

    std::int64_t skippedMs = 0;  // the time jumped over so far
    std::vector<int> pauses;     // every pause asked for, in order

    void pause(int ms) override {
        pauses.push_back(ms);
        SystemClock::pause(ms);
    }

    std::int64_t milliseconds() override { return SystemClock::milliseconds() + skippedMs; }

    bool runEvents(int ms) override {
        if (ms <= kQuietMs)
            return SystemClock::runEvents(ms);
        const std::int64_t before = SystemClock::milliseconds();
        const bool live = SystemClock::runEvents(kQuietMs);
        if (live && SystemClock::milliseconds() - before >= kQuietMs)
            skippedMs += ms - kQuietMs;
        return live;
    }
};

}  // namespace tolvik::test
