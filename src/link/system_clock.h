#pragma once

#include <QElapsedTimer>
#include <vector>

#include "link/clock.h"

class QEventLoop;

namespace tolvik {

// The program's clock: the monotonic millisecond clock, real sleeps for the protocol's
// pauses, and a nested event loop for waiting while the window stays live.
class SystemClock : public Clock {
public:
    SystemClock();
    ~SystemClock() override;

    std::int64_t milliseconds() override;
    void pause(int ms) override;
    bool runEvents(int ms) override;
    void wake() override;
    bool quitting() const override;

private:
    QElapsedTimer m_elapsed;
    std::vector<QEventLoop*> m_loops;  // the running runEvents, innermost last
    bool m_quitting = false;
};

}  // namespace tolvik
