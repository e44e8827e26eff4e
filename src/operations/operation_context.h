#pragma once

#include "link/clock.h"
#include "link/link.h"
#include "operations/operations_window.h"
#include "operations/programmer_state.h"

namespace tolvik {

// Everything a device operation works with: the window as it sees it, the road to the
// programmer, the time, and the variables the handlers share. The window builds one per
// click; a front end without a window builds its own from the same four parts.
struct OperationContext {
    OperationsWindow& window;
    Link& link;
    Clock& clock;
    ProgrammerState& state;
};

}  // namespace tolvik
