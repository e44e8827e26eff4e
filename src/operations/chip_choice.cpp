#include "operations/chip_choice.h"

#include <string>

#include "device/chip_table.h"

namespace tolvik {

std::optional<FamilyControls> ChooseChip(OperationsWindow& window, ProgrammerState& state, int chip,
                                         const ChipTable& chips) {
    window.nameSecondFuse(std::string(chips.secondFuseName(chip)));
    if (const auto family = chips.familyOfChip(chip)) state.DeviceFamily = *family;

    const auto controls = chips.controlsOfFamily(state.DeviceFamily);
    if (!controls) return std::nullopt;
    window.showFamilyControls(*controls);
    // The generic entry keeps the algorithm entry chosen before it, or none.
    if (const auto algo = chips.algorithmOfFamily(state.DeviceFamily)) window.selectAlgorithm(*algo);
    return controls;
}

}  // namespace tolvik
