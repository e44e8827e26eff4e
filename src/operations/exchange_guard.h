#pragma once

#include "operations/operation_context.h"
#include "operations/operation_result.h"

namespace tolvik {

// Keeps two exchanges from interleaving on the one port. Every device operation takes
// one at its very start. While an operation is exchanging with the programmer (its waits
// pump events, so the user can press other buttons), a second operation is refused: it
// sends nothing, and its result says that it overlapped, for the window to beep. A modal
// box would stall the running transfer's pumping.
//
// The auto sequence runs its steps by their handlers; it grants each step just before
// calling it (grantNextStep), and that step's guard takes the grant instead of refusing.
class ExchangeGuard {
public:
    explicit ExchangeGuard(OperationContext& context);
    ~ExchangeGuard();
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;

    // True when another exchange runs: the caller returns refusal() at once.
    bool refused() const { return m_refused; }
    OperationResult refusal() const;

    // Lets the next guard taken while this one stands run as part of this exchange.
    void grantNextStep();

private:
    ProgrammerState& m_state;
    bool m_refused = false;
    bool m_overlapped = false;
    bool m_owner = false;
};

}  // namespace tolvik
