// SPDX-License-Identifier: GPL-3.0-or-later
// What each operation says about how it ended, against a programmer that answers or stays
// silent wait by wait: the value must say what the status log says, and the front ends
// judge a run by it alone.
#include "operations/operation_result.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "device/chip_table.h"
#include "link/protocol.h"
#include "operations/cpu_search.h"
#include "operations/erase_blank_lock.h"
#include "operations/fuse_programming.h"
#include "operations/transfer.h"
#include "support/fake_clock.h"
#include "support/fake_window.h"
#include "support/quiet_link.h"
#include "support/temp_folder.h"

namespace tolvik {
namespace {

using Lines = std::vector<std::string>;

// Answers the n-th wait (from 1) as `answers` says; every wait past its end finds nothing.
class ScriptedLink : public test::QuietLink {
public:
    bool WaitForText(std::string_view, int) override {
        const std::size_t n = waits++;
        return n < answers.size() && answers[n];
    }
    std::vector<bool> answers;
    std::size_t waits = 0;
};

struct Case {
    const char* name;
    std::function<OperationResult(OperationContext&, const OperationRequest&)> run;
    Family family;
    std::vector<bool> answers;  // wait by wait
    const char* file;           // the loaded file's text; nullptr for a missing file
    Lines log;                  // the status log afterwards, "status:" when untouched
    Ending ending;
    std::optional<TransferOutcome> transfer;
    std::uint32_t byteCount;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OperationResultTest : public ::testing::TestWithParam<Case> {
protected:
    OperationResultTest() {
        window.port = "COM1";
        window.cpubox = 1;
        window.algo = 0;
    }

    void load(const char* text) {
        window.file = m_file;
        if (text) std::ofstream(m_file, std::ios::binary) << text;
    }

    test::TempFolder m_folder;
    const std::string m_file = m_folder.file("operation-result.hex");
    test::FakeWindow window;
    ScriptedLink link;
    test::FakeClock clock;
    ProgrammerState state;
    OperationContext context{window, link, clock, state};
    test::PumpsSeenBy pumps{window, clock};
};

TEST_P(OperationResultTest, SaysWhatTheLogSays) {
    const Case& c = GetParam();
    state.DeviceFamily = c.family;
    link.answers = c.answers;
    load(c.file);

    const OperationResult result = window.run(c.run, context);

    EXPECT_EQ(window.status(), c.log);
    EXPECT_EQ(result.ending, c.ending);
    EXPECT_EQ(result.passed(), c.ending == Ending::Passed);
    if (c.log.front() != "status:") {
        EXPECT_EQ(result.heading, c.log.front());
        EXPECT_EQ(result.lines, Lines(c.log.begin() + 1, c.log.end()));
    } else {
        EXPECT_TRUE(result.heading.empty());
        EXPECT_TRUE(result.lines.empty());
    }
    EXPECT_EQ(result.transfer, c.transfer);
    EXPECT_EQ(result.byteCount, c.byteCount);
    if (!result.passed() && !window.messages.empty()) {
        EXPECT_EQ(result.reason, window.messages.back()) << "the box that said why";
    }
}

constexpr const char* kTwoBytes = ":020000000102FB\r\n:00000001FF\r\n";
constexpr const char* kNoRecord = ":00000001FF\r\n";
constexpr Family kCx051 = Family::AT89CX051;
constexpr Family kS = Family::AT89S;
constexpr Family kAvr = Family::AT90S;
constexpr auto kNoTransfer = std::nullopt;

OperationResult Lock1(OperationContext& c, const OperationRequest& r) { return RunLock(c, r, 1); }
OperationResult Lock3(OperationContext& c, const OperationRequest& r) { return RunLock(c, r, 3); }

INSTANTIATE_TEST_SUITE_P(
    Operations, OperationResultTest,
    ::testing::Values(
        // The erase hears only a failure: silence passes, a NAK fails.
        Case{"ErasePassed", RunErase, kCx051, {}, kTwoBytes, {"Eras", "Pass."}, Ending::Passed, kNoTransfer, 0},
        Case{"EraseFailed", RunErase, kCx051, {true}, kTwoBytes, {"Eras", "Fail"}, Ending::Failed, kNoTransfer, 0},
        Case{"BlankPassed", RunBlankCheck, kCx051, {true}, kTwoBytes, {"Blank: Wait ! ", "Pass."}, Ending::Passed,
             kNoTransfer, 0},
        Case{"BlankError", RunBlankCheck, kCx051, {}, kTwoBytes, {"Blank: Wait ! ", "Error"}, Ending::Failed,
             kNoTransfer, 0},
        Case{"Lock1Passed", Lock1, kCx051, {true}, kTwoBytes, {"Lock1 :", "Pass."}, Ending::Passed, kNoTransfer, 0},
        Case{"Lock3Unanswered", Lock3, kCx051, {}, kTwoBytes, {"Lock3 :", "Error."}, Ending::Failed, kNoTransfer,
             0},
        // No chip family chosen yet: nothing is sent and the log is left alone.
        Case{"LockWithoutAFamily", Lock1, Family::None, {true}, kTwoBytes, {"status:"}, Ending::Refused, kNoTransfer,
             0},
        // Ready, two bytes and the record's ACK.
        Case{"ProgramPassed", RunProgram, kCx051, {true, true, true, true}, kTwoBytes, {"Program:", "Pass."},
             Ending::Passed, TransferOutcome::Passed, 2},
        Case{"ProgramNotReady", RunProgram, kCx051, {}, kTwoBytes, {"Program:", "Error Adress 0000H", "Faile."},
             Ending::Failed, TransferOutcome::NotReady, 0},
        Case{"ProgramSecondByteUnanswered", RunProgram, kCx051, {true, true}, kTwoBytes,
             {"Program:", "Error Adress 0001H", "Faile."}, Ending::Failed, TransferOutcome::ByteNotTaken, 1},
        Case{"VerifyRecordUnanswered", RunVerify, kCx051, {true, true, true}, kTwoBytes,
             {"Verify:", "Error Adress 0002H", "Faile."}, Ending::Failed, TransferOutcome::RecordNotTaken, 2},
        // "Faile." alone: nothing was sent, which is no success.
        Case{"ProgramWithoutRecords", RunProgram, kCx051, {}, kNoRecord, {"Program:", "Faile."}, Ending::Failed,
             TransferOutcome::NoRecord, 0},
        Case{"ProgramFileNotFound", RunProgram, kCx051, {}, nullptr, {"Program:"}, Ending::Failed, kNoTransfer, 0},
        // AT89S parts have one fuse, AT90S parts two, each answered by an ACK; the other
        // families program none, which is no success either.
        Case{"FuseAt89sPassed", RunFuseProgramming, kS, {true}, kTwoBytes, {"Fuse", "Pass."}, Ending::Passed,
             kNoTransfer, 0},
        Case{"FuseAt89sUnanswered", RunFuseProgramming, kS, {}, kTwoBytes, {"Fuse"}, Ending::Failed, kNoTransfer, 0},
        Case{"FuseAt90sBothPassed", RunFuseProgramming, kAvr, {true, true}, kTwoBytes, {"Fuse", "Pass.", "Pass."},
             Ending::Passed, kNoTransfer, 0},
        Case{"FuseAt90sSecondUnanswered", RunFuseProgramming, kAvr, {true, false}, kTwoBytes, {"Fuse", "Pass."},
             Ending::Failed, kNoTransfer, 0},
        Case{"FuseAt90sFirstUnanswered", RunFuseProgramming, kAvr, {false, true}, kTwoBytes, {"Fuse", "Pass."},
             Ending::Failed, kNoTransfer, 0},
        Case{"FuseOfAFamilyWithout", RunFuseProgramming, Family::AT89C5X, {true}, kTwoBytes, {"Fuse"},
             Ending::Failed, kNoTransfer, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperationResultTest, AProgramWithoutAPortIsRefusedWithItsBox) {
    state.DeviceFamily = kCx051;
    load(kTwoBytes);
    window.port.clear();
    const OperationResult result = window.run(RunProgram, context);
    EXPECT_EQ(result.ending, Ending::Refused);
    EXPECT_EQ(result.reason, "No Comport ");
    EXPECT_EQ(window.status(), (Lines{"status:"}));
}

TEST_F(OperationResultTest, ACancelDuringAProgramEndsItCancelled) {
    state.DeviceFamily = kCx051;
    load(kTwoBytes);
    link.answers = {true, true, true, true};
    window.onPump = [this] { state.CancelRequested = true; };
    const OperationResult result = window.run(RunProgram, context);
    EXPECT_EQ(window.status(), (Lines{"Program:", "Faile."}));
    EXPECT_EQ(result.ending, Ending::Cancelled);
    EXPECT_EQ(result.transfer, TransferOutcome::Cancelled);
    EXPECT_EQ(result.byteCount, 1u);  // the byte under way was acknowledged, then it stopped
}

TEST_F(OperationResultTest, ASearchThatHearsNothingFindsNoChip) {
    window.cpubox = -1;
    const OperationResult result = window.run(RunCpuSearch, context);
    EXPECT_EQ(result.ending, Ending::Failed);
    EXPECT_FALSE(result.chip);
}

}  // namespace
}  // namespace tolvik
