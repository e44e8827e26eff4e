#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/report.h"
#include "link/clock.h"
#include "operations/operations_window.h"
#include "operations/programmer_state.h"

namespace tolvik::cli {

// The main window as the operations see it, kept in memory and told to a Report: the
// status log line by line, the message boxes as texts, the progress dialog as a bar. The
// choices start as the window's do: every operation offered, "Ena" for both fuses.
class TerminalWindow : public OperationsWindow {
public:
    TerminalWindow(Report& report, Clock& clock, ProgrammerState& state);

    // What the front end chooses: the port, the file and the fuse settings.
    void setPort(const std::string& port) { m_port = port; }
    void setFile(const std::string& file) { m_file = file; }
    void setFuseChoice(FuseChoice choice) { m_fuses = choice; }

    // What the operations chose: the chip's and the algorithm's names, the fuse status.
    std::string chipName() const;
    std::string algorithmName() const;
    std::string fuseStatus() const { return m_fuseStatus; }
    std::string secondFuseName() const { return m_secondFuseName; }
    // Whether the chosen family has the spi and the second fuse's choices.
    bool spiChoiceOffered() const { return m_spiChoice; }
    bool secondFuseChoiceOffered() const { return m_secondChoice; }

    // The save dialog's answer (the read's FILE) and the overwrite question's.
    void setSaveAnswers(std::string path, bool overwrite);
    bool saveOffered() const { return m_saveOffered; }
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

    // OperationsWindow
    void setStatusHeading(const std::string& heading) override;
    void appendStatusLine(const std::string& line) override;
    std::string chosenPort() const override { return m_port; }
    std::string loadedFile() const override { return m_file; }
    int chosenChip() const override { return m_chip; }
    int chosenAlgorithm() const override { return m_algorithm; }
    FuseChoice fuseChoice() const override { return m_fuses; }
    void selectChip(int chip) override { m_chip = chip; }
    void selectAlgorithm(int algorithm) override { m_algorithm = algorithm; }
    void nameSecondFuse(const std::string& name) override { m_secondFuseName = name; }
    void showFuseStatus(const std::string& text) override { m_fuseStatus = text; }
    void showFamilyControls(const FamilyControls& controls) override;
    bool isOffered(OperationId operation) const override;
    void setOffered(OperationId operation, bool offered) override;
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

    std::string m_port, m_file, m_fuseStatus;
    std::string m_secondFuseName = "FSTRT";
    int m_chip = -1;
    int m_algorithm = -1;
    FuseChoice m_fuses;
    std::array<bool, std::size_t(OperationId::FuseProgramming) + 1> m_offered;  // by OperationId, the last one last
    bool m_spiChoice = true;
    bool m_secondChoice = true;

    bool m_progressShown = false;
    bool m_progressByAddress = false;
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
