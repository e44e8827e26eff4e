#include "operations/exchange_guard.h"

namespace tolvik {

ExchangeGuard::ExchangeGuard(OperationContext& context) : m_state(context.state) {
    if (m_state.StopRequested) {
        m_refused = true;  // no overlap
    } else if (!m_state.Exchanging) {
        m_state.Exchanging = true;
        m_owner = true;
    } else if (m_state.StepGranted) {
        m_state.StepGranted = false;  // a step of the running sequence, not an overlap
    } else {
        m_refused = true;
        m_overlapped = true;
    }
}

ExchangeGuard::~ExchangeGuard() {
    if (m_owner) {
        m_state.Exchanging = false;
        m_state.StepGranted = false;
    }
}

OperationResult ExchangeGuard::refusal() const {
    OperationResult result = Refused();
    result.overlapped = m_overlapped;
    return result;
}

void ExchangeGuard::grantNextStep() {
    if (!m_refused)
        m_state.StepGranted = true;
}

}  // namespace tolvik
