/*
 * Builds the production window and runs a job's parts from it. openJob turns a job file into a
 * plan and a setup, which stay for as many parts as the operator starts; start runs one part to
 * its end inside the call, with a PartReport feeding the log, the serial label and the progress
 * bar. Events are handled during that call, so m_running is what keeps a second start, a new job
 * or a close from cutting in. After a job is opened and after each part, showStanding rebuilds the
 * counters and the record list, from the store if the job has one.
 */
#include "ui/production_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "device/chip_table.h"
#include "production/chip_command.h"
#include "production/exit_codes.h"
#include "production/job_file.h"
#include "production/line_standing.h"
#include "production/production_plan.h"
#include "production/run_setup.h"
#include "production/serial_number.h"
#include "ui/accessible_windows.h"
#include "ui/part_report.h"

namespace tolvik {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The newest records the window lists.
constexpr std::size_t kLastRecords = 8;

// A value under a name that stays: a screen reader hears the name, then the value.
QLabel* MakeValue(const char* name, const QString& accessibleName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAccessibleName(accessibleName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Sets the text and the accessible description together so that they cannot differ; change a value
// label through here, not with setText.
void SetValue(QLabel* label, const QString& value) {
    label->setText(value);
    label->setAccessibleDescription(value);
}

QPushButton* MakeButton(const QString& caption, const char* name, const QString& tip, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    // The ampersand marks the Alt key in the caption and is no part of the spoken name: "S&top" is
    // announced as "Stop".
    button->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
    button->setToolTip(tip);
    return button;
}

// The plan holds positions in the built-in chip table, and a position without an entry is skipped.
// A named chip with detection on reads "name, checked by CPU search", detection alone reads "found
// by CPU search", and neither reads "none".
QString ChipText(const production::ProductionPlan& plan) {
    QStringList names;
    for (const int position : plan.chip.chips)
        if (const ChipEntry* chip = BuiltInChips().at(position)) names << Q(std::string(chip->name));
    QString text = names.join(QStringLiteral(", "));
    if (plan.chip.detect)
        text =
            text.isEmpty() ? QStringLiteral("found by CPU search") : text + QStringLiteral(", checked by CPU search");
    return text.isEmpty() ? QStringLiteral("none") : text;
}

// Lists the steps in one phrase, for example a command followed by ", then lock level 2, then SPI
// fuse enabled and second fuse disabled". The second fuse is an optional bool: unset leaves it out
// of the text, which is not the same as disabled.
QString CommandText(const production::ProductionPlan& plan) {
    QString text = QLatin1String(production::CommandName(plan.command));
    if (plan.autoLock) text += QStringLiteral(", then lock level %1").arg(*plan.autoLock);
    if (plan.jobFuses) {
        text += QStringLiteral(", then SPI fuse %1").arg(plan.jobFuses->spiEnabled ? "enabled" : "disabled");
        if (plan.jobFuses->secondEnabled)
            text += QStringLiteral(" and second fuse %1").arg(*plan.jobFuses->secondEnabled ? "enabled" : "disabled");
    }
    return text;
}

// Names one source for the number, tested in this order: a fixed number, then a serial file, then
// the store's counter. A plan with both a number and a file therefore shows the number.
QString PlacementText(const production::ProductionPlan& plan) {
    if (!plan.serial) return QStringLiteral("none");
    QString text = Q(production::SerialPlacementText(plan.serial->placement));
    if (plan.serial->number) return text + QStringLiteral(", the number %1").arg(*plan.serial->number);
    if (!plan.serial->file.empty()) return text + QStringLiteral(", from the serial file ") + Q(plan.serial->file);
    return text + QStringLiteral(", from the store's counter \"") + Q(production::CounterOf(*plan.serial).name) +
           QLatin1Char('"');
}

// A missing number reads "none", while a serial number of zero is a real one and reads "0".
QString SerialText(const std::optional<std::uint64_t>& serial) {
    return serial ? QString::number(qulonglong(*serial)) : QStringLiteral("none");
}

}  // namespace

// Qt::Window makes this a window of its own even with a parent, which still deletes it as its
// child.
ProductionWindow::ProductionWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    ExposeOwnWindowsAsWindows();
    setObjectName(QStringLiteral("ProductionWindow"));
    setWindowTitle(QStringLiteral("Production"));
    setAccessibleName(QStringLiteral("Production"));

    auto* planBox = new QGroupBox(QStringLiteral("Job"), this);
    auto* planForm = new QFormLayout(planBox);
    // Adds one captioned row to the job box and returns its value label, so that the caption and
    // the accessible name come from the same string.
    auto row = [planBox, planForm](const char* name, const QString& caption) {
        QLabel* value = MakeValue(name, QString(caption).remove(QLatin1Char('&')), planBox);
        value->setWordWrap(true);
        planForm->addRow(caption + QLatin1Char(':'), value);
        return value;
    };
    jobLabel = row("jobLabel", QStringLiteral("Job file"));
    firmwareLabel = row("firmwareLabel", QStringLiteral("Firmware"));
    shaLabel = row("shaLabel", QStringLiteral("SHA-256"));
    chipLabel = row("chipLabel", QStringLiteral("Chip"));
    commandLabel = row("commandLabel", QStringLiteral("Command"));
    placementLabel = row("placementLabel", QStringLiteral("Serial number"));
    nextLabel = row("nextLabel", QStringLiteral("Next number"));
    storeLabel = row("storeLabel", QStringLiteral("Records"));
    portBox = new QComboBox(planBox);
    portBox->setObjectName(QStringLiteral("portBox"));
    portBox->setAccessibleName(QStringLiteral("Port"));
    // A device or a network port is named by TOLVIK_COM1 and TOLVIK_COM2, as in the main window.
    portBox->addItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
    auto* portCaption = new QLabel(QStringLiteral("&Port:"), planBox);
    portCaption->setBuddy(portBox);
    planForm->addRow(portCaption, portBox);

    // The result is what an operator looks at from a step away: large, one word.
    resultLabel = MakeValue("resultLabel", QStringLiteral("Result"), this);
    QFont big = resultLabel->font();
    // The sizes follow the user's font: with a 9 point default the result is 36 points, and the
    // serial number below it 18.
    big.setPointSizeF(big.pointSizeF() * 4);
    big.setBold(true);
    resultLabel->setFont(big);
    resultLabel->setAlignment(Qt::AlignCenter);
    resultLabel->setMinimumHeight(QFontMetrics(big).height() * 3 / 2);
    // A QLabel does not paint its own background by default; without this the colours that
    // showResult sets would not appear behind the text.
    resultLabel->setAutoFillBackground(true);
    reasonLabel = MakeValue("reasonLabel", QStringLiteral("Why"), this);
    reasonLabel->setWordWrap(true);
    reasonLabel->setAlignment(Qt::AlignCenter);
    serialLabel = MakeValue("serialLabel", QStringLiteral("Serial"), this);
    QFont medium = serialLabel->font();
    medium.setPointSizeF(medium.pointSizeF() * 2);
    serialLabel->setFont(medium);
    serialLabel->setAlignment(Qt::AlignCenter);

    auto* counters = new QHBoxLayout;
    auto counter = [this, counters](const char* name, const QString& caption) {
        auto* captionLabel = new QLabel(caption + QLatin1Char(':'), this);
        QLabel* value = MakeValue(name, caption, this);
        counters->addWidget(captionLabel);
        counters->addWidget(value);
        counters->addSpacing(12);
        return value;
    };
    passedLabel = counter("passedLabel", QStringLiteral("Passed"));
    failedLabel = counter("failedLabel", QStringLiteral("Failed"));
    voidedLabel = counter("voidedLabel", QStringLiteral("Voided"));
    yieldLabel = counter("yieldLabel", QStringLiteral("Yield"));
    counters->addStretch(1);

    recordsList = new QTreeWidget(this);
    recordsList->setObjectName(QStringLiteral("recordsList"));
    recordsList->setAccessibleName(QStringLiteral("Last records"));
    recordsList->setHeaderLabels({QStringLiteral("Serial"), QStringLiteral("State"), QStringLiteral("Failed step"),
                                  QStringLiteral("Station"), QStringLiteral("Ended")});
    recordsList->setRootIsDecorated(false);
    recordsList->setUniformRowHeights(true);
    recordsList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setAccessibleName(QStringLiteral("Progress"));
    // A range of 0 to 0 would make Qt show a moving busy bar, so the idle bar uses 0 to 1 with the
    // value at 0.
    progressBar->setRange(0, 1);
    progressBar->setValue(0);
    // Bytes of the transfer under way; between parts the bar stands empty, without a figure.
    progressBar->setFormat(QStringLiteral("%v of %m bytes"));
    progressBar->setTextVisible(false);

    logView = new QPlainTextEdit(this);
    logView->setObjectName(QStringLiteral("logView"));
    logView->setAccessibleName(QStringLiteral("Log"));
    logView->setReadOnly(true);
    // Tab moves on to the next control, so that keyboard users do not get caught in the log.
    logView->setTabChangesFocus(true);
    // The log keeps its newest 500 lines and drops the oldest, so a long shift does not make it
    // grow without end.
    logView->setMaximumBlockCount(500);

    openButton =
        MakeButton(QStringLiteral("&Open job..."), "openButton", QStringLiteral("Open a job file (Alt+O)"), this);
    startButton =
        MakeButton(QStringLiteral("&Start"), "startButton",
                   QStringLiteral("Program the part in the socket (Enter, F9 or a foot switch, Alt+S)"), this);
    stopButton =
        MakeButton(QStringLiteral("S&top"), "stopButton", QStringLiteral("Cancel the part (Escape, Alt+T)"), this);
    startButton->setDefault(true);
    // Half of the result's size is twice the normal one, 18 points for a 9 point default. The font
    // is still bold from its use on the result label.
    big.setPointSizeF(resultLabel->font().pointSizeF() / 2);
    startButton->setFont(big);
    startButton->setMinimumHeight(QFontMetrics(big).height() * 2);
    stopButton->setMinimumHeight(startButton->minimumHeight());

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(openButton);
    buttons->addStretch(1);
    buttons->addWidget(stopButton);
    buttons->addWidget(startButton, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(planBox);
    layout->addWidget(resultLabel);
    layout->addWidget(reasonLabel);
    layout->addWidget(serialLabel);
    layout->addLayout(counters);
    layout->addWidget(recordsList, 1);
    layout->addWidget(progressBar);
    layout->addWidget(logView, 1);
    layout->addLayout(buttons);
    // Each call puts its second widget right after its first, so the calls have to stay in the
    // order of the chain: port, Start, Stop, Open job, records, log.
    setTabOrder(portBox, startButton);
    setTabOrder(startButton, stopButton);
    setTabOrder(stopButton, openButton);
    setTabOrder(openButton, recordsList);
    setTabOrder(recordsList, logView);

    // Enter starts wherever the focus is (but on Stop and Open job, which Enter presses);
    // a foot switch is set up to send F9, which no control takes for itself.
    for (const QKeySequence key :
         {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_F9)}) {
        auto* shortcut = new QShortcut(key, this);
        // A window shortcut takes the key before the focused button sees it, so the handler has to
        // find out itself which button has the focus and act for it.
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (focusWidget() == stopButton)
                stop();
            else if (focusWidget() == openButton)
                openButton->click();
            else
                start();
        });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &ProductionWindow::stop);
    connect(startButton, &QPushButton::clicked, this, &ProductionWindow::start);
    connect(stopButton, &QPushButton::clicked, this, &ProductionWindow::stop);
    connect(openButton, &QPushButton::clicked, this, [this] {
        // The dialog comes from the window's owner through chooseJob; while that is unset the
        // button does nothing. An empty answer means the user cancelled, and the open job stays.
        if (!chooseJob || m_running) return;
        if (const auto path = chooseJob()) openJob(*path);
    });

    showPlan();
    showResult(QStringLiteral("NO JOB"), QStringLiteral("Open a job file to begin."));
    SetValue(serialLabel, QString());
    resize(560, 720);
}

