// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU search against the virtual programmer's core on a line in memory: what an
// earlier exchange left in the packet collector must not become part of a reply, and a
// chip found without its fuse status must not show the fuses of the chip found before.
#include "operations/cpu_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "device/chip_table.h"
#include "link/protocol.h"
#include "support/fake_clock.h"
#include "support/fake_window.h"
#include "support/programmer_line.h"

namespace tolvik {
namespace {


std::unique_ptr<emu::VirtualProgrammer> Chip(int index, emu::Faults faults = {}) {
    return std::make_unique<emu::VirtualProgrammer>(index, faults);
}

emu::Faults Dropping(std::set<std::uint64_t> replyCharacters) {
    emu::Faults faults;
    faults.dropChar = std::move(replyCharacters);
    return faults;
}

// What a search sends, whatever it hears: four signature exchanges, then for the AT89S
// and AT90S parts the fuse status frame and the XON that asks for it.
std::string SearchBytes(char fuseDigit) {
    std::string bytes;
    for (char d = '1'; d <= '4'; ++d)
        bytes += CommandFrame(kCodeSignature, "0000", d) + XON + std::string(4, XON) + XOFF;
    if (fuseDigit != 0)
        bytes += CommandFrame(kCodeFuseStatus, "0000", fuseDigit) + XON;
    return bytes;
}

class CpuSearchRepliesTest : public ::testing::Test {
protected:
    CpuSearchRepliesTest() {
        window.port = "COM1";
        window.onPump = [this] { line.pumped(); };
        line.attach(context);
    }

