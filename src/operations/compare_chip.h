#pragma once

#include "operations/operation_context.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"

namespace tolvik {

// The chip read back and compared with the firmware, byte by byte over the file's
// addresses: every byte that differs and what their bits say (result.comparison), where a
// verify stops at the first byte the programmer does not acknowledge. Also a verify of its
// own for a chip whose verify command is locked out.
//
// The read is the read operation's, under its progress dialog and its Cancel, with no
// save: the bytes are kept in the result (result.image) and in CodeImage, as any read
// keeps them. The firmware is what program and verify send (request.firmware). Passes
// when every byte of the file is the chip's; a read that did not complete ends it as the
// read ended, and the comparison is left out.
OperationResult RunCompare(OperationContext& context, const OperationRequest& request);

// The verify that `result` failed at, where the chip may differ from the file: the
// verify's own result, or the step of a sequence (auto, write) that stopped at it. nullptr
// when no verify ran to a failure there (one cancelled, or a file not found, included).
const OperationResult* FailedVerify(const OperationResult& result);

}  // namespace tolvik