// Written out here, where both types are complete, as unique_ptr needs that to delete them. The
// setup goes first because it refers to the plan.
ProductionWindow::~ProductionWindow() {
    m_setup.reset();
    m_plan.reset();
}

// The old job is given up before the new one is read, so a failure leaves no job rather than the
// previous one. The window's own counters restart at zero with each attempt, even for the same
// file.
bool ProductionWindow::openJob(const std::string& path) {
    if (m_running) return false;
    m_setup.reset();
    m_plan.reset();
    m_jobPath = path;
    m_passed = m_failed = 0;
    logView->clear();
    PartReport report;
    report.onLine = [this](const std::string& line) { appendLog(line); };
    try {
        production::ProductionPlan given;
        given.ports = {portBox->currentText().toStdString()};
        auto plan = std::make_unique<production::ProductionPlan>(production::ApplyJob(path, given));
        // The setup refers to the plan object itself. Moving the unique_ptr into m_plan below
        // leaves that object at its address, so the reference stays good; copying the plan after
        // this point would not do.
        auto setup = std::make_unique<production::RunSetup>(*plan, report);
        m_plan = std::move(plan);
        m_setup = std::move(setup);
    } catch (const std::exception& error) {
        // Brings the window to its state without a job. m_jobPath is kept, so the job row still
        // names the file that failed while the other rows read "none".
        m_setup.reset();
        m_plan.reset();
        appendLog(error.what());
        showPlan();
        showResult(QStringLiteral("NO JOB"), Q(error.what()));
        updateButtons();
        return false;
    }
    showPlan();
    showResult(QStringLiteral("READY"), QStringLiteral("Put a part in the socket and press Start."));
    SetValue(serialLabel, QString());
    updateButtons();
    return true;
}

