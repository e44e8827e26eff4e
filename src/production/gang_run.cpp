#include "production/gang_run.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

#include "production/chip_record.h"
#include "production/chip_command.h"
#include "production/dry_run.h"
#include "production/exit_codes.h"
#include "production/firmware_input.h"
#include "production/interrupt_notifier.h"
#include "production/image_digest.h"
#include "production/member_arguments.h"
#include "production/plan_file.h"
#include "hexfile/whole_file.h"
#include "production/run_report.h"
#include "production/setup_error.h"

namespace tolvik::production {

namespace {

using Clock = std::chrono::steady_clock;

// "SIGKILL", "SIGSEGV": the name a signal is known by, or its number where it has none
// (the real-time ones).
std::string SignalName(int signal) {
    if (const char* abbreviation = ::sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
    return "signal " + std::to_string(signal);
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

struct PortRun {
    PortOutcome outcome;
    std::unique_ptr<QProcess> process;
    bool resultSeen = false;
    bool ended = false;
    std::string lastError;  // the last line on its standard error
    std::optional<ChipRecord> record;  // its line of the log, as it told it
    std::string plannedChip;  // a dry run's: the chip its plan was for
    int percent = -1;       // of the transfer under way, -1 when none
    Clock::time_point start;
};

class Gang {
public:
    Gang(const ProductionPlan& plan, const std::string& program, Report& report, std::FILE* out, std::FILE* err)
        : m_plan(plan), m_program(program), m_report(report), m_out(out), m_err(err),
          m_bar(!plan.display.json && !plan.display.quiet && ::isatty(::fileno(err)) == 1) {}

    // The FILE every port is sent, read and checked once, the serial file made ready and
    // the log opened. False, with the result told, when any of it is refused.
    bool prepare() {
        const std::string command = CommandName(m_plan.command);
        try {
            m_setup.emplace(m_plan, m_report, m_plan.ports.size());
        } catch (const InputError& error) {
            SetupFailed(m_plan, m_report, error);
            return false;
        } catch (const SetupError& error) {
            SetupFailed(m_plan, m_report, error);
            return false;
        }
        FirmwareInput* input = m_setup->input();
        if (!input) return true;
        const ChipEntry* chip = m_plan.chip.chips.empty() ? nullptr : BuiltInChips().at(m_plan.chip.chips.back());
        if (const auto problem = input->problem(chip, m_plan.chip.endBuffer, m_plan.firmware.anyMachine)) {
            m_report.result(command, kExitSetup,
                            "\"" + input->shownName() + "\" " + problem->text + "; nothing was sent" +
                                (problem->otherMachine ? " (--any-machine sends it all the same)" : ""));
            return false;
        }
        if (const auto problem = m_setup->serialProblem(chip)) {
            m_report.result(command, kExitSetup, *problem + "; nothing was sent");
            return false;
        }
        // Each port reads the bytes from its standard input, under the file's own name, and
        // checks that they are the very bytes read here.
        m_portPlan.firmware.file = "-";
        m_portPlan.firmware.format = input->format();
        m_portPlan.firmware.sha256 = input->sha256();
        if (m_plan.firmware.file != "-") m_portPlan.firmware.inputName = input->shownName();
        return true;
    }

    // Every port is handed the plan in its written form: the file, and its port beside it.
    bool writePlan() {
        // The port reports in JSON for this process to read, and tells it its record.
        m_portPlan.display = Display{true, false, false};
        m_portPlan.recordJson = true;
        // A dry run writes no record.
        if (m_plan.dryRun) m_portPlan.records = {};
        m_planPath = m_planFolder.filePath(QStringLiteral("plan.toml")).toStdString();
        const std::string text = PlanText(m_portPlan);
        if (!m_planFolder.isValid() || WriteWholeOrWhy(m_planPath, text)) {
            m_report.result(CommandName(m_plan.command), kExitSetup,
                            "cannot write the ports' plan into " + m_planFolder.path().toStdString());
            return false;
        }
        return true;
    }

    int run() {
        m_portPlan = m_plan;
        m_portPlan.repeat = false;
        // The job's fuses follow on the ports that passed, as a gang of their own.
        m_portPlan.jobFuses.reset();
        if (!prepare() || !writePlan()) return kExitSetup;
        InterruptNotifier interrupt([this] { cancelAll(); });
        m_runs.reserve(m_plan.ports.size());
        for (const std::string& port : m_plan.ports) {
            m_runs.push_back(std::make_unique<PortRun>());
            m_runs.back()->outcome.port = port;
        }
        for (auto& run : m_runs) start(*run);
        if (m_running > 0) m_loop.exec();
        clearBar();

        std::vector<PortOutcome> outcomes;
        for (const auto& run : m_runs) outcomes.push_back(run->outcome);
        const int code = m_logFailed ? kExitSetup : GangExitCode(outcomes);
        int failed = 0;
        std::string failedPorts;
        for (const auto& outcome : outcomes)
            if (outcome.exitCode != kExitSuccess) {
                ++failed;
                failedPorts += (failedPorts.empty() ? "" : ", ") + outcome.port;
            }
        const std::string reason =
            failed == 0 ? "every port passed (" + std::to_string(outcomes.size()) + " of " +
                              std::to_string(outcomes.size()) + ")"
                        : std::to_string(failed) + " of " + std::to_string(outcomes.size()) + " ports failed, " +
                              std::to_string(outcomes.size() - std::size_t(failed)) + " passed: " + failedPorts +
                              (m_interrupted ? " (interrupted)" : "");
        const std::string command = CommandName(m_plan.command);
        if (m_plan.dryRun && failed == 0) tellPlan();
        m_report.summary(command, outcomes);
        m_report.counts(int(outcomes.size()) - failed, failed);
        m_report.result(command, code, reason);
        return code;
    }

    std::vector<PortOutcome> outcomes() const {
        std::vector<PortOutcome> outcomes;
        for (const auto& run : m_runs) outcomes.push_back(run->outcome);
        return outcomes;
    }

private:
    // The plan every port's dry run found, with the serial numbers the ports would take
    // one each. The chip is the one given or, with --detect, the one the first port found.
    void tellPlan() {
        const ChipTable& chips = BuiltInChips();
        const ChipEntry* chip = m_plan.chip.chips.empty() ? nullptr : chips.at(m_plan.chip.chips.back());
        if (!chip && !m_runs.empty()) chip = chips.chipByName(m_runs.front()->plannedChip);
        const auto controls = chip ? chips.controlsOfFamily(chip->family) : std::nullopt;
        const int lockLevel = m_plan.autoLock.value_or(!controls || controls->lock3 ? 3 : 2);
        m_report.plan(PlanOfRun(m_plan, *m_setup, chip, lockLevel, m_plan.ports.size()));
    }

    void start(PortRun& run) {
        run.process = std::make_unique<QProcess>();
        QProcess& process = *run.process;
        // Each port in a process group of its own: Ctrl-C at the terminal reaches this
        // process alone, which passes one cancel to each port; a second would end a port
        // at once, mid-record. And should this process die, its ports are cancelled too.
        const pid_t parent = ::getpid();
        process.setChildProcessModifier([parent] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::raise(SIGTERM);
        });
        QStringList arguments;
        for (const std::string& argument : MemberArguments(m_planPath, run.outcome.port))
            arguments << QString::fromStdString(argument);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this, &run] { readLines(run, false); });
        QObject::connect(&process, &QProcess::readyReadStandardError, [this, &run] { readErrors(run, false); });
        QObject::connect(&process, &QProcess::started, [this, &run] {
            if (const FirmwareInput* input = m_setup->input()) {
                run.process->write(input->bytes().data(), qint64(input->bytes().size()));
                run.process->closeWriteChannel();
            }
            if (m_interrupted) ::kill(pid_t(run.process->processId()), SIGINT);
        });
        QObject::connect(&process, &QProcess::finished, [this, &run](int exitCode, QProcess::ExitStatus status) {
            readLines(run, true);
            readErrors(run, true);
            if (status == QProcess::CrashExit) {
                // On Unix QProcess keeps the signal that ended the process as its exit code.
                // Its part was not judged.
                run.outcome.exitCode = kExitProgrammer;
                run.outcome.signal = SignalName(exitCode);
                run.outcome.reason =
                    "ended by " + run.outcome.signal + (run.lastError.empty() ? "" : ": " + run.lastError);
            } else {
                run.outcome.exitCode = exitCode;
                if (!run.resultSeen)
                    run.outcome.reason = run.lastError.empty() ? "ended without a result" : run.lastError;
            }
            end(run);
        });
        QObject::connect(&process, &QProcess::errorOccurred, [this, &run](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart) return;
            run.outcome.exitCode = kExitProgrammer;
            run.outcome.reason = "cannot start " + m_program + ": " + run.process->errorString().toStdString();
            end(run);
        });
        run.start = Clock::now();
        ++m_running;
        process.start(QString::fromStdString(m_program), arguments);
    }

