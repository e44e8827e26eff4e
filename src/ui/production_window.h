#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace tolvik {

namespace production {
struct ProductionPlan;
class RunSetup;
}  // namespace production

// The production window: a window of its own beside the main window, for an operator who
// programs chip after chip at a bench. It runs a job file through the production library,
// as `tolvik-cli --job` does, with the same serial numbers, log and part store, so that
// this window and command lines can share one line. It shows what the job will do, then
// programs one part for each Start (the button, Enter, or F9 from a foot switch) and
// shows its result large and plain, the number it took, the job's counters and its last
// records in the store.
class ProductionWindow : public QWidget {
    Q_OBJECT

public:
    explicit ProductionWindow(QWidget* parent = nullptr);
    ~ProductionWindow() override;

    // Reads the job at `path` and sets its run up: the firmware read and checked, the
    // serial file, the log and the store opened. A job that cannot be used leaves none
    // open and says why in the window; false then.
    bool openJob(const std::string& path);

    // One part: the job's command on the chip in the socket, its record written. Returns
    // once the part is over, having run the events meanwhile.
    void start();
    // Cancels the part that is going on, as the progress dialog's Cancel does.
    void stop();
    bool running() const { return m_running; }

    // Told when a part begins (true) and ends (false): the main window lets go of the port
    // and keeps its own operations off it meanwhile.
    std::function<void(bool)> onRunning;
    // Whether the port may be taken now; a part does not start while the main window's own
    // operation is exchanging with the programmer.
    std::function<bool()> portFree;

    // The parts, for the window's tests and its accessibility. Each value label carries its
    // value as its accessible description as well, under a name that stays.
    QLabel* jobLabel;
    QLabel* firmwareLabel;
    QLabel* shaLabel;
    QLabel* chipLabel;
    QLabel* commandLabel;
    QLabel* placementLabel;
    QLabel* nextLabel;
    QLabel* storeLabel;
    QComboBox* portBox;
    QLabel* resultLabel;
    QLabel* reasonLabel;
    QLabel* serialLabel;
    QLabel* passedLabel;
    QLabel* failedLabel;
    QLabel* voidedLabel;
    QLabel* yieldLabel;
    QTreeWidget* recordsList;
    QProgressBar* progressBar;
    QPlainTextEdit* logView;
    QPushButton* openButton;
    QPushButton* startButton;
    QPushButton* stopButton;

    // Asked for a job file by Open job; nothing when the user cancelled.
    std::function<std::optional<std::string>()> chooseJob;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showPlan();
    void showStanding();
    void showResult(const QString& result, const QString& reason);
    void appendLog(const std::string& line);
    void updateButtons();

    // The setup keeps a reference to the plan: the plan is declared first, and so goes last.
    std::unique_ptr<production::ProductionPlan> m_plan;
    std::unique_ptr<production::RunSetup> m_setup;
    std::string m_jobPath;
    bool m_running = false;
    bool m_stopSent = false;
    // Without a store the counters are this window's own.
    std::uint64_t m_passed = 0;
    std::uint64_t m_failed = 0;
};

}  // namespace tolvik
