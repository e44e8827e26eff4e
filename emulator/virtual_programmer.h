#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "device/chip_table.h"

namespace tolvik::emu {

// The programmer's control characters, as they stand on the line.
inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kEnq = 0x05;
inline constexpr char kAck = 0x06;
inline constexpr char kXon = 0x11;
inline constexpr char kXoff = 0x13;
inline constexpr char kNak = 0x15;
inline constexpr char kCan = 0x18;

// What --garbage puts in front of a waited-for reply. Neither character is one the
// program waits for, and neither is a letter the program's case-blind match could fold
// into XON, ACK or NAK.
inline constexpr std::string_view kGarbage = "A?";

// What --fault noise sends instead of a reply character, as a disturbed line would: no
// hexadecimal digit and none of the protocol's control characters.
inline constexpr char kNoise = '?';

// Misbehaviour on request. Everything but the hang-up is the programmer's own and lives
// in the core; the hang-up closes the terminal and so belongs to the front end.
struct Faults {
    bool silent = false;                       // no reply at all, as with nothing attached
    bool eraseNak = false;                     // every erase fails
    std::set<std::uint16_t> verifyMismatch;    // memory addresses that never verify
    std::set<std::uint64_t> dropChar;          // reply characters (from 1) that never leave
    std::set<std::uint64_t> noiseChar;         // reply characters (from 1) that leave as kNoise
    std::optional<std::uint64_t> silentAfter;  // reply characters before it falls silent for good
    bool garbage = false;                      // stray characters before waited-for replies
    std::optional<std::uint64_t> hangupAfter;  // received characters before the line drops
};

// Adds one --fault KIND to `faults`. False, with `error` set, for a kind it does not know
// or a value it cannot use.
bool ParseFault(std::string_view kind, Faults& faults, std::string& error);

// The --help text that lists the fault kinds, one per line.
std::string_view FaultHelp();

// How frames whose algorithm digit is not the chip's own are treated.
enum class AlgorithmPolicy {
    // As the programmer: the wrong algorithm does not reach the chip. Reads give FF for
    // every byte, record and lock and fuse commands and blank checks get no reply, and
    // an erase answers NAK, so that no operation can pass without touching the chip.
    Faithful,
    // Every digit works as the chip's own (handy for demos with the wrong chip chosen).
    AnyDigit,
};

// The programmer with one chip in its socket: bytes from the program in, reply bytes out.
// No I/O, no threads, no clock; whoever drives it decides when the replies leave.
class VirtualProgrammer {
public:
    // Holds chip `chipIndex` of the built-in chip table, or of `chips`, whose facts it
    // copies. Throws std::invalid_argument for the generic entry, which stands for no real
    // chip (no signature, no algorithm of its own), and for an index outside the chip list.
    explicit VirtualProgrammer(int chipIndex, Faults faults = {},
                               AlgorithmPolicy policy = AlgorithmPolicy::Faithful);
    VirtualProgrammer(const ChipTable& chips, int chipIndex, Faults faults = {},
                      AlgorithmPolicy policy = AlgorithmPolicy::Faithful);

    // One received character. Returns what the programmer sends in answer to it, in
    // order; empty when it sends nothing. Each non-empty result is one reply burst.
    std::string receive(char c);

    // Several characters; the replies of all of them, joined (for tests).
    std::string receiveAll(std::string_view text);

    // The line went down (the program closed the port): forget a half-received frame and
    // any stream in progress. The chip keeps its contents.
    void lineReset();

    int chipIndex() const { return chip_; }
    std::uint8_t family() const { return family_; }
    char algorithmDigit() const { return digit_; }
    std::string_view signature() const { return signature_; }

    // The code memory, erased = 0xFF; its size is the chip's read end + 1. Addresses
    // wrap at that size, as the chip's own address counter does.
    std::vector<std::uint8_t>& memory() { return memory_; }
    const std::vector<std::uint8_t>& memory() const { return memory_; }

    int lockLevel() const { return lockLevel_; }       // 0 (none) to 3
    bool spiEnabled() const { return spiEnabled_; }    // AT89S and AT90S parts
    bool secondFuseEnabled() const { return secondFuseEnabled_; }  // FSTRT or RCEN, AT90S
    void setSpiEnabled(bool on) { spiEnabled_ = on; }
    void setSecondFuseEnabled(bool on) { secondFuseEnabled_ = on; }

private:
    enum class Mode { Idle, Record, Read, Signature, FuseStatus };

    void runFrame();
    void frameRecord(std::string_view parameter, bool verify, bool digitOk);
    void frameLock(std::string_view parameter, bool digitOk);
    void frameFuse(std::string_view parameter, bool digitOk);
    void frameErase(bool digitOk);
    void frameBlankCheck(std::string_view parameter, bool digitOk);
    void streamRecord(char c);
    void streamRead(char c);
    void streamSignature(char c);
    void streamFuseStatus(char c);
    std::string readByteText();

    // Queues a reply; `waited` marks one the program takes with a timed wait, where
    // stray characters in front of it do no harm.
    void reply(std::string_view text, bool waited);

    int chip_;
    std::uint8_t family_;
    char digit_;
    std::string signature_;
    std::optional<FuseFrames> m_fuses;  // the frames that set its fuses; none for AT89C parts
    Faults faults_;
    AlgorithmPolicy policy_;

    std::vector<std::uint8_t> memory_;
    int lockLevel_ = 0;
    bool spiEnabled_ = true;          // shipped with serial programming enabled
    bool secondFuseEnabled_ = false;

    bool inFrame_ = false;
    std::string frame_;               // the characters after CAN
    Mode mode_ = Mode::Idle;

    // A program or verify record.
    bool verify_ = false;
    std::uint32_t recordAddress_ = 0;
    std::uint32_t recordOffset_ = 0;
    std::string half_;                // the first digit of a byte still waiting for its second
    bool recordGood_ = true;

    // A read stream.
    bool readFloating_ = false;       // wrong algorithm: nothing but FF
    bool readStarted_ = false;
    int readXons_ = 0;
    std::uint32_t readAddress_ = 0;

    // A signature or fuse status exchange.
    std::string answer_;
    int answerXons_ = 0;

    std::string out_;
    std::uint64_t sentCount_ = 0;     // reply characters so far, for drop-char
};

// Bytes for people: in hex, then as text with control characters by name,
// e.g. "18 02 30 35 | <CAN><STX>05".
std::string DescribeBytes(std::string_view bytes);

// One transcript line (without its line end): seconds since start with microseconds,
// "in" or "out", then DescribeBytes, e.g. "0.012345 in  18 02 30 35 | <CAN><STX>05".
std::string TranscriptLine(double seconds, bool incoming, std::string_view bytes);

}  // namespace tolvik::emu
