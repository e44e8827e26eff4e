// SPDX-License-Identifier: GPL-3.0-or-later
// The image view through the real window against the virtual programmer: the loaded
// file's rows and checksums (against srec_cat's), a read's image, every difference after a
// failed verify once the user asks for the read back, a 64 KiB image paged through, a
// selection copied as hex, and the names its parts give to assistive tools.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <filesystem>
#include <map>

#include "support/shell.h"
#include "ui/emulator_window_fixture.h"
#include "ui/image_table_model.h"
#include "ui/image_window.h"
#include "support/intel_hex_text.h"

namespace tolvik::test {
namespace {

using Bytes = std::map<int, int>;

// "AB" at 0010-0011, text at 0020-002B, a gap, then bytes at 0105-0108.
Bytes FileBytes() {
    Bytes bytes{{0x10, 0xAB}, {0x11, 0xFF}};
    const std::string text = "Hello, chip!";
    for (std::size_t i = 0; i < text.size(); ++i) bytes[0x20 + int(i)] = static_cast<unsigned char>(text[i]);
    for (int a = 0x105; a <= 0x108; ++a) bytes[a] = a & 0xFF;
    return bytes;
}

// Calls `action` each time `widget` is shown, at once.
class OnShow : public QObject {
public:
    OnShow(QWidget* widget, std::function<void()> action) : m_action(std::move(action)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) m_action();
        return false;
    }

private:
    std::function<void()> m_action;
};

class ImageView : public EmulatorWindowTest {
protected:
    ImageWindow& view() { return *form->imageWindow(); }

    void openView() {
        form->ImageView1->trigger();
        ASSERT_TRUE(view().isVisible());
    }

    // The CRC-32 srec_cat computes of `file`, as its -crc32-l-e filter puts it in the data.
    std::uint32_t SrecCatCrc(const std::string& file) {
        const std::string out = path("crc.bin");
        EXPECT_TRUE(Shell("srec_cat " + file + " -intel -crc32-l-e 0x10000 -crop 0x10000 0x10004 -offset -0x10000 -o " +
                          out + " -binary"));
        std::ifstream in(out, std::ios::binary);
        unsigned char b[4] = {};
        in.read(reinterpret_cast<char*>(b), 4);
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    }

