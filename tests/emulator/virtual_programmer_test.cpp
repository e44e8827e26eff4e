#include "virtual_programmer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "device/chip_table.h"

namespace tolvik::emu {
namespace {


const std::string kTenXon(10, kXon);
const std::string kTwoXon(2, kXon);
const std::string kAckText(1, kAck);
const std::string kNakText(1, kNak);
const std::string kXoffText(1, kXoff);
const std::string kXonText(1, kXon);

// CAN STX code parameter "0" digit ETX, as the program builds it.
std::string Frame(std::string_view code, std::string_view parameter, char digit) {
    std::string f{kCan, kStx};
    f += code;
    f += parameter;
    f += '0';
    f += digit;
    f += kEtx;
    return f;
}

// The program's record exchange: the frame, then each byte text; returns what came back
// after each piece, joined with "|" so a test can see which piece got which reply.
std::string Record(VirtualProgrammer& p, std::string_view code, std::string_view address,
                   std::initializer_list<std::string_view> bytes) {
    std::string seen = p.receiveAll(Frame(code, address, p.algorithmDigit()));
    for (auto b : bytes) seen += "|" + p.receiveAll(b);
    seen += "|" + p.receiveAll(kXoffText);
    return seen;
}

std::string Expect(std::initializer_list<std::string_view> pieces) {
    std::string all;
    bool first = true;
    for (auto p : pieces) {
        if (!first) all += "|";
        all += p;
        first = false;
    }
    return all;
}

TEST(VirtualProgrammerChip, HoldsEachRealChipErasedWithItsFamilyDigitAndSignature) {
    for (int chip = 0; chip < kChipCount; ++chip) {
        if (chip == kGenericChip) continue;
        SCOPED_TRACE(BuiltInChips().at(chip)->name);
        VirtualProgrammer p(chip);
        EXPECT_EQ(p.memory().size(), static_cast<std::size_t>(BuiltInChips().at(chip)->readEnd) + 1);
        EXPECT_EQ(p.memory().front(), 0xFF);
        EXPECT_EQ(p.memory().back(), 0xFF);
        EXPECT_EQ(p.algorithmDigit(), static_cast<char>('0' + static_cast<int>(BuiltInChips().at(chip)->family)));
        EXPECT_EQ(p.signature(), *BuiltInChips().at(chip)->signature);
        EXPECT_EQ(p.lockLevel(), 0);
    }
}

TEST(VirtualProgrammerChip, RefusesTheGenericEntryAndPositionsOutsideTheList) {
    EXPECT_THROW(VirtualProgrammer{kGenericChip}, std::invalid_argument);
    EXPECT_THROW(VirtualProgrammer{-1}, std::invalid_argument);
    EXPECT_THROW(VirtualProgrammer{kChipCount}, std::invalid_argument);
}

TEST(VirtualProgrammerProgram, AnswersTenXonThenTwoXonPerByteAndAckAfterXoff) {
    VirtualProgrammer p(kAT89C2051);
    EXPECT_EQ(Record(p, "01", "0100", {"3a", "BC", "00"}), Expect({kTenXon, kTwoXon, kTwoXon, kTwoXon, kAckText}));
    EXPECT_EQ(p.memory()[0x100], 0x3A);
    EXPECT_EQ(p.memory()[0x101], 0xBC);
    EXPECT_EQ(p.memory()[0x102], 0x00);
    EXPECT_EQ(p.memory()[0x103], 0xFF);
}

TEST(VirtualProgrammerProgram, TakesTheAddressInEitherCaseAndWrapsAtTheChipSize) {
    VirtualProgrammer p(kAT89C1051);  // 1 KiB
    EXPECT_EQ(Record(p, "01", "03fF", {"11", "22"}), Expect({kTenXon, kTwoXon, kTwoXon, kAckText}));
    EXPECT_EQ(p.memory()[0x3FF], 0x11);
    EXPECT_EQ(p.memory()[0x000], 0x22);
    // An address beyond the chip lands where the chip's address lines take it.
    Record(p, "01", "1a00", {"5A"});
    EXPECT_EQ(p.memory()[0x1A00 % 0x400], 0x5A);
}

TEST(VirtualProgrammerProgram, PairsDigitsAsTheyComeAndLeavesAHalfByteUnacknowledged) {
    VirtualProgrammer p(kAT89C2051);
    p.receiveAll(Frame("01", "0000", '1'));
    EXPECT_EQ(p.receive('4'), "");        // a byte sent as one character: nothing yet
    EXPECT_EQ(p.receive('2'), kTwoXon);   // the pair is complete
    EXPECT_EQ(p.receive('7'), "");
    EXPECT_EQ(p.receive(kXoff), "");      // the record ends inside a byte: no ACK
    EXPECT_EQ(p.memory()[0], 0x42);
    EXPECT_EQ(p.memory()[1], 0xFF);
}

TEST(VirtualProgrammerVerify, AcknowledgesMatchingBytesAndWithholdsTheRestAndTheRecordAck) {
    VirtualProgrammer p(kAT89C2051);
    Record(p, "01", "0010", {"01", "02", "03"});
    EXPECT_EQ(Record(p, "0C", "0010", {"01", "02", "03"}), Expect({kTenXon, kTwoXon, kTwoXon, kTwoXon, kAckText}));
    EXPECT_EQ(Record(p, "0C", "0010", {"01", "FF", "03"}), Expect({kTenXon, kTwoXon, "", kTwoXon, ""}));
    // Lower-case digits compare as the same byte.
    p.memory()[0x20] = 0xAB;
    EXPECT_EQ(Record(p, "0C", "0020", {"ab"}), Expect({kTenXon, kTwoXon, kAckText}));
}

TEST(VirtualProgrammerVerify, MismatchFaultRejectsItsAddressWhateverItHolds) {
    Faults faults;
    faults.verifyMismatch.insert(0x0012);
    VirtualProgrammer p(kAT89C2051, faults);
    EXPECT_EQ(Record(p, "01", "0011", {"FF", "FF"}), Expect({kTenXon, kTwoXon, kTwoXon, kAckText}));
    EXPECT_EQ(Record(p, "0C", "0011", {"FF", "FF"}), Expect({kTenXon, kTwoXon, "", ""}));
}

TEST(VirtualProgrammerErase, ErasesSilentlyAndClearsTheLockOrAnswersNakOnRequest) {
    VirtualProgrammer p(kAT89C51);
    Record(p, "01", "0000", {"00"});
    p.receiveAll(Frame("03", "0002", '2'));
    ASSERT_EQ(p.lockLevel(), 2);
    // CAN first, then the rest of the frame.
    EXPECT_EQ(p.receive(kCan), "");
    EXPECT_EQ(p.receiveAll(Frame("05", "0000", '2').substr(1)), "");
    EXPECT_EQ(p.memory()[0], 0xFF);
    EXPECT_EQ(p.lockLevel(), 0);

    Faults faults;
    faults.eraseNak = true;
    VirtualProgrammer failing(kAT89C51, faults);
    Record(failing, "01", "0000", {"00"});
    EXPECT_EQ(failing.receiveAll(Frame("05", "0000", '2')), kNakText);
    EXPECT_EQ(failing.memory()[0], 0x00);
}

TEST(VirtualProgrammerBlankCheck, AcknowledgesOnlyWhenEveryByteUpToTheEndIsErased) {
    struct Case {
        const char* end;
        int programmed;  // address of the one programmed byte, or -1
        bool ack;
    };
    const Case cases[] = {
        {"07FF", -1, true},  {"07FF", 0x000, false}, {"07FF", 0x7FF, false}, {"03FF", 0x400, true},
        {"0000", 0x001, true}, {"0000", 0x000, false},
        {"8FFF", 0x7FF, false},  // past the chip: the whole chip counts
        {"8FFF", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.end) + " " + std::to_string(c.programmed));
        VirtualProgrammer p(kAT89C2051);
        if (c.programmed >= 0) p.memory()[static_cast<std::size_t>(c.programmed)] = 0x7F;
        // The program sends one more CAN right after the frame; it must not cost the reply.
        std::string sent = Frame("0A", c.end, '1') + kCan;
        EXPECT_EQ(p.receiveAll(sent), c.ack ? kAckText : "");
    }
}

TEST(VirtualProgrammerLock, AcknowledgesEachLevelAndKeepsTheHighestUntilErased) {
    VirtualProgrammer p(kAT89C51);
    EXPECT_EQ(p.receiveAll(Frame("03", "0002", '2')), kAckText);
    EXPECT_EQ(p.lockLevel(), 2);
    EXPECT_EQ(p.receiveAll(Frame("03", "0001", '2')), kAckText);
    EXPECT_EQ(p.lockLevel(), 2);
    EXPECT_EQ(p.receiveAll(Frame("03", "0003", '2')), kAckText);
    EXPECT_EQ(p.lockLevel(), 3);
    EXPECT_EQ(p.receiveAll(Frame("03", "0004", '2')), "");
    EXPECT_EQ(p.receiveAll(Frame("03", "0000", '2')), "");
    EXPECT_EQ(p.lockLevel(), 3);
}

TEST(VirtualProgrammerFuse, StoresEachParameterByTheChipsFamily) {
    struct Case {
        int chip;
        const char* parameter;
        bool ack;
        bool spi;
        bool second;
    };
    // Start state: SPI enabled, second fuse disabled.
    const Case cases[] = {
        {kAT89S8252, "0000", true, true, false},  {kAT89S8252, "0001", true, false, false},
        {kAT89S8252, "0003", false, true, false}, {kAT90S2313, "0001", true, true, false},
        {kAT90S2313, "0000", true, false, false}, {kAT90S2313, "0003", true, true, true},
        {kAT90S1200, "0002", true, true, false},  {kAT90S1200, "0004", false, true, false},
        {kAT89C51, "0000", false, true, false},  // no fuses on AT89C parts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(BuiltInChips().at(c.chip)->name) + " " + c.parameter);
        VirtualProgrammer p(c.chip);
        EXPECT_EQ(p.receive(kCan), "");
        EXPECT_EQ(p.receiveAll(Frame("04", c.parameter, p.algorithmDigit()).substr(1)), c.ack ? kAckText : "");
        EXPECT_EQ(p.spiEnabled(), c.spi);
        EXPECT_EQ(p.secondFuseEnabled(), c.second);
    }
}

TEST(VirtualProgrammerFuseStatus, RepliesAfterTheXonAsTheFamilysTableReads) {
    struct Case {
        int chip;
        bool spi;
        bool second;
        char digit;
        const char* reply;
    };
    const Case cases[] = {
        {kAT89S8252, true, false, '3', "0"},   {kAT89S8252, false, false, '3', "1"},
        {kAT90S2313, false, false, '4', "00"}, {kAT90S2313, false, true, '4', "01"},
        {kAT90S1200, true, false, '4', "20"},  {kAT90S1200, true, true, '4', "21"},
        // Another family's form reads an undriven bus: matches no row.
        {kAT89S8252, true, true, '4', "FF"},   {kAT90S2313, true, true, '3', "F"},
        {kAT89C51, true, true, '3', "F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(BuiltInChips().at(c.chip)->name) + " " + c.digit);
        VirtualProgrammer p(c.chip);
        p.setSpiEnabled(c.spi);
        p.setSecondFuseEnabled(c.second);
        std::string frame = Frame("09", "0000", c.digit);
        if (c.digit == '4') {
            // The ETX goes on its own, then the XON.
            EXPECT_EQ(p.receiveAll(frame.substr(0, 10)), "");
            EXPECT_EQ(p.receive(kEtx), "");
        } else {
            EXPECT_EQ(p.receiveAll(frame), "");
        }
        EXPECT_EQ(p.receive(kXon), c.reply);
        EXPECT_EQ(p.receive(kXon), "");  // one reply per frame
    }
}

// The program's CPU search, exchange by exchange: what the collector would hold after
// each digit. The reply to the first XON is flushed away, as the program does.
std::string SearchReply(VirtualProgrammer& p, char digit) {
    p.receiveAll(Frame("0B", "0000", digit));
    p.receive(kXon);
    std::string reply = p.receiveAll(std::string(4, kXon));
    EXPECT_EQ(p.receive(kXoff), "");
    return reply;
}

TEST(VirtualProgrammerSignature, OnlyTheChipsOwnDigitReadsItsSignatureSoEverySearchFindsIt) {
    for (int chip = 0; chip < kChipCount; ++chip) {
        if (chip == kGenericChip) continue;
        SCOPED_TRACE(BuiltInChips().at(chip)->name);
        VirtualProgrammer p(chip);
        std::optional<int> found;
        for (char d = '1'; d <= '4'; ++d) {
            std::string reply = SearchReply(p, d);
            EXPECT_EQ(reply, d == p.algorithmDigit() ? p.signature() : "FFFF");
            if (auto match = BuiltInChips().chipOfSignature(reply))
                found = BuiltInChips().positionOf(match);  // the last match wins
        }
        EXPECT_EQ(found, chip);
    }
}

TEST(VirtualProgrammerSignature, SendsNothingBeforeTheFourXonAndOneCharacterEach) {
    VirtualProgrammer p(kAT90S2313);
    EXPECT_EQ(p.receiveAll(Frame("0B", "0000", '4')), "");
    EXPECT_EQ(p.receive(kXon), "");
    EXPECT_EQ(p.receive(kXon), "9");
    EXPECT_EQ(p.receive(kXon), "1");
    EXPECT_EQ(p.receive(kXon), "0");
    EXPECT_EQ(p.receive(kXon), "1");
    EXPECT_EQ(p.receive(kXon), "");
    // Even --any-algorithm does not let another digit read the signature.
    VirtualProgrammer any(kAT90S2313, {}, AlgorithmPolicy::AnyDigit);
    EXPECT_EQ(SearchReply(any, '1'), "FFFF");
}

TEST(VirtualProgrammerRead, StreamsUpperCaseHexOnEtxXonAndEachXonPairUntilXoff) {
    VirtualProgrammer p(kAT89C2051);
    p.memory()[0] = 0x3a;
    p.memory()[1] = 0x0b;
    p.memory()[2] = 0xc0;
    std::string frame = Frame("06", "0000", '1');
    EXPECT_EQ(p.receiveAll(frame.substr(0, 10)), "");  // ETX later
    EXPECT_EQ(p.receive(kEtx), "");                    // nothing before the XON
    EXPECT_EQ(p.receive(kXon), "3A");
    EXPECT_EQ(p.receive(kXon), "");
    EXPECT_EQ(p.receive(kXon), "0B");
    EXPECT_EQ(p.receiveAll(kTwoXon), "C0");
    EXPECT_EQ(p.receiveAll(std::string(2, kXoff)), "");
    EXPECT_EQ(p.receiveAll(kTwoXon), "");  // the stream is over
}

TEST(VirtualProgrammerRead, AWholeReadGivesEveryByteInOrderAndWrapsAfterTheLast) {
    VirtualProgrammer p(kAT89C1051);
    for (std::size_t a = 0; a < p.memory().size(); ++a) p.memory()[a] = static_cast<std::uint8_t>(a * 7);
    p.receiveAll(Frame("06", "0000", '1').substr(0, 10));
    std::string stream = p.receiveAll(std::string{kEtx, kXon});
    for (std::size_t i = 1; i <= p.memory().size(); ++i) stream += p.receiveAll(kTwoXon);
    p.receiveAll(std::string(2, kXoff));
    // The program asks once more after the last byte, before its XOFF XOFF: that request
    // gets address 0 again, as the chip's counter wraps.
    ASSERT_EQ(stream.size(), 2 * (p.memory().size() + 1));
    for (std::size_t a = 0; a <= p.memory().size(); ++a) {
        std::uint8_t expected = p.memory()[a % p.memory().size()];
        char text[3];
        std::snprintf(text, sizeof text, "%02X", expected);
        ASSERT_EQ(stream.substr(2 * a, 2), text) << a;
    }
}

TEST(VirtualProgrammerStream, FindsFramesAmongStrayCharactersAndRestartsOnEveryCan) {
    VirtualProgrammer p(kAT89C2051);
    EXPECT_EQ(p.receiveAll("xyz\x05\x13\x11\x06"), "");  // stray characters, ENQ, XOFF, XON
    // A CAN in the middle of a frame starts it again.
    EXPECT_EQ(p.receiveAll(std::string{kCan, kStx, '0', '3'} + Frame("03", "0001", '1')), kAckText);
    // A frame that breaks the layout is not a command.
    EXPECT_EQ(p.receiveAll(std::string{kCan, kStx, '0', '3', '0', '0', '0', '1', '1', '1', kEtx}), "");
    EXPECT_EQ(p.receiveAll(std::string{kCan, kStx, '0', '3', '0', '0', '0', '1', '0', '1', 'x'}), "");
    EXPECT_EQ(p.receiveAll(Frame("0F", "0000", '1')), "");  // an unknown code
    // Inside a record a CAN is data like every character but XOFF, a character that is
    // no hex digit counting 0: a frame sent into an open record lands in the chip.
    p.receiveAll(Frame("01", "0000", '1'));
    EXPECT_EQ(p.receiveAll("12"), kTwoXon);
    EXPECT_EQ(p.receiveAll(std::string{kCan} + "3"), kTwoXon);
    EXPECT_EQ(p.receiveAll(Frame("0B", "0000", '1').substr(1)), kTwoXon + kTwoXon + kTwoXon + kTwoXon + kTwoXon);
    EXPECT_EQ(p.receive(kXoff), kAckText);
    EXPECT_EQ(p.memory()[1], 0x03);
    EXPECT_EQ(p.memory()[2], 0x00);  // STX and "0"
    EXPECT_EQ(p.memory()[3], 0xB0);
    // Only the XOFF ended the record: the frame after it is a command again.
    EXPECT_EQ(p.receiveAll(Frame("03", "0001", '1')), kAckText);
}

// The memory is flash: a program over a byte that was not erased leaves the AND of the
// two, which its verify then refuses, as a real chip's does; the erase sets every bit.
TEST(VirtualProgrammerFlash, ProgrammingOnlyClearsBitsAndTheEraseSetsThem) {
    VirtualProgrammer p(kAT89C2051);
    const std::string taken = Expect({kTenXon, kTwoXon, kAckText});
    EXPECT_EQ(Record(p, "01", "0000", {"3C"}), taken);
    EXPECT_EQ(p.memory()[0], 0x3C);
    EXPECT_EQ(Record(p, "01", "0000", {"A5"}), taken);  // the programmer takes it all the same
    EXPECT_EQ(p.memory()[0], 0x3C & 0xA5);
    EXPECT_EQ(Record(p, "0C", "0000", {"A5"}), Expect({kTenXon, "", ""}));
    p.receiveAll(Frame("05", "0000", p.algorithmDigit()));
    EXPECT_EQ(p.memory()[0], 0xFF);
    EXPECT_EQ(Record(p, "01", "0000", {"A5"}), taken);
    EXPECT_EQ(Record(p, "0C", "0000", {"A5"}), taken);
}

TEST(VirtualProgrammerStream, LineResetDropsAHalfFrameAndAStreamButKeepsTheChip) {
    VirtualProgrammer p(kAT89C2051);
    Record(p, "01", "0000", {"5A"});
    p.receiveAll(Frame("06", "0000", '1').substr(0, 6));
    p.lineReset();
    EXPECT_EQ(p.receiveAll("0001\x03"), "");  // the rest of the old frame is stray now
    p.receiveAll(Frame("06", "0000", '1'));
    p.lineReset();
    EXPECT_EQ(p.receive(kXon), "");
    EXPECT_EQ(p.memory()[0], 0x5A);
}

TEST(VirtualProgrammerAlgorithm, AnotherDigitDoesNotReachTheChipUnlessAnyDigitIsAllowed) {
    struct Case {
        const char* name;
        std::string sent;
        std::string faithful;
        std::string anyDigit;
    };
    // The chip is an AT89C2051 (digit 1); every frame carries digit 2.
    const Case cases[] = {
        {"program", Frame("01", "0000", '2') + "00" + kXoffText, "", kTenXon + kTwoXon + kAckText},
        {"verify", Frame("0C", "0000", '2') + "FF" + kXoffText, "", kTenXon + kTwoXon + kAckText},
        {"erase", Frame("05", "0000", '2'), kNakText, ""},
        {"blank", Frame("0A", "07FF", '2'), "", kAckText},
        {"lock", Frame("03", "0001", '2'), "", kAckText},
        {"read", Frame("06", "0000", '2') + kXonText, "FF", "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualProgrammer faithful(kAT89C2051);
        VirtualProgrammer any(kAT89C2051, {}, AlgorithmPolicy::AnyDigit);
        faithful.memory()[0] = 0x00;
        any.memory()[0] = 0x00;
        if (std::string_view(c.name) == "blank" || std::string_view(c.name) == "verify") {
            faithful.memory()[0] = 0xFF;
            any.memory()[0] = 0xFF;
        }
        EXPECT_EQ(faithful.receiveAll(c.sent), c.faithful);
        EXPECT_EQ(any.receiveAll(c.sent), c.anyDigit);
    }
    // The faithful erase leaves the chip as it was.
    VirtualProgrammer p(kAT89C2051);
    p.memory()[5] = 0x12;
    p.receiveAll(Frame("05", "0000", '3'));
    EXPECT_EQ(p.memory()[5], 0x12);
}

TEST(VirtualProgrammerFaults, GarbageGoesOnlyBeforeRepliesTheProgramWaitsFor) {
    Faults faults;
    faults.garbage = true;
    const std::string g(kGarbage);
    VirtualProgrammer p(kAT89S8252, faults);
    EXPECT_EQ(Record(p, "01", "0000", {"AA"}), Expect({g + kTenXon, g + kTwoXon, g + kAckText}));
    EXPECT_EQ(p.receiveAll(Frame("0A", "0000", '3')), "");  // not blank: nothing at all
    EXPECT_EQ(p.receiveAll(Frame("03", "0001", '3')), g + kAckText);
    // Packets stay clean: a stray character there would become part of the reply.
    EXPECT_EQ(p.receiveAll(Frame("06", "0000", '3') + kXonText), "AA");
    EXPECT_EQ(SearchReply(p, '3'), "72FF");
    EXPECT_EQ(p.receiveAll(Frame("09", "0000", '3') + kXonText), "0");

    Faults nak = faults;
    nak.eraseNak = true;
    VirtualProgrammer failing(kAT89C51, nak);
    EXPECT_EQ(failing.receiveAll(Frame("05", "0000", '2')), g + kNakText);
}

TEST(VirtualProgrammerFaults, ParsesEachKindAndRefusesWhatItCannotUse) {
    Faults f;
    std::string error;
    for (const char* kind : {"silent", "erase-nak", "garbage", "verify-mismatch=0012",
                             "verify-mismatch=0x1a", "drop-char=5", "drop-char=7", "noise=9", "hangup-after=100",
                             "silent-after=0"}) {
        EXPECT_TRUE(ParseFault(kind, f, error)) << kind << ": " << error;
    }
    EXPECT_TRUE(f.silent && f.eraseNak && f.garbage);
    EXPECT_EQ(f.verifyMismatch, (std::set<std::uint16_t>{0x12, 0x1A}));
    EXPECT_EQ(f.dropChar, (std::set<std::uint64_t>{5, 7}));
    EXPECT_EQ(f.noiseChar, (std::set<std::uint64_t>{9}));
    EXPECT_EQ(f.hangupAfter, 100u);
    EXPECT_EQ(f.silentAfter, 0u);

    for (const char* kind : {"", "none", "silent=1", "verify-mismatch", "verify-mismatch=", "verify-mismatch=10000",
                             "verify-mismatch=12G", "drop-char=0", "drop-char=x", "drop-char=-1", "noise", "noise=0",
                             "hangup-after", "hangup-after=0", "garbage=yes", "silent-after",
                             "silent-after=x"}) {
        Faults g;
        error.clear();
        EXPECT_FALSE(ParseFault(kind, g, error)) << kind;
        EXPECT_FALSE(error.empty()) << kind;
    }
}

TEST(VirtualProgrammerTranscript, WritesTimeDirectionHexAndNamedControlCharacters) {
    EXPECT_EQ(TranscriptLine(1.5, true, std::string{kCan, kStx} + "05"), "1.500000 in  18 02 30 35 | <CAN><STX>05");
    EXPECT_EQ(TranscriptLine(0.000001, false, std::string{kXon, kAck, '\xA5'}), "0.000001 out 11 06 A5 | <XON><ACK><A5>");
}

// --- each operation's exchange as the program sends it -------------------------------
//
// Piece by piece, as the operations send them (each piece one SendText), with the reply
// each piece must draw. Pieces after which the operation discards its input (FlushInput)
// must draw nothing, or the reply that follows would be short of its first characters.

struct Piece {
    std::string sent;
    std::string reply;
};
using Script = std::vector<Piece>;

void Play(VirtualProgrammer& p, const std::string& what, const Script& script) {
    for (std::size_t i = 0; i < script.size(); ++i) {
        SCOPED_TRACE(what + ", piece " + std::to_string(i + 1) + ": " + DescribeBytes(script[i].sent));
        EXPECT_EQ(DescribeBytes(p.receiveAll(script[i].sent)), DescribeBytes(script[i].reply));
    }
}

Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string kCanText(1, kCan);
const std::string kEnqText(1, kEnq);

// Erase: CAN alone, the rest at once; NAK on failure, silence means erased; ENQ after.
Script EraseExchange(char digit, bool fails = false) {
    std::string frame = Frame("05", "0000", digit);
    if (fails) return {{kCanText, ""}, {frame.substr(1), kNakText}};
    return {{kCanText, ""}, {frame.substr(1), ""}, {kEnqText, ""}};
}

// Blank check: the whole frame, one more CAN; ACK when blank, then ENQ.
Script BlankExchange(std::string_view end, char digit, bool blank) {
    Script s{{Frame("0A", end, digit), blank ? kAckText : ""}, {kCanText, ""}};
    if (blank) s.push_back({kEnqText, ""});
    return s;
}

// Lock level: CAN alone, the pause, the rest; ACK, then ENQ.
Script LockExchange(int level, char digit) {
    std::string frame = Frame("03", std::string("000") + static_cast<char>('0' + level), digit);
    return {{kCanText, ""}, {frame.substr(1), kAckText}, {kEnqText, ""}};
}

// The faults that cost the program reply characters: each strikes exactly the characters
// it counts, and none of them keeps what the programmer hears from reaching the chip.
TEST(VirtualProgrammerFaults, EachLosesOrSpoilsOnlyTheRepliesItCounts) {
    const std::string read = Frame("06", "0000", '1') + kXonText;
    const std::string noise(1, kNoise);
    struct Case {
        const char* name;
        Faults faults;
        Script script;
        int firstByteAfter;  // memory[0] once the script has run (0x12 before; programming only clears bits)
    };
    const auto faults = [](auto set) {
        Faults f;
        set(f);
        return f;
    };
    const Case cases[] = {
        {"silent: nothing at all, and the chip as it was",
         faults([](Faults& f) { f.silent = true; }),
         {{Frame("01", "0000", '1') + "34" + kXoffText + Frame("05", "0000", '1') + Frame("0A", "07FF", '1') + read,
           ""}},
         0x12},
        // A XON of the ten, then the first XON of the first byte.
        {"drop-char 3 and 12",
         faults([](Faults& f) { f.dropChar = {3, 12}; }),
         {{Frame("01", "0000", '1'), std::string(9, kXon)}, {"AA", kXonText}, {"BB", kTwoXon}, {kXoffText, kAckText}},
         0x12 & 0xAA},
        // The low digit of byte 0, the high digit of byte 2.
        {"noise 2 and 5",
         faults([](Faults& f) { f.noiseChar = {2, 5}; }),
         {{read, "1" + noise}, {kTwoXon, "34"}, {kTwoXon, noise + "6"}},
         0x12},
        // The first byte of a read and half of the third; then it still hears: what it is
        // sent reaches the chip, only no answer comes.
        {"silent-after 5",
         faults([](Faults& f) { f.silentAfter = 5; }),
         {{read.substr(0, read.size() - 1), ""}, {kXonText, "12"}, {kTwoXon, "34"}, {kTwoXon, "5"}, {kTwoXon, ""},
          {Frame("01", "0000", '1'), ""}, {"AA", ""}, {kXoffText, ""}},
         0x12 & 0xAA},
    };
    for (const Case& c : cases) {
        VirtualProgrammer p(kAT89C2051, c.faults);
        p.memory()[0] = 0x12;
        p.memory()[1] = 0x34;
        p.memory()[2] = 0x56;
        Play(p, c.name, c.script);
        EXPECT_EQ(p.memory()[0], c.firstByteAfter) << c.name;
    }
}

// Program or verify of one record that the programmer takes: the whole frame, ten XON;
// each byte as its two characters, two XON; XOFF, ACK.
Script RecordExchange(std::string_view code, std::string_view address,
                      std::initializer_list<std::string_view> bytes, char digit) {
    Script s{{Frame(code, address, digit), kTenXon}};
    for (auto b : bytes) s.push_back({std::string(b), kTwoXon});
    s.push_back({kXoffText, kAckText});
    return s;
}

// Read: ten characters, then ETX XON for the first byte, XON XON after each byte taken
// (also after the last one), XOFF XOFF at the end.
Script ReadExchange(char digit, const std::vector<std::string>& byteTexts) {
    Script s{{Frame("06", "0000", digit).substr(0, 10), ""}};
    for (std::size_t i = 0; i < byteTexts.size(); ++i)
        s.push_back({i == 0 ? std::string{kEtx, kXon} : kTwoXon, byteTexts[i]});
    s.push_back({std::string(2, kXoff), ""});
    return s;
}

// One digit of the CPU search: the whole frame; XON (then the input is flushed); the
// four XON that bring the four characters; XOFF (flushed again).
Script SignatureExchange(char digit, std::string_view reply) {
    return {{Frame("0B", "0000", digit), ""}, {kXonText, ""}, {std::string(4, kXon), std::string(reply)},
            {kXoffText, ""}};
}

// Fuse status of the search: AT89S the whole frame, AT90S without its ETX, which goes
// on its own after the flush; then one XON brings the one or two characters.
Script FuseStatusExchange(Family family, std::string_view reply) {
    if (family == Family::AT89S) return {{Frame("09", "0000", '3'), ""}, {kXonText, std::string(reply)}};
    return {{Frame("09", "0000", '4').substr(0, 10), ""}, {std::string(1, kEtx), ""}, {kXonText, std::string(reply)}};
}

// Fuse programming: per fuse CAN alone, the pause, the rest, ACK. AT89S parts carry the
// algorithm digit and get ENQ after; AT90S parts carry "4" for both fuses and get none.
Script FuseExchange(Family family, bool spiOn, bool secondOn) {
    if (family == Family::AT89S) {
        std::string frame = Frame("04", spiOn ? "0000" : "0001", '3');
        return {{kCanText, ""}, {frame.substr(1), kAckText}, {kEnqText, ""}};
    }
    std::string spi = Frame("04", spiOn ? "0001" : "0000", '4');
    std::string second = Frame("04", secondOn ? "0003" : "0002", '4');
    return {{kCanText, ""}, {spi.substr(1), kAckText}, {kCanText, ""}, {second.substr(1), kAckText}};
}

TEST(VirtualProgrammerExchange, TheAutoSequenceRunsEveryStepOnOneChipAndAgain) {
    VirtualProgrammer p(kAT89C51);  // AT89C5X: algorithm 2, lock level 3 available
    const char d = '2';
    // The file's own characters go out as they stand: lower case included.
    const Script program = RecordExchange("01", "0000", {"02", "00", "3a"}, d) +
                           RecordExchange("01", "0ffe", {"c3", "5A"}, d) + Script{{kEnqText, ""}};
    const Script verify = RecordExchange("0C", "0000", {"02", "00", "3A"}, d) +
                          RecordExchange("0C", "0ffe", {"C3", "5a"}, d) +
                          Script{{kEnqText, ""}, {kXoffText, ""}};
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Play(p, "erase", EraseExchange(d));
        EXPECT_EQ(p.lockLevel(), 0);
        Play(p, "blank check", BlankExchange("0FFF", d, true));
        Play(p, "program", program);
        Play(p, "verify", verify);
        Play(p, "lock 3", LockExchange(3, d));
        EXPECT_EQ(p.lockLevel(), 3);
        EXPECT_EQ(p.memory()[0x002], 0x3A);
        EXPECT_EQ(p.memory()[0xFFF], 0x5A);
        // Programmed now: the next blank check finds it so.
        Play(p, "blank check", BlankExchange("0FFF", d, false));
    }
    Play(p, "read", ReadExchange(d, {"02", "00", "3A", "FF"}));
}

TEST(VirtualProgrammerExchange, AStepThatFailedLeavesTheNextItsWholeExchange) {
    Faults faults;
    faults.verifyMismatch.insert(0x0011);
    VirtualProgrammer p(kAT89C2051, faults);
    const char d = '1';
    Play(p, "program", RecordExchange("01", "0010", {"AA", "BB", "CC"}, d) + Script{{kEnqText, ""}});
    // The second byte is not taken: verify gives up waiting for its two XON and sends
    // only its closing XOFF, which must not count as the end of an accepted record.
    Play(p, "failing verify", {{Frame("0C", "0010", d), kTenXon}, {"AA", kTwoXon}, {"BB", ""}, {kXoffText, ""}});
    Play(p, "verify from the byte after", RecordExchange("0C", "0012", {"CC"}, d) +
                                         Script{{kEnqText, ""}, {kXoffText, ""}});
    // A programmer that was never ready for a record (another algorithm) and a record
    // abandoned halfway and closed by its XOFF alone: the next frame starts cleanly.
    Play(p, "program, not ready", {{Frame("01", "0000", '2'), ""}});
    Play(p, "program, abandoned", {{Frame("01", "0000", d), kTenXon}, {"12", kTwoXon}, {kXoffText, kAckText}});
    Play(p, "blank check, not blank", BlankExchange("07FF", d, false));
    Play(p, "lock 1", LockExchange(1, d));
    Play(p, "erase", EraseExchange(d));
    Play(p, "blank check", BlankExchange("07FF", d, true));

    Faults nak;
    nak.eraseNak = true;
    VirtualProgrammer failing(kAT89C2051, nak);
    Play(failing, "failing erase", EraseExchange(d, true));
    Play(failing, "lock 2 after it", LockExchange(2, d));
}

TEST(VirtualProgrammerExchange, TheCpuSearchFindsTheChipAndReadsWhatFuseProgrammingSet) {
    struct Case {
        int chip;
        bool spiOn;
        bool secondOn;
        const char* statusBefore;  // as shipped: SPI enabled, second fuse disabled
        const char* statusAfter;
    };
    const Case cases[] = {
        {kAT89S8252, false, false, "0", "1"},
        {kAT90S2313, false, true, "20", "01"},
        {kAT90S1200, true, true, "20", "21"},
        {kAT89C2051, false, false, nullptr, nullptr},  // no fuse status read for AT89C parts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(BuiltInChips().at(c.chip)->name);
        VirtualProgrammer p(c.chip);
        auto search = [&](const char* status) {
            Script s;
            for (char d = '1'; d <= '4'; ++d)
                s = s + SignatureExchange(d, d == p.algorithmDigit() ? p.signature() : "FFFF");
            if (status) s = s + FuseStatusExchange(p.family(), status);
            Play(p, "search", s);
        };
        search(c.statusBefore);
        if (!c.statusBefore) continue;
        Play(p, "fuse programming", FuseExchange(p.family(), c.spiOn, c.secondOn));
        search(c.statusAfter);
    }
}

}  // namespace
}  // namespace tolvik::emu
