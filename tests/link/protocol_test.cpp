#include "link/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "support/fake_clock.h"

namespace tolvik {
namespace {

std::string framed(const std::string& middle) { return std::string{CAN, STX} + middle + ETX; }

TEST(ControlCharacters, HaveTheirAsciiValues) {
    EXPECT_EQ(STX, 0x02);
    EXPECT_EQ(ETX, 0x03);
    EXPECT_EQ(ENQ, 0x05);
    EXPECT_EQ(ACK, 0x06);
    EXPECT_EQ(XON, 0x11);
    EXPECT_EQ(XOFF, 0x13);
    EXPECT_EQ(NAK, 0x15);
    EXPECT_EQ(CAN, 0x18);
}

struct FrameCase {
    const char* what;
    std::string_view code;
    std::string parameter;
    char digit;
    std::string expected;  // without CAN STX ... ETX
};

TEST(CommandFrame, BuildsTheElevenCharactersOfEachCommand) {
    const std::vector<FrameCase> cases = {
        {"program record at 0100, algorithm 1", kCodeProgramRecord, "0100", '1', "01010001"},
        {"lock level 3, algorithm 2", kCodeLockBits, "0003", '2', "03000302"},
        {"verify record keeps the file's lower case", kCodeVerifyRecord, "1a00", '3', "0C1a0003"},
        {"blank check up to 0x7FF", kCodeBlankCheck, HexParameter(0x7FF), '1', "0A07FF01"},
        {"AT90S second fuse carries the family digit", kCodeFuse, "0003", '4', "04000304"},
        {"erase", kCodeErase, "0000", '4', "05000004"},
        {"read", kCodeRead, "0000", '2', "06000002"},
        {"fuse status of an AT89S part", kCodeFuseStatus, "0000", '3', "09000003"},
        {"signature, digit 4", kCodeSignature, "0000", '4', "0B000004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string frame = CommandFrame(c.code, c.parameter, c.digit);
        EXPECT_EQ(frame.size(), kFrameLength);
        EXPECT_EQ(frame, framed(c.expected));
    }
}

TEST(CommandFrame, CarriesTheAddressOfAShortHexLineAsItStands) {
    // ":10000" holds the address characters "000" only; the record still goes out.
    EXPECT_EQ(CommandFrame(kCodeProgramRecord, "000", '1'), framed("0100001"));
    EXPECT_EQ(CommandFrame(kCodeVerifyRecord, "", '2'), framed("0C02"));
}

TEST(HexParameter, WritesFourUpperCaseDigits) {
    EXPECT_EQ(HexParameter(0), "0000");
    EXPECT_EQ(HexParameter(0x7FF), "07FF");
    EXPECT_EQ(HexParameter(0xABCD), "ABCD");
    EXPECT_EQ(HexParameter(0xFFFF), "FFFF");
}

// Records each SendText as one piece, with the pauses between them.
class RecordingLink : public Link {
public:
    explicit RecordingLink(test::FakeClock& clock) : m_clock(clock) {}
    std::vector<std::string> events;  // "send:<text>" or "pause:<ms>"

    void SendText(std::string_view text) override { events.push_back("send:" + std::string(text)); }
    bool WaitForText(std::string_view, int) override { return false; }
    void FlushInput() override {}
    void FlushOutput() override {}
    void YieldToPort() override {}
    PacketCollector& packets() override { throw std::logic_error("no collector"); }
    void setPacketHandler(PacketHandler) override {}

    void hookPauses() {
        m_clock.onPause = [this](int ms) { events.push_back("pause:" + std::to_string(ms)); };
    }

private:
    test::FakeClock& m_clock;
};

TEST(SendingForms, SplitTheFrameIntoItsPieces) {
    test::FakeClock clock;
    RecordingLink link(clock);
    link.hookPauses();
    const std::string frame = CommandFrame(kCodeLockBits, "0003", '2');

    SendWhole(link, frame);
    SendCanFirst(link, clock, frame, kLock3PauseMs);
    SendEtxLater(link, CommandFrame(kCodeRead, "0000", '1'));

    const std::vector<std::string> expected = {
        "send:" + frame,
        "send:" + std::string(1, CAN),
        "pause:200",
        "send:" + frame.substr(1),
        "send:" + std::string{CAN, STX} + "06000001",
    };
    EXPECT_EQ(link.events, expected);
}

TEST(SendingForms, CanFirstWithoutPauseSleepsNot) {
    test::FakeClock clock;
    RecordingLink link(clock);
    SendCanFirst(link, clock, CommandFrame(kCodeErase, "0000", '1'), 0);
    EXPECT_TRUE(clock.pauses.empty());
    ASSERT_EQ(link.events.size(), 2u);
}

}  // namespace
}  // namespace tolvik
