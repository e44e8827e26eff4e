/*
 * Drives the main window as a user would and reads back its widgets, form->state() and
 * form->request(). Each test gets a fresh form from the MainWindowTest fixture, whose file dialogs
 * answer from queues and whose message and error boxes record what they are given. ChipChoiceTest
 * runs on that fixture once for each row of a table of chips, and LoadTest adds a temporary
 * directory for the hex files it writes. Tests that ask about visibility show the form first, and
 * those that send keys to the focus also wait until the window is active.
 */
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <fstream>
#include <tuple>

#include "device/chip_table.h"
#include "operations/chip_choice.h"
#include "ui/gauge.h"
#include "ui/help_window.h"
#include "ui/progress.h"
#include "ui/speed_button.h"
#include "ui/main_form_fixture.h"

namespace tolvik::test {
namespace {

// Gives the texts in list order with their blanks and empty entries kept, so comparing with a
// written list catches a changed order as well as a changed entry. An empty box gives an empty
// list.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

// ---- the window at start -------------------------------------------------------------------

TEST_F(MainWindowTest, WindowIsFixedWithItsCaptionAndClientArea) {
    // The comparison is exact: the two blanks after the version belong to the caption.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("TOLVIK  V3.4  "));
    EXPECT_EQ(form->ClientArea->size(), QSize(499, 365));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);
    form->show();
    // The menu bar gets its final height when the shown window is laid out, so the checks of
    // geometry below have to come after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The menu lies above the client area, and the window cannot grow or shrink.
    EXPECT_EQ(form->ClientArea->geometry().top(), form->menuBar()->geometry().bottom() + 1);
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    // The menu's height depends on style and font, so it is read from the menu bar. Just the
    // client area is pinned: 499 wide, and 365 below the menu.
    EXPECT_EQ(form->size(), QSize(499, 365 + form->menuBar()->height()));
    EXPECT_FALSE(form->windowIcon().isNull());
    // Form1 is the window that progressBegin shows. It exists as soon as the main window does, but
    // must stay hidden until an operation reports progress.
    EXPECT_FALSE(form->Form1->isVisible());
    // Placed at the centre of the screen when first shown.
    const QPoint offset = form->frameGeometry().center() - form->screen()->availableGeometry().center();
    // The centre of a QRect is rounded to whole pixels. manhattanLength adds the horizontal and
    // the vertical offset, so 2 lets each be one pixel out.
    EXPECT_LE(offset.manhattanLength(), 2);
}

struct ControlAtStart {
    const char* name;
    QRect geometry;       // an empty rectangle: a label, placed by its corner and sized to its caption
    const char* caption;  // nullptr: a picture or a bar, without caption
    bool enabled;
    bool visible;
};

// The first cast that fits decides; QAbstractButton covers push buttons, tool buttons and radio
// buttons alike. A widget of no listed kind gives a null string, which compares equal to an empty
// caption, so a new kind of captioned widget needs its own branch here.
QString CaptionOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* t = qobject_cast<QPlainTextEdit*>(w)) return t->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    return {};
}

TEST_F(MainWindowTest, EveryControlStartsAtItsPlaceWithItsCaptionAndState) {
    // Positions are relative to the parent widget, not to the window. That is why RadioButton1 and
    // RadioButton3 share the corner 16, 24: one lies in Groupbox2, the other in GroupBox1. An
    // ampersand is part of the text that text() and title() return, so it has to be written here
    // too.
    const ControlAtStart table[] = {
        {"Image1", {0, 0, 499, 49}, nullptr, true, true},
        {"Loadbutton", {64, 56, 65, 25}, "Load", true, true},
        {"readbutton", {128, 56, 65, 25}, "&Read", true, true},
        {"Searchbutton", {352, 56, 113, 25}, "CPU Search", true, true},
        {"erasbutton", {8, 88, 57, 25}, "&Erase", true, true},
        {"blankbutton", {64, 88, 65, 25}, "Blank", true, true},
        {"progbutton", {128, 88, 65, 25}, "&Pogram", true, true},
        {"verifybutton", {200, 88, 57, 25}, "&Verify", true, true},
        {"Label4", {280, 96, 0, 0}, "FILE LOAD", true, true},
        {"Edit1", {352, 88, 113, 22}, "", false, true},
        {"Autobutton", {64, 120, 65, 25}, "&Auto", true, true},
        {"Lock1button", {200, 120, 57, 25}, "&Lock1", true, true},
        {"Label1", {312, 128, 0, 0}, "CPU", true, true},
        {"cpubox", {352, 120, 113, 22}, "", true, true},
        {"Lock2button", {200, 144, 57, 25}, "Lock2", true, true},
        {"Information", {304, 160, 0, 0}, "FUSE", true, true},
        {"Fusebox", {352, 152, 113, 22}, "", false, true},
        {"status", {32, 160, 121, 65}, "status:", true, true},
        {"Lock3button", {200, 168, 57, 25}, "Lock3", true, true},
        {"Label3", {272, 192, 0, 0}, "ALGORITHM", true, true},
        {"Algo", {352, 184, 113, 22}, "", false, true},
        {"Image2", {200, 200, 57, 137}, nullptr, true, true},
        {"Label2", {288, 224, 0, 0}, "COMPORT", true, true},
        {"ComportBox", {352, 216, 113, 22}, "", true, true},
        {"spienbutton", {56, 232, 81, 25}, "Fuse Prog", true, true},
        {"endbuffbox", {352, 248, 113, 22}, "", true, false},
        {"Groupbox2", {24, 264, 65, 73}, "SPI ", true, true},
        {"RadioButton1", {16, 24, 41, 17}, "Ena", true, true},
        {"RadioButton2", {16, 48, 41, 17}, "Dis", true, true},
        {"GroupBox1", {104, 264, 65, 73}, "FSTRT", true, true},
        {"RadioButton3", {16, 24, 41, 17}, "Ena", true, true},
        {"RadioButton4", {16, 48, 41, 17}, "Dis", true, true},
        {"StatusBar1", {0, 339, 499, 26}, nullptr, true, true},
        {"filebox", {272, 272, 73, 22}, "", true, false},
        {"savebutton", {368, 296, 65, 25}, "Read", true, false},
    };
    // A child of a window that is not shown reports isVisible() as false, so without this the rows
    // that expect a visible control would fail.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    for (const ControlAtStart& row : table) {
        SCOPED_TRACE(row.name);
        // Looks the control up by its object name at any depth, so it also finds the radio buttons
        // inside their group boxes. Renaming an object in the window therefore breaks its row.
        auto* w = form->findChild<QWidget*>(QLatin1String(row.name));
        ASSERT_NE(w, nullptr);
        if (row.geometry.width() == 0) {
            EXPECT_EQ(w->pos(), row.geometry.topLeft());
            // The width of the text varies with the font, so it is a lower bound here: a narrower
            // label would cut its caption off.
            EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(QLatin1String(row.caption)));
        } else {
            EXPECT_EQ(w->geometry(), row.geometry);
        }
        if (row.caption) {
            EXPECT_EQ(CaptionOf(w), QLatin1String(row.caption));
        }
        EXPECT_EQ(w->isEnabled(), row.enabled);
        EXPECT_EQ(w->isVisible(), row.visible);
    }
    // Both Ena buttons can be checked at once because radio buttons exclude one another among
    // children of the same parent. With all four in one parent, checking one would clear the other
    // pair.
    EXPECT_TRUE(form->RadioButton1->isChecked());
    EXPECT_FALSE(form->RadioButton2->isChecked());
    EXPECT_TRUE(form->RadioButton3->isChecked());
    EXPECT_FALSE(form->RadioButton4->isChecked());
    // The radio buttons sit in their own group boxes.
    EXPECT_EQ(form->RadioButton1->parentWidget(), form->Groupbox2);
    EXPECT_EQ(form->RadioButton3->parentWidget(), form->GroupBox1);
}

