/*
 * Runs the table's steps in turn through the operation table, gathering each result, until one
 * does not pass or a stop is requested.
 */
#include "operations/write_cycle.h"

#include "operations/operation_table.h"

namespace tolvik {

namespace {

// A result's failedStep is an index into this order: 2 means "program".
constexpr WriteStep kSteps[] = {
    {OperationId::Erase, "erase"},
    {OperationId::BlankCheck, "blank"},
    {OperationId::Program, "program"},
    {OperationId::Verify, "verify"},
};

}  // namespace

std::span<const WriteStep> WriteSteps() { return kSteps; }

OperationResult RunWriteCycle(OperationContext& context, const OperationRequest& request) {
    OperationResult result;
    const auto stopped = [&] { return context.state.StopRequested; };
    for (const WriteStep& step : kSteps) {
        result.steps.push_back(OperationOf(step.id).run(context, request));
        const OperationResult& done = result.steps.back();
        result.heading = done.heading;
        result.lines = done.lines;
        context.clock.pumpEvents();
        if (!done.passed() || stopped()) {
            result.failedStep = result.steps.size() - 1;
            // A stop outranks the step's own ending, even when the last verify passed; a step that
            // ended Passed while passed() is false counts as Failed.
            result.ending = stopped() ? Ending::Cancelled : done.ending == Ending::Passed ? Ending::Failed : done.ending;
            result.reason = done.reason;
            return result;
        }
    }
    result.ending = Ending::Passed;
    return result;
}

}  // namespace tolvik
