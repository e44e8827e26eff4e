// SPDX-License-Identifier: GPL-3.0-or-later
// The read over a window and the virtual programmer's core on a line in memory: what the
// opening exchange must stand (whatever an earlier operation left in the collector, what
// comes before the collector is armed), how the wait for a byte sleeps, and what the
// collector holds when the first byte comes.
#include "operations/read_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "device/chip_table.h"
#include "link/protocol.h"
#include "support/fake_clock.h"
#include "support/fake_window.h"
#include "support/programmer_line.h"

namespace tolvik {
namespace {

// The window reads the generic entry, addresses 0 and 1; the programmer holds a chip of
// just those two bytes, and takes the generic entry's algorithm digit as its own.
std::unique_ptr<emu::VirtualProgrammer> TwoByteChip(std::uint8_t first, std::uint8_t second, emu::Faults faults = {}) {
    ChipTable table = BuiltInChips();
    table.chips.push_back({"AT89C0002", Family::AT89CX051, Family::AT89CX051, "1E02", 0x0001, 0x0001, 0x0001});
    auto programmer =
        std::make_unique<emu::VirtualProgrammer>(table, table.size() - 1, faults, emu::AlgorithmPolicy::AnyDigit);
    programmer->memory() = {first, second};
    return programmer;
}

class ReadUnitTest : public ::testing::Test {
protected:
    ReadUnitTest() {
        window.port = "COM1";
        window.algo = 0;
        window.cpubox = kGenericChip;
        state.DeviceFamily = Family::Generic;
        line.attach(context);
        window.onPump = [this] { line.pumped(); };
    }

