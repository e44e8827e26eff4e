#pragma once

#include "operations/operations_window.h"

namespace tolvik {

// An operation's own button, disabled while it runs and given back when it ends, in every
// outcome: also when an error of the port (an unplugged adapter, say) ends the operation
// half way, since otherwise the button would stay dead until the program is restarted.
class ButtonHold {
public:
    ButtonHold(OperationsWindow& window, OperationId operation) : m_window(window), m_operation(operation) {
        m_window.setOffered(m_operation, false);
    }
    ~ButtonHold() { m_window.setOffered(m_operation, true); }
    ButtonHold(const ButtonHold&) = delete;
    ButtonHold& operator=(const ButtonHold&) = delete;

private:
    OperationsWindow& m_window;
    OperationId m_operation;
};

}  // namespace tolvik
