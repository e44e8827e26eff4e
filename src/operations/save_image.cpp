#include "operations/save_image.h"

namespace tolvik {

// Not written yet.
void RunSave(OperationContext&) {}

}  // namespace tolvik
