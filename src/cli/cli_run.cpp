#include "cli/cli_run.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/failure_place.h"
#include "cli/file_check.h"
#include "cli/firmware_input.h"
#include "cli/interrupt_notifier.h"
#include "cli/terminal_window.h"
#include "cli/watched_link.h"
#include "cli/write_cycle.h"
#include "device/ascii_case.h"
#include "device/chip_table.h"
#include "device/hex_digits.h"
#include "device/platform_error.h"
#include "formats/firmware_files.h"
#include "hexfile/hex_loader.h"
#include "link/serial_link.h"
#include "link/system_clock.h"
#include "operations/chip_choice.h"
#include "operations/cpu_search.h"
#include "operations/operation_table.h"
#include "operations/packet_delivery.h"

namespace tolvik::cli {

namespace {

constexpr const char* kFileNotFound = "File Not Found ";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

class LoadMessages : public Messages {
public:
    void showMessage(const std::string& text) override { shown.push_back(text); }
    bool askYesNo(const std::string&) override { return true; }
    std::vector<std::string> shown;
};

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
    // write runs rows of the table itself (write_cycle.h); what it needs is what program needs.
    case Command::Write: return OperationId::Program;
    }
    return OperationId::CpuSearch;
}

std::string ChipName(const TerminalWindow& window) { return window.chipName(); }

// The memory a file must fit for the chip at `chip`. The generic entry has the end its
// End Buffer list gives, or else the whole of what a record can address.
ChipMemory MemoryOfChip(int chip, const std::optional<int>& endBuffer) {
    ChipMemory memory;
    memory.name = std::string(BuiltInChips()[chip].listText);
    memory.size = BuiltInChips().readEndAddress(chip) + 1;
    if (chip == kGenericChip) {
        const auto end = endBuffer ? EndBufferAddress(*endBuffer) : std::nullopt;
        memory.size = end ? *end + 1 : 0x10000;
    }
    return memory;
}

// `searched`: the CPU search has been on the line already, and nothing else.
std::string DescribeProblem(const FirmwareInput& input, const std::string& problem, bool searched) {
    return Quoted(input.shownName()) + " " + problem +
           (searched ? "; nothing but the search was sent" : "; nothing was sent") +
           (input.converted() ? "" : " (--lenient sends it as the window does)");
}

std::string Hex4(unsigned value) { return HexText(value & 0xFFFF, 4); }

// The place in the file where a transfer's unanswered byte or record lies, told to
// `report` and given as the rest of the reason; empty when the transfer ended otherwise.
std::string PlaceOfFailure(const OperationResult& result, const FirmwareInput& input, const WatchedLink& link,
                           Report& report) {
    const bool unanswered = result.transfer == TransferOutcome::NotReady ||
                            result.transfer == TransferOutcome::ByteNotTaken ||
                            result.transfer == TransferOutcome::RecordNotTaken;
    if (!unanswered) return {};
    const bool closing = link.lastUnanswered() == WatchedLink::Unanswered::Closing;
    const bool frame = link.lastUnanswered() == WatchedLink::Unanswered::Frame;
    const auto place = LocateTransferByte(input.hexPath(), result.byteCount, closing, frame);
    if (!place) return {};
    // Data converted from another format has no lines of its own: its addresses say it.
    report.failedAt(Hex4(place->address), input.converted() ? 0 : place->line);
    const std::string where = input.converted() ? "(from " + Quoted(input.shownName()) + ")"
                                                : "(line " + std::to_string(place->line) + " of " +
                                                      Quoted(input.shownName()) + ")";
    if (closing)
        return ": the record at file addresses " + Hex4(place->recordFirst) + "H to " + Hex4(place->recordLast) +
               "H " + where + " was not acknowledged";
    if (frame)
        return ": the programmer did not get ready for the record at file address " + Hex4(place->address) + "H " +
               where;
    return ": the byte at file address " + Hex4(place->address) + "H " + where + " was not acknowledged";
}

