#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tolvik::cli {

// Turns SIGINT into a call of `onInterrupt` on this thread, the next time it runs events
// (inside a wait, or a pump of the operation): the signal handler only writes a byte to a
// pipe. A second SIGINT before the program has ended ends it at once, the default way.
// One instance at a time; the old handling is put back when it goes.
class InterruptNotifier {
public:
    explicit InterruptNotifier(std::function<void()> onInterrupt);
    ~InterruptNotifier();
    InterruptNotifier(const InterruptNotifier&) = delete;
    InterruptNotifier& operator=(const InterruptNotifier&) = delete;

private:
    std::function<void()> m_onInterrupt;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace tolvik::cli
