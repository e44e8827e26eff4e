#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations/transfer_plan.h"

namespace tolvik {
struct ChipEntry;
}

namespace tolvik::cli {

struct Options;
class RunSetup;

// One exchange of a command on the line, with what it carries there.
struct PlannedPass {
    std::string name;             // "program", "verify", "read"
    std::int64_t characters = 0;  // both ways
    double seconds = 0;           // the characters at the line's rate
};

// What a command would have sent, told by --dry-run once every check has passed.
struct DryRunPlan {
    std::string command;
    std::string chip;
    std::vector<std::string> steps;  // what the command does, in order: "erase", "blank check", ...
    std::string file;                // the FILE as messages name it, for the commands that send one
    TransferPlan transfer;           // its records, as program and verify send them
    std::vector<PlannedPass> passes;  // the transfers, which are where the line's time goes
    std::int64_t characters = 0;
    double seconds = 0;
    // --serial: the number the next chip would take (not taken), and the last one when
    // several ports would take one each.
    std::optional<std::uint64_t> serial;
    std::optional<std::uint64_t> lastSerial;
    std::string serialFrom;  // the serial file; empty for --serial-number
    std::string sent;        // what the dry run itself sent: "the signature check", "nothing"
};

// The plan of `options`'s command on `chip` (the chip given or found) with what `setup`
// made ready; auto ends with `lockLevel`, and `ports` take a serial number each.
DryRunPlan PlanOfRun(const Options& options, const RunSetup& setup, const ChipEntry* chip, int lockLevel,
                     std::size_t ports = 1);

// The result's reason: "dry run: 485 characters, 0.25 s on the line; nothing but the
// signature check was sent".
std::string DryRunReason(const DryRunPlan& plan);

// "0.25 s", "58.00 s".
std::string SecondsText(double seconds);

}  // namespace tolvik::cli
