#pragma once

// The real main window, offscreen, on COM1 pointed at a tolvik-emu of the test's own: its
// clicks run the real handlers over a pseudo-terminal, and the emulator's transcript shows
// every byte that went over the line, both ways.

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/chip_table.h"
#include "device/platform_error.h"
#include "link/serial_link.h"
#include "support/emulator_process.h"
#include "support/emulator_transcript.h"
#include "support/skip_ahead_clock.h"
#include "ui/gauge.h"
#include "ui/main_form_fixture.h"
#include "ui/progress.h"
#include "ui/speed_button.h"
#include "virtual_programmer.h"

namespace tolvik::test {

// Message boxes that also let the test look at the window while a box is open.
class WatchedMessages : public RecordingMessages {
public:
    void showMessage(const std::string& text) override {
        RecordingMessages::showMessage(text);
        if (onShow) onShow(text);
    }
    std::function<void(const std::string&)> onShow;
};

// Error boxes, each also noted when it came up while the progress dialog still stood.
class WatchedErrors : public RecordingErrors {
public:
    void showError(const std::string& text) override {
        RecordingErrors::showError(text);
        if (dialog && dialog->isVisible()) overDialog.push_back(text);
    }
    const QWidget* dialog = nullptr;
    std::vector<std::string> overDialog;
};

inline const std::string kCan = "\x18", kEnq = "\x05", kXon = "\x11", kXoff = "\x13", kEtx = "\x03";

// Waits with nothing on the line are cut short by the clock, so timeouts of seconds cost
// well under a second; a test may also jump the clock itself.
class EmulatorWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        form.reset();
        emu.reset();
    }

    // Starts the virtual programmer with `chip` in its socket and the window with COM1
    // chosen; no chip is chosen in the window yet. Without `paced` the programmer answers
    // at once.
    void start(const std::string& chip, std::vector<std::string> extra = {}, bool paced = false) {
        ASSERT_TRUE(dir.isValid());
        transcriptPath = path("transcript.txt");
        std::vector<std::string> args{"--chip", chip, "--transcript", transcriptPath};
        if (!paced) args.push_back("--no-pace");
        args.insert(args.end(), extra.begin(), extra.end());
        plug(std::move(args));
        if (!HasFatalFailure()) openWindowOnCom1();
    }

    // Puts a tolvik-emu with `args` on the line, unplugging the one before, and points COM1
    // at `com1` (a --link path that outlives a replug) or else at the emulator's terminal.
    void plug(std::vector<std::string> args, const std::string& com1 = {}) {
        emu.reset();
        emu = std::make_unique<test::EmulatorProcess>(TOLVIK_EMU_PATH, std::move(args));
        ASSERT_FALSE(emu->device().empty()) << "tolvik-emu printed no device";
        m_com1 = com1.empty() ? emu->device() : com1;
        if (form) form->link().setComDevice(1, m_com1);
    }

    // The window, with COM1 chosen; no chip is chosen yet.
    void openWindowOnCom1() {
        form = std::make_unique<TMainForm>(MainFormParts{&messages, &files, &errors, &clock});
        form->link().setComDevice(1, m_com1);
        errors.dialog = form->Form1;
        choose(form->ComportBox, 0);
        ASSERT_TRUE(form->link().isOpen()) << "COM1 (" << m_com1 << ") did not open: " << whyNotOpen();
    }

    // What a link of its own is told now when it opens COM1's device, for a failure's text.
    std::string whyNotOpen() {
        SerialLink probe(clock);
        probe.setDevice(m_com1);
        try {
            probe.open();
        } catch (const PlatformError& e) {
            return e.what();
        }
        return "it opens now";
    }

    // start(), then the same chip chosen in the window.
    void startWithChip(const std::string& chip, std::vector<std::string> extra = {}, bool paced = false) {
        start(chip, std::move(extra), paced);
        if (!HasFatalFailure()) chooseChip(chip);
    }

    void chooseChip(const std::string& chip) {
        if (const ChipEntry* row = BuiltInChips().chipByName(chip)) choose(form->cpubox, BuiltInChips().positionOf(row));
    }

    // Picks an entry of a drop-down list as the user does: the selection changes, then the
    // list reports the choice.
    static void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    // Writes a file into the test's folder and returns its path.
    std::string writeFile(const std::string& name, const std::string& text) const {
        const std::string at = path(name);
        std::ofstream file(at, std::ios::binary);
        file << text;
        EXPECT_TRUE(file.good()) << at;
        return at;
    }

    // Load, as the user does it: the dialog answers with `file`.
    void load(const std::string& file) {
        files.opens.push_back(file);
        form->Loadbutton->click();
    }

    // Runs `action` once, in the first pump after the gauge has reached `progress`.
    void whenProgressReaches(int progress, std::function<void()> action) {
        auto* watch = new QTimer(form.get());
        watch->setInterval(0);
        QObject::connect(watch, &QTimer::timeout, form.get(), [this, watch, progress, action] {
            if (form->Form1->Gauge1->progress() < progress) return;
            watch->stop();
            action();
        });
        watch->start();
    }

    // The status log, line by line.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        for (QTextBlock block = form->status->document()->begin(); block.isValid(); block = block.next())
            lines.push_back(block.text().toStdString());
        return lines;
    }

    // What went over the line so far, with the port left open: once the virtual programmer
    // has read at least `expectedReceived` characters, and a little longer.
    test::Transcript transcript(std::size_t expectedReceived = 0) const {
        return test::TranscriptAfterReceiving(transcriptPath, expectedReceived);
    }

    // From now on, at every pause the program makes: what the virtual programmer has heard
    // so far, read once the last of it is a CAN (or after 5 s without). A frame whose CAN
    // goes first, alone, has it on the line while the pause runs, and nothing more is sent
    // before the pause ends.
    void listenAtPauses() {
        clock.onPause = [this](int) {
            heardAtPauses.push_back(test::TranscriptOnceReceivedEndsWith(transcriptPath, kCan).received);
        };
    }
    std::vector<std::string> heardAtPauses;

    // Closes the port and returns everything the virtual programmer heard and said.
    test::Transcript finish() {
        form->link().close();
        return test::TranscriptAfterClose(transcriptPath);
    }

    QTemporaryDir dir;
    std::string transcriptPath;
    test::SkipAheadClock clock;
    WatchedMessages messages;
    ScriptedFileDialogs files;
    WatchedErrors errors;
    std::unique_ptr<test::EmulatorProcess> emu;
    std::unique_ptr<TMainForm> form;

private:
    std::string m_com1;  // the device COM1 stands for in the window
};

// Bytes for failure output: "18 02 30 31 | <CAN><STX>01".
inline std::string Shown(const std::string& bytes) { return emu::DescribeBytes(bytes); }

// The 11 characters of a command frame, spelled out here rather than built by the code
// under test.
inline std::string Frame(std::string_view code, std::string_view parameter, char digit) {
    std::string frame = "\x18\x02";
    frame.append(code).append(parameter);
    return frame + "0" + digit + "\x03";
}

// The bytes of one program or verify record as the program sends them.
inline std::string RecordBytes(std::string_view code, std::string_view address, char digit,
                               const std::vector<std::string>& pairs) {
    std::string bytes = Frame(code, address, digit);
    for (const std::string& pair : pairs) bytes += pair;
    return bytes + kXoff;
}

// The pair texts of a data line ":LLAAAATT<data>CC" as they stand.
inline std::vector<std::string> PairsOf(const std::string& line) {
    std::vector<std::string> pairs;
    const int length = std::stoi(line.substr(1, 2), nullptr, 16);
    for (int k = 0; k < length; ++k) pairs.push_back(line.substr(9 + 2 * k, 2));
    return pairs;
}

}  // namespace tolvik::test
