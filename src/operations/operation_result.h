#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/chip_table.h"
#include "formats/image_comparison.h"
#include "operations/operation_observer.h"

namespace tolvik {

// How an operation ended.
enum class Ending {
    Passed,
    Failed,
    Cancelled,  // by the user, or by the program quitting under it
    Refused,    // before it started: a missing choice, or another exchange running
};

// How a program or verify run ended.
enum class TransferOutcome {
    NoRecord,        // the file held no data record, so nothing was sent
    NotReady,        // no ten XON after a record's frame
    ByteNotTaken,    // no XON XON after a data byte
    RecordNotTaken,  // no ACK after a record's XOFF
    Passed,
    Cancelled,
    CutShort,  // a format error before the file's end record left the rest unsent
};

// Where in the file a transfer that went unanswered stopped. The "Error Adress" count is
// of acknowledged bytes, which is an address only in a file without gaps from 0; this is
// the place itself.
struct TransferFailure {
    std::uint16_t address = 0;      // the byte's file address; for the record's frame or close, its first
    std::uint16_t recordFirst = 0;  // the record's addresses
    std::uint16_t recordLast = 0;
    int line = 0;  // the record's line in the file; 0 for data without lines
};

// What a chip choice or the CPU search leaves the window showing. An empty field leaves
// its control as it is.
struct ChipSettings {
    std::optional<const ChipEntry*> chip;  // selected in the chip list
    std::optional<std::string> secondFuseName;
    std::optional<std::string> fuseStatus;
    std::optional<FamilyControls> controls;  // lock level 3, fuse programming and their choices
    std::optional<Algorithm> algorithm;
};

// What an operation did, for the front end that ran it and for the auto sequence: the
// observer has been told all of it already; this says it once more as a value, so that
// nobody has to read it back from the status log.
struct OperationResult {
    Ending ending = Ending::Refused;
    // Why it did not pass, in the words of the box or the line that said so; empty when
    // nothing said why.
    std::string reason;
    // What happened, said beside the reason where the front end has room for it (a box's
    // second line, the command line's last line), never instead of it: "the chip differs
    // from the file at 0013H", "not blank (or no answer): erase it first". Empty when the
    // reason says it all.
    std::string detail;
    // Refused because another exchange was running: the window beeps.
    bool overlapped = false;
    // What it wrote to the status log: its heading (empty when it wrote none) and the
    // result lines below it, in order.
    std::string heading;
    std::vector<std::string> lines;

    std::optional<TransferOutcome> transfer;  // program and verify, once the file was open
    std::optional<TransferFailure> failure;   // program and verify, when unanswered
    // Program and verify: the box of the format error that stopped the reading of the
    // file, when one did ("Intelhex Format Error Line 3").
    std::string readingStopped;
    std::uint32_t byteCount = 0;              // data bytes acknowledged, or read
    std::optional<std::int32_t> endAddress;   // the read: the last address it asked for
    const ChipEntry* chip = nullptr;          // the CPU search: the chip it selected
    ChipSettings settings;                    // the CPU search: what the window shows now
    std::vector<std::uint8_t> image;          // the read: the bytes read, from address 0
    std::optional<ImageComparison> comparison;  // the comparison: the chip read back against the file
    std::optional<std::string> savedTo;       // the read and the save: the file written
    // The auto sequence and the write cycle: each step it ran, in order. The read: its
    // save, once it got there.
    std::vector<OperationResult> steps;
    // The auto sequence and the write cycle: the step it stopped at, when one failed.
    std::optional<std::size_t> failedStep;

    bool passed() const { return ending == Ending::Passed; }
    // The first result line, or an empty text when there is none.
    std::string firstLine() const { return lines.empty() ? std::string() : lines.front(); }
};

OperationResult Refused(std::string reason = {});
// `result` with its ending set, and for a failure the reason.
OperationResult Passed(OperationResult result);
OperationResult Failed(OperationResult result, std::string reason);

// The status log of the observer and the result together: whatever is written through
// these reaches both, so the value can never disagree with what the log shows.
void WriteHeading(OperationObserver& observer, OperationResult& result, const std::string& heading);
void WriteLine(OperationObserver& observer, OperationResult& result, const std::string& line);

}  // namespace tolvik
