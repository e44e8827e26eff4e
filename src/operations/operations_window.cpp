#include "operations/operations_window.h"

namespace tolvik {

OperationsWindow::~OperationsWindow() = default;

bool FirstResultIsError(const OperationsWindow& window) {
    return window.statusLine(1).starts_with('E');
}

}  // namespace tolvik
