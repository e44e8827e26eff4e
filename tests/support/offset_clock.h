#pragma once

#include <cstdint>

#include "link/system_clock.h"

namespace tolvik::test {

// The real clock, plus an offset the test can jump: a timeout of minutes runs out at
// once, while everything else keeps its real pace (the event loop, the line, the waits).
class OffsetClock : public Clock {
public:
    void jump(std::int64_t ms) { m_offset += ms; }

    std::int64_t milliseconds() override { return m_real.milliseconds() + m_offset; }
    void pause(int ms) override { m_real.pause(ms); }
    bool runEvents(int ms) override { return m_real.runEvents(ms); }
    void wake() override { m_real.wake(); }
    bool quitting() const override { return m_real.quitting(); }

private:
    SystemClock m_real;
    std::int64_t m_offset = 0;
};

}  // namespace tolvik::test
