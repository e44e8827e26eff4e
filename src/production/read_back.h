#pragma once

#include <string>

#include "production/run_report.h"
#include "production/terminal_observer.h"
#include "operations/operation_context.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"

namespace tolvik::production {

// verify --diff (auto, write): after a verify that failed, where the programmer stopped at
// the first byte (or record) it did not take, the chip is read back and compared with what
// the verify sent, and every byte that differs is told to `report`. A programmer that did
// not get ready for the verify at all is not asked for a read. Returns what the one-line reason
// says of it after the verify's own ("; read back: 5 of 48 bytes differ from the file:
// ..."); empty when no verify failed. The read back's status lines are left out: the log
// keeps the verify's. Ctrl-C during it ends the read as Cancel does and keeps the
// verify's result.
std::string ReadBackAfterFailedVerify(OperationContext& context, TerminalObserver& observer,
                                      const OperationRequest& request, const OperationResult& result, Report& report);

}  // namespace tolvik::production
