#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "operations/transfer_plan.h"

namespace tolvik::production {

// One exchange of a command on the line, with what it carries there.
struct PlannedPass {
    std::string name;             // "program", "verify", "read"
    std::int64_t characters = 0;  // both ways
    double seconds = 0;           // the characters at the line's rate
    std::int64_t replies = 0;     // the programmer's replies it waits for
    double expectedSeconds = 0;   // the line's time and the replies' cost: what the run takes
};

// What a command would have sent, told by --dry-run once every check has passed.
struct DryRunPlan {
    std::string command;
    std::string chip;
    std::vector<std::string> steps;  // what the command does, in order: "erase", "blank check", ...
    std::string file;                // the FILE as messages name it, for the commands that send one
    TransferPlan transfer;           // its records, as program and verify send them
    // The file's records that only repeat bytes it gave before: not sent, so not in `transfer`.
    std::uint64_t repeatedRecords = 0;
    std::vector<PlannedPass> passes;  // the transfers, which are where the line's time goes
    std::int64_t characters = 0;
    double seconds = 0;
    // What one reply costs beyond the line's time, and whose figure that is: the medium's.
    double replySeconds = 0;
    std::string replyFrom;
    double expectedSeconds = 0;
    // The verify the run does not use, for the cost of choosing it (--verify-by).
    std::optional<PlannedPass> otherVerify;
    // --serial: the number the next chip would take (not taken), and the last one when
    // several ports would take one each.
    std::optional<std::uint64_t> serial;
    std::optional<std::uint64_t> lastSerial;
    std::string serialFrom;  // the serial file; empty for --serial-number
    std::string sent;        // what the dry run itself sent: "the signature check", "nothing"
};

// A time on the line as the plan says it: "0.25 s", "58.00 s".
inline std::string LineSecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

}  // namespace tolvik::production