TEST_F(MainWindowTest, ListsHoldTheirEntriesWithNothingSelected) {
    QStringList chips;
    // The expected names come from the chip table itself, in its order, so a chip added in the
    // middle needs no change here. The first and last names are written out to pin the two ends.
    for (const ChipEntry& chip : BuiltInChips().chips)
        chips << QString::fromUtf8(chip.name.data(), chip.name.size());
    EXPECT_EQ(Items(form->cpubox), chips);
    EXPECT_EQ(chips.first(), QStringLiteral("AT89C1051"));
    EXPECT_EQ(chips.last(), QStringLiteral("ATXXXXXX"));
    EXPECT_EQ(Items(form->Algo),
              (QStringList{"AT89CX051", "AT89C5X", "AT89SXXXX", "AT90SXXXX"}));
    EXPECT_EQ(Items(form->ComportBox), (QStringList{"COM1", "COM2", ""}));
    EXPECT_EQ(Items(form->endbuffbox), (QStringList{"03FF ", "07FF", "0FFF", "1FFF", "2FFF", "3FFF", "4FFF",
                                                    "5FFF", "6FFF", "7FFF", "8FFF"}));
    for (QComboBox* box : {form->cpubox, form->Algo, form->ComportBox, form->endbuffbox}) {
        SCOPED_TRACE(box->objectName().toStdString());
        // The text alone would not prove that nothing is selected, because the third entry of
        // ComportBox is itself empty. Index -1 tells the two apart.
        EXPECT_EQ(box->currentIndex(), -1);
        EXPECT_TRUE(box->currentText().isEmpty());
    }
    EXPECT_FALSE(form->cpubox->isEditable());
    EXPECT_FALSE(form->ComportBox->isEditable());
    EXPECT_TRUE(form->endbuffbox->isEditable());

    // Nothing chosen and nothing loaded: the operations are asked with nothing chosen.
    const OperationRequest request = form->request(OperationId::Program);
    // A request can be built before anything is chosen. What is missing arrives as an empty port,
    // a null chip, no algorithm and null firmware, so an operation has to check these before using
    // them.
    EXPECT_EQ(request.port, "");
    EXPECT_EQ(request.chip, nullptr);
    EXPECT_EQ(request.algorithm, std::nullopt);
    EXPECT_EQ(request.firmware, nullptr);
    EXPECT_EQ(form->state().DeviceFamily, Family::None);
    EXPECT_EQ(form->state().EndAddress, 0);
    EXPECT_EQ(form->link().comNumber(), 0);
    EXPECT_FALSE(form->link().isOpen());
}

TEST_F(MainWindowTest, StatusBarHasTwoEmptyPanelsOfFiftyPixels) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const auto panels = form->StatusBar1->findChildren<QLabel*>();
    // findChildren looks at any depth, so one more label anywhere inside the status bar changes
    // this count.
    ASSERT_EQ(panels.size(), 2);
    for (QLabel* panel : panels) {
        EXPECT_EQ(panel->width(), 50);
        EXPECT_TRUE(panel->text().isEmpty());
    }
    // A size grip would offer a resize that the fixed window cannot carry out.
    EXPECT_FALSE(form->StatusBar1->isSizeGripEnabled());
}

