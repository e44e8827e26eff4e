#pragma once

#include "operations/operation_context.h"

namespace tolvik {

// Finds the chip by its signature, selects it with its family's settings and, for AT89S
// and AT90S parts, shows its fuse status. SearchbuttonClick.
void RunCpuSearch(OperationContext& context);

}  // namespace tolvik
