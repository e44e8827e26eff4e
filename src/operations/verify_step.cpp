#include "operations/verify_step.h"

#include <utility>

#include "device/hex_digits.h"
#include "formats/image_comparison.h"
#include "operations/compare_chip.h"
#include "operations/transfer.h"

namespace tolvik {

OperationResult RunVerifyStep(OperationContext& context, const OperationRequest& request) {
    if (!request.verifyByRead) return RunVerify(context, request);
    OperationResult result = RunCompare(context, request);
    // Refused before anything was read: the refusal as it stands.
    if (result.ending == Ending::Refused) return result;
    // The status log shows it as a verify: its heading, then what the comparison found.
    result.lines.clear();
    WriteHeading(context.observer, result, "Verify:");
    std::string line = "Pass.";
    if (!result.passed()) {
        line = result.reason.empty() ? std::string("the chip was not read back") : result.reason;
        if (result.comparison && !result.comparison->differences.empty())
            line += ", the first at " + HexText(result.comparison->differences.front().address, 4) + "H";
    }
    WriteLine(context.observer, result, line);
    return result;
}

}  // namespace tolvik
