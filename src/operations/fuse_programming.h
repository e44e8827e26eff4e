#pragma once

#include "operations/operation_context.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"

namespace tolvik {

// Programs the SPI-enable fuse (AT89S, AT90S) and the FSTRT or RCEN fuse (AT90S) from
// the request's fuse choice. spienbuttonClick.
OperationResult RunFuseProgramming(OperationContext& context, const OperationRequest& request);

}  // namespace tolvik