    void end(PortRun& run) {
        if (run.ended) return;
        run.ended = true;
        run.percent = -1;
        run.outcome.seconds = std::chrono::duration<double>(Clock::now() - run.start).count();
        writeLog(run);
        if (!m_plan.display.json) {
            clearBar();
            const std::string serial =
                run.outcome.serial ? " [serial " + std::to_string(*run.outcome.serial) + "]" : std::string();
            std::fprintf(m_out, "%s: %s: %s%s (%s)\n", run.outcome.port.c_str(),
                         run.outcome.exitCode == kExitSuccess ? "ok" : "FAILED", run.outcome.reason.c_str(),
                         serial.c_str(), Seconds(run.outcome.seconds).c_str());
            std::fflush(m_out);
            drawBar();
        }
        if (--m_running == 0) m_loop.quit();
    }

    void readLines(PortRun& run, bool all) {
        QProcess& process = *run.process;
        while (process.canReadLine() || (all && process.bytesAvailable() > 0)) {
            std::string line = process.readLine().toStdString();
            if (!line.empty() && line.back() == '\n') line.pop_back();
            if (!line.empty()) handleLine(run, line);
        }
    }

    void readErrors(PortRun& run, bool all) {
        QProcess& process = *run.process;
        process.setReadChannel(QProcess::StandardError);
        while (process.canReadLine() || (all && process.bytesAvailable() > 0)) {
            std::string line = process.readLine().toStdString();
            if (!line.empty() && line.back() == '\n') line.pop_back();
            if (line.empty()) continue;
            run.lastError = line;
            clearBar();
            std::fprintf(m_err, "%s: %s\n", run.outcome.port.c_str(), line.c_str());
            std::fflush(m_err);
        }
        process.setReadChannel(QProcess::StandardOutput);
    }

