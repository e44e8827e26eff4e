// SPDX-License-Identifier: GPL-3.0-or-later
// The window's boxes keep their texts; where the program knows more, the box says it on a
// second line: why a file cannot be opened, where the chip differs from the file.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>

#include "link/protocol.h"
#include "link/system_clock.h"
#include "support/ser2net.h"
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

// A port that cannot be opened keeps its box's text and says why below it, in the words
// of the command line: the device missing, nothing listening, no RFC 2217 server, another
// program holding it.
TEST_F(BoxSecondLine, APortThatCannotBeOpenedSaysWhy) {
    const std::string programmer = path("programmer"), other = path("other");
    plug({"--chip", "AT89C2051", "--no-pace", "--link", programmer});
    ASSERT_FALSE(HasFatalFailure());
    test::EmulatorProcess second(TOLVIK_EMU_PATH, {"--chip", "AT89C2051", "--no-pace", "--link", other});
    ASSERT_FALSE(second.device().empty());
    Ser2net server({{Ser2net::Mode::Raw, programmer}, {Ser2net::Mode::Rfc2217, other}});
    ASSERT_TRUE(server.started()) << server.failure();
    const std::string raw = "rfc2217://localhost:" + std::to_string(server.port(0));
    // Another program of this machine has the network port open.
    SystemClock holderClock;
    SerialLink holder(holderClock);
    holder.setNoteHandler([](const std::string&) {});
    holder.setDevice(server.url(1));
    holder.open();
    const std::string held = "tcp://127.0.0.1:" + std::to_string(server.port(1));
    const UnlistenedTcpPort unlistened;
    const std::string refused = "tcp://127.0.0.1:" + std::to_string(unlistened.port());
    const struct {
        std::string device, says;
    } cases[] = {
        {path("no-such-port"), path("no-such-port") + " does not exist"},
        {refused, refused + ": connection refused: nothing listens on 127.0.0.1 port "},
        {raw, raw + " does not answer the RFC 2217 negotiation"},
        {held, held + " is held by another program"},
    };
    form = std::make_unique<TMainForm>(MainFormParts{&messages, &files, &errors, &clock});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        messages.shown.clear();
        messages.details.clear();
        form->link().setComDevice(2, c.device);
        choose(form->ComportBox, 1);
        EXPECT_EQ(messages.shown, (std::vector<std::string>{"Open ComPort2 Error "}));
        ASSERT_EQ(messages.details.size(), 1u);
        EXPECT_EQ(messages.details[0].rfind(c.says, 0), 0u) << messages.details[0];
        EXPECT_FALSE(form->link().isOpen());
        EXPECT_EQ(form->ComportBox->currentIndex(), 2);
    }
}

// A program that the programmer stopped taking says where, as a failed verify does.
TEST_F(BoxSecondLine, AFailedProgramNamesWhereTheProgrammerStopped) {
    const std::string file = writeFile("two.hex", kTwoRecords);
    startWithChip("AT89C2051", {"--fault", "silent-after=40"});
    load(file);
    whenProgressReaches(1, [this] {
        clock.jump(60 * kTickMs);
        clock.wake();
    });

    form->progbutton->click();

    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].rfind("Error Adress ", 0), 0u) << messages.shown[0];
    ASSERT_EQ(messages.details.size(), 1u);
    EXPECT_EQ(messages.details[0].rfind("the programmer did not ", 0), 0u) << messages.details[0];
    EXPECT_NE(messages.details[0].find("(line "), std::string::npos) << messages.details[0];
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
