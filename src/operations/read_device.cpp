#include "operations/read_device.h"

namespace tolvik {

// Not written yet.
void RunRead(OperationContext&) {}

}  // namespace tolvik
