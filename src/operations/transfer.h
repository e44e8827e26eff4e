#pragma once

#include "operations/operation_context.h"

namespace tolvik {

// Program and verify: the loaded HEX file streamed record by record and byte by byte
// to the programmer, under the progress dialog. progbuttonClick and verifybuttonClick.
void RunProgram(OperationContext& context);
void RunVerify(OperationContext& context);

}  // namespace tolvik
