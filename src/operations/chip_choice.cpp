#include "operations/chip_choice.h"

#include <string>

#include "device/chip_table.h"

namespace tolvik {

void ApplyFamilyControls(OperationsWindow& window, const FamilyControls& controls) {
    window.setEnabled(Control::Lock3button, controls.lock3);
    window.setEnabled(Control::RadioButton1, controls.spi);
    window.setEnabled(Control::RadioButton2, controls.spi);
    window.setEnabled(Control::spienbutton, controls.spi);
    window.setEnabled(Control::RadioButton3, controls.secondFuse);
    window.setEnabled(Control::RadioButton4, controls.secondFuse);
}

std::optional<FamilyControls> ChooseChip(OperationsWindow& window, ProgrammerState& state, int chip,
                                         const ChipTable& chips) {
    window.setGroupBox1Caption(std::string(chips.secondFuseName(chip)));
    if (const auto family = chips.familyOfChip(chip)) state.DeviceFamily = *family;

    const auto controls = chips.controlsOfFamily(state.DeviceFamily);
    if (!controls) return std::nullopt;
    ApplyFamilyControls(window, *controls);
    // The generic entry keeps the algorithm entry chosen before it, or none.
    if (const auto algo = chips.algorithmOfFamily(state.DeviceFamily)) window.setAlgoIndex(*algo);
    return controls;
}

}  // namespace tolvik