    static std::string Hex(std::uint32_t value, int digits) {
        char text[16];
        std::snprintf(text, sizeof text, "%0*X", digits, value);
        return text;
    }
};

TEST_F(ImageView, ShowsTheLoadedFilesRowsAndChecksums) {
    startWithChip("AT89C2051");
    const std::string file = writeFile("fw.hex", IntelHexOf(FileBytes()));
    load(file);
    openView();

    const ImageTableModel& model = *view().fileModel;
    ASSERT_EQ(model.rowCount(), 16);  // 0010 to 010F
    EXPECT_EQ(model.rowText(0).toStdString(),
              "0010  AB FF -- -- -- -- -- -- -- -- -- -- -- -- -- --  |..              |");
    EXPECT_EQ(model.rowText(1).toStdString(),
              "0020  48 65 6C 6C 6F 2C 20 63 68 69 70 21 -- -- -- --  |Hello, chip!    |");
    EXPECT_EQ(model.rowText(2).toStdString(),
              "0030  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --  |                |");
    EXPECT_EQ(model.rowText(15).toStdString(),
              "0100  -- -- -- -- -- 05 06 07 08 -- -- -- -- -- -- --  |     ....       |");
    EXPECT_EQ(model.headerData(15, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("0100"));

    int sum = 0;
    for (const auto& [address, value] : FileBytes()) sum += value;
    EXPECT_EQ(view().fileSummary->text().toStdString(),
              "used 0010H to 0108H, 18 bytes, CRC-32 " + Hex(SrecCatCrc(file), 8) + ", sum " + Hex(sum & 0xFFFF, 4));
    EXPECT_EQ(view().chipSummary->text(), QStringLiteral("not read yet"));
    EXPECT_FALSE(view().nextButton->isEnabled());
}

TEST_F(ImageView, AReadShowsTheChipsImage) {
    const std::string file = writeFile("fw.hex", IntelHexOf(FileBytes()));
    startWithChip("AT89C2051", {"--load", file});
    openView();
    form->readbutton->click();  // the save dialog is cancelled: the chip is read all the same

    const ImageTableModel& model = *view().chipModel;
    ASSERT_EQ(model.rowCount(), 0x800 / 16);
    EXPECT_EQ(model.rowText(0).toStdString(),
              "0000  FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF  |................|");
    EXPECT_EQ(model.rowText(2).toStdString(),
              "0020  48 65 6C 6C 6F 2C 20 63 68 69 70 21 FF FF FF FF  |Hello, chip!....|");
    EXPECT_TRUE(view().chipSummary->text().startsWith(QStringLiteral("used 0000H to 07FFH, 2048 bytes, CRC-32 ")));
}

TEST_F(ImageView, AfterAFailedVerifyTheChipIsReadBackOnlyWhenAskedAndEveryDifferenceIsMarked) {
    Bytes chip = FileBytes();
    chip[0x0021] &= ~0x01;  // e: a bit cleared
    chip[0x0106] |= 0x10;   // a bit set
    chip[0x0108] = 0x00;
    const std::string file = writeFile("fw.hex", IntelHexOf(FileBytes()));
    startWithChip("AT89C2051", {"--load", writeFile("chip.hex", IntelHexOf(chip))});
    load(file);
    openView();
    whenProgressReaches(3, [this] {  // 0010, 0011, 0020: the fourth byte goes unanswered
        clock.jump(60 * kTickMs);
        clock.wake();
    });

    form->verifybutton->click();

    EXPECT_EQ(log(), (std::vector<std::string>{"Verify:", "Error Adress 0003H", "Faile."}));
    EXPECT_EQ(view().note->text().toStdString(),
              "The verify failed: the chip differs from the file at 0021H. Read back and compare to see every byte "
              "that differs.");
    EXPECT_EQ(view().differenceCount->text(), QStringLiteral("Not compared"));
    // Nothing was read: no read frame (command 06) went out.
    EXPECT_EQ(transcript().received.find("\x02"
                                         "06"),
              std::string::npos);
    ASSERT_TRUE(view().readBackButton->isEnabled());

    view().readBackButton->click();

    EXPECT_EQ(view().tabs->currentIndex(), ImageWindow::kChipTab);
    EXPECT_EQ(view().chipModel->differingAddresses(), (std::set<std::uint16_t>{0x0021, 0x0106, 0x0108}));
    EXPECT_EQ(view().fileModel->differingAddresses(), (std::set<std::uint16_t>{0x0021, 0x0106, 0x0108}));
    EXPECT_EQ(view().note->text(), QStringLiteral("3 of 18 bytes differ from the file."));
    EXPECT_EQ(view().diagnosis->text().toStdString(),
              "bits that should be 1 read 0 in 2 bytes: the chip was not erased; "
              "bits that should be 0 read 1 in 1 byte: possible after a failed write");
    const QModelIndex marked = view().chipModel->indexOf(0x0106);
    EXPECT_TRUE(view().chipModel->data(marked, Qt::BackgroundRole).isValid());
    EXPECT_EQ(view().chipModel->data(marked, Qt::ToolTipRole).toString(), QStringLiteral("0106H: 16, the file has 06"));
    EXPECT_FALSE(view().chipModel->data(view().chipModel->indexOf(0x0105), Qt::BackgroundRole).isValid());

    // Next and Previous step through them, round at either end.
    auto current = [this] { return *view().chipModel->addressAt(view().chipTable->currentIndex()); };
    EXPECT_EQ(current(), 0x0021);
    EXPECT_EQ(view().differenceCount->text(), QStringLiteral("Difference 1 of 3, at 0021H"));
    view().nextButton->click();
    EXPECT_EQ(current(), 0x0106);
    view().nextButton->click();
    EXPECT_EQ(current(), 0x0108);
    view().nextButton->click();
    EXPECT_EQ(current(), 0x0021);
    view().previousButton->click();
    EXPECT_EQ(current(), 0x0108);
    EXPECT_EQ(view().differenceCount->text(), QStringLiteral("Difference 3 of 3, at 0108H"));
    EXPECT_TRUE(view()
                    .chipTable->visualRect(view().chipTable->currentIndex())
                    .intersects(view().chipTable->viewport()->rect()));

    // The window's own texts are as they were.
    EXPECT_EQ(log(), (std::vector<std::string>{"Verify:", "Error Adress 0003H", "Faile."}));

    // Closed and opened again, the view keeps what it marked.
    view().close();
    openView();
    EXPECT_EQ(view().fileModel->differingAddresses().size(), 3u);
}

// The view asks the model only for what it shows: paging through a whole 64 KiB image
// reaches its last row, a page at a time.
TEST_F(ImageView, AWholeCodeSpaceIsPagedThroughToItsLastRow) {
    Bytes all;
    for (int a = 0; a < 0x10000; ++a) all[a] = (a * 13 + 7) & 0xFF;
    startWithChip("AT89C2051");
    load(writeFile("full.hex", IntelHexOf(all)));
    openView();
    QTableView* table = view().fileTable;
    ASSERT_EQ(view().fileModel->rowCount(), 4096);
    EXPECT_TRUE(view().fileSummary->text().startsWith(QStringLiteral("used 0000H to FFFFH, 65536 bytes")));

    table->setFocus();
    table->setCurrentIndex(view().fileModel->index(0, 0));
    int pages = 0, top = table->rowAt(0);
    EXPECT_EQ(top, 0);
    while (table->rowAt(table->viewport()->height() - 1) != 4095 &&
           table->rowAt(table->viewport()->height() - 1) != -1) {
        QTest::keyClick(table, Qt::Key_PageDown);
        const int now = table->rowAt(0);
        ASSERT_GT(now, top) << "page " << pages << " did not move on";
        top = now;
        ASSERT_LT(++pages, 4096);
    }
    EXPECT_GT(pages, 10);
    EXPECT_EQ(table->rowAt(table->viewport()->height() - 1), 4095);
    const QModelIndex last = view().fileModel->index(4095, 15);
    EXPECT_EQ(view().fileModel->headerData(4095, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("FFF0"));
    EXPECT_EQ(view().fileModel->data(last, Qt::DisplayRole).toString(),
              QString::fromStdString(Hex((0xFFFF * 13 + 7) & 0xFF, 2)));
}

TEST_F(ImageView, ASelectionCopiesAsHexText) {
    startWithChip("AT89C2051");
    load(writeFile("fw.hex", IntelHexOf(FileBytes())));
    openView();
    QTableView* table = view().fileTable;
    const ImageTableModel& model = *view().fileModel;
    QItemSelection selection;
    selection.select(model.indexOf(0x0010), model.indexOf(0x0013));
    selection.select(model.indexOf(0x0020), model.indexOf(0x0024));
    selection.select(model.index(1, ImageTableModel::kCharactersColumn),
                     model.index(1, ImageTableModel::kCharactersColumn));
    table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);

    view().copyAction->trigger();

    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("AB FF -- --\n48 65 6C 6C 6F"));
}

TEST_F(ImageView, EveryPartHasAnAccessibleName) {
    startWithChip("AT89C2051");
    openView();
    const QList<QWidget*> parts = {&view(),          view().note,           view().tabs,        view().fileTable,
                                   view().chipTable, view().fileSummary,    view().chipSummary, view().differenceCount,
                                   view().diagnosis, view().previousButton, view().nextButton,  view().readBackButton};
    for (QWidget* part : parts) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(part);
        ASSERT_NE(accessible, nullptr) << part->objectName().toStdString();
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << part->objectName().toStdString();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view().readBackButton)->text(QAccessible::Name),
              QStringLiteral("Read back and compare"));
}

