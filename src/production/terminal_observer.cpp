#include "production/terminal_observer.h"

namespace tolvik::production {

TerminalObserver::TerminalObserver(Report& report, Clock& clock, ProgrammerState& state)
    : m_report(report), m_clock(clock), m_state(state) {}

void TerminalObserver::interrupt() {
    m_interrupted = true;
    m_state.StopRequested = true;
    // As the progress dialog's Cancel: the flag, then the dialog goes.
    m_state.CancelRequested = true;
    progressEnd();
    m_clock.requestStop();
}

void TerminalObserver::showMessage(const std::string& text) { m_report.message(text); }

bool TerminalObserver::askYesNo(const std::string& text) {
    m_overwriteAnswer = m_overwrite;
    m_report.question(text, m_overwrite);
    return m_overwrite;
}

void TerminalObserver::statusHeading(const std::string& heading) { m_report.status(heading, true); }

void TerminalObserver::statusLine(const std::string& line) { m_report.status(line, false); }

// Progress is told from the first byte on.
void TerminalObserver::progressBegin(const std::string& caption, int maximum) {
    if (!m_progressShown) {
        m_progressSteps = 0;
        m_progressStartMs = m_clock.milliseconds();
    }
    m_progressShown = true;
    m_progressCaption = caption;
    m_progressMax = maximum;
}

void TerminalObserver::progressStep(int progress) {
    m_progressValue = progress;
    ++m_progressSteps;
    if (m_progressShown) reportProgress();
}

void TerminalObserver::progressEnd() {
    if (!m_progressShown) return;
    m_progressShown = false;
    m_report.progressEnded();
}

void TerminalObserver::chipFound(const ChipEntry& chip, const std::string& fuseStatus) {
    m_report.chipFound(std::string(chip.name), fuseStatus);
}

void TerminalObserver::reportProgress() {
    // The gauge counts bytes for program and verify, and addresses from 0 for the read.
    Progress progress;
    progress.caption = m_progressCaption;
    const bool addresses = m_progressByAddress;
    progress.total = addresses ? std::int64_t(m_progressMax) + 1 : m_progressMax;
    progress.done = addresses ? m_progressSteps : m_progressValue;
    progress.elapsedMs = m_clock.milliseconds() - m_progressStartMs;
    m_report.progress(progress);
}

}  // namespace tolvik::production