// Reads the chip's signature as the CPU search does and compares it with the chip chosen.
// The reason for refusing, or nothing to go on.
std::optional<std::string> CheckSignature(OperationContext& context, const TerminalWindow& window,
                                          const Options& options, Report& report) {
    const int expected = window.chosenChip();
    const std::string name = window.chipName();
    if (expected < 0 || !context.chips[expected].signature) {
        report.note(name + " has no signature: the chip in the socket is not checked");
        return std::nullopt;
    }
    const auto replies = ReadSignatures(context);
    if (std::all_of(replies.begin(), replies.end(), [](const std::string& reply) { return reply.empty(); }))
        return "no programmer answers on " + options.port;
    // As in the search, the last chip recognised wins.
    std::optional<int> found;
    for (const std::string& reply : replies)
        if (const auto chip = BuiltInChips().chipOfSignature(reply)) found = chip;
    if (!found) return "expected " + name + ", the programmer answers with no signature of a known chip";
    if (*found != expected)
        return "expected " + name + ", the programmer holds " + std::string(BuiltInChips()[*found].listText);
    return std::nullopt;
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
std::string AutoFailure(const OperationResult& result, const FirmwareInput& file, const WatchedLink& link,
                        Report& report) {
    if (result.failedStep)
        for (std::size_t i = *result.failedStep + 1; i-- > 0;) {
            const OperationResult* step = &result.steps[i];
            if (step->heading.empty()) continue;
            const std::string place =
                step->transfer && !step->lines.empty() ? PlaceOfFailure(*step, file, link, report) : std::string();
            return "failed at " + Quoted(step->heading) + ": " + FirstResult(*step) + place;
        }
    return "failed: " + Quoted(LogHeading(result)) + " " + FirstResult(result);
}

// Why the write cycle stopped: the step, by its command's name, and what it said.
std::string WriteFailure(const OperationResult& result, const FirmwareInput& file, const WatchedLink& link,
                         Report& report) {
    const std::size_t index = result.failedStep.value_or(result.steps.size() - 1);
    const std::string step(WriteSteps()[index].name);
    report.failedStep(step);
    const OperationResult& failed = result.steps[index];
    const std::string place =
        failed.transfer && !failed.lines.empty() ? PlaceOfFailure(failed, file, link, report) : std::string();
    return "failed at " + step + ": " + FirstResult(failed) + place;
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

}  // namespace

int RunCommand(const Options& options, Report& report) {
    const std::string name = CommandName(options.command);
    const Operation& operation = OperationOf(OperationOfCommand(options));
    auto finish = [&](int code, const std::string& reason) {
        report.result(name, code, reason);
        return code;
    };

    // Whatever stands at the name counts, a dangling link included, as for the save's question.
    if (options.command == Command::Read && !options.force && options.file != "-" &&
        std::filesystem::exists(std::filesystem::symlink_status(options.file)))
        return finish(kExitFailure, Quoted(options.file) + " exists; give --force to overwrite it");

    // The read's own output: any format but Intel HEX, and standard output, are written
    // here from the chip's image instead of by the save.
    const FileFormat format = FormatOfFile(options);
    const bool ownOutput = options.command == Command::Read && (format != FileFormat::IntelHex || options.file == "-");

    // The FILE as the operations read it: Intel HEX, converted if it was not. Before the
    // interrupt handling, so that Ctrl-C still ends a wait for standard input at once.
    std::optional<FirmwareInput> input;
    if (operation.needsFile) {
        try {
            input.emplace(options.file, format, options.offset);
        } catch (const InputError& error) {
            return finish(kExitFailure, error.what());
        }
        for (const std::string& line : input->leftOut())
            report.note(Quoted(input->shownName()) + ": left out: " + line);
    }

    SystemClock clock;
    SerialLink link(clock);
    WatchedLink watched(link);
    ProgrammerState state;
    TerminalWindow window(report, clock, state);
    OperationContext context{window, watched, clock, state};
    link.setPacketHandler([&context](const std::string& packet) { DeliverPacket(context, packet); });
    // A network port that works with a reservation says so as the run's other notes do.
    link.setNoteHandler([&report](const std::string& note) { report.note(note); });
    InterruptNotifier interrupt([&] {
        if (!window.interrupted()) report.note("interrupted: cancelling");
        window.interrupt();
    });

    try {
        // Load, as the window's Load does, before anything goes to the programmer.
        // Its messages are kept back: program and verify read the file again and show
        // each of them themselves, and twice would be noise. Only a file that cannot be
        // opened stops here.
        if (input) {
            window.setFile(input->hexPath());
            LoadMessages load;
            Getfilehex(input->hexPath(), state.CodeImage, state.LoadedByteCount, load);
            if (std::find(load.shown.begin(), load.shown.end(), kFileNotFound) != load.shown.end()) {
                window.showMessage(kFileNotFound);
                return finish(kExitFailure, "cannot open " + Quoted(input->shownName()));
            }
            // The whole file, before the port: a file refused here has sent nothing. A chip
            // still to be found is known only after the search, and so is its memory.
            std::optional<ChipMemory> memory;
            if (!options.chips.empty()) memory = MemoryOfChip(options.chips.back(), options.endBuffer);
            if (const auto problem = input->problem(memory, options.lenient))
                return finish(kExitFailure, DescribeProblem(*input, *problem, false));
        }

        // The port: COM1 or COM2, or a device path, which the messages treat as COM1.
        const std::string port = UpperAscii(options.port);
        const bool numbered = port == "COM1" || port == "COM2";
        const int comNumber = port == "COM2" ? 2 : 1;
        const std::string device = numbered ? SerialLink::DeviceForCom(comNumber) : options.port;
        if (numbered)
            link.setComNumber(comNumber);
        else
            link.setDevice(options.port);
        try {
            link.open();
        } catch (const PortOpenError& error) {
            if (device != options.port)
                window.showMessage(comNumber == 1 ? "Open ComPort1 Error " : "Open ComPort2 Error ");
            // The link's own texts name the device already ("/dev/null is not a serial port").
            const std::string text = error.what();
            return finish(kExitFailure, text.find(device) != std::string::npos ? text
                                                                               : "cannot open " + device + ": " + text);
        }
        window.setPort(options.port);

        // The chip: by hand, in order, or by CPU search.
        for (const int chip : options.chips) {
            window.selectChip(chip);
            ChooseChip(window, state, chip);
        }
        if (options.endBuffer) {
            if (const auto end = EndBufferAddress(*options.endBuffer)) state.EndAddress = *end;
        }
        if (options.detect || options.command == Command::Search) {
            const OperationResult search = RunCpuSearch(context);
            if (window.interrupted()) return finish(kExitFailure, "interrupted");
            if (!search.chip) return finish(kExitFailure, "no chip found");
            report.chipFound(ChipName(window), window.fuseStatus());
            if (options.command == Command::Search) return finish(kExitSuccess, "found " + ChipName(window));
            if (input) {
                if (const auto problem = input->problem(MemoryOfChip(window.chosenChip(), std::nullopt), options.lenient))
                    return finish(kExitFailure, DescribeProblem(*input, *problem, true));
            }
        }

        if (window.chosenAlgorithm() < 0)
            return finish(kExitUsage,
                          "ATXXXXXX has no algorithm of its own: choose a chip of the family first, "
                          "as in --chip AT89C52 --chip ATXXXXXX");
        if (!window.isOffered(operation.id)) {
            const std::string what = options.command == Command::Lock ? "lock level " + std::to_string(options.lockLevel)
                                                                      : "fuse programming";
            return finish(kExitUsage, what + " is not available for " + ChipName(window));
        }
        if (options.command == Command::Fuse) {
            FuseChoice choice;
            choice.spiEnabled = *options.spiEnabled;
            if (options.secondEnabled) {
                if (!window.secondFuseChoiceOffered())
                    return finish(kExitUsage, "--second applies to AT90S chips only, not " + ChipName(window));
                choice.secondEnabled = *options.secondEnabled;
            }
            window.setFuseChoice(choice);
        }
        // Without an answer the save dialog counts as cancelled, and the image is written below.
        if (options.command == Command::Read && !ownOutput) window.setSaveAnswers(options.file, options.force);
        window.setProgressByAddress(operation.id == OperationId::Read);
        if (window.interrupted()) return finish(kExitFailure, "interrupted");

        // The chip in the socket must be the chip given. A search has just found it.
        if (options.signatureCheck && !options.detect && operation.needsChip) {
            const auto refusal = CheckSignature(context, window, options, report);
            if (window.interrupted()) return finish(kExitFailure, "interrupted");
            if (refusal) return finish(kExitFailure, *refusal);
        }

        const OperationResult result = options.command == Command::Write
                                           ? RunWriteCycle(context, [&] { return window.interrupted(); })
                                           : operation.run(context);

        if (window.interrupted() && options.command == Command::Write) {
            const std::string step(WriteSteps()[result.failedStep.value_or(result.steps.size() - 1)].name);
            report.failedStep(step);
            return finish(kExitFailure, "interrupted: write stopped at " + step);
        }
        if (window.interrupted()) {
            // Only the transfers can be cancelled; the short operations run to their reply.
            return finish(kExitFailure, operation.cancellable ? "interrupted: " + name + " cancelled"
                                                              : "interrupted; the log ends " +
                                                                    Quoted(LogHeading(result)) + ", " +
                                                                    FirstResult(result));
        }

        switch (options.command) {
        case Command::Erase:
        case Command::Blank:
        case Command::Lock:
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            return finish(kExitFailure, "failed: " + FirstResult(result));
        case Command::Program:
        case Command::Verify:
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            return finish(kExitFailure,
                          "failed: " + FirstResult(result) + PlaceOfFailure(result, *input, watched, report));
        case Command::Fuse:
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            if (state.DeviceFamily != kFamilyAT89S && state.DeviceFamily != kFamilyAT90S)
                return finish(kExitFailure, "nothing to program: fuse programming is for AT89S and AT90S chips");
            return finish(kExitFailure, "failed: \"Fuse Prog Error \"");
        case Command::Read:
            if (result.steps.empty()) return finish(kExitFailure, "failed: " + Quoted(result.firstLine()));
            if (ownOutput) {
                // Intel HEX as the window saves it, in whole records; the others the whole
                // chip as read, to its last address and no further.
                const std::uint32_t size =
                    format == FileFormat::IntelHex ? context.chips.saveEndAddress(window.chosenChip())
                                                   : std::uint32_t(result.endAddress.value_or(state.EndAddress) + 1);
                return finish(kExitSuccess, SaveRead(options, format, state.CodeImage, size));
            }
            if (window.overwriteAnswer() == false)
                return finish(kExitFailure, Quoted(options.file) + " exists and was not overwritten");
            if (!result.savedTo || !std::filesystem::exists(options.file))
                return finish(kExitFailure, Quoted(options.file) + " was not written");
            return finish(kExitSuccess, "saved " + Quoted(options.file));
        case Command::Auto:
            // The sequence keeps the lock step's log when it ran through; at a failed step it
            // ends with "Auto:", "Fail !" below the step that failed.
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            return finish(kExitFailure, AutoFailure(result, *input, watched, report));
        case Command::Write:
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            return finish(kExitFailure, WriteFailure(result, *input, watched, report));
        case Command::Search: break;
        }
    } catch (const std::exception& error) {
        // A lost port ends the run where it stands: the progress bar goes with it.
        window.closeProgress();
        return finish(kExitFailure, std::string("error: ") + error.what());
    }
    return finish(kExitFailure, "failed");
}

}  // namespace tolvik::cli
