/*
 * Reads the chip back through the ordinary read operation and compares the bytes with the
 * request's firmware. RunCompare turns the read's result into its own, ending as passed or failed
 * with the comparison attached. FailedVerify works on finished results and finds the verify that
 * one of them failed at.
 */
#include "operations/compare_chip.h"

#include <utility>

#include "formats/image_comparison.h"
#include "formats/image_firmware.h"
#include "operations/exchange_guard.h"
#include "operations/read_device.h"

namespace tolvik {

namespace {

bool IsFailedVerify(const OperationResult& result) {
    return result.heading == "Verify:" && result.transfer && result.ending == Ending::Failed;
}

}  // namespace

// The pointer leads into `result` and is valid only as long as that is. For an auto sequence that
// stops at its verify, four steps have run, failedStep is 3, and steps[3] is returned.
const OperationResult* FailedVerify(const OperationResult& result) {
    if (IsFailedVerify(result)) return &result;
    if (result.failedStep && *result.failedStep < result.steps.size() &&
        IsFailedVerify(result.steps[*result.failedStep]))
        return &result.steps[*result.failedStep];
    return nullptr;
}

OperationResult RunCompare(OperationContext& context, const OperationRequest& request) {
    ExchangeGuard guard(context);
    if (guard.refused()) return guard.refusal();
    OperationObserver& observer = context.observer;
    if (!request.firmware) {
        observer.showMessage("No File Load ");
        return Refused("No File Load ");
    }
    if (!request.firmware->opened()) {
        observer.showDetailedMessage("File Not Found ", request.firmware->unopenedReason());
        OperationResult result = Failed(OperationResult(), "File Not Found ");
        result.detail = request.firmware->unopenedReason();
        return result;
    }
    const Firmware expected = FirmwareOfSource(*request.firmware);

    // A copy, because the request is const and the read must run without a save target.
    OperationRequest read = request;
    read.save = nullptr;
    // The read runs inside the exchange this guard holds, so the grant has to come before the
    // call.
    guard.grantNextStep();
    OperationResult result = RunRead(context, read);
    // Refused before it sent anything, or stopped before its last byte: nothing to compare.
    if (result.steps.empty()) return result;
    // The save the read ends with had no target: it is no step of a comparison.
    result.steps.clear();
    result.savedTo.reset();

    const ImageComparison comparison = CompareWithChip(expected, result.image);
    result.comparison = comparison;
    // Tested before equal(), so that a file lying wholly outside the chip cannot count as a match
    // just because no byte differed.
    if (comparison.compared == 0)
        return Failed(std::move(result), "none of the file's bytes lies within the chip's " +
                                             std::to_string(result.image.size()) + " bytes");
    if (comparison.equal()) return Passed(std::move(result));
    result.detail = DiagnosisText(comparison);
    return Failed(std::move(result), ComparisonSummary(comparison));
}

}  // namespace tolvik
