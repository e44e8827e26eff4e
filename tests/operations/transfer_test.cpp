// SPDX-License-Identifier: GPL-3.0-or-later
// Program and verify over a window and a programmer in memory: what an e2e run against
// the emulator cannot reach quickly (counts past 0xFFFF, lines past 255 characters) and
// the refusal of an overlapping click.
#include "operations/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "link/protocol.h"
#include "support/fake_clock.h"
#include "support/fake_window.h"
#include "support/quiet_link.h"
#include "support/temp_folder.h"

namespace tolvik {
namespace {

// A programmer that takes everything, unless `answer` says otherwise for a wait.
class AnsweringLink : public test::QuietLink {
public:
    void SendText(std::string_view text) override { sent.emplace_back(text); }
    bool WaitForText(std::string_view sequence, int) override {
        ++waits;
        return answer ? answer(std::string(sequence), waits) : true;
    }
    void FlushInput() override { sent.emplace_back("<flush>"); }
    void setEnabled(bool) override {}

    std::vector<std::string> sent;
    int waits = 0;
    std::function<bool(const std::string&, int)> answer;
};

class TransferUnitTest : public ::testing::Test {
protected:
    TransferUnitTest() {
        window.port = "COM1";
        window.cpubox = 5;  // AT89C55
        window.algo = 1;
    }

    void writeFile(const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
        window.file = file;
    }

