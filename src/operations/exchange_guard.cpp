#include "operations/exchange_guard.h"

namespace tolvik {

ExchangeGuard::ExchangeGuard(OperationContext& context) : m_state(context.state) {
    if (m_state.StopRequested) {
        m_refused = true;  // no overlap, so no beep
    } else if (!m_state.Exchanging) {
        m_state.Exchanging = true;
        m_owner = true;
    } else if (m_state.StepGranted) {
        m_state.StepGranted = false;  // a step of the running sequence, not an overlap
    } else {
        m_refused = true;
        context.window.beep();
    }
}

ExchangeGuard::~ExchangeGuard() {
    if (m_owner) {
        m_state.Exchanging = false;
        m_state.StepGranted = false;
    }
}

void ExchangeGuard::grantNextStep() {
    if (!m_refused)
        m_state.StepGranted = true;
}

}  // namespace tolvik
