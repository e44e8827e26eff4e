#include "link/system_clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "link/event_pass.h"

#ifdef __linux__
#include <poll.h>
#include <time.h>
#endif

namespace tolvik {

namespace {
// Our own exit codes for nested loops. QCoreApplication::quit() makes a running nested
// exec() return 0 and every later exec() return -1 at once; exit(n) hands n to every
// running loop. So any other code means the program is quitting.
constexpr int kTimedOut = 0x7101;
constexpr int kWoken = 0x7102;
constexpr int kPassDone = 0x7103;

// Silence after which a wait sleeps in the event loop instead of on the descriptors.
constexpr std::int64_t kQuietMs = 50;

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
    m_frames.push_back(Frame{});
    for (;;) {
        if (haveLoop && EventPassDue()) {
            // A reply that is already there is taken before the pass, so that the pass
            // does not hold it up, unless the last pass found nothing to do (a command
            // line's passes cost a look at the event sources, less than this look). A
            // pass overdue by a whole interval runs regardless: a line that never pauses
            // must not starve the window.
            if (m_lastPassRanEvents && MsSinceEventPass() < 2 * kEventPassMs) {
                sleepOnInput(0);
                if (m_frames.back().woken)
                    break;
            }
            if (!runEventPass() || m_frames.back().woken)
                break;
        }
        const std::int64_t now = m_elapsed.nsecsElapsed();
        if (haveLoop && endNs > now && now - m_lastWakeNs >= kQuietMs * kNsPerMs) {
            // Nothing has come for a while (a programmer working on a long command, or
            // silent): the rest of the wait sleeps in the event loop, which costs nothing
            // until something happens, and hears the port through its notifier.
            sleepInEventLoop(endNs - now);
            break;
        }
        std::int64_t sliceNs = std::max<std::int64_t>(endNs - now, 0);
        if (haveLoop)
            sliceNs = std::min(sliceNs, std::int64_t{MsUntilEventPass()} * kNsPerMs);
        sleepOnInput(sliceNs);
        if (m_frames.back().woken || m_elapsed.nsecsElapsed() >= endNs)
            break;
    }
    m_frames.pop_back();
    return !m_quitting;
}

void SystemClock::sleepInEventLoop(std::int64_t ns) {
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // The default coarse timer may fire up to 5 % early; deadlines are in ticks of the
    // clock and must not end before their time.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&loop] {
        if (loop.isRunning())
            loop.exit(kTimedOut);
    });
    deadline.start(static_cast<int>((ns + kNsPerMs - 1) / kNsPerMs));
    // The watched descriptors are heard here too, through notifiers of the loop's own.
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    for (const Watch& w : m_watches) {
        auto notifier = std::make_unique<QSocketNotifier>(w.fd, QSocketNotifier::Read);
        const int fd = w.fd;
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, [this, fd] { callReady(fd); });
        notifiers.push_back(std::move(notifier));
    }
    m_frames.back().loop = &loop;
    const int rc = loop.exec();
    m_frames.back().loop = nullptr;
    NoteEventPass();
    if (rc != kTimedOut && rc != kWoken)
        m_quitting = true;
}

struct SystemClock::PassLoop {
    QEventLoop loop;
    QTimer end;
};

bool SystemClock::runEventPass() {
    // The events first, at the cost of a look at their sources; the loop of a full pass,
    // which hears a request to quit, only when one may have come.
    m_lastPassRanEvents = RunDueEvents();
    if (!QuitLookDue())
        return !m_quitting;
    NoteQuitLook();
    if (m_passLoops.size() == m_passDepth) {
        auto pass = std::make_unique<PassLoop>();
        // Ended by our own code once the events due have run (a timer of 0 fires in the
        // loop's first round, and asks for no wake-up of the dispatcher as a posted call
        // would), unless a quit, which ends every running loop with its own code, came
        // first: that code must stay.
        pass->end.setSingleShot(true);
        QEventLoop* loop = &pass->loop;
        QObject::connect(&pass->end, &QTimer::timeout, loop, [loop] {
            if (loop->isRunning())
                loop->exit(kPassDone);
        });
        m_passLoops.push_back(std::move(pass));
    }
    PassLoop& pass = *m_passLoops[m_passDepth];
    ++m_passDepth;
    pass.end.start(0);
    const int rc = pass.loop.exec();
    --m_passDepth;
    // A quit that ended the loop before the timer fired leaves it pending.
    pass.end.stop();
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
        if (fds[i].revents != 0)
            callReady(fds[i].fd, fds[i].revents);
    }
#else
    pause(static_cast<int>(ns / kNsPerMs));
#endif
}

void SystemClock::callReady(int fd, short revents) {
#ifdef __linux__
    if (revents == 0) {
        // From a notifier, which says only that the descriptor is ready: look how.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return;
        revents = p.revents;
    }
    // A handler may end its own watch, or another one.
    const auto w = std::find_if(m_watches.begin(), m_watches.end(), [fd](const Watch& x) { return x.fd == fd; });
    if (w == m_watches.end())
        return;
    const InputReady ready = w->ready;
    ready((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0);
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
    m_lastWakeNs = m_elapsed.nsecsElapsed();
    if (m_frames.empty())
        return;
    Frame& innermost = m_frames.back();
    innermost.woken = true;
    // Not when a quit has ended the loop already: its code must stay.
    if (innermost.loop && innermost.loop->isRunning())
        innermost.loop->exit(kWoken);
}

// Called between every two bytes of a transfer: a pass of the events costs far more than
// the host may spend on a byte, so the events run by time, often enough that the gauge
// moves and a Cancel is seen within about 20 ms.
void SystemClock::pumpEvents() { PumpEventsWhenDue(); }

bool SystemClock::quitting() const { return m_quitting; }

}  // namespace tolvik
