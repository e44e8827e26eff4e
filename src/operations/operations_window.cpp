/*
 * Defines the window interface's virtual destructor out of line, as defaulted.
 */
#include "operations/operations_window.h"

namespace tolvik {

OperationsWindow::~OperationsWindow() = default;

}  // namespace tolvik
