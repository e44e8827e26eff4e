#include "operations/erase_blank_lock.h"

#include <optional>
#include <string>

#include "device/chip_table.h"
#include "link/protocol.h"
#include "operations/button_hold.h"
#include "operations/exchange_guard.h"

namespace tolvik {

namespace {

// A port, a chip family and an algorithm entry; without them nothing is sent and the log
// keeps what it shows. Returns the algorithm digit of the frames.
std::optional<char> ShortOperationDigit(OperationContext& context) {
    OperationsWindow& window = context.window;
    if (window.text(TextBox::ComportBox).empty())
        return std::nullopt;
    if (context.state.DeviceFamily == kNoFamily)
        return std::nullopt;
    if (window.text(TextBox::Algo).empty() || window.algoIndex() < 0)
        return std::nullopt;
    return AlgorithmDigit(window.algoIndex());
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

void RunErase(OperationContext& context) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return;
    const std::optional<char> digit = ShortOperationDigit(context);
    if (!digit)
        return;
    OperationsWindow& window = context.window;
    Link& link = context.link;

    window.setStatusHeading("Eras");
    SendCanFirst(link, context.clock, CommandFrame(kCodeErase, "0000", *digit), 0);
    const ButtonHold hold(window, Control::erasbutton);
    // The programmer says nothing when the erase worked; only a failure is answered.
    if (link.WaitForText(One(NAK), kEraseTimeoutTicks)) {
        window.showMessage("Eras Faile  ");
        window.appendStatusLine("Fail");
    } else {
        link.SendText(One(ENQ));
        window.appendStatusLine("Pass.");
    }
}

void RunBlankCheck(OperationContext& context) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return;
    const std::optional<char> digit = ShortOperationDigit(context);
    if (!digit)
        return;
    OperationsWindow& window = context.window;
    Link& link = context.link;
    ProgrammerState& state = context.state;

    const ButtonHold hold(window, Control::blankbutton);
    // The generic entry has no end of its own: the End Buffer choice, a read or an earlier
    // blank check left it in EndAddress.
    if (const auto end = context.chips.blankEndAddress(window.cpuboxIndex()))
        state.EndAddress = *end;
    link.FlushInput();
    window.setStatusHeading("Blank: Wait ! ");
    SendWhole(link, CommandFrame(kCodeBlankCheck, HexParameter(static_cast<unsigned>(state.EndAddress)), *digit));
    link.SendText(One(CAN));
    if (link.WaitForText(One(ACK), kBlankCheckTimeoutTicks)) {
        window.appendStatusLine("Pass.");
        link.SendText(One(ENQ));
    } else {
        window.appendStatusLine("Error");
    }
}

void RunLock(OperationContext& context, int level) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return;
    if (level < 1 || level > 3)
        return;
    const std::optional<char> digit = ShortOperationDigit(context);
    if (!digit)
        return;
    const LockLevel& lock = kLockLevels[level - 1];
    OperationsWindow& window = context.window;
    Link& link = context.link;

    window.setStatusHeading(lock.heading);
    SendCanFirst(link, context.clock, CommandFrame(kCodeLockBits, lock.parameter, *digit), lock.pauseMs);
    if (link.WaitForText(One(ACK), lock.timeoutTicks)) {
        window.appendStatusLine("Pass.");
        link.SendText(One(ENQ));
    } else {
        window.appendStatusLine("Error.");
    }
}

}  // namespace tolvik
