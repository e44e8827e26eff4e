/*
 * Carries Ctrl-C from a signal handler into the Qt event loop: the handler writes a byte to a
 * pipe, and a notifier on the read end runs the callback as ordinary code. The pipe and the flag
 * belong to the whole process, so only one object may live at a time.
 */
#include "cli/interrupt_notifier.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tolvik::cli {

namespace {

int s_pipe[2] = {-1, -1};
volatile std::sig_atomic_t s_received = 0;
struct sigaction s_previous;

void OnSigint(int) {
    if (s_received) {
        // Nobody took the first: the program is stuck outside its event loop.
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
        return;
    }
    s_received = 1;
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
        // Empties the pipe, or the notifier would fire again; the read end does not block, so the
        // loop ends.
        while (::read(s_pipe[0], &byte, 1) == 1) {
        }
        m_onInterrupt();
    });
    struct sigaction action {};
    action.sa_handler = OnSigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &s_previous);
}

InterruptNotifier::~InterruptNotifier() {
    // Without a notifier the pipe was never made and no handler installed, so there is nothing to
    // restore.
    if (!m_notifier) return;
    ::sigaction(SIGINT, &s_previous, nullptr);
    m_notifier.reset();
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

}  // namespace tolvik::cli
