#pragma once

#include <QElapsedTimer>
#include <memory>
#include <vector>

class QEventLoop;

#include "link/clock.h"

namespace tolvik {

// The program's clock: the monotonic millisecond clock, real sleeps for the protocol's
// pauses, and for waiting while the window stays live a sleep on the watched descriptors
// in short slices, with a pass of the event loop whenever one is due (event_pass.h).
// Once nothing has come for a while, a wait sleeps in a nested event loop instead.
class SystemClock : public Clock {
public:
    SystemClock();
    ~SystemClock() override;

    std::int64_t milliseconds() override;
    void pause(int ms) override;
    bool runEvents(int ms) override;
    void wake() override;
    bool quitting() const override;
    void pumpEvents() override;
    void watchInput(int fd, InputReady ready) override;
    void unwatchInput(int fd) override;

private:
    // One pass of the event loop; false when the program is quitting.
    bool runEventPass();
    // The rest of a wait in a nested event loop, until wake() or `ns` have passed.
    void sleepInEventLoop(std::int64_t ns);
    // Sleeps up to `ns` on the watched descriptors and calls the handler of each that is
    // ready.
    void sleepOnInput(std::int64_t ns);
    // Calls the handler of a watched descriptor that is ready (`revents` from poll, or 0
    // when not known yet).
    void callReady(int fd, short revents = 0);

    // The loop and zero timer of a pass, made once per depth of nesting and kept: a read
    // runs a pass every few dozen bytes, and making both afresh each time was a good
    // part of its processor time. A pass run from inside a pass takes the next one.
    struct PassLoop;
    std::vector<std::unique_ptr<PassLoop>> m_passLoops;
    std::size_t m_passDepth = 0;
    bool m_lastPassRanEvents = true;

    struct Watch {
        int fd;
        InputReady ready;
    };

    // A running runEvents: woken yet, and its nested loop while it sleeps in one.
    struct Frame {
        bool woken = false;
        QEventLoop* loop = nullptr;
    };

    QElapsedTimer m_elapsed;
    std::vector<Frame> m_frames;  // the running runEvents, innermost last
    std::int64_t m_lastWakeNs = 0;  // of m_elapsed: when something last came
    std::vector<Watch> m_watches;
    bool m_quitting = false;
};

}  // namespace tolvik