// The note above the images says what they are at every moment: nothing yet, the file
// loaded, a comparison, another file loaded since, a chip being changed by a Program.
TEST_F(ImageView, TheNoteAlwaysSaysWhatTheViewShows) {
    Bytes chip = FileBytes();
    chip[0x0021] &= ~0x01;
    const std::string file = writeFile("fw.hex", IntelHexOf(FileBytes()));
    startWithChip("AT89C2051", {"--load", writeFile("chip.hex", IntelHexOf(chip))});
    openView();
    EXPECT_EQ(view().note->text(), QStringLiteral("Load a file to see its image; read the chip to see the chip's."));

    load(file);
    EXPECT_EQ(
        view().note->text(),
        QStringLiteral("The file's image, as Program and Verify send it; the chip has not been read. Not compared."));

    whenProgressReaches(3, [this] {
        clock.jump(60 * kTickMs);
        clock.wake();
    });
    form->verifybutton->click();
    view().readBackButton->click();
    ASSERT_EQ(view().note->text(), QStringLiteral("1 of 18 bytes differ from the file."));

    // Another file: its image, and no count of differences that were the other file's.
    load(writeFile("other.hex", IntelHexOf(Bytes{{0x40, 0x12}})));
    EXPECT_EQ(view().note->text(), QStringLiteral("The file's image, as Program and Verify send it, and the chip's "
                                                  "image as read. Not compared."));
    EXPECT_EQ(view().differenceCount->text(), QStringLiteral("Not compared"));

    // During a Program the chip equals nothing that was shown of it.
    load(file);
    // Read the moment the transfer's dialog shows: the Program is under way.
    QString during;
    OnShow shown(form->Form1, [this, &during] { during = view().note->text(); });
    form->progbutton->click();
    EXPECT_EQ(during, QStringLiteral("Program is changing the chip: what was compared before no longer holds."));
    EXPECT_EQ(view().note->text(), QStringLiteral("The file's image, as Program and Verify send it, and the chip's "
                                                  "image as read before it was changed since. Not compared."));
}

