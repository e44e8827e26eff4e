#pragma once

#include <cstdint>
#include <optional>

#include "operations/operations_window.h"
#include "operations/programmer_state.h"

namespace tolvik {

// Which controls a chip family enables. The End Buffer list belongs to the window alone
// (the operations never see it), so it is handed back for the window to show or hide.
struct FamilyControls {
    bool lock3;       // lock level 3
    bool spi;         // fuse programming and its SPI choice
    bool secondFuse;  // the choice for the second fuse
    bool endBuffer;   // the End Buffer list shown
};

// Nothing for family 0: no chip chosen yet leaves every control as it is.
std::optional<FamilyControls> ControlsOfFamily(std::uint8_t family);

// A choice by hand in the chip list (cpuboxChange), for every front end: names the second
// fuse, sets DeviceFamily, applies the family's controls and selects its algorithm entry
// (the generic entry keeps the one selected before). `chip` is the position chosen in the
// chip list; it does not select it. Gives the controls applied, or nothing when no family
// is known, in which case only the caption has changed.
std::optional<FamilyControls> ChooseChip(OperationsWindow& window, ProgrammerState& state, int chip);

}  // namespace tolvik
