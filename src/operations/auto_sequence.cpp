#include "operations/auto_sequence.h"

#include <optional>
#include <utility>

#include "operations/button_hold.h"
#include "operations/erase_blank_lock.h"
#include "operations/exchange_guard.h"
#include "operations/transfer.h"
#include "operations/verify_step.h"

namespace tolvik {

AutoSteps OperationSteps() {
    return AutoSteps{RunErase, RunBlankCheck, RunProgram, RunVerifyStep, RunLock};
}

OperationResult RunAutoSequence(OperationContext& context, const OperationRequest& request, const AutoSteps& steps) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return guard.refusal();
    OperationObserver& observer = context.observer;
    Clock& clock = context.clock;

    std::optional<ButtonHold> hold(std::in_place, observer, OperationId::Auto);

    if (!request.firmware) {
        observer.showMessage("No File Load ");
        return Refused("No File Load ");
    }

    OperationResult result;
    // Each step runs as its own operation, inside this exchange. The log shows what the
    // last step that wrote to it wrote, and so does the result until the sequence fails.
    const auto run = [&](OperationResult step) -> const OperationResult& {
        context.state.StepGranted = false;  // a step that took no guard leaves no grant behind
        if (!step.heading.empty()) {
            result.heading = step.heading;
            result.lines = step.lines;
        }
        result.steps.push_back(std::move(step));
        return result.steps.back();
    };
    const auto fail = [&] {
        result.failedStep = result.steps.size() - 1;
        hold.reset();
        WriteHeading(observer, result, "Auto:");
        WriteLine(observer, result, "Fail !");
        result.ending = Ending::Failed;
        return std::move(result);
    };

    // The erase is judged by the blank check after it. A blank check or a lock that did
    // not start leaves the log as it was and stops nothing; program and verify count only
    // when they ran to their end with every record acknowledged, since the chip must not
    // be locked on a partial image.
    guard.grantNextStep();
    run(steps.erase(context, request));
    clock.pumpEvents();

    guard.grantNextStep();
    const Ending blank = run(steps.blankCheck(context, request)).ending;
    clock.pumpEvents();
    if (blank == Ending::Failed)
        return fail();

    guard.grantNextStep();
    const bool programmed = run(steps.program(context, request)).passed();
    clock.pumpEvents();
    if (!programmed)
        return fail();

    guard.grantNextStep();
    const bool verified = run(steps.verify(context, request)).passed();
    clock.pumpEvents();
    if (!verified)
        return fail();

    guard.grantNextStep();
    const OperationResult& lock = run(steps.lock(context, request, request.lockLevel));
    if (lock.ending == Ending::Failed)
        return fail();
    result.ending = lock.passed() ? Ending::Passed : Ending::Failed;
    return result;
}

}  // namespace tolvik
