#pragma once

#include "operations/operation_context.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"

namespace tolvik {

// Program and verify: the request's firmware streamed record by record and byte by byte to
// the programmer, under the progress dialog. progbuttonClick and verifybuttonClick.
OperationResult RunProgram(OperationContext& context, const OperationRequest& request);
OperationResult RunVerify(OperationContext& context, const OperationRequest& request);

}  // namespace tolvik