    test::TempFolder folder;
    const std::string file = folder.file("transfer-unit.hex");
    test::FakeWindow window;
    AnsweringLink link;
    test::FakeClock clock;
    ProgrammerState state;
    OperationContext context{window, link, clock, state};
    test::PumpsSeenBy pumps{window, clock};
};

TEST_F(TransferUnitTest, ACountPastFFFFIsShownWithFiveDigits) {
    // 4100 records of 16 bytes; the byte after the first 0x10000 goes unanswered.
    std::string text;
    for (unsigned r = 0; r < 4100; ++r) {
        char line[64];
        std::snprintf(line, sizeof line, ":10%04X00", (r * 16) & 0xFFFF);
        text += line + std::string(32, '0') + "00\r\n";
    }
    writeFile(text);
    int bytesTaken = 0;
    link.answer = [&](const std::string& sequence, int) {
        return sequence != std::string(2, XON) || ++bytesTaken <= 0x10000;
    };

    window.run(RunProgram, context);

    EXPECT_EQ(window.messages, (std::vector<std::string>{"Error Adress 10000"}));
    EXPECT_EQ(window.status(), (std::vector<std::string>{"Program:", "Error Adress 10000H", "Faile."}));
    EXPECT_EQ(window.progress, 0x10000);
}

TEST_F(TransferUnitTest, PairsPastTheLinesCharacterLimitGoOutEmptyAndAreStillAwaited) {
    // 128 data bytes: the line is 267 characters, of which the first 255 count. Bytes 0
    // to 122 keep their two digits; from byte 123 on the texts are empty.
    writeFile(":80000000" + std::string(256, 'A') + "00\r\n:00000001FF\r\n");

    window.run(RunVerify, context);

    ASSERT_EQ(link.sent.size(), 1u + 1 + 128 + 1 + 2);  // flush, frame, bytes, XOFF, ENQ XOFF
    EXPECT_EQ(link.sent[1], CommandFrame(kCodeVerifyRecord, "0000", '2'));
    for (int k = 0; k < 128; ++k) EXPECT_EQ(link.sent[2 + k], k < 123 ? "AA" : "") << k;
    EXPECT_EQ(link.waits, 1 + 128 + 1);
    EXPECT_EQ(window.status(), (std::vector<std::string>{"Verify:", "Pass."}));
}

// How a run ends is judged by where the file ended. A format error before the end record
// cut the file short: the records before it go out as ever, the rest never does, and the
// run is no success ("Faile.", no ENQ; verify still closes with XOFF). One after the end
// record is the stray blank line many editors leave: the file was whole. A file that
// simply ends without an end record, every line well-formed, is not cut short either;
// but with no end record a format error, even in the last line, leaves nothing to tell a
// whole file from a cut one, so it fails.
struct CutShortCase {
    const char* name;
    std::string text;
    std::vector<std::string> addresses;  // of the records sent, in order
    std::vector<std::string> messages;
    bool passed;
};

void PrintTo(const CutShortCase& c, std::ostream* os) { *os << c.name; }

class TransferCutShort : public TransferUnitTest, public ::testing::WithParamInterface<CutShortCase> {};

TEST_P(TransferCutShort, FailsOnlyWhenTheFileEndedBeforeItsEndRecord) {
    const CutShortCase& c = GetParam();
    writeFile(c.text);
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verify" : "program");
        link.sent.clear();
        window.messages.clear();

        verify ? window.run(RunVerify, context) : window.run(RunProgram, context);

        const std::string_view code = verify ? kCodeVerifyRecord : kCodeProgramRecord;
        std::vector<std::string> frames;
        for (const std::string& text : link.sent)
            if (text.front() == CAN) frames.push_back(text);
        std::vector<std::string> expectedFrames;
        for (const std::string& address : c.addresses) expectedFrames.push_back(CommandFrame(code, address, '2'));
        EXPECT_EQ(frames, expectedFrames);
        EXPECT_EQ(window.messages, c.messages);
        const std::string heading = verify ? "Verify:" : "Program:";
        EXPECT_EQ(window.status(), (std::vector<std::string>{heading, c.passed ? "Pass." : "Faile."}));
        const std::string enq(1, ENQ);
        EXPECT_EQ(std::count(link.sent.begin(), link.sent.end(), enq), c.passed ? 1 : 0);
        if (verify) {
            EXPECT_EQ(link.sent.back(), std::string(1, XOFF));
        }
        EXPECT_FALSE(window.progressShown);
    }
}

const std::string kFirst = ":0400000001020304F2\r\n";
const std::string kSecond = ":0400100005060708D2\r\n";
const std::string kEnd = ":00000001FF\r\n";

INSTANTIATE_TEST_SUITE_P(
    Files, TransferCutShort,
    ::testing::Values(
        CutShortCase{"BadLineInTheMiddle", kFirst + "\r\nnot a record\r\n" + kSecond + kEnd, {"0000"},
                     {"Intelhex Format Error Line 3"}, false},
        CutShortCase{"BaseBeyond64KiBInTheMiddle", kFirst + ":020000040001F9\r\n" + kSecond + kEnd, {"0000"},
                     {"Intelhex Format Error Line 2"}, false},
        CutShortCase{"BadLineAndNoEndRecord", kFirst + "\r\n\r\n" + kSecond, {"0000"},
                     {"Intelhex Format Error Line 3"}, false},
        CutShortCase{"BlankLineAfterTheEndRecord", kFirst + kSecond + kEnd + "\r\n", {"0000", "0010"},
                     {"Intelhex Format Error Line 4"}, true},
        CutShortCase{"RecordsBehindTheEndRecordThenABadLine", kFirst + kEnd + kSecond + "\r\n\r\n",
                     {"0000", "0010"}, {"Intelhex Format Error Line 5"}, true},
        CutShortCase{"NoEndRecordAndABlankLastLine", kFirst + kSecond + "\r\n", {"0000", "0010"},
                     {"Intelhex Format Error Line 3"}, false},
        CutShortCase{"NoEndRecordButACleanEnd", kFirst + kSecond, {"0000", "0010"}, {}, true}),
    [](const ::testing::TestParamInfo<CutShortCase>& info) { return std::string(info.param.name); });

// A click while another exchange runs sends nothing and touches nothing: not the log,
// not the button, and not a Cancel that the running transfer has yet to see.
TEST_F(TransferUnitTest, AnOverlappingClickIsRefusedWithABeepAndLeavesCancelAlone) {
    writeFile(":0100000055AA\r\n:00000001FF\r\n");
    state.Exchanging = true;
    state.CancelRequested = true;
    window.setStatus({"Verify:"});

    window.run(RunProgram, context);
    window.run(RunVerify, context);

    EXPECT_TRUE(link.sent.empty());
    EXPECT_EQ(window.beeps, 2);
    EXPECT_TRUE(state.CancelRequested);
    EXPECT_TRUE(state.Exchanging);
    EXPECT_EQ(window.status(), (std::vector<std::string>{"Verify:"}));
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(window.withdrawn.empty());
}

}  // namespace
}  // namespace tolvik
