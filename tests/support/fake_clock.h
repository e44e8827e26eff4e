#pragma once

#include <QCoreApplication>
#include <cstdint>
#include <functional>
#include <vector>

#include "link/clock.h"

namespace tolvik::test {

// A clock whose time moves only when told: by advance(), by pause(), and by runEvents(),
// which processes the pending events once and then moves the time by the whole amount
// asked for, unless something woke it meanwhile. So a wait of 50 ticks with nothing
// received runs out at once, at exactly its deadline in this clock's time.
class FakeClock : public Clock {
public:
    std::int64_t now = 0;
    bool advanceInRunEvents = true;
    std::vector<int> pauses;           // every pause asked for, in order
    int runEventsCalls = 0;
    std::function<void(int ms)> onPause;  // runs inside pause(), before the time moves
    int pumps = 0;                        // passes of the events asked for (pumpEvents)
    std::function<void()> onPump;         // runs inside each of them

    void advance(std::int64_t ms) { now += ms; }
    void quit() { m_quitting = true; }

    std::int64_t milliseconds() override { return now; }

    void pause(int ms) override {
        pauses.push_back(ms);
        if (onPause)
            onPause(ms);
        now += ms;
    }

    bool runEvents(int ms) override {
        if (m_quitting)
            return false;
        ++runEventsCalls;
        ++m_depth;
        m_woken = false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        --m_depth;
        if (advanceInRunEvents && !m_woken)
            now += ms;
        m_woken = false;
        return !m_quitting;
    }

    void wake() override {
        if (m_depth > 0)
            m_woken = true;
    }

    bool quitting() const override { return m_quitting; }

    void pumpEvents() override {
        ++pumps;
        if (onPump)
            onPump();
    }

private:
    bool m_quitting = false;
    bool m_woken = false;
    int m_depth = 0;
};

}  // namespace tolvik::test