// View, Image opens the image view, a window of its own; File gains the production job
// before its Exit; Help keeps its item.
TEST_F(MainWindowTest, MenuHasFileOpenJobExitViewImageAndHelp) {
    const auto menus = form->menuBar()->actions();
    // A menu bar holds one action for each of its menus, in the order shown, so the three texts
    // below also check the order.
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Vie&w"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("&Help "));
    // The member names do not follow the captions: Exit1 is the Open entry, Job1 the production
    // job and Exit3 the real Exit. Comparing the whole list checks their order and that no
    // separator or further entry lies between them.
    EXPECT_EQ(form->FileMenu->actions(), (QList<QAction*>{form->Exit1, form->Job1, form->Exit3}));
    EXPECT_EQ(form->Exit1->text(), QStringLiteral("&Open"));
    EXPECT_EQ(form->Job1->text(), QStringLiteral("Production &job..."));
    EXPECT_EQ(form->Exit3->text(), QStringLiteral("&Exit"));
    ASSERT_EQ(form->HelpMenu->actions().size(), 1);
    EXPECT_EQ(form->Help2->text(), QStringLiteral("&Help"));
}

// Tab follows the layout as it reads, row by row from the top and left to right, through
// every button and box; it passes over what is disabled or hidden, and of each radio pair
// the checked one takes the focus.
TEST_F(MainWindowTest, TabFollowsTheLayoutThroughEveryButtonAndBox) {
    form->show();
    form->activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, and the walk
    // below sends its keys to that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Records the focused widget before pressing Tab, so the list starts with Loadbutton itself.
    // There are 17 stops at start, and the 18th step records Loadbutton again, which proves that
    // the chain closes.
    const auto walk = [this](int steps) {
        form->Loadbutton->setFocus(Qt::TabFocusReason);
        QList<QWidget*> seen;
        for (int i = 0; i < steps; ++i) {
            seen << QApplication::focusWidget();
            // The key goes to whichever widget has the focus, so one that swallows Tab would hold
            // up the walk. The status box is a QPlainTextEdit, which by default inserts a tab
            // character; it has to pass the key on instead.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return seen;
    };
    // Fusebox, Edit1 and Algo are disabled and endbuffbox hidden at start.
    EXPECT_EQ(walk(18), (QList<QWidget*>{form->Loadbutton, form->readbutton, form->Searchbutton, form->erasbutton,
                                         form->blankbutton, form->progbutton, form->verifybutton, form->Autobutton,
                                         form->Lock1button, form->cpubox, form->Lock2button, form->status,
                                         form->Lock3button, form->ComportBox, form->spienbutton, form->RadioButton1,
                                         form->RadioButton3, form->Loadbutton}));

    // With the End Buffer list shown it comes after the fuse button, below the port.
    choose(form->cpubox, kGenericChip);
    // Up to spienbutton the walk makes 15 stops, so its index is 14 and the End Buffer list is
    // expected at 15, well inside the 18 recorded.
    const QList<QWidget*> seen = walk(18);
    const auto fuse = seen.indexOf(form->spienbutton);
    // indexOf gives -1 for a missing button, and the check below would then compare entry 0, the
    // Load button, and fail with a misleading message.
    ASSERT_GE(fuse, 0);
    EXPECT_EQ(seen.value(fuse + 1), form->endbuffbox);
}

// Every button answers a key with its caption as it is: the letter the caption marks, or
// the key its tooltip names. The key clicks the button and leaves the focus where it was.
TEST_F(MainWindowTest, EveryButtonAnswersAKeyThatItsTooltipNames) {
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    for (SpeedButton* b : form->ClientArea->findChildren<SpeedButton*>()) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_EQ(b->focusPolicy(), Qt::TabFocus);  // reached by Tab, not taken by a mouse click
    }

    // The focus rests on a control that is not a button, so a shortcut that moved it would show in
    // the last check of the loop.
    form->cpubox->setFocus();
    // The keys have to differ from one another and from the menus' Alt+F, Alt+W and Alt+H, because
    // Qt treats a key claimed twice as ambiguous and clicks neither button. Captions without a
    // marked letter still have a key: Load has Ctrl+O, Lock2 has Alt+2 and Fuse Prog has Alt+U.
    const std::tuple<SpeedButton*, QString, Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {form->Loadbutton, QStringLiteral("Load"), Qt::Key_O, Qt::ControlModifier},
        {form->readbutton, QStringLiteral("&Read"), Qt::Key_R, Qt::AltModifier},
        {form->Searchbutton, QStringLiteral("CPU Search"), Qt::Key_C, Qt::AltModifier},
        {form->erasbutton, QStringLiteral("&Erase"), Qt::Key_E, Qt::AltModifier},
        {form->blankbutton, QStringLiteral("Blank"), Qt::Key_B, Qt::AltModifier},
        {form->progbutton, QStringLiteral("&Pogram"), Qt::Key_P, Qt::AltModifier},
        {form->verifybutton, QStringLiteral("&Verify"), Qt::Key_V, Qt::AltModifier},
        {form->Autobutton, QStringLiteral("&Auto"), Qt::Key_A, Qt::AltModifier},
        {form->Lock1button, QStringLiteral("&Lock1"), Qt::Key_L, Qt::AltModifier},
        {form->Lock2button, QStringLiteral("Lock2"), Qt::Key_2, Qt::AltModifier},
        {form->Lock3button, QStringLiteral("Lock3"), Qt::Key_3, Qt::AltModifier},
        {form->spienbutton, QStringLiteral("Fuse Prog"), Qt::Key_U, Qt::AltModifier},
    };
    for (const auto& [button, caption, key, modifiers] : keys) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_EQ(button->text(), caption);
        // The modifier and the key are joined into one sequence and spelled as the platform writes
        // it, for example Alt+R, so the tooltip of readbutton has to end in "(Alt+R)".
        const QString named = QKeySequence(int(modifiers) | key).toString(QKeySequence::NativeText);
        EXPECT_TRUE(button->toolTip().endsWith(QStringLiteral("(") + named + QStringLiteral(")")))
            << button->toolTip().toStdString();
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        // The key is sent to the window and not to the button, so it has to find the button
        // through its shortcut.
        QTest::keyClick(form.get(), key, modifiers);
        // The click may come during the key press or later from the event loop. The count is
        // tested first because wait() looks for a further signal and would time out if the click
        // had already come.
        EXPECT_TRUE(clicked.count() == 1 || clicked.wait(2000));
        EXPECT_EQ(QApplication::focusWidget(), form->cpubox);
    }
    // A disabled button does not answer its letter. A letter's click comes a moment after
    // the key, from the event loop: the click of an enabled button's letter pressed after
    // it shows that the loop has passed where the disabled one's would have come.
    form->Lock1button->setEnabled(false);
    QSignalSpy clicked(form->Lock1button, &QAbstractButton::clicked);
    QSignalSpy later(form->readbutton, &QAbstractButton::clicked);
    QTest::keyClick(form.get(), Qt::Key_L, Qt::AltModifier);
    QTest::keyClick(form.get(), Qt::Key_R, Qt::AltModifier);
    ASSERT_TRUE(later.count() == 1 || later.wait(2000));
    EXPECT_EQ(clicked.count(), 0);
}

