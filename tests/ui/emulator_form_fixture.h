#pragma once

// The real main window, offscreen, on COM1 pointed at a tolvik-emu of the test's own:
// its clicks run the real handlers over a pseudo-terminal, and the emulator's transcript
// shows every byte that went over the line, both ways.

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/chip_table.h"
#include "link/protocol.h"
#include "support/emulator_process.h"
#include "ui/main_form_fixture.h"
#include "ui/speed_button.h"
#include "virtual_programmer.h"

namespace tolvik::testing {

// The bytes that went over the line, by direction, as the emulator's transcript has them.
struct LineBytes {
    std::string in;   // from the program
    std::string out;  // from the programmer
};

// Bytes for failure output: "18 02 30 31 | <CAN><STX>01".
inline std::string Shown(const std::string& bytes) { return emu::DescribeBytes(bytes); }

inline LineBytes ParseTranscript(const std::string& path) {
    LineBytes bytes;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string stamp, direction, hex;
        fields >> stamp >> direction;
        std::string& into = direction == "in" ? bytes.in : bytes.out;
        while (fields >> hex && hex != "|") into += static_cast<char>(std::stoi(hex, nullptr, 16));
    }
    return bytes;
}

// The bytes of one program or verify record as the program sends them.
inline std::string RecordBytes(std::string_view code, std::string_view address, char digit,
                               const std::vector<std::string>& pairs) {
    std::string bytes = CommandFrame(code, address, digit);
    for (const std::string& pair : pairs) bytes += pair;
    bytes += XOFF;
    return bytes;
}

// The pair texts of a data line ":LLAAAATT<data>CC" as they stand.
inline std::vector<std::string> PairsOf(const std::string& line) {
    std::vector<std::string> pairs;
    const int length = std::stoi(line.substr(1, 2), nullptr, 16);
    for (int k = 0; k < length; ++k) pairs.push_back(line.substr(9 + 2 * k, 2));
    return pairs;
}

class EmulatorFormTest : public ::testing::Test {
protected:
    void TearDown() override {
        form.reset();
        emu.reset();
        ::unsetenv("TOLVIK_COM1");
    }

    // Starts the emulator (fast: --no-pace unless `paced`), the window on `clock` (the
    // system clock when null), chooses COM1 and the emulator's chip in the window.
    void start(const std::string& chip, std::vector<std::string> extra = {}, Clock* clock = nullptr,
               bool paced = false) {
        ASSERT_TRUE(dir.isValid());
        transcriptPath = path("transcript.txt");
        std::vector<std::string> args{"--chip", chip, "--transcript", transcriptPath};
        if (!paced) args.push_back("--no-pace");
        args.insert(args.end(), extra.begin(), extra.end());
        emu = std::make_unique<test::EmulatorProcess>(TOLVIK_EMU_PATH, args);
        ASSERT_FALSE(emu->device().empty()) << "tolvik-emu did not start";
        ::setenv("TOLVIK_COM1", emu->device().c_str(), 1);
        form = std::make_unique<TMainForm>(MainFormParts{&messages, &files, &errors, clock});
        choose(form->ComportBox, 0);
        ASSERT_TRUE(form->link().isOpen());
        chooseChip(chip);
    }

    void chooseChip(const std::string& chip) {
        for (int i = 0; i < kChipCount; ++i)
            if (ChipTable[i].listText == chip) choose(form->cpubox, i);
    }

    // Picks an entry as the user does: the selection changes, then the list reports it.
    static void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    std::string writeFile(const std::string& name, const std::string& text) const {
        const std::string at = path(name);
        std::ofstream(at, std::ios::binary) << text;
        return at;
    }

    // Load, as the user does it: the dialog answers with `file`.
    void load(const std::string& file) {
        files.opens.push_back(file);
        form->Loadbutton->click();
    }

    // What went over the line so far. Waits until the emulator has taken at least
    // `expectedIn` characters, then a little longer, so that a stray extra shows too.
    LineBytes line(std::size_t expectedIn = 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ParseTranscript(transcriptPath).in.size() < expectedIn && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return ParseTranscript(transcriptPath);
    }

    // The status log, line by line.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        for (int i = 0; i < form->status->document()->blockCount(); ++i) lines.push_back(form->statusLine(i));
        return lines;
    }

    QTemporaryDir dir;
    std::string transcriptPath;
    RecordingMessages messages;
    ScriptedFileDialogs files;
    RecordingErrors errors;
    std::unique_ptr<test::EmulatorProcess> emu;
    std::unique_ptr<TMainForm> form;
};

}  // namespace tolvik::testing
