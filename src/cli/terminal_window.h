#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/report.h"
#include "link/clock.h"
#include "operations/operations_window.h"
#include "operations/programmer_state.h"

namespace tolvik::cli {

// The main window as the operations see it, kept in memory and told to a Report: the
// status log line by line, the message boxes as texts, the progress dialog as a bar. The
// controls start as the window's do: every button enabled, both "Ena" radio buttons checked.
class TerminalWindow : public OperationsWindow {
public:
    TerminalWindow(Report& report, Clock& clock, ProgrammerState& state);

    // The box texts the front end chooses: the port and the file.
    void setText(TextBox box, const std::string& text);
    void setChecked(Control radio, bool checked);  // checks its partner off

    // The save dialog's answer (the read's FILE) and the overwrite question's.
    void setSaveAnswers(std::string path, bool overwrite);
    bool saveOffered() const { return m_saveOffered; }
    std::optional<bool> overwriteAnswer() const { return m_overwriteAnswer; }

    // Ctrl-C: what the progress dialog's Cancel does, and from then on no operation starts,
    // so that a sequence stops at the step that was cancelled.
    void interrupt();
    bool interrupted() const { return m_interrupted; }

    // The status log as shown, line by line from 0; a line that does not exist reads as empty.
    std::string statusLine(int index) const;

    // Messages
    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& text) override;

    // OperationsWindow
    void setStatusHeading(const std::string& heading) override;
    void appendStatusLine(const std::string& line) override;
    std::string text(TextBox box) const override;
    void setFuseboxText(const std::string& text) override;
    int cpuboxIndex() const override { return m_cpubox; }
    void setCpuboxIndex(int index) override { m_cpubox = index; }
    int algoIndex() const override { return m_algo; }
    void setAlgoIndex(int index) override { m_algo = index; }
    bool isEnabled(Control control) const override;
    void setEnabled(Control control, bool enabled) override;
    bool isChecked(Control control) const override;
    std::string groupBox1Caption() const override { return m_groupBox1Caption; }
    void setGroupBox1Caption(const std::string& caption) override { m_groupBox1Caption = caption; }
    void showProgress() override;
    void setProgressCaption(const std::string& caption) override;
    void setProgressMax(int maximum) override;
    void setProgress(int progress) override;
    void closeProgress() override;
    void pumpEvents() override;
    std::optional<std::string> chooseSaveFile() override;
    void beep() override {}

private:
    void reportProgress();

    Report& m_report;
    Clock& m_clock;
    ProgrammerState& m_state;

    std::vector<std::string> m_log{"status:"};
    std::string m_comport, m_filebox, m_fusebox;
    std::string m_groupBox1Caption = "FSTRT";
    int m_cpubox = -1;
    int m_algo = -1;
    std::array<bool, std::size_t(Control::RadioButton4) + 1> m_enabled;  // by Control, the last one last
    std::array<bool, 4> m_checked{true, false, true, false};  // RadioButton1 to 4

    bool m_progressShown = false;
    std::string m_progressCaption;
    int m_progressMax = 100;
    int m_progressValue = 0;
    std::int64_t m_progressSteps = 0;  // setProgress calls since shown: one per byte
    std::int64_t m_progressStartMs = 0;

    std::optional<std::string> m_savePath;
    bool m_overwrite = false;
    bool m_saveOffered = false;
    std::optional<bool> m_overwriteAnswer;
    bool m_interrupted = false;
};

}  // namespace tolvik::cli