// A screen reader finds every box and button of the main window under the caption beside it.
TEST_F(MainWindowTest, EveryBoxAndButtonHasAnAccessibleName) {
    // The accessible names carry no ampersand. The radio buttons' names also include the title of
    // their group, since "Ena" and "Dis" stand in both boxes and would not tell the pairs apart.
    const std::pair<QWidget*, const char*> named[] = {
        {form->cpubox, "CPU"},        {form->ComportBox, "Comport"},   {form->Algo, "Algorithm"},
        {form->Edit1, "File load"},   {form->Fusebox, "Fuse"},         {form->endbuffbox, "End buffer"},
        {form->status, "Status"},     {form->RadioButton1, "SPI Ena"}, {form->RadioButton4, "FSTRT Dis"},
        {form->progbutton, "Pogram"}, {form->blankbutton, "Blank"},    {form->spienbutton, "Fuse Prog"},
    };
    for (const auto& [widget, name] : named) {
        SCOPED_TRACE(name);
        // Qt keeps the interface in its own cache and owns it, so the test must not delete it.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), name);
    }
}

TEST_F(MainWindowTest, ButtonPicturesHaveGreyedForms) {
    for (SpeedButton* b : {form->Loadbutton, form->readbutton, form->erasbutton, form->blankbutton,
                           form->progbutton, form->verifybutton, form->Autobutton, form->Lock1button,
                           form->Lock2button, form->Lock3button}) {
        SCOPED_TRACE(b->objectName().toStdString());
        ASSERT_FALSE(b->icon().isNull());
        // Both forms are drawn at the same 16 by 16 size. Images of different sizes would compare
        // unequal whatever their colours, and the check would prove nothing about the greying.
        const QImage normal = b->icon().pixmap(16, 16, QIcon::Normal).toImage();
        const QImage greyed = b->icon().pixmap(16, 16, QIcon::Disabled).toImage();
        EXPECT_NE(normal, greyed);
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    }
    EXPECT_TRUE(form->Searchbutton->icon().isNull());
    EXPECT_TRUE(form->spienbutton->icon().isNull());
    EXPECT_FALSE(form->Image1->pixmap().isNull());
    // The picture keeps its own size, smaller than the 499 by 49 label that holds it.
    EXPECT_EQ(form->Image1->pixmap().size(), QSize(287, 43));
    EXPECT_FALSE(form->Image2->pixmap().isNull());
}

// ---- the chip choice -----------------------------------------------------------------------

struct ChipChoice {
    // Used both as the index into BuiltInChips() and as the position in cpubox, so the table and
    // the list have to keep the same order.
    int chip;
    int family;
    // lock3 stands for Lock3button, spi for the fuse button together with both SPI radio buttons,
    // and secondFuse for both buttons of the other pair.
    bool lock3, spi, secondFuse;
    int algo;  // the entry selected when no chip was chosen before
    bool endBuffer;
    const char* secondFuseName;
};

// GoogleTest finds this by its name and prints the chip's name for a failed row instead of the
// bytes of the struct. The result of at() is dereferenced unchecked, so a row's chip has to be a
// valid index.
void PrintTo(const ChipChoice& c, std::ostream* os) { *os << BuiltInChips().at(c.chip)->name; }

// The form comes from the first base and GetParam() from the second. The form is built anew for
// each row, so no row sees the choice made by another.
class ChipChoiceTest : public MainWindowTest, public ::testing::WithParamInterface<ChipChoice> {};

// The controls that the family's row sets, and the algorithm entry expected after the choice.
void ExpectRowOf(TMainForm& form, const ChipChoice& c, int expectedAlgo) {
    EXPECT_EQ(static_cast<int>(form.state().DeviceFamily), c.family);
    EXPECT_EQ(form.Lock3button->isEnabled(), c.lock3);
    EXPECT_EQ(form.spienbutton->isEnabled(), c.spi);
    EXPECT_EQ(form.RadioButton1->isEnabled(), c.spi);
    EXPECT_EQ(form.RadioButton2->isEnabled(), c.spi);
    EXPECT_EQ(form.RadioButton3->isEnabled(), c.secondFuse);
    EXPECT_EQ(form.RadioButton4->isEnabled(), c.secondFuse);
    // The algorithm is passed separately because the row alone does not settle it: the generic
    // entry leaves whatever an earlier chip selected.
    EXPECT_EQ(form.Algo->currentIndex(), expectedAlgo);
    // isVisible() is also false when the window itself is hidden, so a caller has to show the form
    // before calling this.
    EXPECT_EQ(form.endbuffbox->isVisible(), c.endBuffer);
    EXPECT_EQ(form.GroupBox1->title(), QLatin1String(c.secondFuseName));
}

