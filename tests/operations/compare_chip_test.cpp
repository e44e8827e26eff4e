// SPDX-License-Identifier: GPL-3.0-or-later
// The chip read back and compared with the file over the virtual programmer's core in
// memory: the read is the read operation's without its save, and the file is what
// program and verify send.
#include "operations/compare_chip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "link/protocol.h"
#include "support/fake_clock.h"
#include "support/fake_window.h"
#include "support/programmer_line.h"

namespace tolvik {
namespace {

constexpr int kChip = 1;  // AT89C2051, 2 KiB

// Two records of four data bytes, at 0000 and 0100, with a gap between them: eight bytes in all,
// which is where the counts in the tests come from.
const std::string kFile =
    ":0400000001020304F2\r\n"
    ":04010000A1A2A3A4EA\r\n"
    ":00000001FF\r\n";

class CompareChip : public ::testing::Test {
protected:
    CompareChip() {
        window.port = "COM1";
        window.chooseChip(state, kChip);
        line.attach(context);
        window.onPump = [this] { line.pumped(); };
        window.onSaveDialog = [this] { ++saveDialogs; };
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a test opens the file.
        std::ofstream(file, std::ios::binary) << kFile;
        window.file = file;
        plug();
    }
    ~CompareChip() override { std::filesystem::remove(file); }

    // A chip that holds the file, but for `changes` (address, value).
    void plug(const std::vector<std::pair<int, std::uint8_t>>& changes = {}, emu::Faults faults = {}) {
        auto programmer = std::make_unique<emu::VirtualProgrammer>(kChip, faults);
        std::vector<std::uint8_t>& memory = programmer->memory();
        const std::uint8_t bytes[] = {1, 2, 3, 4};
        const std::uint8_t high[] = {0xA1, 0xA2, 0xA3, 0xA4};
        std::copy(std::begin(bytes), std::end(bytes), memory.begin());
        std::copy(std::begin(high), std::end(high), memory.begin() + 0x100);
        // Applied after the file's bytes, so a change at an address of the file replaces its
        // value. Addresses are not checked here and must lie inside the chip's memory.
        for (const auto& [address, value] : changes) memory[address] = value;
        line.plug(std::move(programmer));
    }

    // The process id keeps test processes that run side by side from overwriting or removing one
    // another's file.
    const std::string file = ::testing::TempDir() + "compare-chip-" + std::to_string(::getpid()) + ".hex";
    test::FakeWindow window;
    ProgrammerState state;
    test::FakeClock clock;
    // Takes the clock's address, and the context below is built from window, line, clock and
    // state, so these members have to stay declared ahead of it. The chip given here is replaced
    // by plug() in the constructor.
    test::ProgrammerLine line{std::make_unique<emu::VirtualProgrammer>(kChip), &clock};
    OperationContext context{window, line, clock, state};
    test::PumpsSeenBy pumps{window, clock};
    int saveDialogs = 0;
};

TEST_F(CompareChip, AChipThatHoldsTheFilePassesWithNoDifference) {
    const OperationResult result = window.run(RunCompare, context);

    EXPECT_EQ(result.ending, Ending::Passed);
    ASSERT_TRUE(result.comparison);
    EXPECT_TRUE(result.comparison->equal());
    // The file's bytes are counted, not the 2048 that were read.
    EXPECT_EQ(result.comparison->compared, 8u);
    EXPECT_EQ(result.image.size(), 0x800u);  // the whole chip, as a read gives it
    EXPECT_TRUE(result.steps.empty());
    EXPECT_EQ(saveDialogs, 0);  // nothing is saved
    EXPECT_EQ(window.status(), (std::vector<std::string>{"status:"}));
    // The last three characters sent must be the ones that close the read. With fewer than three
    // sent, the subtraction would wrap and substr would throw.
    EXPECT_EQ(line.sent.substr(line.sent.size() - 3), (std::string{XOFF, XOFF, ENQ}));
}

TEST_F(CompareChip, EveryDifferingByteOfTheFileIsNamedWithWhatItsBitsSay) {
    // 0002: 03 reads 01 (a bit cleared); 0102: A3 reads A7 (a bit set); 0200 is no byte of the file.
    plug({{0x0002, 0x01}, {0x0102, 0xA7}, {0x0200, 0x00}});

    const OperationResult result = window.run(RunCompare, context);

    EXPECT_EQ(result.ending, Ending::Failed);
    ASSERT_TRUE(result.comparison);
    EXPECT_EQ(result.comparison->differences,
              (std::vector<ByteDifference>{{0x0002, 0x03, 0x01}, {0x0102, 0xA3, 0xA7}}));
    EXPECT_EQ(result.reason, "2 of 8 bytes differ from the file");
    EXPECT_EQ(result.detail,
              "bits that should be 1 read 0 in 1 byte: the chip was not erased; "
              "bits that should be 0 read 1 in 1 byte: possible after a failed write");
}

TEST_F(CompareChip, AReadThatStopsEndsItWithoutAComparison) {
    emu::Faults faults;
    // A byte travels as two hex digits, so 512 reply characters are 256 bytes: 0000 to 00FF
    // arrive, and the first byte missing is 0100H.
    faults.silentAfter = 2 * 0x100;
    plug({}, faults);

    const OperationResult result = window.run(RunCompare, context);

    EXPECT_EQ(result.ending, Ending::Failed);
    EXPECT_FALSE(result.comparison);
    EXPECT_EQ(result.reason, "Error");
    EXPECT_EQ(result.detail, "the programmer stopped answering at 0100H, after 256 of 2048 bytes");
}

TEST_F(CompareChip, ACancelledReadEndsItCancelled) {
    // Replaces the fixture's handler, so it has to call line.pumped() itself to keep the line
    // served. The cancel is requested from inside a pump, while the read is under way; >= also
    // catches progress that steps past 0x80.
    window.onPump = [this] {
        line.pumped();
        if (window.progress >= 0x80) state.CancelRequested = true;
    };
    const OperationResult result = window.run(RunCompare, context);
    EXPECT_EQ(result.ending, Ending::Cancelled);
    EXPECT_FALSE(result.comparison);
}

TEST_F(CompareChip, WithoutAFileNothingIsSent) {
    window.file.clear();
    const OperationResult result = window.run(RunCompare, context);
    EXPECT_EQ(result.ending, Ending::Refused);
    EXPECT_EQ(window.messages, (std::vector<std::string>{"No File Load "}));
    EXPECT_EQ(line.sent, "");

    // Emptied so that the second refusal's message can be compared as the whole list.
    window.messages.clear();
    window.file = file + ".missing";
    EXPECT_EQ(window.run(RunCompare, context).reason, "File Not Found ");
    EXPECT_EQ(window.messages, (std::vector<std::string>{"File Not Found "}));
    EXPECT_EQ(line.sent, "");
}

}  // namespace
}  // namespace tolvik
