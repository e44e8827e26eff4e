#include "cli/cli_run.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/dry_run.h"
#include "cli/firmware_input.h"
#include "cli/interrupt_notifier.h"
#include "cli/read_back.h"
#include "cli/setup_error.h"
#include "cli/terminal_observer.h"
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

namespace tolvik::cli {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

OperationId OperationOfCommand(const Options& options) {
    switch (options.command) {
    case Command::Erase: return OperationId::Erase;
    case Command::Blank: return OperationId::BlankCheck;
    case Command::Program: return OperationId::Program;
    case Command::Verify: return OperationId::Verify;
    case Command::Read: return OperationId::Read;
    case Command::Lock:
        return options.lockLevel == 1 ? OperationId::Lock1
               : options.lockLevel == 2 ? OperationId::Lock2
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

std::string Hex4(unsigned value) { return HexText(value & 0xFFFF, 4); }

// The place in the file where a transfer's unanswered byte or record lies, told to
// `report` and given as the rest of the reason; empty when the transfer ended otherwise.
std::string PlaceOfFailure(const OperationResult& result, const FirmwareInput& input, Report& report) {
    if (!result.failure) return {};
    const TransferFailure& place = *result.failure;
    // Data converted from another format has no lines of its own: its addresses say it.
    report.failedAt(Hex4(place.address), input.converted() ? 0 : place.line);
    const std::string where = input.converted() ? "(from " + Quoted(input.shownName()) + ")"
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
std::optional<std::string> CheckSignature(OperationContext& context, const OperationRequest& request,
                                          const Options& options, Report& report, std::string& signature) {
    const std::string name(request.chip->name);
    if (!request.chip->signature) {
        report.note(name + " has no signature: the chip in the socket is not checked");
        return std::nullopt;
    }
    signature = ReadSignatureOf(context, *request.algorithm);
    if (context.chips.chipOfSignature(signature) == request.chip) return std::nullopt;
    const auto replies = ReadSignatures(context);
    if (std::all_of(replies.begin(), replies.end(), [](const std::string& reply) { return reply.empty(); }))
        return "no programmer answers on " + options.port;
    // As in the search, the last chip recognised wins.
    const ChipEntry* found = nullptr;
    for (const std::string& reply : replies)
        if (const ChipEntry* chip = context.chips.chipOfSignature(reply)) {
            found = chip;
            signature = reply;
        }
    if (!found) return "expected " + name + ", the programmer answers with no signature of a known chip";
    if (found != request.chip) return "expected " + name + ", the programmer holds " + std::string(found->name);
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
std::string SaveRead(const Options& options, FileFormat format, const MemoryImage& image, std::uint32_t size) {
    if (options.file != "-") {
        WriteFirmwareFile(options.file, format, image, size);
        return "saved " + Quoted(options.file);
    }
    const std::string text = FirmwareText(format, image, size);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw PlatformError("cannot write the standard output");
    return "written to the standard output";
}

// What a chip choice or the search leaves chosen, as the command line keeps it: the chip,
// its algorithm entry and its family's controls.
struct Chosen {
    const ChipEntry* chip = nullptr;
    std::optional<Algorithm> algorithm;
    std::optional<FamilyControls> controls;

    void take(const ChipSettings& settings) {
        if (settings.chip) chip = *settings.chip;
        if (settings.algorithm) algorithm = *settings.algorithm;
        if (settings.controls) controls = *settings.controls;
    }
    // Lock level 3 and fuse programming, as the window offers them: every control is on
    // until a family says otherwise.
    bool lock3() const { return !controls || controls->lock3; }
    bool fuses() const { return !controls || controls->spi; }
    bool secondFuse() const { return !controls || controls->secondFuse; }
};

}  // namespace

int RunChipCommand(const Options& options, Report& report, RunSetup& setup, ChipRunFacts& facts) {
    const std::string name = CommandName(options.command);
    const Operation& operation = OperationOf(OperationOfCommand(options));
    auto finish = [&](int code, const std::string& reason) {
        report.result(name, code, reason);
        return code;
    };

    // The target first: a read of a whole chip that cannot be saved is time lost. Whatever
    // stands at the name counts, a dangling link included, as for the save's question.
    if (options.command == Command::Read && options.file != "-") {
        if (const auto why = WhyCannotWrite(options.file))
            return finish(kExitSetup, "cannot save " + Quoted(options.file) + ": " + *why + "; nothing was read");
        if (!options.force && std::filesystem::exists(std::filesystem::symlink_status(options.file)))
            return finish(kExitSetup, Quoted(options.file) + " exists; give --force to overwrite it");
    }

    // The read's own output: any format but Intel HEX, and standard output, are written
    // here from the chip's image instead of by the save.
    const FileFormat format = FormatOfFile(options);
    const bool ownOutput = options.command == Command::Read && (format != FileFormat::IntelHex || options.file == "-");

    // The FILE, read once by the setup: what is checked below is what is sent.
    FirmwareInput* input = setup.input();

    const ChipTable& chips = BuiltInChips();
    SystemClock clock;
    SerialLink link(clock);
    ProgrammerState state;
    TerminalObserver observer(report, clock, state);
    OperationContext context{observer, link, clock, state, chips};
    link.setPacketHandler([&context](const std::string& packet) { DeliverPacket(context, packet); });
    // A network port that works with a reservation says so as the run's other notes do.
    link.setNoteHandler([&report](const std::string& note) { report.note(note); });
    InterruptNotifier interrupt([&] {
        if (!observer.interrupted()) report.note("interrupted: cancelling");
        observer.interrupt();
    });

    try {
        OperationRequest request;
        // The whole file, before the port: a file refused here has sent nothing. A chip
        // still to be found is known only after the search, and so is its memory.
        if (input) {
            facts.serial.told = [&report](std::uint64_t number) { report.serialNumber(number); };
            request.firmware = setup.firmwareFor(facts.serial);
            state.LoadedByteCount = input->byteCount();
            const ChipEntry* given = options.chips.empty() ? nullptr : chips.at(options.chips.back());
            if (const auto problem = input->problem(given, options.endBuffer, options.anyMachine))
                return finish(kExitSetup, DescribeProblem(*input, *problem, false));
            if (const auto problem = setup.serialProblem(given))
                return finish(kExitSetup, *problem + "; nothing was sent");
        }

        // The port: COM1 or COM2, or a device path, which the messages treat as COM1.
        const std::string port = UpperAscii(options.port);
        const bool numbered = port == "COM1" || port == "COM2";
        const int comNumber = port == "COM2" ? 2 : 1;
        const std::string device = numbered ? SerialLink::DeviceForCom(comNumber) : options.port;
        facts.device = port::ResolveDevice(device);
        facts.failedStep = "port";
        if (numbered)
            link.setComNumber(comNumber);
        else
            link.setDevice(options.port);
        try {
            link.open();
        } catch (const PortOpenError& error) {
            if (observer.interrupted()) return finish(kExitFailure, "interrupted");
            if (device != options.port)
                report.message(comNumber == 1 ? "Open ComPort1 Error " : "Open ComPort2 Error ");
            // The link's own texts name the device already ("/dev/null is not a serial port").
            const std::string text = error.what();
            return finish(kExitFailure, text.find(device) != std::string::npos ? text
                                                                               : "cannot open " + device + ": " + text);
        }
        request.port = options.port;
        facts.failedStep = options.detect ? "search" : name;

        // The chip: by hand, in order, or by CPU search.
        Chosen chosen;
        for (const int position : options.chips) {
            const ChipEntry* chip = chips.at(position);
            chosen.chip = chip;
            chosen.take(ChooseChip(state, chip, chips));
        }
        if (options.endBuffer) {
            if (const auto end = EndBufferAddress(*options.endBuffer)) state.EndAddress = *end;
        }
        if (options.detect || options.command == Command::Search) {
            request.chip = chosen.chip;
            request.algorithm = chosen.algorithm;
            const OperationResult search = RunCpuSearch(context, request);
            chosen.take(search.settings);
            if (observer.interrupted()) return finish(kExitFailure, "interrupted");
            if (!search.chip) return finish(kExitFailure, "no chip found");
            if (options.command == Command::Search) return finish(kExitSuccess, "found " + std::string(search.chip->name));
            if (input) {
                if (const auto problem = input->problem(search.chip, std::nullopt, options.anyMachine))
                    return finish(kExitSetup, DescribeProblem(*input, *problem, true));
                if (const auto problem = setup.serialProblem(search.chip))
                    return finish(kExitSetup, *problem + "; nothing but the search was sent");
            }
            if (search.chip->signature) facts.signature = std::string(*search.chip->signature);
        }
        request.chip = chosen.chip;
        request.algorithm = chosen.algorithm;
        request.lockLevel = options.autoLock.value_or(chosen.lock3() ? 3 : 2);
        const std::string chipName = request.chip ? std::string(request.chip->name) : std::string();
        facts.chip = chipName;
        facts.failedStep = name;
        if (request.lockLevel == 3 && !chosen.lock3())
            return finish(kExitUsage, "lock level 3 is not available for " + chipName + ": --lock-level 1 or 2");

        if (!request.algorithm)
            return finish(kExitUsage,
                          "ATXXXXXX has no algorithm of its own: choose a chip of the family first, "
                          "as in --chip AT89C52 --chip ATXXXXXX");
        if ((operation.id == OperationId::Lock3 && !chosen.lock3()) ||
            (operation.id == OperationId::FuseProgramming && !chosen.fuses())) {
            const std::string what = options.command == Command::Lock ? "lock level " + std::to_string(options.lockLevel)
                                                                      : "fuse programming";
            return finish(kExitUsage, what + " is not available for " + chipName);
        }
        if (options.command == Command::Fuse) {
            request.fuses.spiEnabled = *options.spiEnabled;
            if (options.secondEnabled) {
                if (!chosen.secondFuse())
                    return finish(kExitUsage, "--second applies to AT90S chips only, not " + chipName);
                request.fuses.secondEnabled = *options.secondEnabled;
            }
        }
        // Without a target the save counts as cancelled, and the image is written below.
        if (options.command == Command::Read && !ownOutput) {
            request.save = [&options] { return std::optional<std::string>(options.file); };
            observer.setOverwrite(options.force);
        }
        observer.setProgressByAddress(operation.id == OperationId::Read || operation.id == OperationId::Compare);
        if (observer.interrupted()) return finish(kExitFailure, "interrupted");

        // The chip in the socket must be the chip given. A search has just found it.
        if (options.signatureCheck && !options.detect && operation.needsChip) {
            facts.failedStep = "signature";
            const auto refusal = CheckSignature(context, request, options, report, facts.signature);
            if (observer.interrupted()) return finish(kExitFailure, "interrupted");
            if (refusal) return finish(kExitFailure, *refusal);
            facts.failedStep = name;
        }

        // Everything the command would find wrong before its first step has been found.
        if (options.dryRun) {
            const DryRunPlan plan = PlanOfRun(options, setup, request.chip, request.lockLevel);
            report.plan(plan);
            return finish(kExitSuccess, DryRunReason(plan));
        }

        const OperationResult result = operation.run(context, request);
        setup.chipEnded(facts.serial, result, operation.id, report);
        if (result.failedStep && *result.failedStep < result.steps.size())
            facts.failedStep = options.command == Command::Write ? std::string(WriteSteps()[*result.failedStep].name)
                                                                 : AutoStepName(*result.failedStep);

        if (observer.interrupted() && options.command == Command::Write) {
            const std::string step(WriteSteps()[result.failedStep.value_or(result.steps.size() - 1)].name);
            report.failedStep(step);
            return finish(kExitFailure, "interrupted: write stopped at " + step);
        }
        if (observer.interrupted()) {
            // Only the transfers can be cancelled; the short operations run to their reply.
            return finish(kExitFailure, operation.cancellable ? "interrupted: " + name + " cancelled"
                                                              : "interrupted; the log ends " +
                                                                    Quoted(LogHeading(result)) + ", " +
                                                                    FirstResult(result));
        }

        // --diff: a failed verify reads the chip back, and the reason says what it found.
        const auto readBack = [&] {
            return options.diff ? ReadBackAfterFailedVerify(context, observer, request, result, report) : std::string();
        };
        switch (options.command) {
        case Command::Erase:
            // The programmer answers a failed erase only: alone, a pass is silence.
            if (result.passed() && !options.signatureCheck)
                return finish(kExitSuccess, "Pass. (silence taken as success, as the programmer answers only an "
                                            "erase that fails; without the signature check no programmer was seen)");
            [[fallthrough]];
        case Command::Blank:
        case Command::Lock:
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            return finish(kExitFailure, "failed: " + FirstResult(result) + Detail(result));
        case Command::Program:
        case Command::Verify: {
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            const std::string failure =
                "failed: " + FirstResult(result) + PlaceOfFailure(result, *input, report) + WhyNothingWasSent(result);
            return finish(kExitFailure, failure + readBack());
        }
        case Command::Compare:
            if (!result.comparison)
                return finish(kExitFailure, "failed: " + Quoted(result.firstLine()) + Detail(result));
            report.comparison(*result.comparison);
            if (result.passed()) return finish(kExitSuccess, ComparisonSummary(*result.comparison));
            return finish(kExitFailure, result.reason + Detail(result));
        case Command::Fuse:
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            if (state.DeviceFamily != Family::AT89S && state.DeviceFamily != Family::AT90S)
                return finish(kExitFailure, "nothing to program: fuse programming is for AT89S and AT90S chips");
            return finish(kExitFailure, "failed: \"Fuse Prog Error \"");
        case Command::Read:
            if (result.steps.empty())
                return finish(kExitFailure, "failed: " + Quoted(result.firstLine()) + Detail(result));
            if (ownOutput) {
                // Intel HEX as the window saves it, in whole records; the others the whole
                // chip as read, to its last address and no further.
                const std::uint32_t size =
                    format == FileFormat::IntelHex ? chips.saveEndAddress(request.chip)
                                                   : std::uint32_t(result.endAddress.value_or(state.EndAddress) + 1);
                return finish(kExitSuccess, SaveRead(options, format, state.CodeImage, size));
            }
            if (observer.overwriteAnswer() == false)
                return finish(kExitFailure, Quoted(options.file) + " exists and was not overwritten");
            if (!result.savedTo || !std::filesystem::exists(options.file))
                return finish(kExitFailure, Quoted(options.file) + " was not written");
            return finish(kExitSuccess, "saved " + Quoted(options.file));
        case Command::Auto:
            // The sequence keeps the lock step's log when it ran through; at a failed step it
            // ends with "Auto:", "Fail !" below the step that failed.
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            {
                const std::string failure = AutoFailure(result, *input, report);
                return finish(kExitFailure, failure + readBack());
            }
        case Command::Write:
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            {
                const std::string failure = WriteFailure(result, *input, report);
                return finish(kExitFailure, failure + readBack());
            }
        case Command::Search: break;
        }
    } catch (const SetupError& error) {
        // The serial file failed under the run: the next chip would fail the same way.
        observer.progressEnd();
        return finish(kExitSetup, error.what());
    } catch (const std::exception& error) {
        // A lost port ends the run where it stands: the progress bar goes with it.
        observer.progressEnd();
        return finish(kExitFailure, std::string("error: ") + error.what());
    }
    return finish(kExitFailure, "failed");
}

}  // namespace tolvik::cli
