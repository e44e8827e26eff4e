#pragma once

#include <cstdint>
#include <functional>

namespace tolvik {

// Every reply timeout is counted in ticks of 55 ms: the millisecond clock divided by 55.
inline constexpr int kTickMs = 55;

// Time as the link and the operations see it. The program uses SystemClock; tests use a
// clock of their own, so that timeouts of seconds are tested without waiting for them.
class Clock {
public:
    virtual ~Clock() = default;

    // A monotonic millisecond count.
    virtual std::int64_t milliseconds() = 0;

    // The fixed pauses of the protocol. Pumps no events, takes no characters.
    virtual void pause(int ms) = 0;

    // Lets the event loop run until wake() is called or `ms` milliseconds of this clock have
    // passed, whichever comes first; sleeps in the loop meanwhile. Returns false when the
    // program is quitting: then it returns at once, every time.
    virtual bool runEvents(int ms) = 0;

    // Ends the innermost runEvents early (a character has come, say). Safe to call at any
    // time on the clock's thread; with no runEvents running it does nothing.
    virtual void wake() = 0;

    // True once the program has been asked to quit.
    virtual bool quitting() const = 0;

    // One pass over the pending events, as an operation makes between two bytes or after a
    // step; returns without waiting for more. The program's clock runs the passes by time
    // (event_pass.h), so that a pass costs nothing when one has just run.
    virtual void pumpEvents() = 0;

    // The descriptor a link receives on. A clock that sleeps on descriptors (SystemClock)
    // calls `ready` from inside runEvents as soon as the descriptor has input or has hung
    // up (`lost`), so that a reply is taken the moment it comes, not at the next pass of
    // the event loop. Watching a descriptor again replaces its handler. A clock that only
    // runs the event loop ignores this: the port's own notifier still hears the line.
    using InputReady = std::function<void(bool lost)>;
    virtual void watchInput(int /*fd*/, InputReady /*ready*/) {}
    virtual void unwatchInput(int /*fd*/) {}

    std::int64_t tickCount() { return milliseconds() / kTickMs; }

    // The command line's Ctrl-C, from the event loop: a wait that has nothing to finish on
    // the line (the connect to a network server) ends at once, instead of at its timeout.
    // The operations' own waits end through their state (ProgrammerState::StopRequested).
    void requestStop() {
        m_stopRequested = true;
        wake();
    }
    bool stopRequested() const { return m_stopRequested; }

private:
    bool m_stopRequested = false;
};

}  // namespace tolvik