    void handleLine(PortRun& run, const std::string& line) {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (object.isEmpty()) {  // not one of ours: say it as it came
            run.lastError = line;
            clearBar();
            std::fprintf(m_err, "%s: %s\n", run.outcome.port.c_str(), line.c_str());
            std::fflush(m_err);
            return;
        }
        const QString type = object["type"].toString();
        if (type == "result") {
            run.resultSeen = true;
            run.outcome.reason = object["reason"].toString().toStdString();
        } else if (type == "serial") {
            // Read from the text: a JSON number past 2^53 would reach Qt as a double.
            run.outcome.serial = JsonUnsignedMember(line, "number");
        } else if (type == "record") {
            // The port's line of the log, for this process to write: not passed on.
            run.record = ChipRecordOfJson(object);
            return;
        } else if (type == "progress") {
            run.percent = object["percent"].toInt();
        } else if (type == "plan") {
            // A dry run's plan is told once, by this process, for every port at once.
            run.plannedChip = object["chip"].toString().toStdString();
            return;
        }
        if (m_plan.display.json) {
            // The port's own line, the port first.
            std::fprintf(m_out, "{\"port\":%s,%s\n", JsonString(run.outcome.port).c_str(), line.c_str() + 1);
            std::fflush(m_out);
            return;
        }
        if (m_plan.display.verbose && (type == "status" || type == "message" || type == "note" || type == "chip")) {
            clearBar();
            const std::chrono::duration<double> elapsed = Clock::now() - m_start;
            std::string text = object["text"].toString().toStdString();
            if (type == "chip") text = "CPU " + object["name"].toString().toStdString();
            std::fprintf(type == "status" || type == "chip" ? m_out : m_err, "%s%s: %s\n",
                         ElapsedStamp(elapsed.count()).c_str(), run.outcome.port.c_str(), text.c_str());
            std::fflush(type == "status" || type == "chip" ? m_out : m_err);
        }
        if (type == "progress") drawBar();
    }

