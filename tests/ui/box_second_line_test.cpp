// SPDX-License-Identifier: GPL-3.0-or-later
// The window's boxes keep their texts; where the program knows more, the box says it on a
// second line: why a file cannot be opened, where the chip differs from the file.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>

#include "link/protocol.h"
#include "ui/emulator_window_fixture.h"

namespace tolvik::test {
namespace {

const std::string kTwoRecords =
    ":10000000020030C2AF758160120040D2AF80FE0000C6\r\n"
    ":1000100012345678ABCDEF0102030405060708090A78\r\n"
    ":00000001FF\r\n";

class BoxSecondLine : public EmulatorWindowTest {};

TEST_F(BoxSecondLine, AFileThatCannotBeOpenedSaysWhy) {
    startWithChip("AT89C2051");
    std::filesystem::create_directory(path("folder.hex"));
    load(path("missing.hex"));
    load(path("folder.hex"));
    load(path("missing.s19"));  // another format says the same

    EXPECT_EQ(messages.shown, (std::vector<std::string>{"File Not Found ", "File Not Found ", "File Not Found "}));
    EXPECT_EQ(messages.details, (std::vector<std::string>{"No such file or directory", "a folder, not a file",
                                                          "No such file or directory"}));
}

TEST_F(BoxSecondLine, AProgramWhoseFileWentAwaySaysWhy) {
    startWithChip("AT89C2051");
    const std::string file = writeFile("two.hex", kTwoRecords);
    load(file);
    std::filesystem::remove(file);

    form->progbutton->click();

    EXPECT_EQ(messages.shown, (std::vector<std::string>{"File Not Found "}));
    EXPECT_EQ(messages.details, (std::vector<std::string>{"No such file or directory"}));
    EXPECT_EQ(log(), (std::vector<std::string>{"Program:"}));
}

TEST_F(BoxSecondLine, AFailedVerifyNamesWhereTheChipDiffers) {
    const std::string file = writeFile("two.hex", kTwoRecords);
    startWithChip("AT89C2051", {"--load", file, "--fault", "verify-mismatch=0013"});
    load(file);
    whenProgressReaches(19, [this] {
        clock.jump(60 * kTickMs);
        clock.wake();
    });

    form->verifybutton->click();

    EXPECT_EQ(messages.shown, (std::vector<std::string>{"Error Adress 0013"}));
    EXPECT_EQ(messages.details, (std::vector<std::string>{"the chip differs from the file at 0013H"}));
    EXPECT_EQ(log(), (std::vector<std::string>{"Verify:", "Error Adress 0013H", "Faile."}));
}

// The real box: its own text, the detail below it.
TEST(RealBox, ShowsTheDetailAsItsSecondLine) {
    ScriptedFileDialogs files;
    RecordingErrors errors;
    TMainForm form(MainFormParts{nullptr, &files, &errors, nullptr});
    QString text, detail;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        detail = box->informativeText();
        box->accept();
    });
    files.opens.push_back("/nonexistent/tolvik/missing.hex");
    form.Loadbutton->click();
    EXPECT_EQ(text, QStringLiteral("File Not Found "));
    EXPECT_EQ(detail, QStringLiteral("No such file or directory"));
}

}  // namespace
}  // namespace tolvik::test
