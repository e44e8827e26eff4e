#pragma once

#include "device/chip_table.h"
#include "operations/operation_result.h"
#include "operations/programmer_state.h"

namespace tolvik {

// A choice by hand in the chip list (cpuboxChange), for every front end: sets DeviceFamily
// and gives what the window shows for the choice: the second fuse's name, the family's
// controls and its algorithm entry (the generic entry keeps the one selected before). With
// no family known (no chip chosen yet) only the second fuse's name changes. The chip itself
// is selected already: the settings do not select it again.
ChipSettings ChooseChip(ProgrammerState& state, const ChipEntry* chip, const ChipTable& chips = BuiltInChips());

}  // namespace tolvik
