#include "operations/erase_blank_lock.h"

namespace tolvik {

// Not written yet.
void RunErase(OperationContext&) {}
void RunBlankCheck(OperationContext&) {}
void RunLock(OperationContext&, int) {}

}  // namespace tolvik