TEST_P(ChipChoiceTest, AppliesTheRowOfTheChipsFamily) {
    const ChipChoice& c = GetParam();
    form->show();
    // These three values differ from those at start, so a chip choice that reset the fuse text,
    // the end address or the SPI pair would be caught by the checks below.
    form->Fusebox->setText(QStringLiteral("SPI Ena"));
    form->state().EndAddress = 0x1234;
    form->RadioButton2->setChecked(true);

    choose(form->cpubox, c.chip);

    ExpectRowOf(*form, c, c.algo);
    // Nothing else moves.
    EXPECT_FALSE(form->Algo->isEnabled());
    EXPECT_TRUE(form->Lock1button->isEnabled());
    EXPECT_TRUE(form->Lock2button->isEnabled());
    EXPECT_TRUE(form->GroupBox1->isEnabled());
    EXPECT_TRUE(form->Groupbox2->isEnabled());
    EXPECT_EQ(form->Fusebox->text(), QStringLiteral("SPI Ena"));
    EXPECT_EQ(form->state().EndAddress, 0x1234);
    EXPECT_TRUE(form->RadioButton2->isChecked());
    EXPECT_TRUE(form->RadioButton3->isChecked());
    EXPECT_TRUE(errors.shown.empty());
}

// The row is applied whole: what an earlier chip disabled or showed is enabled or hidden
// again. AT89C2051 leaves every family control off; ATXXXXXX leaves them all on and End
// Buffer shown.
TEST_P(ChipChoiceTest, AppliesTheRowWhateverTheChipBeforeLeft) {
    const ChipChoice& c = GetParam();
    form->show();
    // Both passes use the same form. The first starts with everything off and the second with
    // everything on, so a control that the row forgets to set is wrong in one of the two.
    for (const int before : {kAT89C2051, kGenericChip}) {
        SCOPED_TRACE(before);
        choose(form->cpubox, before);
        // Read between the two choices, because the generic entry keeps this value. For the
        // generic row the first pass picks AT89C2051, which selects entry 0, and entry 0 is then
        // expected, not the -1 of the table, which holds for a first choice alone.
        const int algoBefore = form->Algo->currentIndex();

        choose(form->cpubox, c.chip);

        ExpectRowOf(*form, c, c.family == static_cast<int>(Family::Generic) ? algoBefore : c.algo);
    }
}

// Families 1 to 4 select algorithm entries 0 to 3 in that order. Within family 4 the chips share
// every setting but the name of the second fuse, which is RCEN for AT90S1200.
INSTANTIATE_TEST_SUITE_P(EveryChip, ChipChoiceTest,
                         ::testing::Values(ChipChoice{kAT89C1051, 1, false, false, false, 0, false, "FSTRT"},
                                           ChipChoice{kAT89C2051, 1, false, false, false, 0, false, "FSTRT"},
                                           ChipChoice{kAT89C4051, 1, false, false, false, 0, false, "FSTRT"},
                                           ChipChoice{kAT89C51, 2, true, false, false, 1, false, "FSTRT"},
                                           ChipChoice{kAT89C52, 2, true, false, false, 1, false, "FSTRT"},
                                           ChipChoice{kAT89C55, 2, true, false, false, 1, false, "FSTRT"},
                                           ChipChoice{kAT89S8252, 3, true, true, false, 2, false, "FSTRT"},
                                           ChipChoice{kAT89S53, 3, true, true, false, 2, false, "FSTRT"},
                                           ChipChoice{kAT90S2313, 4, false, true, true, 3, false, "FSTRT"},
                                           ChipChoice{kAT90S8535, 4, false, true, true, 3, false, "FSTRT"},
                                           ChipChoice{kAT90S1200, 4, false, true, true, 3, false, "RCEN"},
                                           // The generic entry as the first choice: no algorithm.
                                           ChipChoice{kGenericChip, 5, true, true, true, -1, true, "FSTRT"}));

TEST_F(MainWindowTest, GenericEntryKeepsTheAlgorithmChosenBefore) {
    choose(form->cpubox, kAT89S53);
    choose(form->cpubox, kGenericChip);
    EXPECT_EQ(form->Algo->currentText(), QStringLiteral("AT89SXXXX"));
    // The request takes its algorithm from the list, although the list is disabled for the user.
    // The family is Generic here, but the algorithm is still the one that AT89S53 selected.
    EXPECT_EQ(form->request(OperationId::Erase).algorithm, Algorithm::AT89SXXXX);
    EXPECT_EQ(form->state().DeviceFamily, Family::Generic);
}

TEST_F(MainWindowTest, SecondFuseCaptionFollowsTheChip) {
    form->show();
    choose(form->cpubox, kAT90S1200);
    EXPECT_EQ(form->GroupBox1->title().toStdString(), "RCEN");
    // The order matters: after RCEN the next chip has to write FSTRT back, which a row that merely
    // left the caption alone would not do.
    choose(form->cpubox, kAT90S2313);
    EXPECT_EQ(form->GroupBox1->title().toStdString(), "FSTRT");
    EXPECT_EQ(form->request(OperationId::Erase).algorithm, Algorithm::AT90SXXXX);
    EXPECT_FALSE(form->Lock3button->isEnabled());

    // Any other chip hides the End Buffer list again.
    choose(form->cpubox, kGenericChip);
    EXPECT_TRUE(form->endbuffbox->isVisible());
    choose(form->cpubox, kAT89C2051);
    EXPECT_FALSE(form->endbuffbox->isVisible());
    EXPECT_EQ(form->Algo->currentText(), QStringLiteral("AT89CX051"));
}

