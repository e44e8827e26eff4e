#pragma once

#include "operations/operation_context.h"

namespace tolvik {

// Erase, blank check, program, verify and a lock level, each by its handler, stopping at
// the first failed step. AutobuttonClick.
void RunAutoSequence(OperationContext& context);

}  // namespace tolvik
