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

// Passes everything on, and keeps what the log needs of it: the result and the place of
// a failed transfer.
class RecordingReport : public ForwardingReport {
public:
    using ForwardingReport::ForwardingReport;

    void failedAt(const std::string& fileAddress, int line) override {
        m_address = fileAddress;
        ForwardingReport::failedAt(fileAddress, line);
    }

    const std::string& address() const { return m_address; }

private:
    std::string m_address;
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
    if (const auto digest = setup.digestFor(facts.serial)) {
        record.sha256 = digest->sha256;
        record.crc32 = digest->crc32;
    }
    record.serial = facts.serial.number;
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
    if (code == kExitSetup || plan.dryRun || (!setup.log() && !plan.recordJson)) return code;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const ChipRecord record = RecordOfChip(plan, facts, setup, code == kExitSuccess, recording.address(), seconds);
    if (plan.recordJson) report.record(ChipRecordMembers(record));
    if (setup.log()) {
        try {
            setup.log()->append(record);
        } catch (const SetupError& error) {
            report.note(error.what());
            return kExitSetup;
        }
    }
    return code;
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
