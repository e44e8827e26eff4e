#include "operations/auto_sequence.h"

#include "operations/button_hold.h"
#include "operations/exchange_guard.h"

namespace tolvik {

namespace {

// Program and verify count only when they ran to their end with every record
// acknowledged: "Faile." (cancelled, no data record) and a file that would not open (no
// result line at all) leave a partial image, and the chip must not be locked on it.
bool TransferPassed(const OperationsWindow& window, const char* heading) {
    return window.statusLine(0) == heading && window.statusLine(1) == "Pass.";
}

}  // namespace

void RunAutoSequence(OperationContext& context) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return;
    OperationsWindow& window = context.window;

    const ButtonHold hold(window, Control::Autobutton);

    if (window.text(TextBox::filebox).empty()) {
        window.showMessage("No File Load ");
        return;
    }

    // Each step runs through its own handler, as a click would, inside this exchange.
    const auto step = [&](Control button) {
        guard.grantNextStep();
        window.click(button);
        context.state.StepGranted = false;  // a step that took no guard leaves no grant behind
    };
    const auto fail = [&] {
        window.setEnabled(Control::Autobutton, true);
        window.setStatusHeading("Auto:");
        window.appendStatusLine("Fail !");
    };

    step(Control::erasbutton);
    window.pumpEvents();

    step(Control::blankbutton);
    window.pumpEvents();
    if (FirstResultIsError(window))
        return fail();

    step(Control::progbutton);
    window.pumpEvents();
    if (!TransferPassed(window, "Program:"))
        return fail();

    step(Control::verifybutton);
    window.pumpEvents();
    if (!TransferPassed(window, "Verify:"))
        return fail();

    step(window.isEnabled(Control::Lock3button) ? Control::Lock3button : Control::Lock2button);
    if (FirstResultIsError(window))
        return fail();
}

}  // namespace tolvik
