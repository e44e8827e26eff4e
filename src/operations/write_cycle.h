#pragma once

#include <span>
#include <string_view>

#include "operations/operation_context.h"
#include "operations/operation_id.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"

namespace tolvik {

// One step of the write cycle: an operation of the table, under the command's own name.
struct WriteStep {
    OperationId id;
    std::string_view name;  // "erase", "blank", "program", "verify"
};

// Erase, blank check, program and verify, in this order.
std::span<const WriteStep> WriteSteps();

// The developer's cycle at the bench: the steps of WriteSteps, each run as its own
// operation from the table runs it, with the same request, and no lock, so that the chip
// can be written again at once. Unlike the auto sequence, which judges an erase by the
// blank check after it, this stops at the first step that does not pass, an erase that
// says "Fail" included: a programmer that does not erase is worth knowing about before the
// program step. A stop requested (StopRequested: the command line's Ctrl-C) ends it after
// the step under way. The result holds each step run, in order; failedStep is the one that
// did not pass, and the heading and lines are the last step's.
OperationResult RunWriteCycle(OperationContext& context, const OperationRequest& request);

}  // namespace tolvik
