#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "production/run_report.h"
#include "link/clock.h"
#include "operations/operation_observer.h"
#include "operations/programmer_state.h"

namespace tolvik::production {

// What the operations tell the command line, told to a Report: the status log line by
// line, the message boxes as texts, the progress dialog as a bar, the chip found.
class TerminalObserver : public OperationObserver {
public:
    TerminalObserver(Report& report, Clock& clock, ProgrammerState& state);

    // The answer to the save's overwrite question (read --force).
    void setOverwrite(bool overwrite) { m_overwrite = overwrite; }
    // The answer given, once the question was asked.
    std::optional<bool> overwriteAnswer() const { return m_overwriteAnswer; }

    // Ctrl-C: what the progress dialog's Cancel does, and from then on no operation starts,
    // so that a sequence stops at the step that was cancelled.
    void interrupt();
    bool interrupted() const { return m_interrupted; }

    // The progress the operation about to run shows: bytes (program, verify) or addresses
    // from 0 (the read), which the bar counts from the number of steps instead.
    void setProgressByAddress(bool byAddress) { m_progressByAddress = byAddress; }

    // Messages
    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& text) override;

    // OperationObserver
    void statusHeading(const std::string& heading) override;
    void statusLine(const std::string& line) override;
    void progressBegin(const std::string& caption, int maximum) override;
    void progressStep(int progress) override;
    void progressEnd() override;
    void chipFound(const ChipEntry& chip, const std::string& fuseStatus) override;
    void running(OperationId, bool) override {}

private:
    void reportProgress();

    Report& m_report;
    Clock& m_clock;
    ProgrammerState& m_state;

    bool m_progressShown = false;
    bool m_progressByAddress = false;
    std::string m_progressCaption;
    int m_progressMax = 100;
    int m_progressValue = 0;
    std::int64_t m_progressSteps = 0;  // progressStep calls since it began: one per byte
    std::int64_t m_progressStartMs = 0;

    bool m_overwrite = false;
    std::optional<bool> m_overwriteAnswer;
    bool m_interrupted = false;
};

}  // namespace tolvik::production
