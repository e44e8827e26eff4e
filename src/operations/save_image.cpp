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

void RunSave(OperationContext& context) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return;
    OperationsWindow& window = context.window;
    const std::optional<std::string> path = window.chooseSaveFile();
    if (!path)
        return;
    if (NameIsTaken(*path) && !window.askYesNo("Do you want to overwrite?"))
        return;
    WriteHexFile(*path, context.state.CodeImage, context.chips.saveEndAddress(window.cpuboxIndex()));
}

}  // namespace tolvik