TEST_F(MainWindowTest, SettingTheChipFromCodeRunsNoHandler) {
    ChipSettings settings;
    settings.chip = BuiltInChips().at(kAT89S8252);
    // applySettings fills the list without reporting a choice as choose() does. The chip is shown
    // and goes into requests, but the family stays None and no algorithm is selected.
    form->applySettings(settings);
    EXPECT_EQ(form->cpubox->currentText(), QStringLiteral("AT89S8252"));
    EXPECT_EQ(form->state().DeviceFamily, Family::None);
    EXPECT_EQ(form->request(OperationId::Erase).algorithm, std::nullopt);
    // Compares addresses: the request has to hand out the entry of the chip table itself, not a
    // copy of it.
    EXPECT_EQ(form->request(OperationId::Erase).chip, BuiltInChips().at(kAT89S8252));
    // Clears the chip, so that the second call carries the algorithm alone.
    settings = {};
    settings.algorithm = Algorithm::AT89SXXXX;
    form->applySettings(settings);
    EXPECT_EQ(form->Algo->currentText(), QStringLiteral("AT89SXXXX"));
}

// ---- End Buffer ----------------------------------------------------------------------------

TEST_F(MainWindowTest, EndBufferEntrySetsEndAddress) {
    form->show();
    choose(form->cpubox, kGenericChip);
    const std::int32_t expected[] = {0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x2FFF, 0x3FFF,
                                     0x4FFF, 0x5FFF, 0x6FFF, 0x7FFF, 0x8FFF};
    for (int position = 0; position < 11; ++position) {
        SCOPED_TRACE(position);
        // No entry stands for -1, so a pick that failed to set the address shows up instead of
        // passing on the value left by the pick before.
        form->state().EndAddress = -1;
        choose(form->endbuffbox, position);
        EXPECT_EQ(form->state().EndAddress, expected[position]);
    }
    // The blank at the end of this entry does not disturb its value: "03FF " gives 0x03FF in the
    // loop above.
    choose(form->endbuffbox, 0);
    EXPECT_EQ(form->endbuffbox->currentText(), QStringLiteral("03FF "));  // shown whole
}

TEST_F(MainWindowTest, TextTypedIntoEndBufferChangesNothing) {
    form->show();
    choose(form->cpubox, kGenericChip);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    choose(form->endbuffbox, 6);  // 4FFF
    ASSERT_EQ(form->state().EndAddress, 0x4FFF);
    form->state().EndAddress = 1;  // as a read of the generic entry leaves it

    QLineEdit* edit = form->endbuffbox->lineEdit();
    edit->setFocus();
    edit->selectAll();
    // The first character replaces the selected 4FFF, the next three fill the box to 1234, and 5
    // and 6 are refused.
    QTest::keyClicks(edit, "123456");
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));  // at most four characters typed
    EXPECT_EQ(form->state().EndAddress, 1);
    // By default an editable QComboBox answers Return by adding the typed text to its list and
    // reporting it as chosen. Neither may happen here, so the address stays 1.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(form->state().EndAddress, 1);
    EXPECT_EQ(form->endbuffbox->count(), 11);  // typed text is not added to the list
    EXPECT_TRUE(errors.shown.empty());
}

// The picked "03FF " is five characters with its blank; typing after it must still be held
// to four, whether the text is added to or typed over.
TEST_F(MainWindowTest, TypingAfterThePickedFiveCharacterEntryIsStillHeldToFour) {
    form->show();
    choose(form->cpubox, kGenericChip);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QLineEdit* edit = form->endbuffbox->lineEdit();
    edit->setFocus();

    choose(form->endbuffbox, 0);
    ASSERT_EQ(edit->text().toStdString(), "03FF ");
    // Moves the cursor to the end without selecting anything, so the typed letters would be added
    // and not replace the text. With five characters already in the box, none gets in.
    edit->end(false);
    QTest::keyClicks(edit, "ABCDEFGHIJ");
    EXPECT_EQ(edit->text().toStdString(), "03FF ");

    edit->end(false);
    // Takes away the blank and leaves four characters, which is already the limit, so again none
    // of the letters gets in.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "ABCDEFGHIJ");
    EXPECT_EQ(edit->text().toStdString(), "03FF");

    // Picks the five-character entry once more. If the limit had grown to fit it, typing over the
    // selection would stop at 12345 instead of 1234.
    choose(form->endbuffbox, 0);
    edit->selectAll();
    QTest::keyClicks(edit, "123456");
    EXPECT_EQ(edit->text().toStdString(), "1234");
    EXPECT_EQ(form->state().EndAddress, 0x03FF);  // typed text picks no entry
}

// ---- Load and the File menu ----------------------------------------------------------------

class LoadTest : public MainWindowTest {
protected:
    // Returns the full path, ready for the dialog's queue. Binary mode keeps the line ends as
    // given, and the unnamed stream closes at the end of its statement, so the file is complete
    // before the window reads it.
    std::string writeFile(const std::string& name, const std::string& text) {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Removes the directory and its files when the test ends.
    QTemporaryDir dir;
};

TEST_F(LoadTest, ChosenFileGoesIntoFileboxEdit1AndTheImage) {
    // The record holds 04 bytes for address 0010H, so 01 to 04 land at 10H to 13H. Its bytes add
    // up to 1EH, and the checksum E2H brings the sum to 100H, whose low byte is zero.
    const std::string path = writeFile("demo.hex", ":0400100001020304E2\r\n:00000001FF\r\n");
    // One answer serves two clicks: the first takes the path, and the second finds the queue empty
    // and gets nullopt, which stands for a cancelled dialog.
    files.opens.push_back(path);
    form->Loadbutton->click();
    EXPECT_EQ(form->filebox->text().toStdString(), path);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("demo.hex"));
    EXPECT_EQ(form->state().LoadedByteCount, 4);
    EXPECT_EQ(form->state().CodeImage[0x10], 0x01);
    EXPECT_EQ(form->state().CodeImage[0x13], 0x04);
    EXPECT_TRUE(messages.shown.empty());

