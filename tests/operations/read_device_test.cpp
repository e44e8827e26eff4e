// The read over a window and the virtual programmer's core on a line in memory: the order
// of the opening exchange, which the bytes on the line alone do not show, how the wait for
// a byte sleeps, and what the collector holds when the first byte comes.
#include "operations/read_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/chip_table.h"
#include "link/protocol.h"
#include "support/fake_clock.h"
#include "support/fake_window.h"
#include "support/programmer_line.h"

namespace tolvik {
namespace {

using Events = std::vector<std::string>;

// The window reads the generic entry, addresses 0 and 1; the programmer holds a chip of
// just those two bytes, and takes the generic entry's algorithm digit as its own.
std::unique_ptr<emu::VirtualProgrammer> TwoByteChip(std::uint8_t first, std::uint8_t second, emu::Faults faults = {}) {
    ChipTable table = BuiltInChips();
    table.chips.push_back({"AT89C0002", kFamilyAT89CX051, kFamilyAT89CX051, "1E02", 0x0001, 0x0001, 0x0001});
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
        state.DeviceFamily = kFamilyGeneric;
        line.attach(context);
        window.onPump = [this] { line.pumped(); };
    }

    test::FakeWindow window;
    ProgrammerState state;
    test::ProgrammerLine line{TwoByteChip(0xA5, 0xA5)};
    test::FakeClock clock;
    OperationContext context{window, line, clock, state};
};

TEST_F(ReadUnitTest, TheCollectorIsArmedAfterTheFlushAndBeforeTheEtxXon) {
    Events events;
    line.trace = [&](const std::string& call) { events.push_back(call); };
    window.onPump = [&] {
        events.push_back("pump");
        line.pumped();
    };
    clock.onPause = [&](int ms) { events.push_back("pause " + std::to_string(ms)); };
    state.CancelRequested = true;  // left from an earlier transfer
    window.saveAnswers = {std::nullopt};
    window.onSaveDialog = [&] { events.push_back("save"); };

    RunRead(context);

    // The collector starts an empty packet: disabled first, whatever an earlier read left,
    // and armed before the ETX XON that brings the first byte. How often the wait yields to
    // the port or pumps the window is its own affair, not part of the exchange.
    Events exchange;
    for (const std::string& e : events)
        if (e != "yield" && e != "pump") exchange.push_back(e);
    const Events opening(exchange.begin(), exchange.begin() + 9);
    EXPECT_EQ(opening, (Events{"flush", "send <CAN><STX>06000001", "pause 10", "flush", "disable", "size 2", "enable",
                               "send <ETX><XON>", "pause 10"}));
    EXPECT_EQ(state.EndAddress, 1);
    EXPECT_EQ(window.progressCaption, "Reading");
    EXPECT_EQ(window.progressMax, 1);
    EXPECT_EQ(state.CodeImage[0], 0xA5);
    EXPECT_EQ(state.CodeImage[1], 0xA5);
    const Events closing(events.end() - 3, events.end());
    EXPECT_EQ(closing, (Events{"send <XOFF><XOFF>", "save", "send <ENQ>"}));
}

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

    RunRead(context);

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

    const OperationResult result = RunRead(context);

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

// A read must begin with an empty packet: a read cancelled while a byte was half way in
// leaves the collector collecting with that half byte, and a new read that took it over
// would pair every byte's second digit with the next byte's first.
TEST_F(ReadUnitTest, AHalfByteLeftByAnEarlierReadIsNotTakenIntoTheFirstByte) {
    line.plug(TwoByteChip(0x12, 0x34));
    line.leave(2, "7");
    ASSERT_TRUE(line.packets().enabled());
    bool saved = false;
    window.onSaveDialog = [&] { saved = true; };

    RunRead(context);

    EXPECT_EQ(state.CodeImage[0], 0x12);
    EXPECT_EQ(state.CodeImage[1], 0x34);
    EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace tolvik
