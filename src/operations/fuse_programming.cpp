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

OperationResult RunFuseProgramming(OperationContext& context) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return Refused();
    OperationsWindow& window = context.window;
    const std::uint8_t family = context.state.DeviceFamily;
    // No port check: with none open the first send reports it.
    if (family == kNoFamily)
        return Refused();
    if (window.chosenAlgorithm() < 0)
        return Refused();

    OperationResult result;
    WriteHeading(window, result, "Fuse");
    // Passed only when every fuse of the family took its setting.
    const auto fuseFailed = [&] {
        window.showMessage("Fuse Prog Error ");
        result.ending = Ending::Failed;
        result.reason = "Fuse Prog Error ";
    };
    const FuseChoice choice = window.fuseChoice();
    const bool spiEnabled = choice.spiEnabled;
    if (family == kFamilyAT89S) {
        // AT89S parts: "0000" enables SPI.
        if (ProgramFuse(context, spiEnabled ? "0000" : "0001", AlgorithmDigit(window.chosenAlgorithm()),
                        kFuseAt89sPauseMs)) {
            WriteLine(window, result, "Pass.");
            context.link.SendText(std::string(1, ENQ));
            result.ending = Ending::Passed;
        } else {
            fuseFailed();
        }
    } else if (family == kFamilyAT90S) {
        // AT90S parts: the SPI codes run the other way, and the frames carry the family's
        // digit whatever algorithm entry is selected. The programmer gets no ENQ after
        // these steps, and the second runs whatever the first gave.
        constexpr char kDigit = '4';
        result.ending = Ending::Passed;
        if (ProgramFuse(context, spiEnabled ? "0001" : "0000", kDigit, kFuseAt90sSpiPauseMs))
            WriteLine(window, result, "Pass.");
        else
            fuseFailed();
        const bool secondEnabled = choice.secondEnabled;
        if (ProgramFuse(context, secondEnabled ? "0003" : "0002", kDigit, kFuseAt90sSecondPauseMs))
            WriteLine(window, result, "Pass.");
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
