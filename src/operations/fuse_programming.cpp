#include "operations/fuse_programming.h"

namespace tolvik {

// Not written yet.
void RunFuseProgramming(OperationContext&) {}

}  // namespace tolvik
