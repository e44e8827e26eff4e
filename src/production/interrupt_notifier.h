#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tolvik::production {

// Turns SIGINT (Ctrl-C), SIGTERM (a kill, a service manager stopping the job) and SIGHUP
// (the terminal gone) into a call of `onInterrupt` on this thread, the next time it runs
// events (inside a wait, or a pump of the operation): the signal handler only writes a
// byte to a pipe. So each of them ends the program as Ctrl-C does, through the operation's
// own cancelling and the port's closing, instead of mid-record with the port's lock file
// left behind. A second signal before the program has ended ends it at once, the default
// way. One instance at a time; the old handling is put back when it goes.
class InterruptNotifier {
public:
    explicit InterruptNotifier(std::function<void()> onInterrupt);
    ~InterruptNotifier();
    InterruptNotifier(const InterruptNotifier&) = delete;
    InterruptNotifier& operator=(const InterruptNotifier&) = delete;

    // Whether one of these signals has come while any instance lived: a run of many chips
    // ends after the chip it came during, as a service manager stopping it expects.
    static bool signalSeen();

    // Asks the instance that lives, if one does, to run its `onInterrupt` as a signal would,
    // without a signal: a window's Stop. False when none lives.
    static bool requestInterrupt();

private:
    std::function<void()> m_onInterrupt;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace tolvik::production
