#pragma once

#include "operations/operation_context.h"
#include "operations/operation_result.h"

namespace tolvik {

// The Intel HEX save of CodeImage: the save dialog, the overwrite question, the file.
// savebuttonClick; the read runs it inside its own exchange.
OperationResult RunSave(OperationContext& context);

}  // namespace tolvik
