#pragma once

#include <functional>

#include "operations/operation_context.h"
#include "operations/operation_result.h"

namespace tolvik {

// The steps the auto sequence runs, each as its own operation would run it. A front end
// may wrap them (the command line skips those after a Ctrl-C); tests script them.
struct AutoSteps {
    std::function<OperationResult(OperationContext&)> erase;
    std::function<OperationResult(OperationContext&)> blankCheck;
    std::function<OperationResult(OperationContext&)> program;
    std::function<OperationResult(OperationContext&)> verify;
    std::function<OperationResult(OperationContext&, int level)> lock;
};

// The operations themselves.
AutoSteps OperationSteps();

// Erase, blank check, program, verify and a lock level, stopping at the first failed
// step. AutobuttonClick. The result holds every step run; a failed sequence ends with
// "Auto:", "Fail !" in the log, a sequence that ran through with the lock step's lines.
OperationResult RunAutoSequence(OperationContext& context, const AutoSteps& steps = OperationSteps());

}  // namespace tolvik
