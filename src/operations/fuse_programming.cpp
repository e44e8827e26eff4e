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

OperationResult RunFuseProgramming(OperationContext& context, const OperationRequest& request) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return guard.refusal();
    OperationObserver& observer = context.observer;
    const Family family = context.state.DeviceFamily;
    // No port check: with none open the first send reports it.
    if (family == Family::None)
        return Refused();
    if (!request.algorithm)
        return Refused();

    OperationResult result;
    WriteHeading(observer, result, "Fuse");
    // Passed only when every fuse of the family took its setting.
    const auto fuseFailed = [&] {
        observer.showMessage("Fuse Prog Error ");
        result.ending = Ending::Failed;
        result.reason = "Fuse Prog Error ";
    };
    const FuseChoice choice = request.fuses;
    const bool spiEnabled = choice.spiEnabled;
    const FuseFrames* fuses = context.chips.fusesOfFamily(family);
    if (fuses && !fuses->second) {
        // The SPI fuse alone (AT89S parts), under the selected algorithm entry.
        if (ProgramFuse(context, spiEnabled ? fuses->spi.on : fuses->spi.off, AlgorithmDigit(*request.algorithm),
                        fuses->spi.pauseMs)) {
            WriteLine(observer, result, "Pass.");
            context.link.SendText(std::string(1, ENQ));
            result.ending = Ending::Passed;
        } else {
            fuseFailed();
        }
    } else if (fuses) {
        // SPI and a second fuse (AT90S parts): the frames carry the family's digit whatever
        // algorithm entry is selected. The programmer gets no ENQ after these steps, and
        // the second runs whatever the first gave.
        const char digit = context.chips.digitOfFamily(family).value();
        result.ending = Ending::Passed;
        if (ProgramFuse(context, spiEnabled ? fuses->spi.on : fuses->spi.off, digit, fuses->spi.pauseMs))
            WriteLine(observer, result, "Pass.");
        else
            fuseFailed();
        const bool secondEnabled = choice.secondEnabled;
        if (ProgramFuse(context, secondEnabled ? fuses->second->on : fuses->second->off, digit,
                        fuses->second->pauseMs))
            WriteLine(observer, result, "Pass.");
        else
            fuseFailed();
    } else {
        // The other families have no fuses to program: the heading alone, and no success.
        result.ending = Ending::Failed;
        result.reason = "nothing to program";
    }
    return result;
}

}  // namespace tolvik
