#include "production/chip_command.h"

#include <filesystem>
#include <optional>
#include <string>

#include "device/ascii_case.h"
#include "device/chip_table.h"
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
#include "production/chip_command_texts.h"
#include "production/dry_run.h"
#include "production/interrupt_notifier.h"
#include "production/read_back.h"
#include "production/setup_error.h"
#include "production/terminal_observer.h"

namespace tolvik::production {

namespace {

// A step that ended the command, with its exit code; nothing to go on to the next step.
using Stop = std::optional<int>;

// One chip's command, step by step: the target of a read, the FILE against the chip, the
// port, the chip chosen or searched for, what the chip allows, its signature, then the
// command itself and its verdict. Each step that refuses tells the result and stops.
class ChipCommand {
public:
    ChipCommand(const ProductionPlan& plan, Report& report, RunSetup& setup, ChipRunFacts& facts)
        : m_plan(plan), m_report(report), m_setup(setup), m_facts(facts), m_name(CommandName(plan.command)),
          m_operation(OperationOf(OperationOfCommand(plan))), m_format(FormatOfFile(plan.firmware)),
          m_ownOutput(plan.command == Command::Read &&
                      (m_format != FileFormat::IntelHex || plan.firmware.file == "-")),
          m_link(m_clock), m_observer(report, m_clock, m_state),
          m_context{m_observer, m_link, m_clock, m_state, BuiltInChips()} {}

    int run() {
        if (const Stop stop = checkTarget()) return *stop;
        m_link.setPacketHandler([this](const std::string& packet) { DeliverPacket(m_context, packet); });
        // A network port that works with a reservation says so as the run's other notes do.
        m_link.setNoteHandler([this](const std::string& note) { m_report.note(note); });
        InterruptNotifier interrupt([this] {
            if (!m_observer.interrupted()) m_report.note("interrupted: cancelling");
            m_observer.interrupt();
        });
        try {
            for (Stop (ChipCommand::*step)() : {&ChipCommand::checkFirmware, &ChipCommand::openPort,
                                                &ChipCommand::chooseChip, &ChipCommand::checkChoice,
                                                &ChipCommand::checkSignature})
                if (const Stop stop = (this->*step)()) return *stop;
            if (m_plan.dryRun) {
                // Everything the command would find wrong before its first step has been found.
                const DryRunPlan dry = PlanOfRun(m_plan, m_setup, m_request.chip, m_request.lockLevel);
                m_report.plan(dry);
                return finish(kExitSuccess, DryRunReason(dry));
            }
            return execute();
        } catch (const SetupError& error) {
            // The serial file or the store failed under the run: the next chip would fail the same way.
            m_observer.progressEnd();
            return finish(kExitSetup, error.what());
        } catch (const std::exception& error) {
            // A lost port ends the run where it stands: the progress bar goes with it, and
            // the part was not judged.
            m_observer.progressEnd();
            return finish(kExitProgrammer, std::string("error: ") + error.what());
        }
    }

private:
    int finish(int code, const std::string& reason) {
        m_report.result(m_name, code, reason);
        return code;
    }

    // The target first: a read of a whole chip that cannot be saved is time lost. Whatever
    // stands at the name counts, a dangling link included, as for the save's question.
    Stop checkTarget() {
        const std::string& file = m_plan.firmware.file;
        if (m_plan.command != Command::Read || file == "-") return std::nullopt;
        if (const auto why = WhyCannotWrite(file))
            return finish(kExitSetup, "cannot save " + Quoted(file) + ": " + *why + "; nothing was read");
        if (!m_plan.force && std::filesystem::exists(std::filesystem::symlink_status(file)))
            return finish(kExitSetup, Quoted(file) + " exists; give --force to overwrite it");
        return std::nullopt;
    }

    // The whole file, before the port: a file refused here has sent nothing. A chip still
    // to be found is known only after the search, and so is its memory.
    Stop checkFirmware() {
        FirmwareInput* input = m_setup.input();
        if (!input) return std::nullopt;
        m_facts.serial.told = [this](std::uint64_t number) { m_report.serialNumber(number); };
        m_request.firmware = m_setup.firmwareFor(m_facts.serial);
        m_request.loadedByteCount = input->byteCount();
        const auto& chips = m_plan.chip.chips;
        const ChipEntry* given = chips.empty() ? nullptr : BuiltInChips().at(chips.back());
        if (const auto problem = input->problem(given, m_plan.chip.endBuffer, m_plan.firmware.anyMachine))
            return finish(kExitSetup, DescribeProblem(*input, *problem, false));
        if (const auto problem = m_setup.serialProblem(given)) return finish(kExitSetup, *problem + "; nothing was sent");
        return std::nullopt;
    }