// What a screen reader hears of each value: the label's name, and its text as its
// description; and the view itself is a window.
TEST_F(ImageView, EveryValueIsReadableThroughItsAccessibleDescription) {
    Bytes chip = FileBytes();
    chip[0x0021] &= ~0x01;
    chip[0x0106] |= 0x10;
    const std::string file = writeFile("fw.hex", IntelHexOf(FileBytes()));
    startWithChip("AT89C2051", {"--load", writeFile("chip.hex", IntelHexOf(chip))});
    load(file);
    openView();
    whenProgressReaches(3, [this] {
        clock.jump(60 * kTickMs);
        clock.wake();
    });
    form->verifybutton->click();
    view().readBackButton->click();
    view().nextButton->click();

    for (QLabel* label :
         {view().note, view().fileSummary, view().chipSummary, view().differenceCount, view().diagnosis}) {
        SCOPED_TRACE(label->objectName().toStdString());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(label->text().isEmpty());
        EXPECT_EQ(accessible->text(QAccessible::Description), label->text());
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view().differenceCount)->text(QAccessible::Description),
              QStringLiteral("Difference 2 of 2, at 0106H"));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(view().fileSummary)
                    ->text(QAccessible::Description)
                    .startsWith(QStringLiteral("used 0010H to 0108H, 18 bytes, CRC-32 ")));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&view())->role(), QAccessible::Window);
}

// Tab goes from a table to the next control, and on round the window; Shift+Tab back.
TEST_F(ImageView, TabLeavesTheTable) {
    startWithChip("AT89C2051");
    load(writeFile("fw.hex", IntelHexOf(FileBytes())));
    openView();
    view().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
    view().fileTable->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), view().fileTable);
    QTest::keyClick(view().fileTable, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), view().fileTable);
    EXPECT_EQ(QApplication::focusWidget()->window(), &view());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), view().fileTable);
}

TEST_F(ImageView, TheMainWindowKeepsItsLayoutAndGainsAViewMenu) {
    startWithChip("AT89C2051");
    EXPECT_EQ(form->ClientArea->size(), QSize(499, 365));
    EXPECT_EQ(form->ViewMenu->title(), QStringLiteral("Vie&w"));
    ASSERT_EQ(form->ViewMenu->actions().size(), 1);
    EXPECT_EQ(form->ImageView1->text(), QStringLiteral("&Image"));
    EXPECT_FALSE(view().isVisible());  // until asked for
    EXPECT_TRUE(view().isWindow());
}

}  // namespace
}  // namespace tolvik::test
