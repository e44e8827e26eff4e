#include "production/production_run.h"

#include <optional>
#include <string>
#include <vector>

#include "production/chip_command.h"
#include "production/exit_codes.h"
#include "production/firmware_input.h"
#include "production/gang_run.h"
#include "production/interrupt_notifier.h"
#include "production/run_setup.h"
#include "production/setup_error.h"

namespace tolvik::production {

namespace {

// A job's fuses, as the fuse command on the same chip.
ProductionPlan FuseStep(const ProductionPlan& plan) {
    ProductionPlan fuse;
    fuse.display = plan.display;
    fuse.ports = plan.ports;
    fuse.chip.chips = plan.chip.chips;
    fuse.records = plan.records;
    fuse.recordJson = plan.recordJson;
    fuse.command = Command::Fuse;
    fuse.spiEnabled = plan.jobFuses->spiEnabled;
    fuse.secondEnabled = plan.jobFuses->secondEnabled;
    return fuse;
}

class Production {
public:
    Production(const ProductionPlan& plan, const std::string& program, Report& report, Report& portReport, std::FILE* out,
               std::FILE* err)
        : m_plan(plan), m_program(program), m_report(report), m_portReport(portReport), m_out(out), m_err(err) {}

    // Sets up a single port's run once, for every chip it programs. False when refused.
    bool prepare() {
        if (m_plan.ports.size() > 1) return true;
        try {
            m_setup.emplace(m_plan, m_portReport);
        } catch (const InputError& error) {
            SetupFailed(m_plan, m_portReport, error);
            return false;
        } catch (const SetupError& error) {
            SetupFailed(m_plan, m_portReport, error);
            return false;
        }
        return true;
    }

    // One chip on each port: the command, then the job's fuses where it passed.
    int chip() {
        const bool fuses = m_plan.jobFuses.has_value();
        if (m_plan.ports.size() > 1) {
            std::vector<PortOutcome> outcomes;
            int code = RunGang(m_plan, m_program, m_report, m_out, m_err, &outcomes);
            std::vector<std::string> passed;
            for (const PortOutcome& outcome : outcomes)
                if (outcome.exitCode == kExitSuccess) passed.push_back(outcome.port);
            if (fuses && !passed.empty()) {
                ProductionPlan fuse = FuseStep(m_plan);
                fuse.ports = passed;
                std::vector<PortOutcome> fused;
                const int fuseCode = passed.size() > 1 ? RunGang(fuse, m_program, m_report, m_out, m_err, &fused)
                                                       : RunCommand(fuse, m_portReport);
                if (fuseCode != kExitSuccess) code = code == kExitSuccess ? fuseCode : code;
                if (passed.size() > 1) {
                    passed.clear();
                    for (const PortOutcome& outcome : fused)
                        if (outcome.exitCode == kExitSuccess) passed.push_back(outcome.port);
                } else if (fuseCode != kExitSuccess) {
                    passed.clear();
                }
            }
            m_passed += int(passed.size());
            for (const PortOutcome& outcome : outcomes)
                if (outcome.exitCode == kExitProgrammer) ++m_notJudged;
            m_failed += int(outcomes.size() - passed.size());
            return code;
        }
        int code = RunOneChip(m_plan, m_portReport, *m_setup);
        if (code == kExitSuccess && fuses) code = RunCommand(FuseStep(m_plan), m_portReport);
        (code == kExitSuccess ? m_passed : m_failed) += 1;
        if (code == kExitProgrammer) ++m_notJudged;
        return code;
    }

    int passed() const { return m_passed; }
    int failed() const { return m_failed; }
    // Of the failed, those whose programmer or port failed: their parts were not judged.
    int notJudged() const { return m_notJudged; }

private:
    const ProductionPlan& m_plan;
    std::string m_program;
    Report& m_report;
    Report& m_portReport;
    std::FILE* m_out;
    std::FILE* m_err;
    std::optional<RunSetup> m_setup;
    int m_passed = 0;
    int m_failed = 0;
    int m_notJudged = 0;
};

// Waits for the operator: true for Enter (the next chip), false for q or the end of input.
// The line is read whole, however long: one line is one answer.
bool NextChip(std::FILE* input) {
    std::string line;
    for (int c; (c = std::fgetc(input)) != '\n';) {
        if (c == EOF) {
            if (line.empty()) return false;
            break;
        }
        line += char(c);
    }
    return line.empty() || (line[0] != 'q' && line[0] != 'Q');
}

std::string Counts(int passed, int failed, int notJudged) {
    return std::to_string(passed) + " passed, " + std::to_string(failed) + " failed" +
           (notJudged ? " (" + std::to_string(notJudged) + " not judged: the programmer or its port failed)" : "");
}

}  // namespace

int RunProduction(const ProductionPlan& plan, const std::string& program, Report& report, Report& portReport,
                  std::FILE* out, std::FILE* err, std::FILE* operatorInput) {
    Production production(plan, program, report, portReport, out, err);
    if (!production.prepare()) return kExitSetup;
    if (!plan.repeat) return production.chip();
    Report& told = plan.ports.size() > 1 ? report : portReport;
    for (;;) {
        const int code = production.chip();
        // A setup that fails now (the serial file, the log) fails every chip after it.
        if (code == kExitSetup || code == kExitUsage) return code;
        // A signal ends the run once the chip it came during has its record.
        if (InterruptNotifier::signalSeen()) {
            told.note("interrupted: no more chips");
            break;
        }
        told.note(Counts(production.passed(), production.failed(), production.notJudged()) + " so far: Enter for the next chip, q to stop");
        if (!NextChip(operatorInput)) break;
    }
    told.note("chips: " + Counts(production.passed(), production.failed(), production.notJudged()));
    if (production.failed() == 0) return kExitSuccess;
    // Only parts that were not judged: the line reruns them once the programmer is mended.
    return production.failed() == production.notJudged() ? kExitProgrammer : kExitFailure;
}

}  // namespace tolvik::production
