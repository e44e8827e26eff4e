#pragma once

#include <functional>

#include "operations/operation_context.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"

namespace tolvik {

// The steps the auto sequence runs, each as its own operation would run it. A front end
// may wrap them (the command line skips those after a Ctrl-C); tests script them.
struct AutoSteps {
    using Step = std::function<OperationResult(OperationContext&, const OperationRequest&)>;
    Step erase;
    Step blankCheck;
    Step program;
    Step verify;
    std::function<OperationResult(OperationContext&, const OperationRequest&, int level)> lock;
};

// The operations themselves.
AutoSteps OperationSteps();

// Erase, blank check, program, verify and the request's lock level, stopping at the first
// failed step. AutobuttonClick. Every step gets the same request, so program and verify
// send the same records. The result holds every step run; a failed sequence ends with
// "Auto:", "Fail !" in the log, a sequence that ran through with the lock step's lines.
OperationResult RunAutoSequence(OperationContext& context, const OperationRequest& request,
                                const AutoSteps& steps = OperationSteps());

}  // namespace tolvik
