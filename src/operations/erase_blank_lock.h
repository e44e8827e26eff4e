#pragma once

#include "operations/operation_context.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"

namespace tolvik {

// The short operations: one command, one bounded wait, one result line.
// erasbuttonClick, blankbuttonClick, Lock1buttonClick to Lock3buttonClick.
OperationResult RunErase(OperationContext& context, const OperationRequest& request);
OperationResult RunBlankCheck(OperationContext& context, const OperationRequest& request);
OperationResult RunLock(OperationContext& context, const OperationRequest& request, int level);  // 1, 2 or 3

}  // namespace tolvik
