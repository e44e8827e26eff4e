#pragma once

#include "operations/operation_context.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"

namespace tolvik {

// The verify, as the verify command and the verify step of auto and write run it: the
// programmer's own verify (RunVerify), or with request.verifyByRead the chip read back and
// compared with the file (RunCompare), which costs about three quarters of the line's
// time of a verify and names every difference. Read so, the result is headed "Verify:" as
// the programmer's is, says "Pass." or the comparison's summary with its first differing
// address, and keeps the comparison.
OperationResult RunVerifyStep(OperationContext& context, const OperationRequest& request);

}  // namespace tolvik
