#pragma once

#include <cstdio>
#include <string>

#include "production/production_plan.h"
#include "production/run_report.h"

namespace tolvik::production {

// Runs the command of `plan` as tolvik-cli does: on one port, or on every port at once
// (RunGang, `program` being this tolvik-cli), a job's fuses after the command where it
// passed, and with --repeat chip after chip: after each, the counts so far and a wait for
// Enter (the next chip) or q (the end) on `operatorInput`. The FILE is read and checked,
// the serial file made ready and the log opened once for all chips of a single port.
// `report` tells a run on several ports, `portReport` a run on one (the output levels
// applied). Returns the exit code: under --repeat 0 when every chip passed, 3 for a setup
// that failed, 4 when every chip that failed was not judged (its programmer or port
// failed), else 1.
int RunProduction(const ProductionPlan& plan, const std::string& program, Report& report, Report& portReport,
                  std::FILE* out, std::FILE* err, std::FILE* operatorInput);

}  // namespace tolvik::production