// m_plan and m_setup are set and cleared together, so testing the plan is enough before the setup
// is used. A setup may still have no firmware input and no store, hence the tests further down.
void ProductionWindow::showPlan() {
    SetValue(jobLabel, m_jobPath.empty() ? QStringLiteral("none") : Q(m_jobPath));
    if (!m_plan) {
        for (QLabel* label : {firmwareLabel, shaLabel, chipLabel, commandLabel, placementLabel, nextLabel, storeLabel})
            SetValue(label, QStringLiteral("none"));
        showStanding();
        return;
    }
    const production::FirmwareInput* input = m_setup->input();
    SetValue(firmwareLabel, input ? Q(input->shownName()) : QStringLiteral("none"));
    SetValue(shaLabel, input ? QString::fromStdString(input->sha256()) : QStringLiteral("none"));
    SetValue(chipLabel, ChipText(*m_plan));
    SetValue(commandLabel, CommandText(*m_plan));
    SetValue(placementLabel, PlacementText(*m_plan));
    QStringList records;
    if (m_setup->store()) records << QStringLiteral("store ") + Q(m_setup->store()->location());
    if (!m_plan->records.log.empty()) records << QStringLiteral("log ") + Q(m_plan->records.log);
    SetValue(storeLabel, records.isEmpty() ? QStringLiteral("none") : records.join(QStringLiteral("; ")));
    showStanding();
}

