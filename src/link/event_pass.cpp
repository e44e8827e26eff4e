#include "link/event_pass.h"

#include <QCoreApplication>
#include <chrono>

namespace tolvik {

namespace {

using Steady = std::chrono::steady_clock;

// Only the window's thread runs events for the operations.
thread_local Steady::time_point g_lastPass{};

}  // namespace

void NoteEventPass() { g_lastPass = Steady::now(); }

bool EventPassDue() { return MsUntilEventPass() == 0; }

int MsUntilEventPass() {
    const auto since = Steady::now() - g_lastPass;
    const auto left = std::chrono::milliseconds(kEventPassMs) - since;
    if (left <= Steady::duration::zero())
        return 0;
    // Rounded up: a wait of the remainder must not wake just before the pass is due.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

std::int64_t MsSinceEventPass() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - g_lastPass).count();
}

void PumpEventsWhenDue() {
    if (MsSinceEventPass() < 2 * kEventPassMs)
        return;
    QCoreApplication::processEvents();
    NoteEventPass();
}

}  // namespace tolvik
