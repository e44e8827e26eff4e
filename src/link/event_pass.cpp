#include "link/event_pass.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <chrono>
#include <cstdint>

namespace tolvik {

namespace {

using Steady = std::chrono::steady_clock;

// Only the window's thread runs events for the operations.
thread_local Steady::time_point g_lastPass{};
thread_local Steady::time_point g_lastQuitLook{};
thread_local bool g_ranSinceQuitLook = false;

// Counts the events delivered to the application's objects. Whether a pass ran anything
// is told by these, not by what the dispatcher returns: it also counts its own wake-ups
// (the one a full pass's loop leaves behind, say) as work done. The application's filters
// see only the main thread's events: another thread counts none, and looks for a quit by
// time alone.
thread_local std::uint64_t g_eventsDelivered = 0;

class EventCounter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent*) override {
        ++g_eventsDelivered;
        return false;
    }
};

// Installed once per application, on the first pass; it goes with the application.
void CountEvents() {
    static QPointer<EventCounter> counter;
    QCoreApplication* app = QCoreApplication::instance();
    if (counter || app == nullptr)
        return;
    counter = new EventCounter(app);
    app->installEventFilter(counter);
}

}  // namespace

void NoteEventPass() { g_lastPass = Steady::now(); }

bool RunDueEvents() {
    CountEvents();
    const std::uint64_t before = g_eventsDelivered;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->processEvents(QEventLoop::AllEvents);
    const bool ran = g_eventsDelivered != before;
    if (ran)
        g_ranSinceQuitLook = true;
    NoteEventPass();
    return ran;
}

bool QuitLookDue() {
    return g_ranSinceQuitLook || Steady::now() - g_lastQuitLook >= std::chrono::milliseconds(kQuitLookMs);
}

void NoteQuitLook() {
    g_ranSinceQuitLook = false;
    g_lastQuitLook = Steady::now();
}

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
    RunDueEvents();
}

}  // namespace tolvik
