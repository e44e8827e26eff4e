#pragma once

#include <span>
#include <string_view>

#include "operations/operation_context.h"
#include "operations/operation_id.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"

namespace tolvik {

// One operation as every front end runs it: the window's button handlers and the command
// line's commands both go through this table, so a new operation is one row here and one
// module beside it.
struct Operation {
    OperationId id;
    std::string_view name;  // as people call it
    bool needsFile;         // the firmware of a loaded file
    bool needsPort;         // an open port to the programmer
    bool needsChip;         // a chosen chip, whose signature a careful front end checks first
    bool changesChip;       // writes to the chip's memory, lock bits or fuses
    bool cancellable;       // runs under the progress dialog, whose Cancel ends it
    OperationResult (*run)(OperationContext& context, const OperationRequest& request);
};

std::span<const Operation> Operations();
const Operation& OperationOf(OperationId id);

}  // namespace tolvik
