#pragma once

#include "operations/operation_context.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"

namespace tolvik {

// The Intel HEX save of CodeImage: the request's save target (the window's save dialog),
// the overwrite question, the file. savebuttonClick; the read runs it inside its own
// exchange.
OperationResult RunSave(OperationContext& context, const OperationRequest& request);

}  // namespace tolvik
