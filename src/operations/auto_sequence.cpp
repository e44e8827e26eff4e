#include "operations/auto_sequence.h"

namespace tolvik {

// Not written yet.
void RunAutoSequence(OperationContext&) {}

}  // namespace tolvik
