/*
 * Copies the parsed command line options into a production plan without checking them; main runs
 * that plan or passes it on as the base for a plan file or a job.
 */
#include "cli/cli_options.h"

namespace tolvik::cli {

production::ProductionPlan PlanOfOptions(const Options& options) {
    production::ProductionPlan plan;
    plan.command = options.command;
    plan.ports = options.ports;
    // The single port counts just when the list of ports is empty; with neither given, the plan's
    // list stays empty.
    if (plan.ports.empty() && !options.port.empty()) plan.ports = {options.port};
    plan.chip = {options.chips, options.detect, options.endBuffer, options.signatureCheck};
    plan.firmware.file = options.file;
    plan.firmware.format = options.format;
    plan.firmware.offset = options.offset;
    plan.firmware.inputName = options.inputName;
    plan.firmware.lenient = options.lenient;
    plan.firmware.anyMachine = options.anyMachine;
    plan.firmware.recordSize = options.recordSize;
    if (options.serial) {
        // The serial part exists only when a placement was given; without one the other serial
        // options have no effect on the plan. The reference writes straight into the plan's own
        // optional.
        production::SerialPlan& serial = plan.serial.emplace();
        serial.placement = *options.serial;
        serial.file = options.serialFile;
        serial.start = options.serialStart;
        serial.step = options.serialStep;
        serial.reuse = options.serialReuse;
        serial.over = options.serialOver;
        serial.number = options.serialNumber;
        serial.counter = options.serialCounter;
    }
    plan.records = {options.log, options.store, options.station};
    plan.lockLevel = options.lockLevel;
    plan.spiEnabled = options.spiEnabled;
    plan.secondEnabled = options.secondEnabled;
    plan.autoLock = options.autoLock;
    plan.verifyBy = options.verifyByRead ? production::VerifyBy::Read : production::VerifyBy::Programmer;
    plan.repeat = options.repeat;
    plan.dryRun = options.dryRun;
    plan.diff = options.diff;
    plan.force = options.force;
    plan.display = {options.json, options.quiet, options.verbose};
    return plan;
}

}  // namespace tolvik::cli
