/*
 * Binds each operation id to its name, its requirements and the function that runs it, in one
 * constant table. Callers either walk the whole table through the span or fetch one row by id,
 * then call the row's function pointer with a context and a request. The table has static storage,
 * so the spans and references handed out stay valid while the program runs.
 */
#include "operations/operation_table.h"

#include <stdexcept>

#include "operations/auto_sequence.h"
#include "operations/compare_chip.h"
#include "operations/cpu_search.h"
#include "operations/erase_blank_lock.h"
#include "operations/fuse_programming.h"
#include "operations/read_device.h"
#include "operations/save_image.h"
#include "operations/transfer.h"
#include "operations/verify_step.h"
#include "operations/write_cycle.h"

namespace tolvik {

namespace {

// A row's function pointer takes a context and a request only, so the lock level that RunLock
// needs is fixed here, one function per level.
OperationResult Lock1(OperationContext& context, const OperationRequest& request) { return RunLock(context, request, 1); }
OperationResult Lock2(OperationContext& context, const OperationRequest& request) { return RunLock(context, request, 2); }
OperationResult Lock3(OperationContext& context, const OperationRequest& request) { return RunLock(context, request, 3); }
OperationResult Auto(OperationContext& context, const OperationRequest& request) {
    return RunAutoSequence(context, request);
}

// name, file, port, chip, changes the chip, cancellable, function
constexpr Operation kOperations[] = {
    {OperationId::Read, "read", false, true, true, false, true, RunRead},
    {OperationId::Save, "save", false, false, false, false, false, RunSave},
    {OperationId::CpuSearch, "search", false, true, false, false, false, RunCpuSearch},
    {OperationId::Erase, "erase", false, true, true, true, false, RunErase},
    {OperationId::BlankCheck, "blank", false, true, true, false, false, RunBlankCheck},
    {OperationId::Program, "program", true, true, true, true, true, RunProgram},
    {OperationId::Verify, "verify", true, true, true, false, true, RunVerifyStep},
    {OperationId::Auto, "auto", true, true, true, true, false, Auto},
    {OperationId::Lock1, "lock 1", false, true, true, true, false, Lock1},
    {OperationId::Lock2, "lock 2", false, true, true, true, false, Lock2},
    {OperationId::Lock3, "lock 3", false, true, true, true, false, Lock3},
    {OperationId::FuseProgramming, "fuse", false, true, true, true, false, RunFuseProgramming},
    {OperationId::Write, "write", true, true, true, true, false, RunWriteCycle},
    {OperationId::Compare, "compare", true, true, true, false, true, RunCompare},
};

}  // namespace

std::span<const Operation> Operations() { return kOperations; }

// Throws for an id without a row, so a new id needs its row before anyone looks it up.
const Operation& OperationOf(OperationId id) {
    // Matches on the id field, not the position, so rows may be reordered without following the
    // enumeration.
    for (const Operation& operation : kOperations)
        if (operation.id == id) return operation;
    throw std::logic_error("no such operation");
}

}  // namespace tolvik
