#pragma once

#include "production/production_plan.h"
#include "production/exit_codes.h"
#include "production/run_report.h"
#include "production/run_setup.h"

namespace tolvik::production {

// Runs the command of `plan` (neither --help nor --version) against the programmer and
// tells `report` everything, ending with the result: sets the run up (RunSetup), runs it
// on the chip and writes the chip's line to the log. Needs a QCoreApplication. Returns
// the exit code.
int RunCommand(const ProductionPlan& plan, Report& report);

// What one chip's run found out on the way, for its line in the log.
struct ChipRunFacts {
    std::string device;      // the port's device, links followed
    std::string chip;        // as chosen or found
    std::string signature;   // as read
    std::string failedStep;  // where it stopped, when it failed
    bool fileSent = false;   // the FILE's bytes went on the line (or, for compare, were compared)
    ChipSerial serial;
};

// The command of `plan` on the chip in the socket, with what `setup` has made ready
// for the run (the FILE read and checked, the serial numbers). Returns the exit code.
int RunChipCommand(const ProductionPlan& plan, Report& report, RunSetup& setup, ChipRunFacts& facts);

// One chip's run with `setup` (RunChipCommand), its line written to the log and, with
// --record-json, told to `report` as well. Returns the exit code.
int RunOneChip(const ProductionPlan& plan, Report& report, RunSetup& setup);

// A setup that failed (InputError, SetupError): its message and result, exit status 3.
int SetupFailed(const ProductionPlan& plan, Report& report, const std::exception& error);

}  // namespace tolvik::production
