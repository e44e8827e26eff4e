#pragma once

#include <cstdint>

#include "operations/operations_window.h"

namespace tolvik {

// Whether an operation succeeded, judged by what the window shows afterwards, so that
// every front end calls the same runs good or bad.

// Erase, blank check, program, verify and the lock levels: the status log holds the
// heading and the single result line "Pass.".
bool ShowsSinglePass(const OperationsWindow& window);

// Fuse programming: one "Pass." for an AT89S part, two (SPI, then FSTRT or RCEN) for an
// AT90S part. Other families program nothing, which is no success.
bool ShowsFusesPassed(const OperationsWindow& window, std::uint8_t family);

// CPU search begun with no chip selected: the search has selected one. It never selects
// the generic entry.
bool ShowsChipFound(const OperationsWindow& window);

}  // namespace tolvik