    // Each port writes its own line of the log; this writes the line of a port that ended
    // without telling one (killed, or never started), with what the gang knows of it.
    void writeLog(PortRun& run) {
        ChipLog* log = m_setup->log();
        if (!log || run.record) return;
        ChipRecord record;
        record.time = UtcTimeNow();
        record.host = HostName();
        record.version = TOLVIK_VERSION;
        record.port = run.outcome.port;
        record.command = CommandName(m_plan.command);
        if (const FirmwareInput* input = m_setup->input()) record.file = input->shownName();
        record.serial = run.outcome.serial;
        if (run.outcome.serial && m_setup->input()) {
            ChipSerial serial;
            serial.number = run.outcome.serial;
            serial.records = m_setup->input()->sourceWith(m_plan.serial->placement.address,
                                                          SerialBytes(m_plan, *run.outcome.serial));
            if (const auto digest = m_setup->digestFor(serial)) {
                record.sha256 = digest->sha256;
                record.crc32 = digest->crc32;
            }
        }
        record.failedStep = run.outcome.reason;
        record.seconds = run.outcome.seconds;
        record.exitCode = run.outcome.exitCode;
        try {
            log->append(record);
        } catch (const SetupError& error) {
            clearBar();
            m_report.note(error.what());
            m_logFailed = true;
        }
    }

    void cancelAll() {
        if (m_interrupted) return;
        m_interrupted = true;
        clearBar();
        m_report.note("interrupted: cancelling every port");
        for (const auto& run : m_runs)
            if (!run->ended && run->process && run->process->processId() > 0)
                ::kill(pid_t(run->process->processId()), SIGINT);
    }

    // One line for every port's transfer, ten times a second at most.
    void drawBar() {
        if (!m_bar) return;
        const auto now = Clock::now();
        if (m_barShown && now - m_lastDraw < std::chrono::milliseconds(100)) return;
        std::string line;
        for (const auto& run : m_runs) {
            line += (line.empty() ? "" : "  ") + run->outcome.port + " ";
            line += run->ended ? (run->outcome.exitCode == 0 ? "ok" : "FAILED")
                    : run->percent < 0 ? "..."
                                       : std::to_string(run->percent) + "%";
        }
        if (line.size() > 79) line.resize(79);
        std::fprintf(m_err, "\r%s\033[K", line.c_str());
        std::fflush(m_err);
        m_barShown = true;
        m_lastDraw = now;
    }

    void clearBar() {
        if (!m_barShown) return;
        std::fputs("\r\033[K", m_err);
        std::fflush(m_err);
        m_barShown = false;
    }

    const ProductionPlan& m_plan;
    ProductionPlan m_portPlan;  // what each port's run is given
    QTemporaryDir m_planFolder;
    std::string m_planPath;
    std::optional<RunSetup> m_setup;
    bool m_logFailed = false;
    std::string m_program;
    Report& m_report;
    std::FILE* m_out;
    std::FILE* m_err;
    bool m_bar;
    bool m_barShown = false;
    Clock::time_point m_lastDraw;
    Clock::time_point m_start = Clock::now();
    std::vector<std::unique_ptr<PortRun>> m_runs;
    int m_running = 0;
    bool m_interrupted = false;
    QEventLoop m_loop;
};

}  // namespace

int GangExitCode(const std::vector<PortOutcome>& outcomes) {
    bool allUsage = !outcomes.empty();
    bool allSetup = !outcomes.empty();
    bool allPassed = true;
    for (const auto& outcome : outcomes) {
        if (outcome.exitCode != kExitSuccess) allPassed = false;
        if (outcome.exitCode != kExitUsage) allUsage = false;
        if (outcome.exitCode != kExitSetup) allSetup = false;
    }
    if (allPassed) return kExitSuccess;
    if (allUsage) return kExitUsage;
    if (allSetup) return kExitSetup;
    // A part rejected on any port is what the line must act on first; then a port whose
    // part was not judged.
    bool failedChip = false, notJudged = false;
    for (const auto& outcome : outcomes) {
        failedChip = failedChip || outcome.exitCode == kExitFailure;
        notJudged = notJudged || outcome.exitCode == kExitProgrammer;
    }
    return failedChip || !notJudged ? kExitFailure : kExitProgrammer;
}

int RunGang(const ProductionPlan& plan, const std::string& program, Report& report, std::FILE* out, std::FILE* err,
            std::vector<PortOutcome>* outcomes) {
    Gang gang(plan, program, report, out, err);
    const int code = gang.run();
    if (outcomes) *outcomes = gang.outcomes();
    return code;
}

}  // namespace tolvik::production
