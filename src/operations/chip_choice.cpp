#include "operations/chip_choice.h"

#include <string>

namespace tolvik {

ChipSettings ChooseChip(ProgrammerState& state, const ChipEntry* chip, const ChipTable& chips) {
    ChipSettings settings;
    settings.secondFuseName = std::string(chips.secondFuseName(chip));
    if (const auto family = chips.familyOfChip(chip)) state.DeviceFamily = *family;
    settings.controls = chips.controlsOfFamily(state.DeviceFamily);
    // The generic entry keeps the algorithm entry chosen before it, or none.
    if (settings.controls) settings.algorithm = chips.algorithmOfFamily(state.DeviceFamily);
    return settings;
}

}  // namespace tolvik
