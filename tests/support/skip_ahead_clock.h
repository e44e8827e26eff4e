#pragma once

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "link/system_clock.h"

namespace tolvik::test {

// The real clock's waits, on a time of its own that moves only while the program waits or
// pauses, with silence skipped. So a programmer that has fallen silent lets the program's
// timeouts of seconds, and the packet receiver's two minutes, run out in well under a
// second, at their very deadlines in this clock's time, however loaded the machine: the
// program's own work between two waits takes none of this clock's time, and a wait that
// hears nothing moves it by exactly what it was asked to wait. With Q the quiet time:
// - a wait longer than Q that has heard nothing after Q of real time jumps over the rest;
// - a run of short waits back to back (the slices of a read or a search) that has heard
//   nothing for Q of real time in all passes each further slice at once, until the link
//   wakes the program again;
// - a wait that hears something (the link wakes it) moves the time by the real time it
//   took, at most what it was asked for;
// - the test may jump() the clock itself (and wake() it), so that a timeout runs out at
//   the very moment the test chooses.
// A programmer that answers is heard as it answers. Pauses move the time by what they
// were asked for; they take that long for real too unless a divisor shortens them (a long
// session against a programmer that answers at once).
class SkipAheadClock : public SystemClock {
public:
    // Long enough that a virtual programmer answering at once is never taken for silent,
    // even on a loaded machine.
    static constexpr std::int64_t kQuietMs = 400;
    static constexpr std::int64_t kSameRunGapMs = 5;  // a longer gap begins a new run

    // `quietMs`: how long silence is listened to before it is skipped.
    explicit SkipAheadClock(std::int64_t quietMs = kQuietMs, int pauseDivisor = 1) { setQuiet(quietMs, pauseDivisor); }

    // For a long session against a programmer that answers at once: silence skipped
    // sooner, pauses shortened by `pauseDivisor`.
    void setQuiet(std::int64_t quietMs, int pauseDivisor = 1) {
        m_quietLimitMs = quietMs;
        m_pauseDivisor = pauseDivisor;
    }

    std::vector<int> pauses;  // every pause asked for, in order
    std::function<void(int ms)> onPause;  // runs inside pause(), before it sleeps

    void jump(std::int64_t ms) { m_nowMs += ms; }

    void pause(int ms) override {
        pauses.push_back(ms);
        if (onPause) onPause(ms);
        SystemClock::pause(ms / m_pauseDivisor);
        m_nowMs += ms;
    }

    std::int64_t milliseconds() override { return m_nowMs; }

    // True while a wait sleeps in runEvents (a reply awaited), false in the operation's
    // own pumping between two exchanges: tells a test where an event it handles has landed.
    bool waiting() const { return m_waits > 0; }

    bool runEvents(int ms) override {
        struct Waiting {
            int& waits;
            explicit Waiting(int& w) : waits(w) { ++waits; }
            ~Waiting() { --waits; }
        } inWait(m_waits);
        if (ms < 0) ms = 0;
        const std::int64_t start = SystemClock::milliseconds();
        const std::int64_t startNowMs = m_nowMs;
        if (start - m_lastEndMs > kSameRunGapMs) m_silentRunMs = 0;
        // A wait nested in this one (a handler that runs inside it) has wake-ups of its own.
        const bool outerWoken = std::exchange(m_woken, false);
        bool live = true;
        if (ms > m_quietLimitMs) {
            live = SystemClock::runEvents(static_cast<int>(m_quietLimitMs));
            m_silentRunMs = 0;
        } else if (m_silentRunMs >= m_quietLimitMs) {
            QCoreApplication::processEvents();
            live = !quitting();
        } else {
            live = SystemClock::runEvents(ms);
            if (!m_woken) m_silentRunMs += SystemClock::milliseconds() - start;
        }
        const std::int64_t realMs = SystemClock::milliseconds() - start;
        const std::int64_t waitedMs = m_woken || !live ? std::min<std::int64_t>(realMs, ms) : ms;
        // What a nested wait, a pause or a jump moved meanwhile counts towards this wait.
        m_nowMs = std::max(m_nowMs, startNowMs + waitedMs);
        m_woken = outerWoken;
        m_lastEndMs = SystemClock::milliseconds();
        return live;
    }

    void wake() override {
        m_woken = true;
        m_silentRunMs = 0;
        SystemClock::wake();
    }

private:
    std::int64_t m_quietLimitMs = kQuietMs;
    int m_pauseDivisor = 1;
    std::int64_t m_nowMs = 0;        // this clock's time
    std::int64_t m_silentRunMs = 0;  // real time heard silent in the current run of short waits
    std::int64_t m_lastEndMs = 0;
    bool m_woken = false;            // the running runEvents has been woken
    int m_waits = 0;  // runEvents running, nested ones counted
};

}  // namespace tolvik::test
