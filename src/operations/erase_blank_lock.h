#pragma once

#include "operations/operation_context.h"

namespace tolvik {

// The short operations: one command, one bounded wait, one result line.
// erasbuttonClick, blankbuttonClick, Lock1buttonClick to Lock3buttonClick.
void RunErase(OperationContext& context);
void RunBlankCheck(OperationContext& context);
void RunLock(OperationContext& context, int level);  // level 1, 2 or 3

}  // namespace tolvik