    // The port: COM1 or COM2, or a device path, which the messages treat as COM1.
    Stop openPort() {
        const std::string port = UpperAscii(m_plan.port());
        const bool numbered = port == "COM1" || port == "COM2";
        const int comNumber = port == "COM2" ? 2 : 1;
        const std::string device = numbered ? SerialLink::DeviceForCom(comNumber) : m_plan.port();
        m_facts.device = port::ResolveDevice(device);
        m_facts.failedStep = "port";
        if (numbered)
            m_link.setComNumber(comNumber);
        else
            m_link.setDevice(m_plan.port());
        try {
            m_link.open();
        } catch (const PortOpenError& error) {
            if (m_observer.interrupted()) return finish(kExitFailure, "interrupted");
            if (device != m_plan.port()) m_report.message(comNumber == 1 ? "Open ComPort1 Error " : "Open ComPort2 Error ");
            // The link's own texts name the device already ("/dev/null is not a serial port").
            const std::string text = error.what();
            return finish(kExitProgrammer,
                          text.find(device) != std::string::npos ? text : "cannot open " + device + ": " + text);
        }
        m_request.port = m_plan.port();
        m_facts.failedStep = m_plan.chip.detect ? "search" : m_name;
        return std::nullopt;
    }

    // The chip: by hand, in order, or by CPU search.
    Stop chooseChip() {
        const ChipTable& chips = BuiltInChips();
        for (const int position : m_plan.chip.chips) {
            const ChipEntry* chip = chips.at(position);
            m_chosen.chip = chip;
            m_chosen.take(ChooseChip(m_state, chip, chips));
        }
        if (m_plan.chip.endBuffer) m_request.endAddress = EndBufferAddress(*m_plan.chip.endBuffer);
        if (!m_plan.chip.detect && m_plan.command != Command::Search) return std::nullopt;
        m_request.chip = m_chosen.chip;
        m_request.algorithm = m_chosen.algorithm;
        const OperationResult search = RunCpuSearch(m_context, m_request);
        m_chosen.take(search.settings);
        if (m_observer.interrupted()) return finish(kExitFailure, "interrupted");
        if (!search.chip && !search.detail.empty())
            return finish(kExitProgrammer, "no chip found: " + search.detail + " on " + m_plan.port());
        if (!search.chip) return finish(kExitFailure, "no chip found");
        if (m_plan.command == Command::Search) return finish(kExitSuccess, "found " + std::string(search.chip->name));
        // The search has been on the line: the chip in the socket is what does not fit, and
        // it is that part that is rejected, not the setup.
        if (const FirmwareInput* input = m_setup.input()) {
            if (const auto problem = input->problem(search.chip, std::nullopt, m_plan.firmware.anyMachine))
                return finish(kExitFailure, DescribeProblem(*input, *problem, true));
            if (const auto problem = m_setup.serialProblem(search.chip))
                return finish(kExitFailure, *problem + "; nothing but the search was sent");
        }
        if (search.chip->signature) m_facts.signature = std::string(*search.chip->signature);
        return std::nullopt;
    }

