#include "operations/save_image.h"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "device/chip_table.h"
#include "hexfile/hex_writer.h"
#include "operations/exchange_guard.h"

namespace tolvik {

namespace {

// Whatever stands at the name, a dangling link included: the question comes before the
// writer replaces anything.
bool NameIsTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

OperationResult RunSave(OperationContext& context, const OperationRequest& request) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return guard.refusal();
    OperationResult result;
    result.ending = Ending::Cancelled;  // by the dialog, or by the answer to the question
    const std::optional<std::string> path = request.save ? request.save() : std::nullopt;
    if (!path)
        return result;
    if (NameIsTaken(*path) && !context.observer.askYesNo("Do you want to overwrite?"))
        return result;
    WriteHexFile(*path, context.state.CodeImage, context.chips.saveEndAddress(request.chip));
    result.ending = Ending::Passed;
    result.savedTo = *path;
    return result;
}

}  // namespace tolvik
