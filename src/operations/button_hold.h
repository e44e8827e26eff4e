#pragma once

#include "operations/operations_window.h"

namespace tolvik {

// An operation's own button, disabled while it runs and given back when it ends, in every
// outcome: also when an error of the port (an unplugged adapter, say) ends the operation
// half way, since otherwise the button would stay dead until the program is restarted.
class ButtonHold {
public:
    ButtonHold(OperationsWindow& window, Control button) : m_window(window), m_button(button) {
        m_window.setEnabled(m_button, false);
    }
    ~ButtonHold() { m_window.setEnabled(m_button, true); }
    ButtonHold(const ButtonHold&) = delete;
    ButtonHold& operator=(const ButtonHold&) = delete;

private:
    OperationsWindow& m_window;
    Control m_button;
};

}  // namespace tolvik
