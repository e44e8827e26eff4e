// SPDX-License-Identifier: GPL-3.0-or-later
// The read against the virtual programmer's core on a line in memory, with single reply
// characters spoiled as a disturbed line spoils them: a byte that is not two hexadecimal
// digits ends the read as a byte that never came does, and nothing is saved.
#include "operations/read_device.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "device/chip_table.h"
#include "link/protocol.h"
#include "support/fake_clock.h"
#include "support/fake_window.h"
#include "support/programmer_line.h"

namespace tolvik {
namespace {

constexpr int kLastByte = 0x3FF;
constexpr std::uint8_t kUntouched = 0x5A;

// What the program sends for a read that takes `bytes` bytes before it stops the stream.
std::string ReadBytes(int bytes) {
    std::string sent = CommandFrame(kCodeRead, "0000", '1') + XON;
    for (int i = 0; i < bytes; ++i) sent += std::string(2, XON);
    return sent + std::string(2, XOFF);
}

struct SpoiledReply {
    const char* what;
    std::map<std::uint64_t, char> spoil;  // reply character, from 1, and what arrives
    int badByte;                          // -1: every byte is good
};

void PrintTo(const SpoiledReply& c, std::ostream* os) { *os << c.what; }

class ReadReplyTest : public ::testing::TestWithParam<SpoiledReply> {
protected:
    ReadReplyTest() {
        for (std::size_t a = 0; a < programmer->memory().size(); ++a)
            programmer->memory()[a] = static_cast<std::uint8_t>(a * 7 + 0xA0);
        programmer->memory()[kLastByte] = 0xCD;
        for (unsigned a = 0; a <= kLastByte; ++a) state.CodeImage[static_cast<std::uint16_t>(a)] = kUntouched;
        window.port = "COM1";
        window.algo = 0;
        window.cpubox = kAT89C1051;
        state.DeviceFamily = Family::AT89CX051;
        window.setStatus({"earlier"});
        window.onPump = [this] { line.pumped(); };
        window.onSaveDialog = [this] { saved = true; };
        line.attach(context);
    }

    std::uint8_t chip(int address) const { return programmer->memory()[static_cast<std::size_t>(address)]; }

    // 1024 bytes, two reply characters each.
    std::unique_ptr<emu::VirtualProgrammer> owned = std::make_unique<emu::VirtualProgrammer>(kAT89C1051);
    emu::VirtualProgrammer* programmer = owned.get();
    test::FakeWindow window;
    ProgrammerState state;
    test::ProgrammerLine line{std::move(owned)};
    test::FakeClock clock;
    OperationContext context{window, line, clock, state};
    test::PumpsSeenBy pumps{window, clock};
    bool saved = false;
};

TEST_P(ReadReplyTest, SavesOnlyBytesOfTwoHexDigits) {
    const SpoiledReply& c = GetParam();
    line.spoil = c.spoil;

    const OperationResult result = window.run(RunRead, context);

    EXPECT_FALSE(window.progressShown);
    if (c.badByte < 0) {
        EXPECT_TRUE(saved);
        ASSERT_EQ(result.image.size(), std::size_t(kLastByte + 1));
        EXPECT_EQ(result.image.back(), chip(kLastByte));
        EXPECT_EQ(line.sent, ReadBytes(kLastByte + 1) + ENQ);
        EXPECT_EQ(window.status(), (std::vector<std::string>{"earlier"}));
        for (int a : {0, 1, kLastByte - 1, kLastByte}) EXPECT_EQ(state.CodeImage[a], chip(a)) << a;
        return;
    }
    // As when the byte never comes: the stream stopped with nothing more asked, "Error",
    // no save and no ENQ; the bytes before it stand, the spoiled one is not stored.
    EXPECT_FALSE(saved);
    EXPECT_EQ(result.ending, Ending::Failed) << "a disturbed line is no cancel";
    EXPECT_TRUE(result.image.empty());
    EXPECT_EQ(line.sent, ReadBytes(c.badByte));
    EXPECT_EQ(window.status(), (std::vector<std::string>{"earlier", "Error"}));
    EXPECT_EQ(state.CodeImage[c.badByte], kUntouched);
    if (c.badByte > 0) {
        EXPECT_EQ(state.CodeImage[c.badByte - 1], chip(c.badByte - 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReadReplyTest,
    ::testing::Values(SpoiledReply{"FirstDigitOfTheFirstByte", {{1, 'G'}}, 0},
                      SpoiledReply{"SecondDigitOfAByteInTheMiddle", {{702, '?'}}, 350},
                      SpoiledReply{"LastDigitOfTheLastByte", {{2048, ' '}}, kLastByte},
                      SpoiledReply{"ControlCharacter", {{1, XON}}, 0},
                      // Digits of either case are read alike: bytes 0 and 0x3FF, A0 and
                      // CD, arrive as a0 and cd.
                      SpoiledReply{"LowerCaseDigits", {{1, 'a'}, {2047, 'c'}, {2048, 'd'}}, -1}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace tolvik
