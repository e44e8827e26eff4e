// SPDX-License-Identifier: GPL-3.0-or-later
// The auto sequence in the real window against the virtual programmer: its steps run
// through the window's own handlers and are judged by what they leave in the status log.
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "device/chip_table.h"
#include "ui/emulator_window_fixture.h"
#include "ui/progress.h"
#include "ui/speed_button.h"

namespace tolvik::test {
namespace {


// Two bytes, 01 02, at 0000.
const std::string kTwoBytes = ":020000000102FB\r\n:00000001FF\r\n";

using Lines = std::vector<std::string>;

class AutoSequenceWindowTest : public EmulatorWindowTest {
protected:
    // Loads `hex` through the Load button and chooses `chip`.
    void loadAndChoose(const std::string& hex, int chip) {
        files.opens.push_back(writeFile("code.hex", hex));
        form->Loadbutton->click();
        ASSERT_FALSE(form->filebox->text().isEmpty());
        choose(form->cpubox, chip);
    }
};

// What each step of a passing run sends for kTwoBytes, with digit `d`.
std::string ErasePassed(char d) { return Frame("05", "0000", d) + kEnq; }
std::string BlankPassed(const char* end, char d) { return Frame("0A", end, d) + kCan + kEnq; }
std::string ProgramPassed(char d) { return Frame("01", "0000", d) + "01" + "02" + kXoff + kEnq; }
std::string VerifyPassed(char d) { return Frame("0C", "0000", d) + "01" + "02" + kXoff + kEnq + kXoff; }

TEST_F(AutoSequenceWindowTest, PassesForAT89C51EndingWithLock3) {
    start("AT89C51");
    loadAndChoose(kTwoBytes, kAT89C51);
    form->Autobutton->click();
    EXPECT_EQ(log(), (Lines{"Lock3 :", "Pass."}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(form->Autobutton->isEnabled());
    EXPECT_EQ(finish().received, ErasePassed('2') + BlankPassed("0FFF", '2') + ProgramPassed('2') +
                                     VerifyPassed('2') + Frame("03", "0003", '2') + kEnq);
    EXPECT_TRUE(errors.shown.empty());
}

// Lock3 is disabled for AT90S parts: the sequence locks at level 2 instead.
TEST_F(AutoSequenceWindowTest, RunsLock2ForAT90S2313) {
    start("AT90S2313");
    loadAndChoose(kTwoBytes, kAT90S2313);
    ASSERT_FALSE(form->Lock3button->isEnabled());
    form->Autobutton->click();
    EXPECT_EQ(log(), (Lines{"Lock2 :", "Pass."}));
    EXPECT_EQ(finish().received, ErasePassed('4') + BlankPassed("07FF", '4') + ProgramPassed('4') +
                                     VerifyPassed('4') + Frame("03", "0002", '4') + kEnq);
}

// The second byte never verifies: verify reports it and the chip is not locked.
TEST_F(AutoSequenceWindowTest, StopsAtAVerifyThatFails) {
    start("AT89C51", {"--fault", "verify-mismatch=0001"});
    loadAndChoose(kTwoBytes, kAT89C51);
    form->Autobutton->click();
    EXPECT_EQ(messages.shown, (Lines{"Error Adress 0001"}));
    EXPECT_EQ(log(), (Lines{"Auto:", "Fail !"}));
    EXPECT_TRUE(form->Autobutton->isEnabled());
    EXPECT_EQ(finish().received, ErasePassed('2') + BlankPassed("0FFF", '2') + ProgramPassed('2') +
                                     Frame("0C", "0000", '2') + "01" + "02" + kXoff);
}

// The ACK of the Lock3 frame is lost (the 32nd reply character: blank check 1, program
// and verify 15 each): after 500 ticks the lock's "Error." fails the sequence.
TEST_F(AutoSequenceWindowTest, FailsAtALock3ThatGetsNoAck) {
    start("AT89C51", {"--fault", "drop-char=32"});
    loadAndChoose(kTwoBytes, kAT89C51);
    form->Autobutton->click();
    EXPECT_EQ(log(), (Lines{"Auto:", "Fail !"}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(finish().received, ErasePassed('2') + BlankPassed("0FFF", '2') + ProgramPassed('2') +
                                     VerifyPassed('2') + Frame("03", "0003", '2'));
}

// Cancel during the program leaves a partial image: the sequence must stop there rather
// than verify and lock it.
TEST_F(AutoSequenceWindowTest, StopsAfterACancelledProgram) {
    std::string hex;
    for (int record = 0; record < 8; ++record) {
        char line[64];
        std::snprintf(line, sizeof line, ":10%04X00000102030405060708090A0B0C0D0E0F00\r\n", record * 16);
        hex += line;
    }
    hex += ":00000001FF\r\n";
    start("AT89C51", {}, /*paced=*/true);
    loadAndChoose(hex, kAT89C51);
    QTimer cancel;
    cancel.setInterval(2);
    QObject::connect(&cancel, &QTimer::timeout, form.get(), [&] {
        if (form->Form1->isVisible()) {
            form->Form1->close();
            cancel.stop();
        }
    });
    cancel.start();
    form->Autobutton->click();
    EXPECT_FALSE(cancel.isActive());
    EXPECT_EQ(log(), (Lines{"Auto:", "Fail !"}));
    EXPECT_TRUE(form->Autobutton->isEnabled());
    const std::string sent = finish().received;
    EXPECT_EQ(sent.find(Frame("0C", "0000", '2')), std::string::npos);  // no verify
    EXPECT_EQ(sent.find(Frame("03", "0003", '2')), std::string::npos);  // no lock
    EXPECT_LT(sent.size(), ErasePassed('2').size() + BlankPassed("0FFF", '2').size() + 8 * (11 + 32 + 1));
}

// A file cut short by a format error (two lines in a row that are no records, before the
// end record): program sends the records before it, as ever, and ends "Faile."; the
// sequence stops there. No verify and no lock frame reaches the programmer, so the chip's
// lock level stays 0, and the chip holds exactly the records before the bad lines.
TEST_F(AutoSequenceWindowTest, StopsAtAFileCutShortAndLocksNothing) {
    const auto record = [](int address, int first) {
        char line[64];
        int sum = 0x10 + (address >> 8) + (address & 0xFF);
        std::snprintf(line, sizeof line, ":10%04X00", address);
        std::string text = line;
        for (int k = 0; k < 16; ++k) {
            std::snprintf(line, sizeof line, "%02X", first + k);
            text += line;
            sum += first + k;
        }
        std::snprintf(line, sizeof line, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        return text + line;
    };
    const std::string first = record(0x0000, 0x10), second = record(0x0010, 0x20), third = record(0x0020, 0x30);
    const std::string hex = first + "\r\n" + second + "\r\n\r\n; trimmed here\r\n" + third + "\r\n:00000001FF\r\n";
    start("AT89C51", {"--dump", path("chip.hex")});
    loadAndChoose(hex, kAT89C51);
    messages.shown.clear();  // the load's own message for the bad lines

    form->Autobutton->click();

    EXPECT_EQ(messages.shown, (Lines{"Intelhex Format Error Line 4"}));
    EXPECT_EQ(log(), (Lines{"Auto:", "Fail !"}));
    EXPECT_TRUE(form->Autobutton->isEnabled());
    EXPECT_FALSE(form->Form1->isVisible());
    const std::string sent = finish().received;
    EXPECT_EQ(Shown(sent), Shown(ErasePassed('2') + BlankPassed("0FFF", '2') +
                                 RecordBytes("01", "0000", '2', PairsOf(first)) +
                                 RecordBytes("01", "0010", '2', PairsOf(second))));
    EXPECT_EQ(sent.find(Frame("03", "0003", '2')), std::string::npos) << "the chip was locked";
    EXPECT_TRUE(errors.shown.empty());

    ASSERT_EQ(emu->stop(), 0);
    std::ifstream dumpFile(path("chip.hex"), std::ios::binary);
    const std::string dump((std::istreambuf_iterator<char>(dumpFile)), std::istreambuf_iterator<char>());
    const std::string erased = ":10002000" + std::string(32, 'F') + "E0";
    EXPECT_EQ(dump.substr(0, 3 * (43 + 2)), first + "\r\n" + second + "\r\n" + erased + "\r\n");
}

// An erase that fails leaves the chip as it was; the sequence does not judge the erase, so
// the blank check that follows is what stops it.
TEST_F(AutoSequenceWindowTest, StopsAtTheBlankCheckOfAChipThatWasNotErased) {
    const std::string code = writeFile("code.hex", ":0100100042AD\r\n:00000001FF\r\n");
    start("AT89C51", {"--fault", "erase-nak", "--load", code});
    files.opens.push_back(code);
    form->Loadbutton->click();
    choose(form->cpubox, kAT89C51);
    std::vector<bool> autobuttonAtBox;
    messages.onShow = [&](const std::string&) { autobuttonAtBox.push_back(form->Autobutton->isEnabled()); };

    form->Autobutton->click();
    EXPECT_EQ(messages.shown, (Lines{"Eras Faile  "}));
    EXPECT_EQ(autobuttonAtBox, (std::vector<bool>{false}));
    EXPECT_EQ(log(), (Lines{"Auto:", "Fail !"}));
    EXPECT_TRUE(form->Autobutton->isEnabled());
    EXPECT_TRUE(form->erasbutton->isEnabled());
    EXPECT_TRUE(form->blankbutton->isEnabled());
    EXPECT_EQ(finish().received, Frame("05", "0000", '2') + Frame("0A", "0FFF", '2') + kCan);
    EXPECT_TRUE(errors.shown.empty());
}

}  // namespace
}  // namespace tolvik::test
