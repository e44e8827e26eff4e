// A command on one chip, as a run of its own: set up once, run on the chip, and its line
// written to the log.
#include <QSerialPortInfo>

#include <chrono>

#include "production/chip_command.h"
#include "production/exit_codes.h"
#include "production/setup_error.h"

namespace tolvik::production {

namespace {

constexpr const char* kFileNotFound = "File Not Found ";

// Passes everything on, and keeps what the log needs of it: the place of a failed
// transfer. The result is held back until the chip's record is written, so that what the
// run says of itself agrees with what became of its record.
class RecordingReport : public ForwardingReport {
public:
    using ForwardingReport::ForwardingReport;

    void result(const std::string& command, int exitCode, const std::string& reason) override {
        m_command = command;
        m_exitCode = exitCode;
        m_reason = reason;
        m_held = true;
    }

    // Tells the result held back; a record that could not be written makes it a failure
    // of the setup (exit status 3), whatever the chip did.
    int tellResult(const std::string& recordFailure) {
        if (!m_held) return m_exitCode;
        m_held = false;
        if (recordFailure.empty()) {
            ForwardingReport::result(m_command, m_exitCode, m_reason);
            return m_exitCode;
        }
        ForwardingReport::result(m_command, kExitSetup, m_reason + "; but " + recordFailure);
        return kExitSetup;
    }

    void failedAt(const std::string& fileAddress, int line) override {
        m_address = fileAddress;
        ForwardingReport::failedAt(fileAddress, line);
    }

    const std::string& address() const { return m_address; }

private:
    std::string m_address;
    std::string m_command;
    std::string m_reason;
    int m_exitCode = kExitFailure;
    bool m_held = false;
};

// The USB adapter's serial number behind `device`, where the system knows one.
std::string UsbSerialOf(const std::string& device) {
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (info.systemLocation().toStdString() == device) return info.serialNumber().toStdString();
    return {};
}

}  // namespace

ChipRecord RecordOfChip(const ProductionPlan& plan, const ChipRunFacts& facts, RunSetup& setup, bool ok,
                        const std::string& address, double seconds) {
    ChipRecord record;
    record.time = UtcTimeNow();
    record.host = HostName();
    record.version = TOLVIK_VERSION;
    record.port = plan.port();
    record.portDevice = facts.device;
    record.portUsbSerial = facts.device.empty() ? std::string() : UsbSerialOf(facts.device);
    record.chip = facts.chip;
    record.signature = facts.signature;
    record.command = CommandName(plan.command);
    if (plan.command == Command::Lock) record.command += " " + std::to_string(plan.lockLevel);
    if (const FirmwareInput* input = setup.input()) record.file = input->shownName();
    // The digests are of the bytes sent: a run that sent none has none.
    if (const auto digest = facts.fileSent ? setup.digestFor(facts.serial) : std::nullopt) {
        record.sha256 = digest->sha256;
        record.crc32 = digest->crc32;
    }
    if (!facts.serial.givenBack) record.serial = facts.serial.number;
    record.ok = ok;
    if (!ok) {
        record.failedStep = facts.failedStep;
        record.address = address;
    }
    record.seconds = seconds;
    return record;
}

int SetupFailed(const ProductionPlan& plan, Report& report, const std::exception& error) {
    if (dynamic_cast<const InputNotFound*>(&error)) report.message(kFileNotFound);
    report.result(CommandName(plan.command), kExitSetup, error.what());
    return kExitSetup;
}

int RunOneChip(const ProductionPlan& plan, Report& report, RunSetup& setup) {
    const auto start = std::chrono::steady_clock::now();
    RecordingReport recording(report);
    ChipRunFacts facts;
    const int code = RunChipCommand(plan, recording, setup, facts);
    // A run refused by its setup touched no chip: it has no line.
    // A dry run programmed no chip: it has none either.
    if (code == kExitSetup || plan.dryRun || (!setup.log() && !setup.store() && !plan.recordJson))
        return recording.tellResult({});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ChipRecord record = RecordOfChip(plan, facts, setup, code == kExitSuccess, recording.address(), seconds);
    record.exitCode = code;
    std::string failure;
    if (facts.serial.storeRecord) {
        // A part whose programmer or port failed was not judged: its record, and its number,
        // are void.
        PartOutcome outcome{record.ok ? PartState::Passed
                            : code == kExitProgrammer ? PartState::Voided
                                                      : PartState::Failed};
        if (code == kExitProgrammer) outcome.note = "not judged: the programmer or its port failed";
        outcome.sha256 = record.sha256;
        outcome.crc32 = record.crc32;
        outcome.failedStep = record.failedStep;
        outcome.address = record.address;
        outcome.signature = record.signature;
        outcome.seconds = seconds;
        try {
            setup.finish(facts.serial, outcome);
        } catch (const SetupError& error) {
            failure = error.what();
        }
    }
    if (setup.log() && failure.empty()) {
        try {
            setup.log()->append(record);
        } catch (const SetupError& error) {
            failure = error.what();
        }
    }
    // The gang hears of the record only once it is written: it writes the line of a port
    // that told none.
    if (plan.recordJson && failure.empty()) report.record(ChipRecordMembers(record));
    return recording.tellResult(failure);
}

int RunCommand(const ProductionPlan& plan, Report& report) {
    std::optional<RunSetup> setup;
    try {
        setup.emplace(plan, report);
    } catch (const InputError& error) {
        return SetupFailed(plan, report, error);
    } catch (const SetupError& error) {
        return SetupFailed(plan, report, error);
    }
    return RunOneChip(plan, report, *setup);
}

}  // namespace tolvik::production
