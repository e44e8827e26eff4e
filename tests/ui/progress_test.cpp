/*
 * Checks the progress bar and the dialog that holds it, each on its own and without a real
 * transfer. The gauge tests feed ranges and progress values in and read back the clamped progress
 * and the percentage. The dialog tests share a fixture that ties one dialog to one
 * ProgrammerState, close the dialog in different ways, and read the outcome from CancelRequested
 * and the dialog's visibility.
 */
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "operations/programmer_state.h"
#include "ui/gauge.h"
#include "ui/progress.h"

namespace tolvik {
namespace {

// ---- the gauge -----------------------------------------------------------------------------

struct GaugeCase {
    // Serves as failure text and, with other characters turned into underscores, as the test's
    // name, so two cases must still differ after that change.
    const char* what;
    // The progress to set may lie outside min to max; expectedProgress is the value after
    // clamping.
    int min, max, progress;
    int expectedProgress, expectedPercent;
};

// Names the case in failure output and in CTest's list instead of dumping its bytes.
void PrintTo(const GaugeCase& c, std::ostream* os) { *os << c.what; }

class GaugeRules : public ::testing::TestWithParam<GaugeCase> {};

// Progress is set last, so it is clamped against the case's own range and not the default 0 to
// 100.
TEST_P(GaugeRules, ShowsTheWholeNumberPartOfThePercentage) {
    const GaugeCase& c = GetParam();
    Gauge gauge;
    gauge.setMaxValue(c.max);
    gauge.setMinValue(c.min);
    gauge.setProgress(c.progress);
    EXPECT_EQ(gauge.progress(), c.expectedProgress);
    EXPECT_EQ(gauge.percentDone(), c.expectedPercent);
}

// The percentage is the progress's share of the range, cut and not rounded: 2 of 3 gives 66, and
// 15 in 10 to 20 gives (15 - 10) * 100 / 10 = 50. An empty range must give 0 without a division by
// zero. In the largest range, progress times 100 no longer fits 32 bits, so the calculation needs
// a wider type.
INSTANTIATE_TEST_SUITE_P(
    Cases, GaugeRules,
    ::testing::Values(GaugeCase{"start", 0, 100, 0, 0, 0}, GaugeCase{"half", 0, 100, 50, 50, 50},
                      GaugeCase{"rounded down", 0, 3, 2, 2, 66}, GaugeCase{"just below all", 0, 1000, 999, 999, 99},
                      GaugeCase{"all", 0, 2048, 2048, 2048, 100},
                      GaugeCase{"nothing to do", 0, 0, 0, 0, 0},
                      GaugeCase{"nothing to do, progress given", 0, 0, 5, 0, 0},
                      GaugeCase{"above the maximum", 0, 10, 11, 10, 100},
                      GaugeCase{"below the minimum", 0, 10, -3, 0, 0},
                      GaugeCase{"from a minimum", 10, 20, 15, 15, 50},
                      GaugeCase{"wide range without overflow", 0, 65535, 65534, 65534, 99},
                      GaugeCase{"largest range", 0, 2147483647, 2147483646, 2147483646, 99}),
    [](const ::testing::TestParamInfo<GaugeCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here: "rounded down" becomes
        // "rounded_down".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(Gauge, StartsAtZeroOfZeroToHundred) {
    Gauge gauge;
    EXPECT_EQ(gauge.minValue(), 0);
    EXPECT_EQ(gauge.maxValue(), 100);
    EXPECT_EQ(gauge.progress(), 0);
}

// A new maximum clamps the stored progress at once: 1500 becomes 1000, and the old value is not
// remembered. At a maximum of 4000 that 1000 is 25 percent.
TEST(Gauge, LoweringTheMaximumLowersTheProgress) {
    Gauge gauge;
    gauge.setMaxValue(2047);
    gauge.setProgress(1500);
    gauge.setMaxValue(1000);
    EXPECT_EQ(gauge.progress(), 1000);
    EXPECT_EQ(gauge.percentDone(), 100);
    // Raising it again leaves the progress where it is.
    gauge.setMaxValue(4000);
    EXPECT_EQ(gauge.progress(), 1000);
    EXPECT_EQ(gauge.percentDone(), 25);
    // A transfer with no data bytes: maximum 0.
    gauge.setMaxValue(0);
    EXPECT_EQ(gauge.progress(), 0);
    EXPECT_EQ(gauge.percentDone(), 0);
}

// grab() renders the widget into a pixmap, which runs its painting without showing a window. The
// first pass covers the empty range, the second a partly filled bar.
TEST(Gauge, PaintsWithoutTrouble) {
    Gauge gauge;
    gauge.resize(217, 17);
    gauge.setMaxValue(0);
    EXPECT_FALSE(gauge.grab().isNull());
    gauge.setMaxValue(10);
    gauge.setProgress(7);
    EXPECT_FALSE(gauge.grab().isNull());
}

// ---- the dialog ----------------------------------------------------------------------------

class ProgressDialogTest : public ::testing::Test {
protected:
    // Must stay declared before the form, which is constructed with it and writes its cancel flag
    // there; members are destroyed in reverse order, so the state outlives the form.
    ProgrammerState state;
    TForm1 form{state};
};

TEST_F(ProgressDialogTest, StartsHiddenFixedAndModelessWithItsControls) {
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.isModal());
    EXPECT_TRUE(form.windowTitle().isEmpty());
    // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
    EXPECT_EQ(form.minimumSize(), QSize(337, 107));
    EXPECT_EQ(form.maximumSize(), QSize(337, 107));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.Gauge1->geometry(), QRect(64, 32, 217, 17));
    EXPECT_EQ(form.Gauge1->progress(), 0);
    EXPECT_EQ(form.Gauge1->maxValue(), 100);
    EXPECT_EQ(form.Button1->geometry(), QRect(128, 64, 89, 25));
    EXPECT_EQ(form.Button1->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(state.CancelRequested);
}

// Every way of closing the dialog sets CancelRequested and only hides it.
TEST_F(ProgressDialogTest, EveryCloseSetsCancelRequested) {
    const std::pair<const char*, std::function<void()>> closes[] = {
        {"Cancel clicked", [&] { QTest::mouseClick(form.Button1, Qt::LeftButton); }},
        {"close box", [&] { form.close(); }},
        {"Escape", [&] { QTest::keyClick(&form, Qt::Key_Escape); }},
        {"space on Cancel", [&] { QTest::keyClick(form.Button1, Qt::Key_Space); }},
        {"Return on Cancel", [&] { QTest::keyClick(form.Button1, Qt::Key_Return); }},
        {"Enter on Cancel", [&] { QTest::keyClick(form.Button1, Qt::Key_Enter); }},
        {"closed by its transfer", [&] { form.closeForm(); }},
    };
    for (const auto& [what, close] : closes) {
        SCOPED_TRACE(what);
        // Cleared in each round, or the flag left by the previous close would satisfy the check
        // below.
        state.CancelRequested = false;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        close();
        EXPECT_TRUE(state.CancelRequested);
        EXPECT_FALSE(form.isVisible());
    }
    // Kept for the whole run: it shows again with the same controls.
    form.show();
    EXPECT_TRUE(form.isVisible());
}

// Calls the handler directly, so this holds without any mouse or key event.
TEST_F(ProgressDialogTest, Button1ClickSetsTheFlagThenCloses) {
    form.show();
    form.Button1Click();
    EXPECT_TRUE(state.CancelRequested);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ProgressDialogTest, ClosingAHiddenDialogStillCountsAsAClose) {
    // A transfer's own close at its end, after the user has already cancelled: the dialog
    // was shown and closed once, and the second close still sets the flag.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.Button1Click();
    ASSERT_FALSE(form.isVisible());
    // Cleared so that only the second close, on the hidden dialog, can set it again.
    state.CancelRequested = false;
    form.closeForm();
    EXPECT_TRUE(state.CancelRequested);
    EXPECT_FALSE(form.isVisible());
    // And a dialog that was never shown.
    ProgrammerState fresh;
    TForm1 never{fresh};
    never.closeForm();
    EXPECT_TRUE(fresh.CancelRequested);
}

// With the focus on the button and none possible on the gauge, the keyboard can cancel as soon as
// the dialog is active.
TEST_F(ProgressDialogTest, CancelTakesTheFocus) {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(form.focusWidget(), form.Button1);
    EXPECT_EQ(form.Gauge1->focusPolicy(), Qt::NoFocus);
}

}  // namespace
}  // namespace tolvik
