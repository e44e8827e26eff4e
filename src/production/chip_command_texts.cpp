#include "production/chip_command_texts.h"
#include "production/slow_link.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "production/dry_run.h"
#include "production/firmware_input.h"
#include "production/interrupt_notifier.h"
#include "production/read_back.h"
#include "production/setup_error.h"
#include "production/terminal_observer.h"
#include "device/ascii_case.h"
#include "device/chip_table.h"
#include "device/hex_digits.h"
#include "device/platform_error.h"
#include "formats/firmware_files.h"
#include "formats/image_comparison.h"
#include "hexfile/whole_file.h"
#include "link/port_device.h"
#include "link/serial_link.h"
#include "link/system_clock.h"
#include "operations/chip_choice.h"
#include "operations/cpu_search.h"
#include "operations/operation_table.h"
#include "operations/packet_delivery.h"
#include "operations/write_cycle.h"

namespace tolvik::production {

namespace {

std::string Hex4(unsigned value) { return HexText(value & 0xFFFF, 4); }

}  // namespace

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

OperationId OperationOfCommand(const ProductionPlan& plan) {
    switch (plan.command) {
    case Command::Erase: return OperationId::Erase;
    case Command::Blank: return OperationId::BlankCheck;
    case Command::Program: return OperationId::Program;
    case Command::Verify: return OperationId::Verify;
    case Command::Read: return OperationId::Read;
    case Command::Lock:
        return plan.lockLevel == 1 ? OperationId::Lock1
               : plan.lockLevel == 2 ? OperationId::Lock2
                                        : OperationId::Lock3;
    case Command::Fuse: return OperationId::FuseProgramming;
    case Command::Search: return OperationId::CpuSearch;
    case Command::Auto: return OperationId::Auto;
    case Command::Write: return OperationId::Write;
    case Command::Compare: return OperationId::Compare;
    }
    return OperationId::CpuSearch;
}

// `searched`: the CPU search has been on the line already, and nothing else.
std::string DescribeProblem(const FirmwareInput& input, const InputProblem& problem, bool searched) {
    return Quoted(input.shownName()) + " " + problem.text +
           (searched ? "; nothing but the search was sent" : "; nothing was sent") +
           (problem.lenientHelps ? " (--lenient sends it as the window does)" : "") +
           (problem.otherMachine ? " (--any-machine sends it all the same)" : "");
}


// The place in the file where a transfer's unanswered byte or record lies, told to
// `report` and given as the rest of the reason; empty when the transfer ended otherwise.
std::string PlaceOfFailure(const OperationResult& result, const FirmwareInput& input, Report& report) {
    if (!result.failure) return {};
    const TransferFailure& place = *result.failure;
    // Data converted from another format has no lines of its own: its addresses say it.
    report.failedAt(Hex4(place.address), input.converted() ? 0 : place.line);
    // The serial number's bytes come from no line of the file: they are named as what they are.
    const std::string where = input.converted() ? "(from " + Quoted(input.shownName()) + ")"
                              : place.line == 0 ? "(the serial number's bytes, not from " + Quoted(input.shownName()) + ")"
                                                : "(line " + std::to_string(place.line) + " of " +
                                                      Quoted(input.shownName()) + ")";
    if (result.transfer == TransferOutcome::RecordNotTaken)
        return ": the record at file addresses " + Hex4(place.recordFirst) + "H to " + Hex4(place.recordLast) + "H " +
               where + " was not acknowledged";
    if (result.transfer == TransferOutcome::NotReady)
        return ": the programmer did not get ready for the record at file address " + Hex4(place.address) + "H " +
               where;
    // A verify's byte that was not taken: "the chip differs from the file at 0013H".
    if (!result.detail.empty()) return ": " + result.detail + " " + where;
    return ": the byte at file address " + Hex4(place.address) + "H " + where + " was not acknowledged";
}

// Why a transfer sent no record at all, for a file sent as the window sends it: the
// reading stopped at a line before any record (its box), or the file holds none.
std::string WhyNothingWasSent(const OperationResult& result) {
    if (result.byteCount != 0 || result.failure) return {};
    if (result.transfer != TransferOutcome::NoRecord && result.transfer != TransferOutcome::CutShort) return {};
    return result.readingStopped.empty() ? "; no record was sent: the file holds no data record"
                                         : "; no record was sent: the reading stopped at " +
                                               Quoted(result.readingStopped);
}

// What the operation said beside its texts, after them: "not blank (or no answer): ...".
std::string Detail(const OperationResult& result) {
    return result.detail.empty() ? std::string() : ": " + result.detail;
}

// Reads the chip's signature under its own algorithm and compares it with the chip chosen.
// Only when that is not the chip's signature does it read all four, as the search does, to
// name what the socket holds. `signature` is what was read. The reason for refusing, or
// nothing to go on.
std::optional<SignatureRefusal> CheckSignature(OperationContext& context, const OperationRequest& request,
                                               const ProductionPlan& plan, Report& report, std::string& signature) {
    const std::string name(request.chip->name);
    if (!request.chip->signature) {
        report.note(name + " has no signature: the chip in the socket is not checked");
        return std::nullopt;
    }
    const std::int64_t start = context.clock.milliseconds();
    signature = ReadSignatureOf(context, *request.algorithm);
    const double excess = double(context.clock.milliseconds() - start) - SignatureCheckFloorMs();
    // A reply that came at all, and late: the link is slow, and every exchange after it will be.
    if (!signature.empty())
        if (const auto note = SlowLinkNote(plan.port(), port::ResolveDevice(plan.port()), excess))
            report.slowLink(*note, excess);
    if (context.chips.chipOfSignature(signature) == request.chip) return std::nullopt;
    const auto replies = ReadSignatures(context);
    if (std::all_of(replies.begin(), replies.end(), [](const std::string& reply) { return reply.empty(); }))
        return SignatureRefusal{"no programmer answers on " + plan.port(), true};
    // As in the search, the last chip recognised wins.
    const ChipEntry* found = nullptr;
    for (const std::string& reply : replies)
        if (const ChipEntry* chip = context.chips.chipOfSignature(reply)) {
            found = chip;
            signature = reply;
        }
    if (!found) return SignatureRefusal{"expected " + name + ", the programmer answers with no signature of a known chip"};
    if (found != request.chip) return SignatureRefusal{"expected " + name + ", the programmer holds " + std::string(found->name)};
    return std::nullopt;
}

// The auto sequence's steps by their commands' names, as the log names them.
std::string AutoStepName(std::size_t step) {
    static const char* const kNames[] = {"erase", "blank", "program", "verify", "lock"};
    return step < std::size(kNames) ? kNames[step] : "auto";
}

// The first result line of an operation, for the one-line reason.
std::string FirstResult(const OperationResult& result) {
    return result.lines.empty() ? "no result" : Quoted(result.lines.front());
}

// The log's heading after an operation: the log starts with the window's "status:" line,
// which an operation that wrote nothing leaves.
std::string LogHeading(const OperationResult& result) { return result.heading.empty() ? "status:" : result.heading; }

// Why the auto sequence failed: the step that failed, as the log showed it before
// "Auto:", "Fail !" replaced it (a step that wrote nothing left the one before it).
std::string AutoFailure(const OperationResult& result, const FirmwareInput& file, Report& report) {
    if (result.failedStep)
        for (std::size_t i = *result.failedStep + 1; i-- > 0;) {
            const OperationResult* step = &result.steps[i];
            if (step->heading.empty()) continue;
            const std::string place = step->transfer && !step->lines.empty()
                                          ? PlaceOfFailure(*step, file, report) + WhyNothingWasSent(*step)
                                          : std::string();
            return "failed at " + Quoted(step->heading) + ": " + FirstResult(*step) +
                   (place.empty() ? Detail(*step) : place);
        }
    return "failed: " + Quoted(LogHeading(result)) + " " + FirstResult(result);
}

// Why the write cycle stopped: the step, by its command's name, and what it said.
std::string WriteFailure(const OperationResult& result, const FirmwareInput& file, Report& report) {
    const std::size_t index = result.failedStep.value_or(result.steps.size() - 1);
    const std::string step(WriteSteps()[index].name);
    report.failedStep(step);
    const OperationResult& failed = result.steps[index];
    const std::string place = failed.transfer && !failed.lines.empty()
                                  ? PlaceOfFailure(failed, file, report) + WhyNothingWasSent(failed)
                                  : std::string();
    return "failed at " + step + ": " + FirstResult(failed) + (place.empty() ? Detail(failed) : place);
}

// The chip as read, in `format`, to the file or ("-") to standard output: the window's
// save for Intel HEX, as much of the chip as the save writes.
std::string SaveRead(const ProductionPlan& plan, FileFormat format, const MemoryImage& image, std::uint32_t size) {
    if (plan.firmware.file != "-") {
        WriteFirmwareFile(plan.firmware.file, format, image, size);
        return "saved " + Quoted(plan.firmware.file);
    }
    const std::string text = FirmwareText(format, image, size);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw PlatformError("cannot write the standard output");
    return "written to the standard output";
}

}  // namespace tolvik::production