    // What the chip chosen allows: its lock levels, its fuses, an algorithm of its own.
    Stop checkChoice() {
        m_request.chip = m_chosen.chip;
        m_request.algorithm = m_chosen.algorithm;
        m_request.lockLevel = m_plan.autoLock.value_or(m_chosen.lock3() ? 3 : 2);
        m_request.verifyByRead = m_plan.verifyBy == VerifyBy::Read;
        const std::string chipName = m_request.chip ? std::string(m_request.chip->name) : std::string();
        m_facts.chip = chipName;
        m_facts.failedStep = m_name;
        if (m_request.lockLevel == 3 && !m_chosen.lock3())
            return finish(kExitUsage, "lock level 3 is not available for " + chipName + ": --lock-level 1 or 2");
        if (!m_request.algorithm)
            return finish(kExitUsage,
                          "ATXXXXXX has no algorithm of its own: choose a chip of the family first, "
                          "as in --chip AT89C52 --chip ATXXXXXX");
        if ((m_operation.id == OperationId::Lock3 && !m_chosen.lock3()) ||
            (m_operation.id == OperationId::FuseProgramming && !m_chosen.fuses())) {
            const std::string what = m_plan.command == Command::Lock ? "lock level " + std::to_string(m_plan.lockLevel)
                                                                     : "fuse programming";
            return finish(kExitUsage, what + " is not available for " + chipName);
        }
        if (m_plan.command == Command::Fuse) {
            m_request.fuses.spiEnabled = *m_plan.spiEnabled;
            if (m_plan.secondEnabled) {
                if (!m_chosen.secondFuse())
                    return finish(kExitUsage, "--second applies to AT90S chips only, not " + chipName);
                m_request.fuses.secondEnabled = *m_plan.secondEnabled;
            }
        }
        // Without a target the save counts as cancelled, and the image is written below.
        if (m_plan.command == Command::Read && !m_ownOutput) {
            m_request.save = [this] { return std::optional<std::string>(m_plan.firmware.file); };
            m_observer.setOverwrite(m_plan.force);
        }
        m_observer.setProgressByAddress(m_operation.id == OperationId::Read || m_operation.id == OperationId::Compare);
        if (m_observer.interrupted()) return finish(kExitFailure, "interrupted");
        return std::nullopt;
    }

    // The chip in the socket must be the chip given. A search has just found it.
    Stop checkSignature() {
        if (!m_plan.chip.signatureCheck || m_plan.chip.detect || !m_operation.needsChip) return std::nullopt;
        m_facts.failedStep = "signature";
        const auto refusal = CheckSignature(m_context, m_request, m_plan, m_report, m_facts.signature);
        if (m_observer.interrupted()) return finish(kExitFailure, "interrupted");
        if (refusal) return finish(refusal->silent ? kExitProgrammer : kExitFailure, refusal->reason);
        m_facts.failedStep = m_name;
        return std::nullopt;
    }

    // The chip's number and its reserved record before its first byte (either that cannot
    // be had stops the run here), the command, and what became of the number.
    int execute() {
        PartRecord fields;
        fields.port = m_plan.port();
        fields.portDevice = m_facts.device;
        fields.chip = m_facts.chip;
        fields.signature = m_facts.signature;
        fields.command = CommandName(m_plan.command);
        if (m_plan.command == Command::Lock) fields.command += " " + std::to_string(m_plan.lockLevel);
        m_setup.takeSerial(m_facts.serial, fields);
        const OperationResult result = m_operation.run(m_context, m_request);
        m_facts.fileSent = ProgramStepReached(result, m_operation.id) ||
                           (m_operation.id == OperationId::Verify && result.transfer.has_value()) ||
                           m_operation.id == OperationId::Compare;
        m_setup.chipEnded(m_facts.serial, result, m_operation.id, m_report);
        if (result.failedStep && *result.failedStep < result.steps.size())
            m_facts.failedStep = m_plan.command == Command::Write
                                     ? std::string(WriteSteps()[*result.failedStep].name)
                                     : AutoStepName(*result.failedStep);
        if (m_observer.interrupted()) return interrupted(result);
        return verdict(result);
    }

    int interrupted(const OperationResult& result) {
        if (m_plan.command == Command::Write) {
            const std::string step(WriteSteps()[result.failedStep.value_or(result.steps.size() - 1)].name);
            m_report.failedStep(step);
            return finish(kExitFailure, "interrupted: write stopped at " + step);
        }
        // Only the transfers can be cancelled; the short operations run to their reply.
        return finish(kExitFailure, m_operation.cancellable ? "interrupted: " + m_name + " cancelled"
                                                            : "interrupted; the log ends " + Quoted(LogHeading(result)) +
                                                                  ", " + FirstResult(result));
    }

    // --diff: a failed verify reads the chip back, and the reason says what it found.
    std::string readBack(const OperationResult& result) {
        return m_plan.diff ? ReadBackAfterFailedVerify(m_context, m_observer, m_request, result, m_report)
                           : std::string();
    }

