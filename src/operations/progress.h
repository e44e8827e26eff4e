#pragma once

#include "operations/operation_context.h"

namespace tolvik {

// Ends the progress dialog of a transfer or a read. Closing the dialog, whoever closes it,
// sets CancelRequested: so does the operation's own closing at its end.
inline void EndProgress(OperationContext& context) {
    context.observer.progressEnd();
    context.state.CancelRequested = true;
}

}  // namespace tolvik