    // A cancelled dialog afterwards changes nothing.
    form->Loadbutton->click();
    EXPECT_EQ(form->filebox->text().toStdString(), path);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("demo.hex"));
    EXPECT_EQ(form->state().LoadedByteCount, 4);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(LoadTest, NameIsTakenAfterEitherKindOfSeparator) {
    // A path from the other system: the loader cannot open it, but the boxes keep it.
    files.opens.push_back(std::string("C:\\work\\demo.hex"));
    form->Loadbutton->click();
    EXPECT_EQ(form->filebox->text().toStdString(), "C:\\work\\demo.hex");
    // The backslash has to count as a separator on any platform, even where it is an ordinary
    // character in a file name.
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("demo.hex"));
    EXPECT_EQ(messages.shown, (std::vector<std::string>{"File Not Found "}));

    // With no separator at all, the whole text is the name.
    files.opens.push_back(std::string("plain.hex"));
    form->Loadbutton->click();
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("plain.hex"));
}

TEST_F(LoadTest, FileOpenIsTheLoadCommand) {
    const std::string path = writeFile("menu.hex", ":02000000AA55FF\r\n:00000001FF\r\n");
    files.opens.push_back(path);
    // Exit1 is the Open entry, so this has to end in the same boxes and the same image as a click
    // on Load.
    form->Exit1->trigger();
    EXPECT_EQ(form->filebox->text().toStdString(), path);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("menu.hex"));
    EXPECT_EQ(form->state().CodeImage[0], 0xAA);
    EXPECT_EQ(form->state().LoadedByteCount, 2);
}

TEST_F(LoadTest, LoadNeverClearsTheImage) {
    // The two files fill neighbouring addresses, 0000H and 0001H. After both loads the 11H of the
    // first has to stand beside the 22H of the second.
    files.opens.push_back(writeFile("a.hex", ":0100000011EE\r\n:00000001FF\r\n"));
    files.opens.push_back(writeFile("b.hex", ":0100010022DC\r\n:00000001FF\r\n"));
    form->Loadbutton->click();
    form->Loadbutton->click();
    EXPECT_EQ(form->state().CodeImage[0], 0x11);
    EXPECT_EQ(form->state().CodeImage[1], 0x22);
    // The count belongs to the latest file alone: it is 1, although two loaded bytes now stand in
    // the image.
    EXPECT_EQ(form->state().LoadedByteCount, 1);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("b.hex"));
}

// ---- the status log ------------------------------------------------------------------------

