#include "operations/erase_blank_lock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "device/chip_table.h"
#include "link/protocol.h"
#include "operations/button_hold.h"
#include "operations/exchange_guard.h"

namespace tolvik {

namespace {

// A port, a chip family and an algorithm entry; without them nothing is sent and the log keeps what it shows. Returns the
// algorithm digit of the frames.
std::optional<char> ShortOperationDigit(OperationContext& context, const OperationRequest& request) {
    if (request.port.empty())
        return std::nullopt;
    if (context.state.DeviceFamily == Family::None)
        return std::nullopt;
    if (!request.algorithm)
        return std::nullopt;
    return AlgorithmDigit(*request.algorithm);
}

std::string One(char c) { return std::string(1, c); }

struct LockLevel {
    const char* heading;
    int pauseMs;
    const char* parameter;
    int timeoutTicks;
};

// Level 3 takes the programmer much longer: a longer pause before the frame, and up to
// 27.5 s for its ACK.
constexpr LockLevel kLockLevels[] = {
    {"Lock1 :", kLockPauseMs, "0001", kLockTimeoutTicks},
    {"Lock2 :", kLockPauseMs, "0002", kLockTimeoutTicks},
    {"Lock3 :", kLock3PauseMs, "0003", kLock3TimeoutTicks},
};

}  // namespace

OperationResult RunErase(OperationContext& context, const OperationRequest& request) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return guard.refusal();
    const std::optional<char> digit = ShortOperationDigit(context, request);
    if (!digit)
        return Refused();
    OperationObserver& observer = context.observer;
    Link& link = context.link;

    OperationResult result;
    WriteHeading(observer, result, "Eras");
    SendCanFirst(link, context.clock, CommandFrame(kCodeErase, "0000", *digit), 0);
    const ButtonHold hold(observer, OperationId::Erase);
    // The programmer says nothing when the erase worked; only a failure is answered.
    if (link.WaitForText(One(NAK), kEraseTimeoutTicks)) {
        observer.showMessage("Eras Faile  ");
        WriteLine(observer, result, "Fail");
        return Failed(std::move(result), "Eras Faile  ");
    }
    link.SendText(One(ENQ));
    WriteLine(observer, result, "Pass.");
    return Passed(std::move(result));
}

OperationResult RunBlankCheck(OperationContext& context, const OperationRequest& request) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return guard.refusal();
    const std::optional<char> digit = ShortOperationDigit(context, request);
    if (!digit)
        return Refused();
    OperationObserver& observer = context.observer;
    Link& link = context.link;
    ProgrammerState& state = context.state;

    const ButtonHold hold(observer, OperationId::BlankCheck);
    // The generic entry has no end of its own: the End Buffer choice, a read or an earlier
    // blank check left it, and the front end gives it with the request.
    if (const auto end = context.chips.blankEndAddress(request.chip))
        state.EndAddress = *end;
    else if (request.endAddress)
        state.EndAddress = *request.endAddress;
    link.FlushInput();
    OperationResult result;
    WriteHeading(observer, result, "Blank: Wait ! ");
    SendWhole(link, CommandFrame(kCodeBlankCheck, HexParameter(static_cast<unsigned>(state.EndAddress)), *digit));
    link.SendText(One(CAN));
    // The programmer takes seconds over a big chip: Ctrl-C ends the wait within a tick,
    // and nothing is left to close (an ACK that comes later is flushed by the next command).
    const std::int64_t deadline = context.clock.tickCount() + kBlankCheckTimeoutTicks;
    bool blank = false;
    // Each slice lasts to the end of its tick; their count bounds the wait as well, for a
    // link whose timeouts take no time.
    for (int slice = 0; slice <= kBlankCheckTimeoutTicks && !blank && !state.StopRequested &&
                        context.clock.tickCount() <= deadline;
         ++slice)
        blank = link.WaitForText(One(ACK), 0);
    if (!blank && state.StopRequested) return Failed(std::move(result), "interrupted");
    if (!blank) {
        WriteLine(observer, result, "Error");
        // The programmer answers only a blank chip; it says nothing of one that is not.
        result.detail = "not blank (or no answer): erase it first";
        return Failed(std::move(result), "Error");
    }
    WriteLine(observer, result, "Pass.");
    link.SendText(One(ENQ));
    return Passed(std::move(result));
}

OperationResult RunLock(OperationContext& context, const OperationRequest& request, int level) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return guard.refusal();
    const std::optional<char> digit = ShortOperationDigit(context, request);
    if (!digit || level < 1 || level > 3)
        return Refused();
    const LockLevel& lock = kLockLevels[level - 1];
    OperationObserver& observer = context.observer;
    Link& link = context.link;

    OperationResult result;
    WriteHeading(observer, result, lock.heading);
    SendCanFirst(link, context.clock, CommandFrame(kCodeLockBits, lock.parameter, *digit), lock.pauseMs);
    if (!link.WaitForText(One(ACK), lock.timeoutTicks)) {
        WriteLine(observer, result, "Error.");
        return Failed(std::move(result), "Error.");
    }
    WriteLine(observer, result, "Pass.");
    link.SendText(One(ENQ));
    return Passed(std::move(result));
}

}  // namespace tolvik
