#pragma once

#include <cstdint>

namespace tolvik {

// The window's events are run by time, not after every character: a pass costs tens of
// microseconds, and a byte of a transfer is only about two milliseconds on the line. One
// pass at least every kEventPassMs keeps the gauge moving and hears Cancel in time.
inline constexpr int kEventPassMs = 15;

// Marks that the events of this thread have just been run, by whoever ran them.
void NoteEventPass();

// Runs the events of this thread that are due now, once, without a loop of its own (as
// QCoreApplication::processEvents does), and marks the pass; true when any ran.
//
// Most passes find nothing to do (a command line has no window), and a look at the event
// sources is all they cost. A pass that ran nothing cannot have been asked to quit, so
// only after one that did run something is the full look of QuitLookDue() needed.
bool RunDueEvents();

// A request to quit ends every running event loop and makes every later one return at
// once; a look for it needs a loop of its own. It is due when events have run (in
// RunDueEvents) since the last look, or at least every kQuitLookMs regardless: a request
// made outside the passes (inside a message box's own loop, say) is seen that late.
inline constexpr int kQuitLookMs = 100;
bool QuitLookDue();
void NoteQuitLook();

// True when the last pass marked is kEventPassMs or more ago (in real time: the pace is
// about what a person sees, not about the protocol's clock).
bool EventPassDue();

// Milliseconds until the next pass is due (0 when it is due now), and since the last one.
int MsUntilEventPass();
std::int64_t MsSinceEventPass();

// What the operations' pumping between two bytes comes to: runs a pass of this thread's
// events, and marks it, when none has run for twice kEventPassMs; otherwise returns at
// once. The pump comes between a reply and the next command, where every microsecond
// counts against the line; the clock's waits (SystemClock) run the passes in time, in the
// moments after a command has gone out, while the line is busy anyway. This one catches
// the stretches that have no wait.
void PumpEventsWhenDue();

}  // namespace tolvik
