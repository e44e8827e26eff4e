// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the main window while a transfer runs: the program quits, the transfer ends as
// a failure (no "Pass.", no ENQ, no save) and nothing hangs or crashes on the way out.
// Each test runs the application's own event loop to its end.
#include <QApplication>
#include <QTimer>

#include "link/protocol.h"
#include "ui/emulator_window_fixture.h"
#include "ui/gauge.h"
#include "ui/progress.h"

namespace tolvik::test {
namespace {

class QuitDuringTransferTest : public EmulatorWindowTest {
protected:
    // Shows the window, clicks `button` from the event loop and closes the window once
    // the gauge has reached `progress`; returns when the event loop has ended.
    int runAndCloseAt(SpeedButton* button, int progress) {
        form->show();
        auto* watch = new QTimer(form.get());
        watch->setInterval(1);
        QObject::connect(watch, &QTimer::timeout, form.get(), [this, watch, progress] {
            if (form->Form1->Gauge1->progress() < progress || !form->Form1->isVisible()) return;
            watch->stop();
            form->close();
        });
        QTimer::singleShot(0, form.get(), [button, watch] {
            watch->start();
            button->click();
        });
        // Should the program not quit, the test fails instead of hanging.
        QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(99); });
        return QApplication::exec();
    }
};

std::string Records(int count) {
    std::string file;
    for (int r = 0; r < count; ++r) {
        char line[64];
        std::snprintf(line, sizeof line, ":10%04X00", r * 16);
        file += line;
        for (int k = 0; k < 16; ++k) file += "A5";
        file += "00\r\n";
    }
    return file + ":00000001FF\r\n";
}

TEST_F(QuitDuringTransferTest, ProgramEndsAsAFailure) {
    startWithChip("AT89C55", {}, /*paced=*/true);
    load(writeFile("big.hex", Records(64)));

    EXPECT_EQ(runAndCloseAt(form->progbutton, 40), 0);

    const test::Transcript bytes = transcript();
    EXPECT_FALSE(bytes.received.empty());
    EXPECT_EQ(bytes.received.find(ENQ), std::string::npos);
    EXPECT_EQ(log(), (std::vector<std::string>{"Program:", "Faile."}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(errors.shown.empty());
    EXPECT_FALSE(form->Form1->isVisible());
    EXPECT_FALSE(form->state().Exchanging);
}

TEST_F(QuitDuringTransferTest, ReadEndsAsAFailureWithoutSave) {
    startWithChip("AT89C55", {}, /*paced=*/true);
    files.saves.push_back(path("chip.hex"));
    form->status->setPlainText(QStringLiteral("earlier"));

    EXPECT_EQ(runAndCloseAt(form->readbutton, 100), 0);

    test::Transcript bytes = transcript();
    for (int i = 0; i < 100 && !bytes.received.ends_with(std::string(2, XOFF)); ++i) bytes = transcript();
    EXPECT_FALSE(bytes.received.empty());
    EXPECT_EQ(bytes.received.find(ENQ), std::string::npos);
    EXPECT_EQ(bytes.received.substr(bytes.received.size() - 2), std::string(2, XOFF));
    EXPECT_EQ(log(), (std::vector<std::string>{"earlier", "Error"}));
    EXPECT_EQ(files.saves.size(), 1u);
    EXPECT_TRUE(errors.shown.empty());
    EXPECT_FALSE(form->Form1->isVisible());
}

}  // namespace
}  // namespace tolvik::test
