#include "operations/fuse_programming.h"

#include <string>

#include "device/chip_table.h"
#include "link/protocol.h"
#include "operations/exchange_guard.h"

namespace tolvik {

namespace {

// One fuse: CAN, the pause, the rest of the frame, and up to 50 ticks for the ACK.
bool ProgramFuse(OperationContext& context, std::string_view parameter, char digit, int pauseMs) {
    SendCanFirst(context.link, context.clock, CommandFrame(kCodeFuse, parameter, digit), pauseMs);
    return context.link.WaitForText(std::string(1, ACK), kFuseTimeoutTicks);
}

}  // namespace

void RunFuseProgramming(OperationContext& context) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return;
    OperationsWindow& window = context.window;
    const std::uint8_t family = context.state.DeviceFamily;
    // No port check: with none open the first send reports it.
    if (family == kNoFamily)
        return;
    if (window.text(TextBox::Algo).empty() || window.algoIndex() < 0)
        return;

    window.setStatusHeading("Fuse");
    const FuseFrames* fuses = context.chips.fusesOfFamily(family);
    const bool spiEnabled = window.isChecked(Control::RadioButton1);
    if (fuses && !fuses->second) {
        // The SPI fuse alone (AT89S parts), under the selected algorithm entry.
        if (ProgramFuse(context, spiEnabled ? fuses->spi.on : fuses->spi.off, AlgorithmDigit(window.algoIndex()),
                        fuses->spi.pauseMs)) {
            window.appendStatusLine("Pass.");
            context.link.SendText(std::string(1, ENQ));
        } else {
            window.showMessage("Fuse Prog Error ");
        }
    } else if (fuses) {
        // SPI and a second fuse (AT90S parts): the frames carry the family's digit whatever
        // algorithm entry is selected. The programmer gets no ENQ after these steps, and
        // the second runs whatever the first gave.
        const char digit = context.chips.digitOfFamily(family).value();
        if (ProgramFuse(context, spiEnabled ? fuses->spi.on : fuses->spi.off, digit, fuses->spi.pauseMs))
            window.appendStatusLine("Pass.");
        else
            window.showMessage("Fuse Prog Error ");
        const bool secondEnabled = window.isChecked(Control::RadioButton3);
        if (ProgramFuse(context, secondEnabled ? fuses->second->on : fuses->second->off, digit,
                        fuses->second->pauseMs))
            window.appendStatusLine("Pass.");
        else
            window.showMessage("Fuse Prog Error ");
    }
    // The other families have no fuses to program: the heading alone.
}

}  // namespace tolvik
