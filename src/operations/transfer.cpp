#include "operations/transfer.h"

namespace tolvik {

// Not written yet.
void RunProgram(OperationContext&) {}
void RunVerify(OperationContext&) {}

}  // namespace tolvik
