#include "operations/cpu_search.h"

namespace tolvik {

// Not written yet.
void RunCpuSearch(OperationContext&) {}

}  // namespace tolvik