// Starts from the window's own counts and replaces them only when the job has a store, whose
// counts can include parts of other stations. Without a store voided stays 0.
void ProductionWindow::showStanding() {
    std::uint64_t passed = m_passed, failed = m_failed, voided = 0;
    recordsList->clear();
    if (m_plan) {
        try {
            const production::LineStanding standing = production::StandingOf(*m_plan, *m_setup, kLastRecords);
            SetValue(nextLabel, m_plan->serial ? SerialText(standing.nextNumber) : QStringLiteral("none"));
            if (m_setup->store()) {
                passed = standing.counts.passed;
                failed = standing.counts.failed;
                voided = standing.counts.voided;
            }
            for (const production::PartRecord& record : standing.lastRecords) {
                auto* item = new QTreeWidgetItem(recordsList);
                item->setText(0, SerialText(record.serial));
                item->setText(1, QLatin1String(production::PartStateName(record.state)));
                item->setText(2, Q(record.failedStep));
                item->setText(3, Q(record.station));
                item->setText(4, Q(record.endedAt));
            }
        } catch (const std::exception& error) {
            // The standing could not be read. The list is already empty and the counts are still
            // the window's own; catching here also lets start go on to updateButtons and its
            // closing onRunning call.
            SetValue(nextLabel, QStringLiteral("unknown"));
            appendLog(error.what());
        }
    }
    SetValue(passedLabel, QString::number(qulonglong(passed)));
    SetValue(failedLabel, QString::number(qulonglong(failed)));
    SetValue(voidedLabel, QString::number(qulonglong(voided)));
    // Of the parts that ended with a verdict; a voided one says nothing about the line.
    SetValue(yieldLabel, passed + failed == 0
                             ? QStringLiteral("none")
                             : QStringLiteral("%1 %").arg(100.0 * double(passed) / double(passed + failed), 0, 'f', 1));
}

// The colour follows from the text: exactly "PASS" is green, and anything that begins with "FAIL"
// is red, since start may add the step as in "FAIL: verify". Other words go back to the Base and
// Text colours, which this method does not change, so an earlier verdict's colour does not linger.
void ProductionWindow::showResult(const QString& result, const QString& reason) {
    SetValue(resultLabel, result);
    SetValue(reasonLabel, reason);
    QPalette palette = resultLabel->palette();
    palette.setColor(QPalette::Window, result == QStringLiteral("PASS")            ? QColor(0x3c, 0xb0, 0x43)
                                       : result.startsWith(QStringLiteral("FAIL")) ? QColor(0xd9, 0x3a, 0x2b)
                                                                                   : palette.color(QPalette::Base));
    palette.setColor(QPalette::WindowText, result == QStringLiteral("PASS") || result.startsWith(QStringLiteral("FAIL"))
                                               ? QColor(Qt::white)
                                               : palette.color(QPalette::Text));
    resultLabel->setPalette(palette);
}

