// Where the image view and the production window open: beside the main window where the
// screen has room, and never over the progress dialog, whose Cancel must stay in sight.
// Run on an offscreen screen of 1920 x 1080 (wide_screen.json).
#include <QAction>
#include <QScreen>
#include <QTest>

#include "ui/image_window.h"
#include "ui/main_form_fixture.h"
#include "ui/production_window.h"
#include "ui/progress.h"
#include "ui/screen_placement.h"

namespace tolvik::test {
namespace {

class WindowPlacement : public MainWindowTest {
protected:
    void SetUp() override {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Beside: to one side of the main window, level with it, a gap apart.
    void expectBeside(const QRect& window) const {
        const QRect main = form->frameGeometry();
        EXPECT_FALSE(window.intersects(main));
        EXPECT_EQ(window.top(), main.top());
        const int gap = window.left() > main.right() ? window.left() - main.right() : main.left() - window.right();
        EXPECT_GT(gap, 0);
        EXPECT_LE(gap, 16);
        EXPECT_TRUE(form->screen()->availableGeometry().contains(window));
    }
    // Where the progress dialog shows the first time: the centre of the screen.
    QRect dialogPlace() const {
        QRect dialog(QPoint(), form->Form1->frameGeometry().size());
        dialog.moveCenter(form->screen()->availableGeometry().center());
        return dialog;
    }
};

TEST_F(WindowPlacement, TheImageViewOpensBesideTheMainWindow) {
    ASSERT_GE(form->screen()->availableGeometry().width(), 1920);
    form->ImageView1->trigger();
    ASSERT_TRUE(form->imageWindow()->isVisible());
    expectBeside(form->imageWindow()->frameGeometry());
    EXPECT_FALSE(form->imageWindow()->frameGeometry().intersects(dialogPlace()));

    // Moved by the user, closed and opened again: where the user put it.
    form->imageWindow()->move(40, 50);
    form->imageWindow()->close();
    form->ImageView1->trigger();
    EXPECT_EQ(form->imageWindow()->pos(), QPoint(40, 50));
}

TEST_F(WindowPlacement, TheImageViewKeepsClearOfAProgressDialogThatStands) {
    form->Form1->show();
    form->Form1->move(form->frameGeometry().right() + 20, form->frameGeometry().top() + 40);
    form->ImageView1->trigger();
    EXPECT_FALSE(form->imageWindow()->frameGeometry().intersects(form->Form1->frameGeometry()));
    // The dialog stands where the view would go: on the other side then.
    expectBeside(form->imageWindow()->frameGeometry());
    EXPECT_LT(form->imageWindow()->frameGeometry().right(), form->frameGeometry().left());
}

TEST_F(WindowPlacement, TheProductionWindowOpensBesideTheMainWindow) {
    form->openJob("/nonexistent/tolvik/job.toml");  // a job that cannot be read shows all the same
    ASSERT_TRUE(form->productionWindow()->isVisible());
    expectBeside(form->productionWindow()->frameGeometry());
    EXPECT_FALSE(form->productionWindow()->frameGeometry().intersects(dialogPlace()));
}

// The choice itself, on screens of other shapes.
TEST(PlaceBeside, GoesWhereTheScreenHasRoomAndKeepsClearOfTheDialog) {
    const QSize view(400, 500);
    const struct {
        const char* what;
        QRect screen, main, dialog;
        QPoint expected;
    } cases[] = {
        {"room to the right", {0, 0, 1600, 1000}, {550, 300, 500, 400}, {630, 445, 340, 110}, {1058, 300}},
        {"room to the left only", {0, 0, 1300, 1000}, {700, 200, 500, 400}, {}, {292, 200}},
        {"room below only", {0, 0, 1000, 1400}, {250, 200, 500, 400}, {}, {250, 608}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlaceBesideIn(view, c.main, c.dialog, c.screen), c.expected);
    }
    // No room beside on a small screen: over the main window then, but not over the dialog
    // while the screen has a place that is not.
    const QRect small(0, 0, 1024, 768), main(262, 189, 500, 390), centred(342, 330, 340, 110);
    const QRect at(PlaceBesideIn(QSize(330, 560), main, centred, small), QSize(330, 560));
    EXPECT_FALSE(at.intersects(centred));
    EXPECT_TRUE(small.contains(at));
}

}  // namespace
}  // namespace tolvik::test
