#include "link/system_clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <thread>

namespace tolvik {

namespace {
// Our own exit codes for a nested loop. QCoreApplication::quit() makes a running nested
// exec() return 0 and every later exec() return -1 at once; exit(n) hands n to every
// running loop. So any code but these two means the program is quitting.
constexpr int kTimedOut = 0x7101;
constexpr int kWoken = 0x7102;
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
    if (!QCoreApplication::instance()) {
        // No event loop to run: nothing can arrive, so only the time passes.
        pause(ms);
        return true;
    }
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // The default coarse timer may fire up to 5 % early; deadlines are in ticks of the
    // clock and must not end before their time.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&loop] { loop.exit(kTimedOut); });
    deadline.start(ms > 0 ? ms : 0);
    m_loops.push_back(&loop);
    const int rc = loop.exec();
    m_loops.pop_back();
    if (rc != kTimedOut && rc != kWoken)
        m_quitting = true;
    return !m_quitting;
}

void SystemClock::wake() {
    if (!m_loops.empty())
        m_loops.back()->exit(kWoken);
}

bool SystemClock::quitting() const { return m_quitting; }

}  // namespace tolvik
