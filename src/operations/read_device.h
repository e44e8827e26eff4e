#pragma once

#include "operations/operation_context.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"

namespace tolvik {

// Reads the chip from address 0 to its end into CodeImage, then saves it as the
// save does, inside the same exchange. readbuttonClick.
OperationResult RunRead(OperationContext& context, const OperationRequest& request);

}  // namespace tolvik