void ProductionWindow::appendLog(const std::string& line) { logView->appendPlainText(Q(line)); }

// Has to be called after each change of m_plan or m_running, as the buttons do not follow these by
// themselves.
void ProductionWindow::updateButtons() {
    startButton->setEnabled(m_plan && !m_running);
    stopButton->setEnabled(m_running);
    openButton->setEnabled(!m_running);
    portBox->setEnabled(!m_running);
}

void ProductionWindow::start() {
    // Events run during a part, so Enter or the foot switch can bring control back here while the
    // first call is still at work; that second call ends at this line.
    if (m_running || !m_plan) return;
    // An unset portFree counts as a free port. A refusal is heard and logged but leaves the last
    // result on show, since no part was begun.
    if (portFree && !portFree()) {
        QApplication::beep();
        appendLog("the main window's operation is using the port: start again once it is over");
        return;
    }
    m_running = true;
    m_stopSent = false;
    updateButtons();
    showResult(QStringLiteral("BUSY"), QStringLiteral("Programming: leave the part in the socket."));
    SetValue(serialLabel, QString());
    // Must come before the run, so that the main window has let go of the port by the time
    // RunOneChip needs it.
    if (onRunning) onRunning(true);
    // The port is read afresh for each part, so a change in the box takes effect without opening
    // the job again. The plan is changed in place because the setup refers to this very object.
    m_plan->ports = {portBox->currentText().trimmed().toStdString()};

    PartReport report;
    report.onLine = [this](const std::string& line) { appendLog(line); };
    report.onSerial = [this](std::uint64_t number) { SetValue(serialLabel, QString::number(qulonglong(number))); };
    // The closing (0, 0) becomes a range of 0 to 1 with the text hidden, an empty bar. The value
    // is held to the maximum because QProgressBar ignores one outside its range: 3000 of 2048 is
    // set as 2048.
    report.onProgress = [this](std::int64_t done, std::int64_t total) {
        progressBar->setTextVisible(total > 0);
        progressBar->setRange(0, int(std::max<std::int64_t>(total, 1)));
        progressBar->setValue(int(std::min(done, std::max<std::int64_t>(total, 1))));
    };
    appendLog("---- part on " + m_plan->port());
    // Stands if RunOneChip throws: the part then shows FAIL with the exception's text as its
    // reason.
    int code = production::kExitSetup;
    std::string reason;
    try {
        code = production::RunOneChip(*m_plan, report, *m_setup);
        reason = report.reason();
    } catch (const std::exception& error) {
        reason = error.what();
        appendLog(reason);
    }
    // Cleared before the calls below, since updateButtons reads it to enable Start again.
    m_running = false;
    progressBar->setRange(0, 1);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    if (code == production::kExitSuccess) {
        ++m_passed;
        showResult(QStringLiteral("PASS"), QString());
    } else {
        // Every code but success shows FAIL, but only kExitFailure adds to the window's count, so
        // a run that ended for another reason does not lower the yield.
        if (code == production::kExitFailure) ++m_failed;
        const std::string step = report.failedStep();
        showResult(step.empty() ? QStringLiteral("FAIL") : QStringLiteral("FAIL: ") + Q(step), Q(reason));
    }
    // Sets the label from the report once more, so that a part that took no number ends with
    // "none" instead of an empty field.
    SetValue(serialLabel, report.serial() ? QString::number(qulonglong(*report.serial())) : QStringLiteral("none"));
    showStanding();
    updateButtons();
    // Comes last, when the window is ready for the next part, and pairs with the onRunning(true)
    // above; the main window relies on getting both.
    if (onRunning) onRunning(false);
}

// Only asks for the cancel and returns. The part is over when RunOneChip returns in start, so
// m_running stays true until then, and m_stopSent keeps repeated presses of Escape from sending
// more than one cancel per part.
void ProductionWindow::stop() {
    if (!m_running || m_stopSent) return;
    m_stopSent = true;
    appendLog("stop: cancelling the part");
    production::CancelRunningChip();
}

void ProductionWindow::closeEvent(QCloseEvent* event) {
    // A part is not left half programmed behind a closed window: it is cancelled, and the
    // window stays until it has ended.
    if (m_running) {
        // Closing again during the same part sends no further cancel, as stop checks m_stopSent.
        // Accepting the event here would hide the window while start is still running on it.
        stop();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace tolvik
