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
    // any read or reply stream in progress. The chip keeps its contents, and a program or
    // verify record stays open until its XOFF, as on the programmer, which never sees the
    // port close.
    void lineReset();

    int chipIndex() const { return m_chip; }
    Family family() const { return m_family; }
    char algorithmDigit() const { return m_digit; }
    std::string_view signature() const { return m_signature; }

    // The code memory, erased = 0xFF; its size is the chip's read end + 1. Addresses
    // wrap at that size, as the chip's own address counter does.
    std::vector<std::uint8_t>& memory() { return m_memory; }
    const std::vector<std::uint8_t>& memory() const { return m_memory; }

    int lockLevel() const { return m_lockLevel; }      // 0 (none) to 3
    bool spiEnabled() const { return m_spiEnabled; }   // AT89S and AT90S parts
    bool secondFuseEnabled() const { return m_secondFuseEnabled; }  // FSTRT or RCEN, AT90S
    void setSpiEnabled(bool on) { m_spiEnabled = on; }
    void setSecondFuseEnabled(bool on) { m_secondFuseEnabled = on; }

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

    int m_chip;
    Family m_family;
    char m_digit;
    std::string m_signature;
    std::optional<FuseFrames> m_fuses;  // the frames that set its fuses; none for AT89C parts
    Faults m_faults;
    AlgorithmPolicy m_policy;

    std::vector<std::uint8_t> m_memory;
    int m_lockLevel = 0;
    bool m_spiEnabled = true;         // shipped with serial programming enabled
    bool m_secondFuseEnabled = false;

    bool m_inFrame = false;
    std::string m_frame;              // the characters after CAN
    Mode m_mode = Mode::Idle;

    // A program or verify record.
    bool m_verify = false;
    std::uint32_t m_recordAddress = 0;
    std::uint32_t m_recordOffset = 0;
    std::string m_half;               // the first digit of a byte still waiting for its second
    bool m_recordGood = true;

    // A read stream.
    bool m_readFloating = false;      // wrong algorithm: nothing but FF
    bool m_readStarted = false;
    int m_readXons = 0;
    std::uint32_t m_readAddress = 0;

    // A signature or fuse status exchange.
    std::string m_answer;
    int m_answerXons = 0;

    std::string m_out;
    std::uint64_t m_sentCount = 0;    // reply characters so far, for drop-char
};

// Bytes for people: in hex, then as text with control characters by name,
// e.g. "18 02 30 35 | <CAN><STX>05".
std::string DescribeBytes(std::string_view bytes);

// One transcript line (without its line end): seconds since start with microseconds,
// "in" or "out", then DescribeBytes, e.g. "0.012345 in  18 02 30 35 | <CAN><STX>05".
std::string TranscriptLine(double seconds, bool incoming, std::string_view bytes);

}  // namespace tolvik::emu
