#pragma once

#include "operations/operation_context.h"

namespace tolvik {

// The Intel HEX save of CodeImage: the save dialog, the overwrite question, the file.
// savebuttonClick; the read runs it by clicking savebutton.
void RunSave(OperationContext& context);

}  // namespace tolvik
