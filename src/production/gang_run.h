#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "production/production_plan.h"
#include "production/run_report.h"

namespace tolvik::production {

// 0 when every port passed, 2 when every port was a usage error (the chip cannot take
// the command, say), 3 when every port refused the same setup (a file that the chip
// found by --detect cannot take), else 1.
int GangExitCode(const std::vector<PortOutcome>& outcomes);

// Runs the command of `plan` on every one of its ports at once: one `program` (this
// tolvik-cli) a port, given the port alone and --json, whose lines are read as they come.
// A FILE is read and checked here, once, before any port is touched, and each port's run
// is given these very bytes on its standard input: every chip gets what was checked.
// Each port is reported as it ends, then the table and the result through `report`.
// Ctrl-C, SIGTERM and SIGHUP cancel every port as a single run's Cancel does. Needs a
// QCoreApplication. Returns the exit code.
// `outcomes`, when given, gets every port's outcome in the order of the ports.
int RunGang(const ProductionPlan& plan, const std::string& program, Report& report, std::FILE* out, std::FILE* err,
            std::vector<PortOutcome>* outcomes = nullptr);

}  // namespace tolvik::production