    test::FakeWindow window;
    ProgrammerState state;
    test::FakeClock clock;
    // On the clock, so that a collector left collecting runs out as it would, and a read
    // whose bytes never come ends instead of waiting for ever.
    test::ProgrammerLine line{TwoByteChip(0xA5, 0xA5), &clock};
    OperationContext context{window, line, clock, state};
    test::PumpsSeenBy pumps{window, clock};
};

// How a read finds the line: what an earlier operation left in the collector, and what
// comes, and when, around the read's opening exchange. Whatever it is, the bytes read are
// the chip's own.
struct Opening {
    const char* name;
    int leftSize = 0;             // the packet size left by an earlier operation (0: the line's own)
    bool leftCollecting = false;  // left collecting, holding `leftHeld`
    const char* leftHeld = "";
    int leftTimeoutInMs = 0;        // the left packet's timeout runs out this far into the read
    const char* chatter = "";       // comes during the pause after the command frame
    bool firstByteLate = false;     // the first byte comes only during the pause after ETX XON
    bool handedOverAtOnce = false;  // each reply is handed over, and delivered, as it comes
};

const Opening kOpenings[] = {
    // A read cancelled while a byte was half way in: taking that half over would pair
    // every byte's second digit with the next byte's first.
    {.name = "AHalfByteLeftByACancelledRead", .leftSize = 2, .leftCollecting = true, .leftHeld = "7"},
    // A read cancelled between two bytes just under two minutes ago: its packet's timeout
    // would run out after this read had armed the collector, before the first byte came.
    {.name = "AnOldTimeoutLeftByACancelledRead",
     .leftSize = 2,
     .leftCollecting = true,
     .leftTimeoutInMs = 15,
     .firstByteLate = true},
    // Noise, or the programmer's chatter, after the command frame: two hex digits, so
    // taken into the packet they would be read as byte 0.
    {.name = "CharactersBeforeTheCollectorIsArmed", .chatter = "99"},
    // The search collects its replies four characters at a time.
    {.name = "APacketSizeOfFourLeftByTheSearch", .leftSize = 4},
    // A programmer that answers ETX XON at once, on a serial layer that hands characters
    // over in the background as they come: byte 0 is there before the send returns.
    {.name = "AFirstByteHandedOverDuringTheEtxXon", .handedOverAtOnce = true},
};

void PrintTo(const Opening& opening, std::ostream* out) { *out << opening.name; }

class ReadOpeningTest : public ReadUnitTest, public ::testing::WithParamInterface<Opening> {};

TEST_P(ReadOpeningTest, TheBytesReadAreTheChips) {
    const Opening& c = GetParam();
    line.plug(TwoByteChip(0x12, 0x34));
    if (c.leftCollecting)
        line.leave(c.leftSize, c.leftHeld);
    else if (c.leftSize != 0)
        line.packets().setPacketSize(c.leftSize);
    if (c.leftTimeoutInMs != 0) clock.now = (PacketCollector::kTimeOutTicks + 1) * kTickMs - c.leftTimeoutInMs;
    line.handOverOnArrival = c.handedOverAtOnce;
    line.deliverAtOnce = c.handedOverAtOnce;
    line.holdReplies = c.firstByteLate;
    state.CancelRequested = true;  // as every earlier operation leaves it
    // The wire with its pauses, and where the save comes in it; not how the read talks to
    // the collector.
    std::vector<std::string> wire;
    line.trace = [&](const std::string& call) {
        if (call.starts_with("send ")) wire.push_back(call);
    };
    int pauses = 0;
    clock.onPause = [&](int ms) {
        wire.push_back("pause " + std::to_string(ms));
        ++pauses;
        if (pauses == 1) line.arrivePending(c.chatter);
        if (pauses == 2 && c.firstByteLate) {
            line.holdReplies = false;
            line.releaseReplies();
        }
    };
    window.saveAnswers = {std::nullopt};
    window.onSaveDialog = [&] { wire.push_back("save"); };

    const OperationResult result = window.run(RunRead, context);

    EXPECT_EQ(result.image, (std::vector<std::uint8_t>{0x12, 0x34}));
    EXPECT_EQ(state.CodeImage[0], 0x12);
    EXPECT_EQ(state.CodeImage[1], 0x34);
    EXPECT_EQ(wire, (std::vector<std::string>{"send <CAN><STX>06000001", "pause 10", "send <ETX><XON>", "pause 10",
                                              "send <XON><XON>", "send <XON><XON>", "send <XOFF><XOFF>", "save",
                                              "send <ENQ>"}));
    EXPECT_EQ(window.status(), (std::vector<std::string>{"status:"}));
    EXPECT_EQ(state.EndAddress, 1);
    EXPECT_EQ(window.progressCaption, "Reading");
    EXPECT_EQ(window.progressMax, 1);
}

INSTANTIATE_TEST_SUITE_P(Leftovers, ReadOpeningTest, ::testing::ValuesIn(kOpenings),
                         [](const ::testing::TestParamInfo<Opening>& info) { return std::string(info.param.name); });

// Nothing comes: every pass of the wait sleeps in the event loop for a short slice, so
// Cancel is seen within it and no core spins meanwhile.
TEST_F(ReadUnitTest, TheWaitForAByteSleepsInTheEventLoopUntilCancel) {
    emu::Faults silent;
    silent.silent = true;
    line.plug(TwoByteChip(0xA5, 0xA5, silent));
    window.onPump = [this] {
        line.pumped();
        if (clock.now >= 1000) state.CancelRequested = true;
    };

    window.run(RunRead, context);

    EXPECT_GE(clock.runEventsCalls, 40);
    EXPECT_LE(clock.runEventsCalls, 60);
    EXPECT_LE(window.pumps, 2 * clock.runEventsCalls + 10);
    EXPECT_EQ(window.status().back(), "Error");
}

// The first byte may be delivered by the single pump right after ETX XON: a programmer
// that answers at once and a serial layer that hands characters over in the background
// deliver it there. It is the chip's byte 0 all the same, not a silent programmer. The
// bytes differ, so a byte stored twice or at the wrong address shows.
TEST_F(ReadUnitTest, AFirstByteDeliveredRightAfterEtxXonIsStoredAndTheReadCompletes) {
    line.plug(TwoByteChip(0x10, 0x11));
    line.deliverAtOnce = true;
    bool saved = false;
    window.onSaveDialog = [&] { saved = true; };

    const OperationResult result = window.run(RunRead, context);

    EXPECT_EQ(state.CodeImage[0], 0x10);
    EXPECT_EQ(state.CodeImage[1], 0x11);
    EXPECT_EQ(result.image, (std::vector<std::uint8_t>{0x10, 0x11}));
    EXPECT_EQ(result.endAddress, 1);
    EXPECT_TRUE(saved);
    ASSERT_EQ(result.steps.size(), 1u);  // the save, whose dialog was cancelled
    EXPECT_EQ(result.ending, Ending::Cancelled);
    EXPECT_FALSE(result.savedTo);
    EXPECT_EQ(window.status(), (std::vector<std::string>{"status:"}));
    EXPECT_EQ(line.sent.substr(line.sent.size() - 3), (std::string{XOFF, XOFF, ENQ}));
}

}  // namespace
}  // namespace tolvik
