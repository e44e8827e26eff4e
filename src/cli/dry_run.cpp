/*
 * Works out what a command would send and how long that takes on the line, and words the result as
 * the reason of a dry run. PlanOfRun names the steps first, derives the timed passes from those
 * names and then sums the passes into the totals, so each stage relies on the one before it.
 * DryRunReason only reads the finished plan.
 */
#include "cli/dry_run.h"

#include "cli/cli_options.h"
#include "cli/run_setup.h"
#include "device/chip_table.h"

namespace tolvik::cli {

namespace {

PlannedPass Pass(const char* name, std::int64_t characters) {
    return {name, characters, double(characters) * kCharacterSeconds};
}

// Reads spiEnabled without testing it, so a fuse command must arrive with it set. The second fuse
// is named only when given, as in "fuse --spi ena --second dis".
std::string FuseStepName(const Options& options) {
    std::string step = std::string("fuse --spi ") + (*options.spiEnabled ? "ena" : "dis");
    if (options.secondEnabled) step += std::string(" --second ") + (*options.secondEnabled ? "ena" : "dis");
    return step;
}

}  // namespace

DryRunPlan PlanOfRun(const Options& options, const RunSetup& setup, const ChipEntry* chip, int lockLevel,
                     std::size_t ports) {
    DryRunPlan plan;
    plan.command = CommandName(options.command);
    if (chip) plan.chip = std::string(chip->name);
    // The search takes precedence, and the signature check counts only for a known chip that has a
    // signature. DryRunReason compares this text with "nothing", so the word must stay the same in
    // both places.
    plan.sent = options.detect                                   ? "the CPU search"
                : options.signatureCheck && chip && chip->signature ? "the signature check"
                                                                     : "nothing";
    const std::string lock = "lock " + std::to_string(lockLevel);
    switch (options.command) {
    case Command::Erase: plan.steps = {"erase"}; break;
    case Command::Blank: plan.steps = {"blank check"}; break;
    case Command::Program: plan.steps = {"program"}; break;
    case Command::Verify: plan.steps = {"verify"}; break;
    case Command::Read: plan.steps = {"read", "save"}; break;
    case Command::Lock: plan.steps = {"lock " + std::to_string(options.lockLevel)}; break;
    case Command::Fuse: plan.steps = {FuseStepName(options)}; break;
    case Command::Search: plan.steps = {"search"}; break;
    case Command::Auto: plan.steps = {"erase", "blank check", "program", "verify", lock}; break;
    case Command::Write: plan.steps = {"erase", "blank check", "program", "verify"}; break;
    case Command::Compare: plan.steps = {"read", "compare"}; break;
    }

    if (const FirmwareInput* input = setup.input(); input && options.command != Command::Compare) {
        plan.file = input->shownName();
        plan.transfer = PlanTransfer(*setup.previewSource());
        // Steps are matched by their text: renaming "program" or "verify" above would silently
        // drop that pass and its time. Auto gets two passes here, while its erase, blank check and
        // lock add no time.
        for (const std::string& step : plan.steps) {
            if (step == "program") plan.passes.push_back(Pass("program", plan.transfer.programCharacters));
            if (step == "verify") plan.passes.push_back(Pass("verify", plan.transfer.verifyCharacters));
        }
    }
    // The end address is itself read, so one is added to make a count: 0FFFH gives 4096 bytes.
    if (options.command == Command::Read || options.command == Command::Compare)
        plan.passes.push_back(Pass("read", ReadCharacters(BuiltInChips().readEndAddress(chip) + 1)));
    for (const PlannedPass& pass : plan.passes) plan.characters += pass.characters;
    plan.seconds = double(plan.characters) * kCharacterSeconds;

    // With a serial file, three ports, a first number of 100 and a step of 2, the last number is
    // 100 + 2 * 2 = 104.
    if (const auto first = setup.firstNumber()) {
        plan.serial = first;
        if (ports > 1 && !setup.serialFilePath().empty())
            plan.lastSerial = *first + options.serialStep * (ports - 1);
        plan.serialFrom = setup.serialFilePath();
    }
    return plan;
}

std::string DryRunReason(const DryRunPlan& plan) {
    std::string reason = "dry run";
    if (!plan.passes.empty())
        reason += ": " + std::to_string(plan.characters) + " characters, " + LineSecondsText(plan.seconds) + " on the line";
    return reason + (plan.sent == "nothing" ? "; nothing was sent" : "; nothing but " + plan.sent + " was sent");
}

}  // namespace tolvik::cli
