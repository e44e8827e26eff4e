#pragma once

#include <array>
#include <string>

#include "operations/operation_context.h"
#include "operations/operation_result.h"

namespace tolvik {

// Finds the chip by its signature, selects it with its family's settings and, for AT89S
// and AT90S parts, shows its fuse status. SearchbuttonClick.
OperationResult RunCpuSearch(OperationContext& context);

// The search's four signature exchanges alone, for a front end that checks the chip it
// was told against the one in the socket: the reply to each algorithm digit "1" to "4",
// empty where none came. Selects nothing and changes no control.
std::array<std::string, 4> ReadSignatures(OperationContext& context);

}  // namespace tolvik
