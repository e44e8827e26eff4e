#pragma once

#include <cstdint>
#include <optional>

#include "device/chip_table.h"
#include "operations/operations_window.h"
#include "operations/programmer_state.h"

namespace tolvik {

// A choice by hand in the chip list (cpuboxChange), for every front end: names the second
// fuse, sets DeviceFamily, applies the family's controls and selects its algorithm entry
// (the generic entry keeps the one selected before). `chip` is the position chosen in the
// chip list; it does not select it. Gives the controls applied, or nothing when no family
// is known, in which case only the second fuse's name has changed (family 0: no chip chosen yet
// leaves every control as it is).
std::optional<FamilyControls> ChooseChip(OperationsWindow& window, ProgrammerState& state, int chip,
                                         const ChipTable& chips = BuiltInChips());

}  // namespace tolvik
