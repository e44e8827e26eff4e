#pragma once

#include "device/chip_table.h"
#include "link/clock.h"
#include "link/link.h"
#include "operations/operation_observer.h"
#include "operations/programmer_state.h"

namespace tolvik {

// Everything a device operation works with besides its request: who is told what happens,
// the road to the programmer, the time (and the passes of the events), the variables the
// handlers share, and the chips it knows. A front end keeps one for as long as it lives;
// the request's chip is a row of `chips`.
struct OperationContext {
    OperationObserver& observer;
    Link& link;
    Clock& clock;
    ProgrammerState& state;
    const ChipTable& chips = BuiltInChips();
};

}  // namespace tolvik
