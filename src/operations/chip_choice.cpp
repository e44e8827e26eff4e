#include "operations/chip_choice.h"

#include <string>

#include "device/chip_table.h"

namespace tolvik {

std::optional<FamilyControls> ControlsOfFamily(std::uint8_t family) {
    switch (family) {
    case kFamilyAT89CX051: return FamilyControls{false, false, false, false};
    case kFamilyAT89C5X: return FamilyControls{true, false, false, false};
    case kFamilyAT89S: return FamilyControls{true, true, false, false};
    case kFamilyAT90S: return FamilyControls{false, true, true, false};
    case kFamilyGeneric: return FamilyControls{true, true, true, true};
    default: return std::nullopt;
    }
}

std::optional<FamilyControls> ChooseChip(OperationsWindow& window, ProgrammerState& state, int chip) {
    window.nameSecondFuse(std::string(SecondFuseName(chip)));  // "RCEN" for the AT90S1200 only
    if (const auto family = FamilyOfChip(chip)) state.DeviceFamily = *family;

    const auto controls = ControlsOfFamily(state.DeviceFamily);
    if (!controls) return std::nullopt;
    window.showFamilyControls(*controls);
    // The generic entry keeps the algorithm entry chosen before it, or none.
    if (const auto algo = AlgorithmOfFamily(state.DeviceFamily)) window.selectAlgorithm(*algo);
    return controls;
}

}  // namespace tolvik
