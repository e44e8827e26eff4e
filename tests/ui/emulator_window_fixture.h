#pragma once

#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/emulator_process.h"
#include "support/emulator_transcript.h"
#include "support/quiet_skip_clock.h"
#include "ui/main_form_fixture.h"

namespace tolvik::testing {

// Message boxes that also let the test look at the window while a box is open.
class WatchedMessages : public RecordingMessages {
public:
    void showMessage(const std::string& text) override {
        RecordingMessages::showMessage(text);
        if (onShow) onShow(text);
    }
    std::function<void(const std::string&)> onShow;
};

// The real main window on COM1, with the virtual programmer (tolvik-emu) at the other end of
// a pseudo-terminal recording every byte. Waits with nothing on the line are cut short by
// the clock, so timeouts of seconds cost well under a second.
class EmulatorWindowTest : public ::testing::Test {
protected:
    // Starts the virtual programmer with `chip` in its socket and chooses COM1. Without
    // `paced` it answers at once.
    void start(const std::string& chip, std::vector<std::string> extra = {}, bool paced = false) {
        ASSERT_TRUE(dir.isValid());
        transcriptPath = dir.filePath(QStringLiteral("transcript.txt")).toStdString();
        std::vector<std::string> args{"--chip", chip, "--transcript", transcriptPath};
        if (!paced) args.push_back("--no-pace");
        args.insert(args.end(), extra.begin(), extra.end());
        emu = std::make_unique<test::EmulatorProcess>(TOLVIK_EMU_PATH, args);
        ASSERT_FALSE(emu->device().empty()) << "tolvik-emu printed no device";
        qputenv("TOLVIK_COM1", QByteArray::fromStdString(emu->device()));
        form = std::make_unique<TMainForm>(MainFormParts{&messages, &files, &errors, &clock});
        choose(form->ComportBox, 0);
        ASSERT_TRUE(form->link().isOpen());
    }

    void TearDown() override {
        form.reset();
        emu.reset();
        qunsetenv("TOLVIK_COM1");
    }

    // Picks an entry of a drop-down list as the user does.
    static void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        for (const QString& line : form->status->toPlainText().split(QLatin1Char('\n')))
            lines.push_back(line.toStdString());
        return lines;
    }

    // Closes the port and returns everything the virtual programmer heard and said.
    test::Transcript finish() {
        form->link().close();
        return test::TranscriptAfterClose(transcriptPath);
    }

    // Writes a HEX file into the test's directory and returns its path.
    std::string hexFile(const std::string& name, const std::string& text) {
        const QString path = dir.filePath(QString::fromStdString(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return path.toStdString();
    }

    QTemporaryDir dir;
    std::string transcriptPath;
    test::QuietSkipClock clock;
    WatchedMessages messages;
    ScriptedFileDialogs files;
    RecordingErrors errors;
    std::unique_ptr<test::EmulatorProcess> emu;
    std::unique_ptr<TMainForm> form;
};

// The 11 characters of a command frame, spelled out here rather than built by the code
// under test.
inline std::string Frame(const std::string& code, const std::string& parameter, char digit) {
    return std::string("\x18\x02") + code + parameter + "0" + digit + "\x03";
}

inline const std::string kCan = "\x18", kEnq = "\x05", kXon = "\x11", kXoff = "\x13", kEtx = "\x03";

// The gaps, in seconds, between each CAN sent on its own (it may share its read with the
// ENQ of the operation before) and the rest of its frame.
// The programmer's own record of when the pieces came is late by however long it took to
// be scheduled, so a gap may look shorter than the pause by that much; the clock's record
// of the pauses asked for is the exact one, this only shows that the CAN left before.
inline std::vector<double> PausesAfterCan(const test::Transcript& t) {
    std::vector<double> gaps;
    for (std::size_t i = 0; i + 1 < t.reads.size(); ++i)
        if (t.reads[i].bytes.ends_with(kCan) && t.reads[i + 1].bytes.starts_with('\x02'))
            gaps.push_back(t.reads[i + 1].seconds - t.reads[i].seconds);
    return gaps;
}

}  // namespace tolvik::testing
