// The read's first byte may be delivered by the single pump right after ETX XON: a
// programmer that answers at once and a serial layer that hands characters over in the
// background deliver it there. It is the chip's byte 0 all the same, not a silent
// programmer.
#include "operations/read_device.h"

#include <gtest/gtest.h>

#include <string>

#include "device/chip_table.h"
#include "link/protocol.h"
#include "support/fake_clock.h"
#include "support/fake_window.h"

namespace tolvik {
namespace {

// A programmer whose every requested byte is delivered by the window's next pump. The
// bytes count up from 0x10, so a byte stored twice or at the wrong address shows.
class PromptLink : public Link, public PacketCollector {
public:
    PromptLink(ProgrammerState& state, test::FakeWindow& window) : m_state(state) {
        window.onPump = [this] { deliverIfRequested(); };
    }

    void SendText(std::string_view text) override {
        sent += text;
        if (text.find(XON) != std::string_view::npos) m_requested = true;
    }
    bool WaitForText(std::string_view, int) override { return false; }
    void FlushInput() override {}
    void FlushOutput() override {}
    void YieldToPort() override {}
    PacketCollector& packets() override { return *this; }
    void setPacketHandler(PacketHandler) override {}
    void setPacketSize(int) override {}
    int packetSize() const override { return 2; }
    void setEnabled(bool on) override { m_enabled = on; }
    bool enabled() const override { return m_enabled; }

    std::string sent;

private:
    void deliverIfRequested() {
        if (!m_enabled || !m_requested) return;
        static constexpr char kDigits[] = "0123456789ABCDEF";
        const unsigned value = 0x10 + m_next++;
        m_requested = false;
        m_enabled = false;
        m_state.LastPacket = {kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
        ++m_state.PacketsDelivered;
    }

    ProgrammerState& m_state;
    bool m_enabled = false;
    bool m_requested = false;
    unsigned m_next = 0;
};

TEST(ReadEarlyPacket, AFirstByteDeliveredRightAfterEtxXonIsStoredAndTheReadCompletes) {
    test::FakeWindow window;
    window.port = "COM1";
    window.algo = 0;
    window.cpubox = kGenericChip;  // addresses 0 and 1
    ProgrammerState state;
    state.DeviceFamily = 5;
    PromptLink link(state, window);
    test::FakeClock clock;
    OperationContext context{window, link, clock, state};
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
    EXPECT_EQ(link.sent.substr(link.sent.size() - 3), (std::string{XOFF, XOFF, ENQ}));
}

}  // namespace
}  // namespace tolvik