TEST_F(MainWindowTest, StatusLogHeadingReplacesAndLinesAppend) {
    EXPECT_EQ(form->statusLine(0), "status:");
    // A line past the end reads as empty and is not an error, so a caller can ask for a line
    // without counting them first.
    EXPECT_EQ(form->statusLine(1), "");

    form->observer().statusHeading("Blank: Wait ! ");
    EXPECT_EQ(form->status->toPlainText(), QStringLiteral("Blank: Wait ! "));
    form->observer().statusLine("Error");
    EXPECT_EQ(form->status->toPlainText(), QStringLiteral("Blank: Wait ! \nError"));
    EXPECT_EQ(form->statusLine(0), "Blank: Wait ! ");
    EXPECT_EQ(form->statusLine(1), "Error");

    // A line longer than the box wraps on screen but stays one line of the log.
    form->observer().statusHeading("Program:");
    form->observer().statusLine("Error Adress 0123456789 0123456789 0123456789");
    form->observer().statusLine("Faile.");
    EXPECT_EQ(form->statusLine(1), "Error Adress 0123456789 0123456789 0123456789");
    EXPECT_EQ(form->statusLine(2), "Faile.");
    EXPECT_EQ(form->statusLine(3), "");
    EXPECT_EQ(form->statusLine(-1), "");

    form->observer().statusHeading("Eras");
    form->observer().statusLine("Pass.");
    EXPECT_EQ(form->statusLine(1), "Pass.");
    // Two blocks remain, the heading and one line: the new heading removed all three lines of the
    // Program log before it.
    EXPECT_EQ(form->status->document()->blockCount(), 2);

    // The user may type into it; the operations see what stands there.
    EXPECT_FALSE(form->status->isReadOnly());
    EXPECT_EQ(form->status->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form->status->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// ---- controls the operations use -----------------------------------------------------------

TEST_F(MainWindowTest, OperationsAreAskedWithTheControlsAndShownInThem) {
    MainFormObserver& observer = form->observer();
    // running() switches the button of its operation: off while it runs and on again afterwards.
    observer.running(OperationId::Program, true);
    EXPECT_FALSE(form->progbutton->isEnabled());
    observer.running(OperationId::Program, false);
    EXPECT_TRUE(form->progbutton->isEnabled());
    observer.running(OperationId::Save, true);
    EXPECT_FALSE(form->savebutton->isEnabled());
    EXPECT_EQ(observer.buttonOf(OperationId::Write), nullptr);  // the command line's alone
    // An operation without a button has to pass through here quietly. The test needs no check for
    // it, since using the null button would crash.
    observer.running(OperationId::Write, true);

    // A family's controls: lock level 3, fuse programming with its SPI pair, the second pair.
    ChipSettings settings;
    settings.controls = FamilyControls{false, true, false, false};
    form->applySettings(settings);
    EXPECT_FALSE(form->Lock3button->isEnabled());
    // The lock level follows Lock3button: 2 while it is disabled and 3 once it is enabled.
    EXPECT_EQ(form->request(OperationId::Auto).lockLevel, 2);
    EXPECT_TRUE(form->spienbutton->isEnabled());
    EXPECT_TRUE(form->RadioButton1->isEnabled());
    EXPECT_TRUE(form->RadioButton2->isEnabled());
    EXPECT_FALSE(form->RadioButton3->isEnabled());
    EXPECT_FALSE(form->RadioButton4->isEnabled());
    // The reverse of the settings above in the first three values, so those controls are seen both
    // enabled and disabled. It also enables the second pair, which the click on RadioButton4 below
    // needs, as a disabled button ignores click().
    settings.controls = FamilyControls{true, false, true, false};
    form->applySettings(settings);
    EXPECT_TRUE(form->Lock3button->isEnabled());
    EXPECT_EQ(form->request(OperationId::Auto).lockLevel, 3);
    EXPECT_FALSE(form->spienbutton->isEnabled());
    EXPECT_FALSE(form->RadioButton2->isEnabled());
    EXPECT_TRUE(form->RadioButton4->isEnabled());

    // The fuse choice is each pair's "Ena" button.
    EXPECT_TRUE(form->request(OperationId::FuseProgramming).fuses.spiEnabled);
    // The choice is read from which button is checked, not from whether it is enabled: the SPI
    // pair is disabled at this point and still reports Ena.
    EXPECT_TRUE(form->request(OperationId::FuseProgramming).fuses.secondEnabled);
    form->RadioButton4->click();
    EXPECT_FALSE(form->request(OperationId::FuseProgramming).fuses.secondEnabled);
    EXPECT_TRUE(form->request(OperationId::FuseProgramming).fuses.spiEnabled);  // the pairs are apart

    settings = {};
    settings.fuseStatus = "SPI Dis";
    settings.secondFuseName = "RCEN";
    form->applySettings(settings);
    EXPECT_EQ(form->Fusebox->text(), QStringLiteral("SPI Dis"));
    EXPECT_EQ(form->GroupBox1->title(), QStringLiteral("RCEN"));

    observer.progressBegin("Program", 40);
    // 10 of 40 is a quarter, hence the 25 percent on the gauge.
    observer.progressStep(10);
    EXPECT_TRUE(form->Form1->isVisible());
    EXPECT_EQ(form->Form1->windowTitle(), QStringLiteral("Program"));
    EXPECT_EQ(form->Form1->Gauge1->percentDone(), 25);
    // Cleared first, because progressEnd() sets it. The flag is therefore true after a run that
    // nobody cancelled, and it says something about the user's wish just until progressEnd() is
    // called.
    form->state().CancelRequested = false;
    observer.progressEnd();
    EXPECT_FALSE(form->Form1->isVisible());
    EXPECT_TRUE(form->state().CancelRequested);

    // The main window's own enabled state is untouched by all this.
    EXPECT_TRUE(form->QWidget::isEnabled());
}

TEST_F(MainWindowTest, ProgramsOwnClickLetsAnErrorThroughTheUsersClickShowsIt) {
    // The scripted dialog now throws before it looks at its queue, so none of the calls below gets
    // a file name.
    files.failOpen = true;
    // The program's own click (the read running the save, File, Open running Load) hands
    // the error to its caller, so the caller ends there too.
    EXPECT_THROW(form->LoadbuttonClick(), PlatformError);
    EXPECT_TRUE(errors.shown.empty());
    // The user's click and the menu run inside the top-level handler.
    form->Loadbutton->click();
    form->Exit1->trigger();
    // One box comes from the button and one from the menu; the direct call before them added none.
    EXPECT_EQ(errors.shown, (std::vector<std::string>{"open dialog failed", "open dialog failed"}));
    // The error came before there was a name, so the box keeps its empty start value.
    EXPECT_TRUE(form->filebox->text().isEmpty());
}

// ---- the top-level handler -----------------------------------------------------------------

TEST_F(MainWindowTest, GuardShowsTheErrorAndTheProgramGoesOn) {
    form->guarded([] { throw PlatformError("Port not open"); });
    // An int is not derived from std::exception and carries no message, so the guard has to catch
    // any type and supply a text of its own.
    form->guarded([] { throw 42; });
    EXPECT_EQ(errors.shown.size(), 2u);
    EXPECT_EQ(errors.shown[0], "Port not open");
    EXPECT_FALSE(errors.shown[1].empty());

    // The window still answers its controls afterwards.
    choose(form->cpubox, kAT89C51);
    EXPECT_EQ(form->state().DeviceFamily, Family::AT89C5X);
}

// ---- help and exit -------------------------------------------------------------------------

TEST_F(MainWindowTest, HelpShowsOurOwnHelpText) {
    form->show();
    form->Help2->trigger();
    HelpWindow* help = form->helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    // Plain text drops the formatting, so a phrase is found even where part of it is set in
    // another style.
    const QString text = help->browser()->toPlainText();
    for (const char* needle : {"Load", "CPU Search", "Erase", "Blank", "Pogram", "Verify", "Auto", "Lock1",
                               "Fuse Prog", "COM1", "TOLVIK_COM1", "TOLVIK_COM2",
                               "tolvik-emu --chip AT89C2051 --link /tmp/tolvik-com1",
                               "TOLVIK_COM1=/tmp/tolvik-com1"}) {
        SCOPED_TRACE(needle);
        EXPECT_TRUE(text.contains(QLatin1String(needle)));
    }
    // Closing may only hide the help window. If it were deleted, the pointer kept from before
    // would dangle in the checks below.
    help->close();
    form->Help2->trigger();
    EXPECT_EQ(form->helpWindow(), help);  // one help window, shown again
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(MainWindowTest, FileExitClosesTheWindow) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->Exit3->trigger();
    // Closing hides the window but must not delete it: the fixture's unique_ptr still owns the
    // form and destroys it after the test.
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace tolvik::test
