#pragma once

#include "device/chip_table.h"
#include "link/clock.h"
#include "link/link.h"
#include "operations/operations_window.h"
#include "operations/programmer_state.h"

namespace tolvik {

// Everything a device operation works with: the window as it sees it, the road to the
// programmer, the time, the variables the handlers share, and the chips it knows. The
// window builds one per click; a front end without a window builds its own from the same
// parts. The chip list the window shows is the built-in table.
struct OperationContext {
    OperationsWindow& window;
    Link& link;
    Clock& clock;
    ProgrammerState& state;
    const ChipTable& chips = BuiltInChips();
};

}  // namespace tolvik
