#pragma once

#include "cli/cli_options.h"
#include "cli/exit_codes.h"
#include "cli/report.h"

namespace tolvik::cli {

// Runs the command of `options` (neither --help nor --version) against the programmer and
// tells `report` everything, ending with the result. Needs a QCoreApplication. Returns the
// exit code.
int RunCommand(const Options& options, Report& report);

}  // namespace tolvik::cli
