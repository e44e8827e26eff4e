#include "operations/operation_result.h"

#include <utility>

namespace tolvik {

OperationResult Refused(std::string reason) {
    OperationResult result;
    result.ending = Ending::Refused;
    result.reason = std::move(reason);
    return result;
}

OperationResult Passed(OperationResult result) {
    result.ending = Ending::Passed;
    return result;
}

OperationResult Failed(OperationResult result, std::string reason) {
    result.ending = Ending::Failed;
    result.reason = std::move(reason);
    return result;
}

void WriteHeading(OperationsWindow& window, OperationResult& result, const std::string& heading) {
    window.setStatusHeading(heading);
    result.heading = heading;
    result.lines.clear();
}

void WriteLine(OperationsWindow& window, OperationResult& result, const std::string& line) {
    window.appendStatusLine(line);
    result.lines.push_back(line);
}

}  // namespace tolvik
