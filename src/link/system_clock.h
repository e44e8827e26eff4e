#pragma once

#include <QElapsedTimer>
#include <vector>

#include "link/clock.h"

namespace tolvik {

// The program's clock: the monotonic millisecond clock, real sleeps for the protocol's
// pauses, and for waiting while the window stays live a sleep on the watched descriptors
// in short slices, with a pass of the event loop whenever one is due (event_pass.h).
class SystemClock : public Clock {
public:
    SystemClock();
    ~SystemClock() override;

    std::int64_t milliseconds() override;
    void pause(int ms) override;
    bool runEvents(int ms) override;
    void wake() override;
    bool quitting() const override;
    void watchInput(int fd, InputReady ready) override;
    void unwatchInput(int fd) override;

private:
    // One pass of the event loop; false when the program is quitting.
    bool runEventPass();
    // Sleeps up to `ns` on the watched descriptors and calls the handler of each that is
    // ready.
    void sleepOnInput(std::int64_t ns);

    struct Watch {
        int fd;
        InputReady ready;
    };

    QElapsedTimer m_elapsed;
    std::vector<bool> m_woken;  // one flag for each running runEvents, innermost last
    std::vector<Watch> m_watches;
    bool m_quitting = false;
};

}  // namespace tolvik
