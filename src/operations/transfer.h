#pragma once

#include "operations/operation_context.h"
#include "operations/operation_result.h"

namespace tolvik {

// Program and verify: the loaded HEX file streamed record by record and byte by byte
// to the programmer, under the progress dialog. progbuttonClick and verifybuttonClick.
OperationResult RunProgram(OperationContext& context);
OperationResult RunVerify(OperationContext& context);

}  // namespace tolvik
