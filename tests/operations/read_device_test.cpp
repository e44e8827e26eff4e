// The read over a window and a programmer in memory: the order of the opening exchange
// (the flushes and the collector's arming, which the bytes on the line alone do not show),
// and how the wait for a byte sleeps.
#include "operations/read_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/chip_table.h"
#include "link/protocol.h"
#include "support/fake_clock.h"
#include "support/fake_window.h"

namespace tolvik {
namespace {

using Events = std::vector<std::string>;

std::string Named(char c) {
    switch (c) {
    case CAN: return "<CAN>";
    case STX: return "<STX>";
    case ETX: return "<ETX>";
    case ENQ: return "<ENQ>";
    case XON: return "<XON>";
    case XOFF: return "<XOFF>";
    default: return std::string(1, c);
    }
}

// A programmer that answers every request for a byte (the XON after ETX, then each XON
// pair) with `reply` at the next yield, while `silent` is false. Everything the read does
// to the link goes into `events`.
class StreamingLink : public Link, public PacketCollector {
public:
    StreamingLink(ProgrammerState& state, Events& events) : m_state(state), m_events(events) {}

    void SendText(std::string_view text) override {
        std::string shown;
        for (char c : text) shown += Named(c);
        m_events.push_back("send " + shown);
        if (text.find(XON) != std::string_view::npos) m_requested = true;
    }
    bool WaitForText(std::string_view, int) override { return false; }
    void FlushInput() override { m_events.push_back("flush"); }
    void FlushOutput() override {}
    void YieldToPort() override {
        m_events.push_back("yield");
        if (m_enabled && m_requested && !silent) {
            m_requested = false;
            m_enabled = false;
            m_state.LastPacket = reply;
            ++m_state.PacketsDelivered;
        }
    }
    PacketCollector& packets() override { return *this; }
    void setPacketHandler(PacketHandler) override {}
    void setPacketSize(int size) override { m_events.push_back("size " + std::to_string(size)); }
    int packetSize() const override { return 2; }
    void setEnabled(bool on) override {
        m_events.push_back(on ? "enable" : "disable");
        m_enabled = on;
    }
    bool enabled() const override { return m_enabled; }

    std::string reply = "A5";
    bool silent = false;

private:
    ProgrammerState& m_state;
    Events& m_events;
    bool m_enabled = false;
    bool m_requested = false;
};

class ReadUnitTest : public ::testing::Test {
protected:
    ReadUnitTest() {
        window.port = "COM1";
        window.algo = 0;
        window.cpubox = kGenericChip;  // reads addresses 0 and 1
        state.DeviceFamily = 5;
        window.onPump = [this] { events.push_back("pump"); };
        clock.onPause = [this](int ms) { events.push_back("pause " + std::to_string(ms)); };
    }

    Events events;
    test::FakeWindow window;
    ProgrammerState state;
    StreamingLink link{state, events};
    test::FakeClock clock;
    OperationContext context{window, link, clock, state};
};

TEST_F(ReadUnitTest, TheCollectorIsArmedAfterTheFlushAndBeforeTheEtxXon) {
    state.CancelRequested = true;  // left from an earlier transfer
    window.saveAnswers = {std::nullopt};
    window.onSaveDialog = [this] { events.push_back("save"); };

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
    link.silent = true;
    window.onPump = [this] {
        if (clock.now >= 1000) state.CancelRequested = true;
    };

    RunRead(context);

    EXPECT_GE(clock.runEventsCalls, 40);
    EXPECT_LE(clock.runEventsCalls, 60);
    EXPECT_LE(window.pumps, 2 * clock.runEventsCalls + 10);
    EXPECT_EQ(window.status().back(), "Error");
}

}  // namespace
}  // namespace tolvik
