// SPDX-License-Identifier: GPL-3.0-or-later
// What a failure says beside the texts of the status log and the boxes, which stay as they
// are: where a verify found the chip different, that a blank check may mean a chip still
// to be erased, where a read stopped. Over the virtual programmer's core in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/chip_table.h"
#include "operations/erase_blank_lock.h"
#include "operations/read_device.h"
#include "operations/transfer.h"
#include "support/fake_clock.h"
#include "support/fake_window.h"
#include "support/programmer_line.h"

namespace tolvik {
namespace {

// AT89C2051, the chip in the window and in the socket.
constexpr int kChip = 1;

class FailureDetail : public ::testing::Test {
protected:
    FailureDetail() {
        window.port = "COM1";
        window.chooseChip(state, kChip);
        line.attach(context);
        window.onPump = [this] { line.pumped(); };
    }
    ~FailureDetail() override { std::filesystem::remove(file); }

    void plug(emu::Faults faults = {}) {
        auto programmer = std::make_unique<emu::VirtualProgrammer>(kChip, faults);
        chip = programmer.get();
        line.plug(std::move(programmer));
    }

    void writeFile(const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
        window.file = file;
    }

    const std::string file = ::testing::TempDir() + "failure-detail-" + std::to_string(::getpid()) + ".hex";
    test::FakeWindow window;
    ProgrammerState state;
    test::FakeClock clock;
    test::ProgrammerLine line{std::make_unique<emu::VirtualProgrammer>(kChip), &clock};
    emu::VirtualProgrammer* chip = nullptr;
    OperationContext context{window, line, clock, state};
    test::PumpsSeenBy pumps{window, clock};
};

// Two records with a gap between them: the count of acknowledged bytes is no address.
const std::string kGapsFile =
    ":0400000001020304F2\r\n"
    ":04010000A1A2A3A4EA\r\n"
    ":00000001FF\r\n";

TEST_F(FailureDetail, AFailedVerifyNamesTheFileAddressWhereTheChipDiffers) {
    plug();
    chip->memory()[0] = 1;
    chip->memory()[1] = 2;
    chip->memory()[2] = 3;
    chip->memory()[3] = 4;
    chip->memory()[0x100] = 0xA1;
    chip->memory()[0x101] = 0x02;  // the file has A2
    writeFile(kGapsFile);

    const OperationResult result = window.run(RunVerify, context);

    EXPECT_EQ(window.status(), (std::vector<std::string>{"Verify:", "Error Adress 0005H", "Faile."}));
    EXPECT_EQ(window.messages, (std::vector<std::string>{"Error Adress 0005"}));
    EXPECT_EQ(result.reason, "Error Adress 0005");
    EXPECT_EQ(result.detail, "the chip differs from the file at 0101H");
}

TEST_F(FailureDetail, AProgramThatIsNotAnsweredSaysNoMoreThanItsTexts) {
    emu::Faults faults;
    faults.silentAfter = 10 + 2 * 2;  // the first record's ready and two bytes
    plug(faults);
    writeFile(kGapsFile);

    const OperationResult result = window.run(RunProgram, context);

    EXPECT_EQ(window.status(), (std::vector<std::string>{"Program:", "Error Adress 0002H", "Faile."}));
    EXPECT_EQ(result.detail, "");
}

TEST_F(FailureDetail, ABlankCheckThatFailsSaysTheChipMayWantErasing) {
    plug();
    chip->memory()[0x123] = 0x00;

    const OperationResult result = window.run(RunBlankCheck, context);

    EXPECT_EQ(window.status(), (std::vector<std::string>{"Blank: Wait ! ", "Error"}));
    EXPECT_EQ(result.reason, "Error");
    EXPECT_EQ(result.detail, "not blank (or no answer): erase it first");

    chip->memory()[0x123] = 0xFF;
    EXPECT_EQ(window.run(RunBlankCheck, context).detail, "");
}

// The read waits for a byte as long as the collector does (2184 ticks); the clock skips
// the wait.
TEST_F(FailureDetail, AReadThatStopsNamesTheAddressItReachedAndWhy) {
    const struct {
        const char* what;
        std::uint64_t silentAfter;
        const char* detail;
    } cases[] = {
        {"silent from the start", 0, "the programmer did not answer: no byte was read"},
        {"silent after five bytes", 5 * 2, "the programmer stopped answering at 0005H, after 5 of 2048 bytes"},
    };
    for (const auto& c : cases) {
        emu::Faults faults;
        faults.silentAfter = c.silentAfter;
        plug(faults);
        window.setStatus({"status:"});

        const OperationResult result = window.run(RunRead, context);

        EXPECT_EQ(result.ending, Ending::Failed) << c.what;
        EXPECT_EQ(window.status(), (std::vector<std::string>{"status:", "Error"})) << c.what;
        EXPECT_EQ(result.detail, c.detail) << c.what;
    }
}

TEST_F(FailureDetail, AReadThatIsCancelledSaysNothingMore) {
    plug();
    window.onPump = [this] {
        line.pumped();
        if (window.progress >= 100) state.CancelRequested = true;
    };
    const OperationResult result = window.run(RunRead, context);
    EXPECT_EQ(result.ending, Ending::Cancelled);
    EXPECT_EQ(result.detail, "");
}

}  // namespace
}  // namespace tolvik