    int verdict(const OperationResult& result) {
        const FirmwareInput* input = m_setup.input();
        // A sequence's verify by read: every difference it found, with the result.
        if (m_plan.command != Command::Verify && result.failedStep && *result.failedStep < result.steps.size())
            if (const auto& comparison = result.steps[*result.failedStep].comparison) m_report.comparison(*comparison);
        switch (m_plan.command) {
        case Command::Erase:
            // The programmer answers a failed erase only: alone, a pass is silence.
            if (result.passed() && !m_plan.chip.signatureCheck)
                return finish(kExitSuccess, "Pass. (silence taken as success, as the programmer answers only an "
                                            "erase that fails; without the signature check no programmer was seen)");
            [[fallthrough]];
        case Command::Blank:
        case Command::Lock:
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            return finish(kExitFailure, "failed: " + FirstResult(result) + Detail(result));
        case Command::Program:
        case Command::Verify:
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            if (result.comparison) m_report.comparison(*result.comparison);
            return finish(kExitFailure, "failed: " + FirstResult(result) + PlaceOfFailure(result, *input, m_report) +
                                            WhyNothingWasSent(result) + readBack(result));
        case Command::Compare:
            if (!result.comparison)
                return finish(kExitFailure, "failed: " + Quoted(result.firstLine()) + Detail(result));
            m_report.comparison(*result.comparison);
            if (result.passed()) return finish(kExitSuccess, ComparisonSummary(*result.comparison));
            return finish(kExitFailure, result.reason + Detail(result));
        case Command::Fuse:
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            if (m_state.DeviceFamily != Family::AT89S && m_state.DeviceFamily != Family::AT90S)
                return finish(kExitFailure, "nothing to program: fuse programming is for AT89S and AT90S chips");
            return finish(kExitFailure, "failed: \"Fuse Prog Error \"");
        case Command::Read: return readVerdict(result);
        case Command::Auto:
            // The sequence keeps the lock step's log when it ran through; at a failed step it
            // ends with "Auto:", "Fail !" below the step that failed.
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            return finish(kExitFailure, AutoFailure(result, *input, m_report) + readBack(result));
        case Command::Write:
            if (result.passed()) return finish(kExitSuccess, "Pass.");
            return finish(kExitFailure, WriteFailure(result, *input, m_report) + readBack(result));
        case Command::Search: break;
        }
        return finish(kExitFailure, "failed");
    }

    int readVerdict(const OperationResult& result) {
        const std::string& file = m_plan.firmware.file;
        if (result.steps.empty()) return finish(kExitFailure, "failed: " + Quoted(result.firstLine()) + Detail(result));
        if (m_ownOutput) {
            // Intel HEX as the window saves it, in whole records; the others the whole chip
            // as read, to its last address and no further.
            const std::uint32_t size = m_format == FileFormat::IntelHex
                                           ? BuiltInChips().saveEndAddress(m_request.chip)
                                           : std::uint32_t(result.endAddress.value_or(m_state.EndAddress) + 1);
            return finish(kExitSuccess, SaveRead(m_plan, m_format, m_state.CodeImage, size));
        }
        if (m_observer.overwriteAnswer() == false) return finish(kExitFailure, Quoted(file) + " exists and was not overwritten");
        if (!result.savedTo || !std::filesystem::exists(file)) return finish(kExitFailure, Quoted(file) + " was not written");
        return finish(kExitSuccess, "saved " + Quoted(file));
    }

    const ProductionPlan& m_plan;
    Report& m_report;
    RunSetup& m_setup;
    ChipRunFacts& m_facts;
    const std::string m_name;
    const Operation& m_operation;
    const FileFormat m_format;
    // The read's own output: any format but Intel HEX, and standard output, are written
    // here from the chip's image instead of by the save.
    const bool m_ownOutput;
    SystemClock m_clock;
    SerialLink m_link;
    ProgrammerState m_state;
    TerminalObserver m_observer;
    OperationContext m_context;
    OperationRequest m_request;
    Chosen m_chosen;
};

}  // namespace

int RunChipCommand(const ProductionPlan& plan, Report& report, RunSetup& setup, ChipRunFacts& facts) {
    return ChipCommand(plan, report, setup, facts).run();
}

}  // namespace tolvik::production
