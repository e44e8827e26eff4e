#pragma once

#include "operations/operation_observer.h"

namespace tolvik {

// An operation's own control, taken away while it runs and given back when it ends, in
// every outcome: also when an error of the port (an unplugged adapter, say) ends the
// operation half way, since otherwise the button would stay dead until the program is
// restarted.
class ButtonHold {
public:
    ButtonHold(OperationObserver& observer, OperationId operation) : m_observer(observer), m_operation(operation) {
        m_observer.running(m_operation, true);
    }
    ~ButtonHold() { m_observer.running(m_operation, false); }
    ButtonHold(const ButtonHold&) = delete;
    ButtonHold& operator=(const ButtonHold&) = delete;

private:
    OperationObserver& m_observer;
    OperationId m_operation;
};

}  // namespace tolvik
