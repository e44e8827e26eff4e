#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace tolvik::cli {

// How one port of a gang run ended.
struct PortOutcome {
    std::string port;
    int exitCode = 1;
    std::string reason;
    std::string signal;  // the signal that ended its process ("SIGKILL"), if one did
    double seconds = 0;
};

// 0 when every port passed, 2 when every port was a usage error (the chip cannot take
// the command, say), else 1.
int GangExitCode(const std::vector<PortOutcome>& outcomes);

// The summary table, one row a port, in the order the ports were given.
std::string SummaryTable(const std::vector<PortOutcome>& outcomes);

// Runs the command of `options` on every one of its ports at once: one `program` (this
// tolvik-cli) a port, given the port alone and --json, whose lines are read as they come.
// Each port is reported as it ends, then the table, then one line on `err` (text) or the
// result object (JSON). Ctrl-C, SIGTERM and SIGHUP cancel every port as a single run's
// Cancel does. Needs a QCoreApplication. Returns the exit code.
int RunGang(const Options& options, const std::string& program, std::FILE* out, std::FILE* err);

}  // namespace tolvik::cli
