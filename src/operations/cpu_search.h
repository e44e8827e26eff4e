#pragma once

#include <array>
#include <string>

#include "operations/operation_context.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"

namespace tolvik {

// Finds the chip by its signature, selects it with its family's settings and, for AT89S
// and AT90S parts, reads its fuse status: the result's settings say what the window shows
// now. SearchbuttonClick.
OperationResult RunCpuSearch(OperationContext& context, const OperationRequest& request);

// The search's four signature exchanges alone, for a front end that checks the chip it
// was told against the one in the socket: the reply to each algorithm digit "1" to "4",
// empty where none came. Selects nothing.
std::array<std::string, 4> ReadSignatures(OperationContext& context);

// One signature exchange under the digit of `algorithm`, as the search makes it for that
// digit: what a front end reads to check that the chip it was told is in the socket, at a
// quarter of the search's line time. Empty when no reply came. Selects nothing.
std::string ReadSignatureOf(OperationContext& context, Algorithm algorithm);

}  // namespace tolvik