    test::FakeWindow window;
    ProgrammerState state;
    test::ProgrammerLine line{Chip(kAT89C2051)};
    test::FakeClock clock;
    OperationContext context{window, line, clock, state};
    test::PumpsSeenBy pumps{window, clock};
};

// The collector as an operation before the search may leave it. Enabling alone would
// take those characters as the start of the first reply.
struct Leftover {
    const char* what;
    int size;
    const char* held;
    int chip;  // in the socket, and what the search must find
};

void PrintTo(const Leftover& c, std::ostream* os) { *os << c.what; }

class CpuSearchLeftoverTest : public CpuSearchRepliesTest, public ::testing::WithParamInterface<Leftover> {};

TEST_P(CpuSearchLeftoverTest, FindsTheChipInTheSocketAndSendsWhatAFreshSearchSends) {
    const Leftover& c = GetParam();
    line.plug(Chip(c.chip));
    line.leave(c.size, c.held);

    const OperationResult result = window.run(RunCpuSearch, context);

    EXPECT_EQ(window.cpubox, c.chip);
    EXPECT_EQ(result.ending, Ending::Passed);
    EXPECT_EQ(result.chip, BuiltInChips().at(c.chip));
    EXPECT_EQ(state.DeviceFamily, Family::AT89CX051);
    EXPECT_EQ(line.sent, SearchBytes(0));
}

INSTANTIATE_TEST_SUITE_P(
    Collector, CpuSearchLeftoverTest,
    ::testing::Values(
        // A read cancelled with one digit of a byte in: "2" and AT89C1051's "11FF" would
        // make "21", AT89C2051.
        Leftover{"HalfByteOfACancelledRead", 2, "2", kAT89C1051},
        // A read's last byte "11", finished but not yet delivered when the search begins,
        // would be taken as the reply and name AT89C1051.
        Leftover{"ByteOfAReadNotYetDelivered", 2, "11", kAT89C2051},
        // Half a signature reply: "FF" and "11FF" make "FF11", no chip at all.
        Leftover{"HalfASignatureReply", 4, "FF", kAT89C1051}),
    [](const auto& info) { return std::string(info.param.what); });

// A reply character lost on the way leaves the collector short of its packet; the next
// exchange of the same search must not finish that packet with its own reply.
struct LostCharacter {
    const char* what;
    int chip;
    std::uint64_t lost;  // reply character, from 1; four per digit
    char fuseDigit;
    const char* fusebox;
};

void PrintTo(const LostCharacter& c, std::ostream* os) { *os << c.what; }

class CpuSearchLostCharacterTest : public CpuSearchRepliesTest,
                                   public ::testing::WithParamInterface<LostCharacter> {};

TEST_P(CpuSearchLostCharacterTest, TheNextExchangeStartsAnEmptyPacket) {
    const LostCharacter& c = GetParam();
    line.plug(Chip(c.chip, Dropping({c.lost})));
    window.fuseStatus = "old";

    window.run(RunCpuSearch, context);

    EXPECT_EQ(window.cpubox, c.chip);
    EXPECT_EQ(window.fuseStatus, c.fusebox);
    EXPECT_EQ(line.sent, SearchBytes(c.fuseDigit));
}

INSTANTIATE_TEST_SUITE_P(
    Collector, CpuSearchLostCharacterTest,
    ::testing::Values(
        // Digit 1's "FFFF" comes short; digit 2's "52FF" would complete it as "FFF5".
        LostCharacter{"SignatureAfterAShortOne", kAT89C52, 1, 0, "old"},
        LostCharacter{"OwnDigitAfterAShortOne", kAT90S2313, 9, '4', "SPI=Ena:Fstrt=Dis "},
        // Digit 4's "FFFF" comes short; the one-character fuse status would complete it.
        LostCharacter{"FuseStatusAfterAShortSignature", kAT89S8252, 13, '3', "SPI=Enabled "}),
    [](const auto& info) { return std::string(info.param.what); });

// Two searches: the first finds a chip and its fuses, the second another chip (or none)
// whose fuse status reply is lost on the line, wholly or in part.
struct SecondSearch {
    const char* what;
    int first;
    const char* firstFusebox;
    int second;  // -1: nothing answers
    std::set<std::uint64_t> lost;
    const char* fusebox;  // after the second search
};

void PrintTo(const SecondSearch& c, std::ostream* os) { *os << c.what; }

class CpuSearchFuseStatusLostTest : public CpuSearchRepliesTest,
                                    public ::testing::WithParamInterface<SecondSearch> {};

TEST_P(CpuSearchFuseStatusLostTest, AChipFoundWithoutItsFuseStatusShowsNone) {
    const SecondSearch& c = GetParam();
    line.plug(Chip(c.first));
    window.run(RunCpuSearch, context);
    ASSERT_EQ(window.cpubox, c.first);
    ASSERT_EQ(window.fuseStatus, c.firstFusebox);

    emu::Faults faults = Dropping(c.lost);
    faults.silent = c.second < 0;
    line.plug(Chip(c.second < 0 ? c.first : c.second, faults));
    window.run(RunCpuSearch, context);

    EXPECT_EQ(window.cpubox, c.second < 0 ? c.first : c.second);
    EXPECT_EQ(window.fuseStatus, c.fusebox);
    EXPECT_TRUE(window.messages.empty());
}

// Sixteen signature characters come before the fuse status: 17 is its first.
INSTANTIATE_TEST_SUITE_P(
    Fusebox, CpuSearchFuseStatusLostTest,
    ::testing::Values(SecondSearch{"At90sAfterAt89s", kAT89S8252, "SPI=Enabled ", kAT90S2313, {17, 18}, ""},
                      SecondSearch{"At89sAfterAt90s", kAT90S2313, "SPI=Ena:Fstrt=Dis ", kAT89S53, {17}, ""},
                      SecondSearch{"HalfOfAnAt90sReply", kAT89S8252, "SPI=Enabled ", kAT90S1200, {18}, ""},
                      // Nothing found: the chip chosen before stays selected, and so do
                      // the fuses shown for it.
                      SecondSearch{"NoChipFound", kAT89S8252, "SPI=Enabled ", -1, {}, "SPI=Enabled "}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace tolvik
