#include "cli/terminal_window.h"

#include "device/chip_table.h"
#include "link/event_pass.h"
#include "operations/auto_sequence.h"
#include "operations/cpu_search.h"
#include "operations/erase_blank_lock.h"
#include "operations/fuse_programming.h"
#include "operations/read_device.h"
#include "operations/save_image.h"
#include "operations/transfer.h"

namespace tolvik::cli {

TerminalWindow::TerminalWindow(Report& report, Clock& clock, ProgrammerState& state)
    : m_report(report), m_clock(clock), m_state(state) {
    m_enabled.fill(true);
}

void TerminalWindow::setText(TextBox box, const std::string& text) {
    switch (box) {
    case TextBox::ComportBox: m_comport = text; break;
    case TextBox::filebox: m_filebox = text; break;
    case TextBox::Fusebox: m_fusebox = text; break;
    case TextBox::cpubox:
    case TextBox::Algo: break;  // these follow their selected positions
    }
}

void TerminalWindow::setChecked(Control radio, bool checked) {
    const int index = int(radio) - int(Control::RadioButton1);
    if (index < 0 || index > 3) return;
    const int partner = index ^ 1;
    m_checked[std::size_t(index)] = checked;
    m_checked[std::size_t(partner)] = !checked;
}

void TerminalWindow::setSaveAnswers(std::string path, bool overwrite) {
    m_savePath = std::move(path);
    m_overwrite = overwrite;
}

void TerminalWindow::interrupt() {
    m_interrupted = true;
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
    m_log = {heading};
    m_entries.push_back(m_log);
    m_report.status(heading, true);
}

void TerminalWindow::appendStatusLine(const std::string& line) {
    m_log.push_back(line);
    // The read writes no heading: its line belongs to whatever the log showed.
    if (m_entries.empty()) m_entries.push_back({"status:"});
    m_entries.back().push_back(line);
    m_report.status(line, false);
}

std::string TerminalWindow::statusLine(int index) const {
    return index >= 0 && index < int(m_log.size()) ? m_log[std::size_t(index)] : std::string();
}

std::string TerminalWindow::text(TextBox box) const {
    switch (box) {
    case TextBox::ComportBox: return m_comport;
    case TextBox::filebox: return m_filebox;
    case TextBox::Fusebox: return m_fusebox;
    case TextBox::cpubox:
        return m_cpubox >= 0 && m_cpubox < kChipCount ? std::string(ChipTable[std::size_t(m_cpubox)].listText)
                                                      : std::string();
    case TextBox::Algo:
        return m_algo >= 0 && m_algo < int(AlgorithmNames.size()) ? std::string(AlgorithmNames[std::size_t(m_algo)])
                                                                  : std::string();
    }
    return {};
}

void TerminalWindow::setFuseboxText(const std::string& text) { m_fusebox = text; }

bool TerminalWindow::isEnabled(Control control) const { return m_enabled[std::size_t(control)]; }

void TerminalWindow::setEnabled(Control control, bool enabled) { m_enabled[std::size_t(control)] = enabled; }

bool TerminalWindow::isChecked(Control control) const {
    const int index = int(control) - int(Control::RadioButton1);
    return index >= 0 && index <= 3 && m_checked[std::size_t(index)];
}

void TerminalWindow::click(Control button) {
    if (!m_context || m_interrupted) return;
    OperationContext& context = *m_context;
    switch (button) {
    case Control::readbutton: RunRead(context); break;
    case Control::savebutton: RunSave(context); break;
    case Control::Searchbutton: RunCpuSearch(context); break;
    case Control::erasbutton: RunErase(context); break;
    case Control::blankbutton: RunBlankCheck(context); break;
    case Control::progbutton: RunProgram(context); break;
    case Control::verifybutton: RunVerify(context); break;
    case Control::Autobutton: RunAutoSequence(context); break;
    case Control::Lock1button: RunLock(context, 1); break;
    case Control::Lock2button: RunLock(context, 2); break;
    case Control::Lock3button: RunLock(context, 3); break;
    case Control::spienbutton: RunFuseProgramming(context); break;
    case Control::Loadbutton:  // the file comes from the command line
    case Control::RadioButton1:
    case Control::RadioButton2:
    case Control::RadioButton3:
    case Control::RadioButton4: break;
    }
}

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
    const bool addresses = m_progressCaption == "Reading";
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
