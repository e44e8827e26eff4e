#include "cli/terminal_window.h"

#include "device/chip_table.h"
#include "link/event_pass.h"
#include "operations/chip_choice.h"

namespace tolvik::cli {

TerminalWindow::TerminalWindow(Report& report, Clock& clock, ProgrammerState& state)
    : m_report(report), m_clock(clock), m_state(state) {
    m_offered.fill(true);
}

void TerminalWindow::setSaveAnswers(std::string path, bool overwrite) {
    m_savePath = std::move(path);
    m_overwrite = overwrite;
}

void TerminalWindow::interrupt() {
    m_interrupted = true;
    m_state.StopRequested = true;
    // As the progress dialog's Cancel: the flag, then the dialog goes.
    m_state.CancelRequested = true;
    if (m_progressShown) closeProgress();
    m_clock.wake();
}

void TerminalWindow::showMessage(const std::string& text) { m_report.message(text); }

bool TerminalWindow::askYesNo(const std::string& text) {
    m_overwriteAnswer = m_overwrite;
    m_report.question(text, m_overwrite);
    return m_overwrite;
}

void TerminalWindow::setStatusHeading(const std::string& heading) {
    m_report.status(heading, true);
}

void TerminalWindow::appendStatusLine(const std::string& line) {
    m_report.status(line, false);
}

std::string TerminalWindow::chipName() const {
    return BuiltInChips().contains(m_chip) ? std::string(BuiltInChips()[m_chip].listText) : std::string();
}

std::string TerminalWindow::algorithmName() const {
    return m_algorithm >= 0 && m_algorithm < int(AlgorithmNames.size())
               ? std::string(AlgorithmNames[std::size_t(m_algorithm)])
               : std::string();
}

void TerminalWindow::showFamilyControls(const FamilyControls& controls) {
    setOffered(OperationId::Lock3, controls.lock3);
    setOffered(OperationId::FuseProgramming, controls.spi);
    m_spiChoice = controls.spi;
    m_secondChoice = controls.secondFuse;
}

bool TerminalWindow::isOffered(OperationId operation) const { return m_offered[std::size_t(operation)]; }

void TerminalWindow::setOffered(OperationId operation, bool offered) { m_offered[std::size_t(operation)] = offered; }

void TerminalWindow::showProgress() {
    if (!m_progressShown) {
        m_progressSteps = 0;
        m_progressStartMs = m_clock.milliseconds();
    }
    m_progressShown = true;
}

// The transfers set caption and maximum in different orders around showing the dialog, so
// progress is told from the first byte on, when both are settled.
void TerminalWindow::setProgressCaption(const std::string& caption) { m_progressCaption = caption; }

void TerminalWindow::setProgressMax(int maximum) { m_progressMax = maximum; }

void TerminalWindow::setProgress(int progress) {
    m_progressValue = progress;
    ++m_progressSteps;
    if (m_progressShown) reportProgress();
}

void TerminalWindow::closeProgress() {
    m_state.CancelRequested = true;  // as every closing of the dialog
    if (!m_progressShown) return;
    m_progressShown = false;
    m_report.progressEnded();
}

void TerminalWindow::reportProgress() {
    // The gauge counts bytes for program and verify, and addresses from 0 for the read.
    Progress progress;
    progress.caption = m_progressCaption;
    const bool addresses = m_progressByAddress;
    progress.total = addresses ? std::int64_t(m_progressMax) + 1 : m_progressMax;
    progress.done = addresses ? m_progressSteps : m_progressValue;
    progress.elapsedMs = m_clock.milliseconds() - m_progressStartMs;
    m_report.progress(progress);
}

// Called between every two bytes of a transfer: a pass of the events costs far more than
// the host may spend on a byte, so the events run by time (link/event_pass.h), often
// enough that the gauge moves and a Cancel is seen within about 20 ms.
void TerminalWindow::pumpEvents() { PumpEventsWhenDue(); }

std::optional<std::string> TerminalWindow::chooseSaveFile() {
    m_saveOffered = true;
    return m_savePath;
}

}  // namespace tolvik::cli
