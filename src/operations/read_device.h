#pragma once

#include "operations/operation_context.h"

namespace tolvik {

// Reads the chip from address 0 to its end into CodeImage, then saves it through the
// window's savebutton. readbuttonClick.
void RunRead(OperationContext& context);

}  // namespace tolvik
