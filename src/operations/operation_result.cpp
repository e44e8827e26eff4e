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

void WriteHeading(OperationObserver& observer, OperationResult& result, const std::string& heading) {
    observer.statusHeading(heading);
    result.heading = heading;
    result.lines.clear();
}

void WriteLine(OperationObserver& observer, OperationResult& result, const std::string& line) {
    observer.statusLine(line);
    result.lines.push_back(line);
}

}  // namespace tolvik
