#include "ui/image_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "formats/image_firmware.h"
#include "formats/image_summary.h"
#include "operations/compare_chip.h"
#include "operations/operation_table.h"
#include "ui/accessible_windows.h"
#include "ui/image_table_model.h"

namespace tolvik {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Fixed row heights and column widths: the view then places any row without measuring
// the rows before it, which keeps a 64 KiB image (4096 rows) as quick as a short one.
QTableView* MakeTable(ImageTableModel* model, const char* name, const QString& accessibleName, QWidget* parent) {
    auto* table = new QTableView(parent);
    table->setObjectName(QLatin1String(name));
    table->setAccessibleName(accessibleName);
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(metrics.height() + 4);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setDefaultSectionSize(metrics.horizontalAdvance(QStringLiteral("000")) + 6);
    table->setModel(model);
    table->horizontalHeader()->resizeSection(
        ImageTableModel::kCharactersColumn,
        metrics.horizontalAdvance(QString(ImageTableModel::kBytesPerRow + 2, QLatin1Char('W'))));
    table->setWordWrap(false);
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Tab goes on to the next control; the arrows move within the table.
    table->setTabKeyNavigation(false);
    return table;
}

QLabel* MakeLabel(const char* name, const QString& accessibleName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAccessibleName(accessibleName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton* MakeButton(const QString& caption, const char* name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
    return button;
}

QString SummaryOfImage(const Firmware& image) { return Q(SummaryText(SummaryOf(image))); }

// A label's text, told to screen readers too: the label keeps its name ("File image
// summary"), and its description carries what it says now.
void Show(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleDescription(text);
}

bool ChangesTheChip(OperationId operation) { return OperationOf(operation).changesChip; }

QString NameOf(OperationId operation) {
    const QString name =
        QString::fromUtf8(OperationOf(operation).name.data(), qsizetype(OperationOf(operation).name.size()));
    return name.left(1).toUpper() + name.mid(1);
}

}  // namespace

ImageWindow::ImageWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    ExposeOwnWindowsAsWindows();
    setObjectName(QStringLiteral("ImageWindow"));
    setWindowTitle(QStringLiteral("Image"));
    setAccessibleName(QStringLiteral("Image view"));

    fileModel = new ImageTableModel(this);
    chipModel = new ImageTableModel(this);

    note = MakeLabel("note", QStringLiteral("What the chip's check found"), this);
    note->setWordWrap(true);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setAccessibleName(QStringLiteral("Images"));
    auto page = [this](ImageTableModel* model, const char* tableName, const QString& title, const char* summaryName,
                       QTableView*& table, QLabel*& summary) {
        auto* widget = new QWidget(tabs);
        auto* layout = new QVBoxLayout(widget);
        table = MakeTable(model, tableName, title + QStringLiteral(" image"), widget);
        summary = MakeLabel(summaryName, title + QStringLiteral(" image summary"), widget);
        layout->addWidget(table);
        layout->addWidget(summary);
        tabs->addTab(widget, title);
    };
    page(fileModel, "fileTable", QStringLiteral("File"), "fileSummary", fileTable, fileSummary);
    page(chipModel, "chipTable", QStringLiteral("Chip"), "chipSummary", chipTable, chipSummary);
    Show(fileSummary, QStringLiteral("no file loaded"));
    Show(chipSummary, QStringLiteral("not read yet"));

    differenceCount = MakeLabel("differenceCount", QStringLiteral("Differences"), this);
    diagnosis = MakeLabel("diagnosis", QStringLiteral("What the differences say"), this);
    diagnosis->setWordWrap(true);
    previousButton = MakeButton(QStringLiteral("&Previous difference"), "previousButton", this);
    nextButton = MakeButton(QStringLiteral("&Next difference"), "nextButton", this);
    readBackButton = MakeButton(QStringLiteral("&Read back and compare"), "readBackButton", this);

    auto* differences = new QHBoxLayout;
    differences->addWidget(differenceCount, 1);
    differences->addWidget(previousButton);
    differences->addWidget(nextButton);
    differences->addWidget(readBackButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(tabs, 1);
    layout->addLayout(differences);
    layout->addWidget(diagnosis);

    copyAction = new QAction(QStringLiteral("&Copy as hex"), this);
    copyAction->setObjectName(QStringLiteral("copyAction"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(copyAction);
    fileTable->addAction(copyAction);
    chipTable->addAction(copyAction);

    connect(copyAction, &QAction::triggered, this, &ImageWindow::copySelection);
    connect(previousButton, &QPushButton::clicked, this, [this] { stepDifference(-1); });
    connect(nextButton, &QPushButton::clicked, this, [this] { stepDifference(+1); });
    connect(readBackButton, &QPushButton::clicked, this, [this] {
        if (onReadBack) onReadBack();
    });
    clearComparison();
    readBackButton->setEnabled(false);

    // Wide enough for the address, the 16 bytes and their characters side by side.
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int table = metrics.horizontalAdvance(QStringLiteral("00000")) + 16 +
                      fileTable->horizontalHeader()->length() + fileTable->verticalScrollBar()->sizeHint().width() + 4;
    resize(table + 2 * layout->contentsMargins().left() + 24, 560);
}

ImageWindow::~ImageWindow() = default;

void ImageWindow::setFileImage(const Firmware& image) {
    fileModel->setImage(image);
    Show(fileSummary, SummaryOfImage(image));
    m_fileImage = true;
    m_noFileWhy.clear();
    readBackButton->setEnabled(true);
    clearComparison();
}

void ImageWindow::setNoFileImage(const std::string& why) {
    fileModel->setImage(Firmware());
    Show(fileSummary, Q(why));
    m_fileImage = false;
    m_noFileWhy = Q(why);
    readBackButton->setEnabled(false);
    clearComparison();
}

void ImageWindow::setChipImage(std::span<const std::uint8_t> bytes) {
    const Firmware image = FirmwareOfBytes(bytes);
    chipModel->setImage(image);
    Show(chipSummary, SummaryOfImage(image));
    m_chipImage = true;
    m_chipStale = false;
    clearComparison();
}

void ImageWindow::begin(OperationId operation) {
    if (!ChangesTheChip(operation)) return;
    // What a comparison found, and that a verify passed, hold no longer.
    m_chipStale = m_chipImage;
    clearComparison();
    Show(note,
         QStringLiteral("%1 is changing the chip: what was compared before no longer holds.").arg(NameOf(operation)));
}

void ImageWindow::take(OperationId operation, const OperationRequest& request, const OperationResult& result) {
    if (ChangesTheChip(operation)) {
        m_chipStale = m_chipImage;
        clearComparison();
    }
    // What was sent is what the chip is held to.
    if (request.firmware && request.firmware->opened()) setFileImage(FirmwareOfSource(*request.firmware));
    if (!result.image.empty()) setChipImage(result.image);

    if (operation == OperationId::Compare) {
        if (result.comparison) {
            showComparison(*result.comparison);
            tabs->setCurrentIndex(kChipTab);
        } else if (result.ending != Ending::Refused) {
            Show(note, QStringLiteral("The read back did not complete") +
                           (result.detail.empty() ? QStringLiteral(".")
                                                  : QStringLiteral(": ") + Q(result.detail) + QStringLiteral(".")));
        } else if (!result.overlapped && result.reason.empty()) {
            // The read's own preconditions, which it tests without a word.
            Show(note, QStringLiteral("Choose the port and the chip first: nothing was read."));
        }
        return;
    }
    if (operation == OperationId::Verify || operation == OperationId::Auto) {
        if (const OperationResult* verify = FailedVerify(result)) {
            Show(note, QStringLiteral("The verify failed") +
                           (verify->detail.empty() ? QString() : QStringLiteral(": ") + Q(verify->detail)) +
                           QStringLiteral(". Read back and compare to see every byte that differs."));
        } else if (result.passed()) {
            Show(note, QStringLiteral("The verify passed: the chip holds the file."));
        }
    }
}

void ImageWindow::showComparison(const ImageComparison& comparison) {
    m_comparison = comparison;
    fileModel->setDifferences(comparison.differences, false);
    chipModel->setDifferences(comparison.differences, true);
    const std::size_t count = comparison.differences.size();
    Show(differenceCount, count == 0 ? QStringLiteral("No byte differs")
                                     : QStringLiteral("%1 %2 differ").arg(count).arg(count == 1 ? "byte" : "bytes"));
    Show(diagnosis, Q(DiagnosisText(comparison)));
    Show(note, Q(ComparisonSummary(comparison)) + QLatin1Char('.'));
    previousButton->setEnabled(count > 0);
    nextButton->setEnabled(count > 0);
    if (count > 0) {
        chipTable->setCurrentIndex(QModelIndex());
        tabs->setCurrentIndex(kChipTab);
        stepDifference(+1);
    }
}

void ImageWindow::clearComparison() {
    m_comparison.reset();
    fileModel->setDifferences({}, false);
    chipModel->setDifferences({}, true);
    Show(differenceCount, QStringLiteral("Not compared"));
    Show(diagnosis, QString());
    previousButton->setEnabled(false);
    nextButton->setEnabled(false);
    Show(note, shownText());
}

QString ImageWindow::shownText() const {
    QString file;
    if (m_fileImage)
        file = QStringLiteral("The file's image, as Program and Verify send it");
    else if (!m_noFileWhy.isEmpty())
        file = QStringLiteral("No image of the file (") + m_noFileWhy + QLatin1Char(')');
    QString chip;
    if (m_chipImage)
        chip = m_chipStale ? QStringLiteral("the chip's image as read before it was changed since")
                           : QStringLiteral("the chip's image as read");
    if (file.isEmpty() && chip.isEmpty())
        return QStringLiteral("Load a file to see its image; read the chip to see the chip's.");
    if (chip.isEmpty()) return file + QStringLiteral("; the chip has not been read. Not compared.");
    if (file.isEmpty()) return chip.left(1).toUpper() + chip.mid(1) + QStringLiteral("; no file loaded. Not compared.");
    return file + QStringLiteral(", and ") + chip + QStringLiteral(". Not compared.");
}

QTableView* ImageWindow::shownTable() const { return tabs->currentIndex() == kChipTab ? chipTable : fileTable; }

ImageTableModel* ImageWindow::shownModel() const { return tabs->currentIndex() == kChipTab ? chipModel : fileModel; }

void ImageWindow::stepDifference(int direction) {
    if (!m_comparison || m_comparison->differences.empty()) return;
    QTableView* table = shownTable();
    ImageTableModel* model = shownModel();
    const auto& differences = m_comparison->differences;
    const std::optional<std::uint16_t> here = model->addressAt(table->currentIndex());
    // The next one after the current cell, or the one before it; round at either end.
    auto at = differences.begin();
    if (direction > 0) {
        at = here ? std::upper_bound(differences.begin(), differences.end(), *here,
                                     [](std::uint16_t a, const ByteDifference& d) { return a < d.address; })
                  : differences.begin();
        if (at == differences.end()) at = differences.begin();
    } else {
        at = here ? std::lower_bound(differences.begin(), differences.end(), *here,
                                     [](const ByteDifference& d, std::uint16_t a) { return d.address < a; })
                  : differences.end();
        at = at == differences.begin() ? differences.end() - 1 : at - 1;
    }
    const QModelIndex index = model->indexOf(at->address);
    if (!index.isValid()) return;
    table->setCurrentIndex(index);
    table->scrollTo(index, QAbstractItemView::PositionAtCenter);
    const auto position = std::size_t(at - differences.begin()) + 1;
    Show(differenceCount, QStringLiteral("Difference %1 of %2, at %3H")
                              .arg(position)
                              .arg(differences.size())
                              .arg(QStringLiteral("%1").arg(at->address, 4, 16, QLatin1Char('0')).toUpper()));
}

void ImageWindow::copySelection() {
    QTableView* table = shownTable();
    const QString text = shownModel()->hexText(table->selectionModel()->selectedIndexes());
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

}  // namespace tolvik
