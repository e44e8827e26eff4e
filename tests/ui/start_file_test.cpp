/*
 * Tests what the program does with its command line and with files dropped on the main window. The
 * parsing tests call StartFile and StartJob directly; the window tests build a form on the
 * fixture's parts and read the outcome from its widgets, its state and the recorders. A start file
 * is loaded from the event loop, so those tests first wait for a visible result, while a drop is
 * handled inside the sent event and checked at once.
 */
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "support/recording_messages.h"
#include "ui/main_form_fixture.h"
#include "ui/production_window.h"
#include "ui/start_up.h"

namespace tolvik::test {
namespace {

// Two data bytes at 0x0100 and the end record.
constexpr const char* kSmallHex = ":020100001234B7\r\n:00000001FF\r\n";

class StartFileTest : public ::testing::Test {
protected:
    // Written without line-end translation, and closed when the local QFile is destroyed, so the
    // content is on disk before the caller uses the path. EXPECT is used because gtest's ASSERT
    // macros need a function that returns void.
    QString write(const QString& name, const char* content) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Holds only for a file written from kSmallHex, whose data record puts 0x12 at 0x0100 and 0x34
    // at 0x0101: two bytes loaded.
    static void expectLoaded(TMainForm& form, const QString& path, const QString& name) {
        EXPECT_EQ(form.filebox->text(), path);
        EXPECT_EQ(form.Edit1->text(), name);
        EXPECT_EQ(form.state().CodeImage[0x0100], 0x12);
        EXPECT_EQ(form.state().CodeImage[0x0101], 0x34);
        EXPECT_EQ(form.state().LoadedByteCount, 2);
    }

    QTemporaryDir dir;
    RecordingMessages messages;
    ScriptedFileDialogs files;
    RecordingErrors errors;
    // Holds pointers to the recorders above, which must outlive a form built on it; the forms are
    // locals of the test bodies, so they go before the fixture does.
    MainFormParts parts{&messages, &files, &errors, nullptr};
};

TEST_F(StartFileTest, TheFileArgumentIsTheFirstOperandMadeAbsolute) {
    EXPECT_EQ(StartFile({"tolvik"}), QString());
    EXPECT_EQ(StartFile({"tolvik", "/work/demo.hex"}), "/work/demo.hex");
    EXPECT_EQ(StartFile({"tolvik", "demo.hex", "other.hex"}), QDir::current().absoluteFilePath("demo.hex"));
    // An empty operand counts as none; resolved like a relative name it would give the current
    // directory.
    EXPECT_EQ(StartFile({"tolvik", ""}), QString());
}

// --job names a job, not a firmware file; the two go together.
TEST_F(StartFileTest, TheJobOptionNamesAJobAndNoFile) {
    EXPECT_EQ(StartJob({"tolvik"}), QString());
    EXPECT_EQ(StartJob({"tolvik", "--job", "/work/line.toml"}), "/work/line.toml");
    EXPECT_EQ(StartJob({"tolvik", "--job=line.toml"}), QDir::current().absoluteFilePath("line.toml"));
    // The option takes its value with it, otherwise the job's path would pass for the first
    // operand.
    EXPECT_EQ(StartFile({"tolvik", "--job", "/work/line.toml"}), QString());
    EXPECT_EQ(StartFile({"tolvik", "--job", "/work/line.toml", "fw.hex"}), QDir::current().absoluteFilePath("fw.hex"));
}

// Started with --job, the production window opens beside the main one with the job read:
// here one whose firmware file is missing, which it names.
TEST_F(StartFileTest, StartedWithAJobTheProductionWindowOpensIt) {
    const QString job = write("line.toml",
                              "chip = \"AT89C2051\"\ncommand = \"write\"\n"
                              "[firmware]\nfile = \"missing.hex\"\nsha256 = "
                              "\"0000000000000000000000000000000000000000000000000000000000000000\"\n");
    const auto form = StartMainWindow({"tolvik", "--job", job}, parts);
    QTRY_VERIFY(form->productionWindow()->isVisible());
    EXPECT_EQ(form->productionWindow()->jobLabel->text(), job);
    EXPECT_EQ(form->productionWindow()->resultLabel->text(), QStringLiteral("NO JOB"));
    EXPECT_TRUE(form->productionWindow()->reasonLabel->text().contains(QStringLiteral("missing.hex")))
        << form->productionWindow()->reasonLabel->text().toStdString();
    EXPECT_TRUE(form->filebox->text().isEmpty());  // the job is no firmware file to load
    // The missing firmware is told in the window's own reason label, not through the error
    // recorder.
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(StartFileTest, StartedWithAFileTheWindowShowsItLoaded) {
    const QString path = write("demo.hex", kSmallHex);
    const auto form = StartMainWindow({"tolvik", path}, parts);
    ASSERT_TRUE(form->isVisible());
    QTRY_COMPARE(form->filebox->text(), path);
    // Nothing waits here, so the load must have finished by the time the wait above sees the path.
    expectLoaded(*form, path, "demo.hex");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(errors.shown.empty());
    EXPECT_TRUE(files.opens.empty());  // no dialog was needed
}

TEST_F(StartFileTest, StartedWithoutAFileNothingIsLoaded) {
    const auto form = StartMainWindow({"tolvik"}, parts);
    // A start file is loaded from the event loop once the window is up. A second window,
    // started with a file after this one, has its file loaded after the moment this one's
    // would have been.
    const QString path = write("later.hex", kSmallHex);
    // Both windows share the same parts, so the empty message list at the end speaks for both.
    const auto later = StartMainWindow({"tolvik", path}, parts);
    QTRY_COMPARE(later->filebox->text(), path);
    EXPECT_EQ(form->filebox->text(), "");
    EXPECT_EQ(form->Edit1->text(), "");
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StartFileTest, AMissingStartFileIsReportedAsLoadReportsIt) {
    const QString path = dir.filePath("gone.hex");
    const auto form = StartMainWindow({"tolvik", path}, parts);
    QTRY_COMPARE(messages.shown, (std::vector<std::string>{"File Not Found "}));
    EXPECT_EQ(form->filebox->text(), path);  // kept, as after a failed Load
    EXPECT_EQ(form->Edit1->text(), "gone.hex");
}

TEST_F(StartFileTest, ADroppedFileLoadsAndOtherDropsAreTurnedAway) {
    const QString path = write("dropped.hex", kSmallHex);
    TMainForm form(parts);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Mimics Qt's order: a drop follows only an accepted enter, and the result tells whether the
    // enter was accepted. The events only point at data, which therefore has to live until both
    // have been sent.
    auto drag = [&form](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at(100, 100);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&form, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&form, &drop);
        return true;
    };

    EXPECT_FALSE(drag({QUrl("https://example.org/remote.hex")}));
    EXPECT_EQ(form.filebox->text(), "");

    // The local file stands second, so the form has to look past the remote URL to accept the drag
    // and load it.
    EXPECT_TRUE(drag({QUrl("https://example.org/remote.hex"), QUrl::fromLocalFile(path)}));
    expectLoaded(form, path, "dropped.hex");
    EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace tolvik::test
