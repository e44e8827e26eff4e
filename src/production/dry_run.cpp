/*
 * Turns a production command into a description of what it would send, for a run that stops short
 * of doing it. PlanOfRun picks the medium's reply cost first, since each pass it builds afterwards
 * is priced with it, then names the steps, adds a pass for each step that moves data, and totals
 * the passes. DryRunReason condenses the finished plan into one line and relies on the wording
 * PlanOfRun put in `sent`.
 */
#include "production/dry_run.h"

#include "production/production_plan.h"
#include "production/run_setup.h"
#include "device/chip_table.h"
#include "link/network_address.h"

namespace tolvik::production {

namespace {

// Both times come from one count: 100 replies at 0.002 s each put expectedSeconds 0.2 s above the
// line time.
PlannedPass Pass(const char* name, std::int64_t characters, std::int64_t replies, double replySeconds) {
    const double line = double(characters) * kCharacterSeconds;
    return {name, characters, line, replies, line + double(replies) * replySeconds};
}

// `spiEnabled` must hold a value here, as it is read unconditionally, while `secondEnabled` may be
// unset and then adds nothing. True and false give "fuse --spi ena --second dis".
std::string FuseStepName(const ProductionPlan& plan) {
    std::string step = std::string("fuse --spi ") + (*plan.spiEnabled ? "ena" : "dis");
    if (plan.secondEnabled) step += std::string(" --second ") + (*plan.secondEnabled ? "ena" : "dis");
    return step;
}

}  // namespace

DryRunPlan PlanOfRun(const ProductionPlan& plan, const RunSetup& setup, const ChipEntry* chip, int lockLevel,
                     std::size_t ports) {
    DryRunPlan dry;
    // A reply's cost is the medium's. The signature check's own reply cannot tell it: it
    // comes within a fixed pause, and the first exchange on a network port carries the
    // connection's setup (13 ms late through ser2net, where a transfer's replies are not).
    const bool network = IsNetworkPortName(plan.port());
    dry.replySeconds = network ? kNetworkReplySeconds : kLocalReplySeconds;
    dry.replyFrom = network ? "a network port's" : "a local port's";
    const auto pass = [&dry](const char* name, std::int64_t characters, std::int64_t replies) {
        return Pass(name, characters, replies, dry.replySeconds);
    };
    dry.command = CommandName(plan.command);
    if (chip) dry.chip = std::string(chip->name);
    // Detection wins over the signature check, which counts only when the chip is known and has a
    // signature to compare.
    dry.sent = plan.chip.detect                                      ? "the CPU search"
               : plan.chip.signatureCheck && chip && chip->signature ? "the signature check"
                                                                     : "nothing";
    // Used by auto alone; the lock command takes its level from the plan instead.
    const std::string lock = "lock " + std::to_string(lockLevel);
    switch (plan.command) {
    case Command::Erase: dry.steps = {"erase"}; break;
    case Command::Blank: dry.steps = {"blank check"}; break;
    case Command::Program: dry.steps = {"program"}; break;
    case Command::Verify: dry.steps = {"verify"}; break;
    case Command::Read: dry.steps = {"read", "save"}; break;
    case Command::Lock: dry.steps = {"lock " + std::to_string(plan.lockLevel)}; break;
    case Command::Fuse: dry.steps = {FuseStepName(plan)}; break;
    case Command::Search: dry.steps = {"search"}; break;
    case Command::Auto: dry.steps = {"erase", "blank check", "program", "verify", lock}; break;
    case Command::Write: dry.steps = {"erase", "blank check", "program", "verify"}; break;
    case Command::Compare: dry.steps = {"read", "compare"}; break;
    }

    // Compare may have a file too, but only reads the chip, so its file and transfer stay empty.
    if (const FirmwareInput* input = setup.input(); input && plan.command != Command::Compare) {
        dry.file = input->shownName();
        dry.transfer = PlanTransfer(*setup.previewSource());
        // A leniently read Intel HEX file has no firmware, which leaves the count at 0.
        if (const Firmware* firmware = input->firmware()) dry.repeatedRecords = firmware->repeatedPieces();
        const PlannedPass byProgrammer = pass("verify", dry.transfer.verifyCharacters, dry.transfer.replies);
        // The end address is inclusive: 0x1FFF means 8192 bytes.
        const std::int64_t chipBytes = BuiltInChips().readEndAddress(chip) + 1;
        const PlannedPass byRead = pass("verify by read", ReadCharacters(chipBytes), ReadReplies(chipBytes));
        const bool read = plan.verifyBy == VerifyBy::Read;
        // Passes follow the order of the steps. Erase, blank check and lock get none, so the
        // totals leave their time out.
        for (const std::string& step : dry.steps) {
            if (step == "program")
                dry.passes.push_back(pass("program", dry.transfer.programCharacters, dry.transfer.replies));
            if (step != "verify") continue;
            dry.passes.push_back(read ? byRead : byProgrammer);
            dry.otherVerify = read ? byProgrammer : byRead;
        }
    }
    if (plan.command == Command::Read || plan.command == Command::Compare) {
        const std::int64_t chipBytes = BuiltInChips().readEndAddress(chip) + 1;
        dry.passes.push_back(pass("read", ReadCharacters(chipBytes), ReadReplies(chipBytes)));
    }
    // `otherVerify` is not among the passes, so the verify that was not chosen adds nothing here.
    for (const PlannedPass& planned : dry.passes) {
        dry.characters += planned.characters;
        dry.expectedSeconds += planned.expectedSeconds;
    }
    dry.seconds = double(dry.characters) * kCharacterSeconds;

    if (const auto first = setup.firstNumber()) {
        dry.serial = first;
        // The first port takes the first number itself, hence ports - 1: from 100 with step 5,
        // four ports end at 115.
        if (ports > 1 && !setup.serialFilePath().empty()) dry.lastSerial = *first + plan.serial->step * (ports - 1);
        dry.serialFrom = setup.serialFilePath();
    }
    return dry;
}

std::string DryRunReason(const DryRunPlan& plan) {
    std::string reason = "dry run";
    // A command without transfers, such as erase, gives just "dry run; nothing was sent" when
    // nothing went out.
    if (!plan.passes.empty())
        reason += ": " + std::to_string(plan.characters) + " characters, " + LineSecondsText(plan.seconds) + " on the line";
    // Compares against the exact word PlanOfRun stores, so the two must change together.
    return reason + (plan.sent == "nothing" ? "; nothing was sent" : "; nothing but " + plan.sent + " was sent");
}

}  // namespace tolvik::production
