#pragma once

#include "operations/operation_context.h"
#include "operations/operation_result.h"

namespace tolvik {

// The short operations: one command, one bounded wait, one result line.
// erasbuttonClick, blankbuttonClick, Lock1buttonClick to Lock3buttonClick.
OperationResult RunErase(OperationContext& context);
OperationResult RunBlankCheck(OperationContext& context);
OperationResult RunLock(OperationContext& context, int level);  // level 1, 2 or 3

}  // namespace tolvik
