/*
 * Carries signals into the event loop through a non-blocking pipe kept in file-level state, which
 * is why instances must not overlap. The handler writes a byte, the socket notifier wakes on the
 * read end, drains the pipe and calls the callback. The handlers go in after the pipe and notifier
 * exist and come out before these are closed, so an installed handler has a pipe to write to.
 */
#include "production/interrupt_notifier.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tolvik::production {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

int s_pipe[2] = {-1, -1};
volatile std::sig_atomic_t s_received = 0;
// Unlike s_received, a new instance does not clear this; requestInterrupt sets neither.
volatile std::sig_atomic_t s_ever = 0;
struct sigaction s_previous[kSignalCount];

void OnSignal(int signal) {
    if (s_received) {
        // Nobody took the first: the program is stuck outside its event loop.
        std::signal(signal, SIG_DFL);
        // The signal is masked while its handler runs, so the default action strikes once the
        // handler returns.
        std::raise(signal);
        return;
    }
    s_received = 1;
    s_ever = 1;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(s_pipe[1], &byte, 1);
}

}  // namespace

InterruptNotifier::InterruptNotifier(std::function<void()> onInterrupt) : m_onInterrupt(std::move(onInterrupt)) {
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    s_received = 0;
    m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        char byte;
        // Several pending bytes make one call; the read that finds the pipe empty fails at once
        // and ends the loop.
        while (::read(s_pipe[0], &byte, 1) == 1) {
        }
        m_onInterrupt();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a SIGTERM that comes while the SIGINT handler runs waits.
    for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &s_previous[i]);
}

bool InterruptNotifier::signalSeen() { return s_ever != 0; }

bool InterruptNotifier::requestInterrupt() {
    if (s_pipe[1] < 0) return false;
    const char byte = 1;
    return ::write(s_pipe[1], &byte, 1) == 1;
}

InterruptNotifier::~InterruptNotifier() {
    // No notifier means the pipe could not be made, so no handler was installed and there is
    // nothing to put back.
    if (!m_notifier) return;
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &s_previous[i], nullptr);
    m_notifier.reset();
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

}  // namespace tolvik::production
