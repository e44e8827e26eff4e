#include "link/system_clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <thread>

#include "link/event_pass.h"

#ifdef __linux__
#include <poll.h>
#include <time.h>
#endif

namespace tolvik {

namespace {
// Our own exit code for the nested loop of a pass. QCoreApplication::quit() makes a
// running nested exec() return 0 and every later exec() return -1 at once; exit(n) hands
// n to every running loop. So any other code means the program is quitting.
constexpr int kPassDone = 0x7102;

constexpr std::int64_t kNsPerMs = 1000000;
}  // namespace

SystemClock::SystemClock() { m_elapsed.start(); }

SystemClock::~SystemClock() = default;

std::int64_t SystemClock::milliseconds() { return m_elapsed.elapsed(); }

void SystemClock::pause(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool SystemClock::runEvents(int ms) {
    if (m_quitting)
        return false;
    const bool haveLoop = QCoreApplication::instance() != nullptr;
    // Real time, whatever milliseconds() of a clock derived from this one says: the
    // slices are about the descriptors and the window, not about the protocol's time.
    const std::int64_t endNs = m_elapsed.nsecsElapsed() + std::int64_t{std::max(ms, 0)} * kNsPerMs;
    m_woken.push_back(false);
    for (;;) {
        if (haveLoop && EventPassDue()) {
            // A reply that is already there is taken before the pass, so that the pass
            // does not hold it up. A pass overdue by a whole interval runs regardless: a
            // line that never pauses must not starve the window.
            if (MsSinceEventPass() < 2 * kEventPassMs) {
                sleepOnInput(0);
                if (m_woken.back())
                    break;
            }
            if (!runEventPass() || m_woken.back())
                break;
        }
        std::int64_t sliceNs = std::max<std::int64_t>(endNs - m_elapsed.nsecsElapsed(), 0);
        if (haveLoop)
            sliceNs = std::min(sliceNs, std::int64_t{MsUntilEventPass()} * kNsPerMs);
        sleepOnInput(sliceNs);
        if (m_woken.back() || m_elapsed.nsecsElapsed() >= endNs)
            break;
    }
    m_woken.pop_back();
    return !m_quitting;
}

bool SystemClock::runEventPass() {
    QEventLoop loop;
    // Ended by our own code once the events pending before it have run, unless a quit
    // (which ends every running loop with its own code) came first: that code must stay.
    QMetaObject::invokeMethod(
        &loop,
        [&loop] {
            if (loop.isRunning())
                loop.exit(kPassDone);
        },
        Qt::QueuedConnection);
    const int rc = loop.exec();
    NoteEventPass();
    if (rc != kPassDone)
        m_quitting = true;
    return !m_quitting;
}

void SystemClock::sleepOnInput(std::int64_t ns) {
#ifdef __linux__
    constexpr std::size_t kMostWatches = 8;
    pollfd fds[kMostWatches];
    const std::size_t count = std::min(m_watches.size(), kMostWatches);
    for (std::size_t i = 0; i < count; ++i)
        fds[i] = pollfd{m_watches[i].fd, POLLIN, 0};
    const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    if (::ppoll(fds, count, &timeout, nullptr) <= 0)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        const pollfd& p = fds[i];
        if (p.revents == 0)
            continue;
        // A handler may end its own watch, or another one.
        const auto w = std::find_if(m_watches.begin(), m_watches.end(), [&](const Watch& x) { return x.fd == p.fd; });
        if (w == m_watches.end())
            continue;
        const InputReady ready = w->ready;
        ready((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0);
    }
#else
    pause(static_cast<int>(ns / kNsPerMs));
#endif
}

void SystemClock::watchInput(int fd, InputReady ready) {
    for (Watch& w : m_watches) {
        if (w.fd == fd) {
            w.ready = std::move(ready);
            return;
        }
    }
    m_watches.push_back(Watch{fd, std::move(ready)});
}

void SystemClock::unwatchInput(int fd) {
    m_watches.erase(std::remove_if(m_watches.begin(), m_watches.end(), [fd](const Watch& w) { return w.fd == fd; }),
                    m_watches.end());
}

void SystemClock::wake() {
    if (!m_woken.empty())
        m_woken.back() = true;
}

bool SystemClock::quitting() const { return m_quitting; }

}  // namespace tolvik
