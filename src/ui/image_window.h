#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "formats/firmware.h"
#include "formats/image_comparison.h"
#include "operations/operation_id.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"

class QAction;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;

namespace tolvik {

class ImageTableModel;

// The image view: a window of its own beside the main window, opened from its View menu.
// It shows the loaded file's image and, once a read has been made, the chip's, each as
// rows of 16 bytes with their characters and, below, the used range, the count of data
// bytes, the CRC-32 and the 16-bit sum. After a verify that failed it says where, and on
// the user's word reads the chip back and compares it with the file: every differing
// byte is marked in both images, counted, and stepped through with Previous and Next.
// A selection copies as hex text. Its note always says what the view shows; every value
// is the accessible description of its label as well.
class ImageWindow : public QWidget {
    Q_OBJECT

public:
    explicit ImageWindow(QWidget* parent = nullptr);
    ~ImageWindow() override;

    // The file's image as the transfers send it, or why there is none.
    void setFileImage(const Firmware& image);
    void setNoFileImage(const std::string& why);
    // The chip's image: the bytes of a read from address 0.
    void setChipImage(std::span<const std::uint8_t> bytes);

    // What an operation run from the main window leaves the view showing: a read's bytes,
    // the file that was sent, a failed verify, a comparison.
    void take(OperationId operation, const OperationRequest& request, const OperationResult& result);
    // An operation is about to run from the main window: one that changes the chip leaves
    // nothing of a comparison standing.
    void begin(OperationId operation);

    // Read back is pressed: the main window runs the comparison and hands its result to take().
    std::function<void()> onReadBack;

    // Selects the next (+1) or the previous (-1) differing byte of the image shown.
    void stepDifference(int direction);
    // The selection of the image shown as hex text, onto the clipboard.
    void copySelection();

    // The parts, for the window's tests and its accessibility.
    QLabel* note;  // what the last verify or read back found
    QTabWidget* tabs;
    QTableView* fileTable;
    QTableView* chipTable;
    QLabel* fileSummary;
    QLabel* chipSummary;
    QLabel* differenceCount;
    QLabel* diagnosis;
    QPushButton* previousButton;
    QPushButton* nextButton;
    QPushButton* readBackButton;
    QAction* copyAction;
    ImageTableModel* fileModel;
    ImageTableModel* chipModel;

    static constexpr int kFileTab = 0;
    static constexpr int kChipTab = 1;

private:
    QTableView* shownTable() const;
    ImageTableModel* shownModel() const;
    void showComparison(const ImageComparison& comparison);
    void clearComparison();
    // What the view shows when nothing was compared, for its note.
    QString shownText() const;

    std::optional<ImageComparison> m_comparison;
    bool m_fileImage = false;
    QString m_noFileWhy;  // why there is no file image, once a file could not be shown
    bool m_chipImage = false;
    bool m_chipStale = false;  // the chip was changed after its image was read
};

}  // namespace tolvik
