#include "virtual_programmer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "device/chip_table.h"
#include "device/hex_digits.h"

namespace tolvik::emu {

namespace {

// A character that is not a hex digit counts 0, the way the programmer's own
// conversion treats it; the program never sends one in a frame it builds itself.
int HexValue(char c) { return std::max(HexDigitValue(c), 0); }

std::uint32_t HexField(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text) value = value * 16 + static_cast<std::uint32_t>(HexValue(c));
    return value;
}

bool ParseNumber(std::string_view text, int base, std::uint64_t& value) {
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool ParseFault(std::string_view kind, Faults& faults, std::string& error) {
    std::string_view name = kind;
    std::string_view value;
    bool hasValue = false;
    if (auto eq = kind.find('='); eq != std::string_view::npos) {
        name = kind.substr(0, eq);
        value = kind.substr(eq + 1);
        hasValue = true;
    }
    auto noValue = [&]() {
        if (hasValue) error = "fault " + std::string(name) + " takes no value";
        return !hasValue;
    };
    std::uint64_t number = 0;
    if (name == "silent") {
        if (!noValue()) return false;
        faults.silent = true;
    } else if (name == "erase-nak") {
        if (!noValue()) return false;
        faults.eraseNak = true;
    } else if (name == "garbage") {
        if (!noValue()) return false;
        faults.garbage = true;
    } else if (name == "verify-mismatch") {
        if (!ParseNumber(value, 16, number) || number > 0xFFFF) {
            error = "verify-mismatch needs a hex address, e.g. verify-mismatch=0012";
            return false;
        }
        faults.verifyMismatch.insert(static_cast<std::uint16_t>(number));
    } else if (name == "drop-char") {
        if (!ParseNumber(value, 10, number) || number == 0) {
            error = "drop-char needs a reply character count from 1, e.g. drop-char=5";
            return false;
        }
        faults.dropChar.insert(number);
    } else if (name == "noise") {
        if (!ParseNumber(value, 10, number) || number == 0) {
            error = "noise needs a reply character count from 1, e.g. noise=5";
            return false;
        }
        faults.noiseChar.insert(number);
    } else if (name == "silent-after") {
        if (!ParseNumber(value, 10, number)) {
            error = "silent-after needs a reply character count, e.g. silent-after=200";
            return false;
        }
        faults.silentAfter = number;
    } else if (name == "hangup-after") {
        if (!ParseNumber(value, 10, number) || number == 0) {
            error = "hangup-after needs a received character count from 1, e.g. hangup-after=100";
            return false;
        }
        faults.hangupAfter = number;
    } else {
        error = "unknown fault " + std::string(kind);
        return false;
    }
    return true;
}

std::string_view FaultHelp() {
    return "    silent             no reply at all, as with no programmer attached; the\n"
           "                       chip is not touched (an erase then looks like a success)\n"
           "    erase-nak          every erase answers NAK and leaves the memory as it is\n"
           "    verify-mismatch=A  the byte at hex memory address A never verifies\n"
           "    drop-char=N        the Nth reply character (counted from 1) is not sent\n"
           "    noise=N            the Nth reply character (counted from 1) goes out as \"?\",\n"
           "                       as from a disturbed line\n"
           "    silent-after=N     after N reply characters nothing more is sent, as from a\n"
           "                       programmer that stops in the middle; what it hears\n"
           "                       still reaches the chip\n"
           "    garbage            \"A?\" goes out in front of every reply the program takes\n"
           "                       with a timed wait (ten XON, XON XON, ACK, NAK), never\n"
           "                       inside read, signature or fuse status replies\n"
           "    hangup-after=N     the terminal is closed after N received characters, as\n"
           "                       when the adapter is unplugged; nothing more is heard\n";
}

VirtualProgrammer::VirtualProgrammer(int chipIndex, Faults faults, AlgorithmPolicy policy)
    : VirtualProgrammer(BuiltInChips(), chipIndex, std::move(faults), policy) {}

VirtualProgrammer::VirtualProgrammer(const ChipTable& chips, int chipIndex, Faults faults, AlgorithmPolicy policy)
    : m_chip(chipIndex), m_faults(std::move(faults)), m_policy(policy) {
    // A chip without a signature or an algorithm of its own is none the programmer could hold.
    if (!chips.at(chipIndex) || !chips.at(chipIndex)->signature || !chips.digitOfFamily(chips.at(chipIndex)->family))
        throw std::invalid_argument("no real chip at this chip list position");
    const ChipEntry& entry = *chips.at(chipIndex);
    m_family = entry.family;
    m_digit = *chips.digitOfFamily(m_family);
    m_signature = std::string(*entry.signature);
    m_memory.assign(entry.memorySize(), 0xFF);
    if (const FuseFrames* fuses = chips.fusesOfFamily(m_family)) m_fuses = *fuses;
}

std::string VirtualProgrammer::receiveAll(std::string_view text) {
    std::string all;
    for (char c : text) all += receive(c);
    return all;
}

void VirtualProgrammer::lineReset() {
    m_inFrame = false;
    m_frame.clear();
    // The programmer does not see the port close: a record left open stays open for
    // whichever program opens the port next.
    if (m_mode != Mode::Record) m_mode = Mode::Idle;
}

void VirtualProgrammer::reply(std::string_view text, bool waited) {
    std::string burst;
    if (waited && m_faults.garbage) burst += kGarbage;
    burst += text;
    for (char c : burst) {
        ++m_sentCount;
        if (m_faults.silentAfter && m_sentCount > *m_faults.silentAfter) continue;
        if (m_faults.dropChar.contains(m_sentCount)) continue;
        m_out += m_faults.noiseChar.contains(m_sentCount) ? kNoise : c;
    }
}

std::string VirtualProgrammer::receive(char c) {
    if (m_faults.silent) return {};
    m_out.clear();
    // Inside a program or verify record every character is data until its XOFF, CAN as
    // well: a record the program leaves open takes the next command's frame into the chip.
    if (m_mode == Mode::Record && !m_inFrame) {
        streamRecord(c);
        return std::move(m_out);
    }
    // Elsewhere CAN begins a frame wherever it stands: in the middle of a stream, of
    // another frame, or after stray characters. It never occurs inside a frame.
    if (c == kCan) {
        m_inFrame = true;
        m_frame.clear();
        m_mode = Mode::Idle;
        return {};
    }
    if (m_inFrame) {
        m_frame += c;
        if (m_frame.size() == 10) {
            m_inFrame = false;
            runFrame();
        }
        return std::move(m_out);
    }
    switch (m_mode) {
    case Mode::Idle:
        break;  // ENQ, the closing XOFF of a verify, stray characters: nothing to do
    case Mode::Record:
        break;  // taken above
    case Mode::Read:
        streamRead(c);
        break;
    case Mode::Signature:
        streamSignature(c);
        break;
    case Mode::FuseStatus:
        streamFuseStatus(c);
        break;
    }
    return std::move(m_out);
}

void VirtualProgrammer::runFrame() {
    // STX, code(2), parameter(4), "0", digit, ETX. Anything else is not a frame of ours.
    std::string_view f = m_frame;
    if (f[0] != kStx || f[7] != '0' || f[9] != kEtx) return;
    std::string_view code = f.substr(1, 2);
    std::string_view parameter = f.substr(3, 4);
    char digit = f[8];
    bool digitOk = digit == m_digit || m_policy == AlgorithmPolicy::AnyDigit;

    if (code == "01" || code == "0C") {
        frameRecord(parameter, code == "0C", digitOk);
    } else if (code == "03") {
        frameLock(parameter, digitOk);
    } else if (code == "04") {
        frameFuse(parameter, digitOk);
    } else if (code == "05") {
        frameErase(digitOk);
    } else if (code == "06") {
        // The first byte goes out only on the XON that follows the ETX.
        m_mode = Mode::Read;
        m_readFloating = !digitOk;
        m_readStarted = false;
        m_readXons = 0;
        m_readAddress = 0;
    } else if (code == "09") {
        // The digit names the form of the reply (one character for AT89S, two for AT90S);
        // a chip of another family gives the all-ones of a bus nothing drives.
        if (digit == '3') {
            m_answer = m_family == Family::AT89S ? (m_spiEnabled ? "0" : "1") : "F";
        } else if (digit == '4') {
            m_answer = m_family == Family::AT90S
                          ? std::string{m_spiEnabled ? '2' : '0', m_secondFuseEnabled ? '1' : '0'}
                          : "FF";
        } else {
            return;
        }
        m_mode = Mode::FuseStatus;
    } else if (code == "0A") {
        frameBlankCheck(parameter, digitOk);
    } else if (code == "0B") {
        if (digit < '1' || digit > '4') return;
        // The search tries all four algorithms; only the chip's own reads its signature,
        // the others read the all-ones of a bus nothing drives, which matches no chip.
        m_answer = digit == m_digit ? m_signature : "FFFF";
        m_answerXons = 0;
        m_mode = Mode::Signature;
    }
}

void VirtualProgrammer::frameRecord(std::string_view parameter, bool verify, bool digitOk) {
    if (!digitOk) return;  // the wrong algorithm never gets the chip ready
    m_mode = Mode::Record;
    m_verify = verify;
    m_recordAddress = HexField(parameter);
    m_recordOffset = 0;
    m_half.clear();
    m_recordGood = true;
    reply(std::string(10, kXon), true);
}

void VirtualProgrammer::streamRecord(char c) {
    if (c == kXoff) {
        m_mode = Mode::Idle;
        if (m_recordGood && m_half.empty()) reply(std::string(1, kAck), true);
        return;
    }
    // Any other character is half a byte, as the programmer's conversion takes it.
    if (m_half.empty()) {
        m_half = c;
        return;
    }
    auto value = static_cast<std::uint8_t>(HexValue(m_half[0]) * 16 + HexValue(c));
    m_half.clear();
    std::size_t address = (m_recordAddress + m_recordOffset) % m_memory.size();
    ++m_recordOffset;
    if (!m_verify) {
        // Flash: programming only clears bits, and only the erase sets them again.
        m_memory[address] &= value;
        reply(std::string(2, kXon), true);
        return;
    }
    bool same = m_memory[address] == value &&
                !m_faults.verifyMismatch.contains(static_cast<std::uint16_t>(address));
    if (same) {
        reply(std::string(2, kXon), true);
    } else {
        m_recordGood = false;
    }
}

void VirtualProgrammer::frameLock(std::string_view parameter, bool digitOk) {
    if (!digitOk) return;
    int level = parameter == "0001" ? 1 : parameter == "0002" ? 2 : parameter == "0003" ? 3 : 0;
    if (level == 0) return;
    // Lock bits only ever add up; the erase clears them.
    m_lockLevel = std::max(m_lockLevel, level);
    reply(std::string(1, kAck), true);
}

void VirtualProgrammer::frameFuse(std::string_view parameter, bool digitOk) {
    if (!digitOk) return;
    // The family's own frames; a family without fuses (AT89C parts) does not answer.
    if (!m_fuses) return;
    if (parameter == m_fuses->spi.on) {
        m_spiEnabled = true;
    } else if (parameter == m_fuses->spi.off) {
        m_spiEnabled = false;
    } else if (m_fuses->second && parameter == m_fuses->second->on) {
        m_secondFuseEnabled = true;
    } else if (m_fuses->second && parameter == m_fuses->second->off) {
        m_secondFuseEnabled = false;
    } else {
        return;
    }
    reply(std::string(1, kAck), true);
}

void VirtualProgrammer::frameErase(bool digitOk) {
    // Silence is success to the program, so an erase that cannot be done must say so.
    if (!digitOk || m_faults.eraseNak) {
        reply(std::string(1, kNak), true);
        return;
    }
    std::fill(m_memory.begin(), m_memory.end(), 0xFF);
    m_lockLevel = 0;
}

void VirtualProgrammer::frameBlankCheck(std::string_view parameter, bool digitOk) {
    if (!digitOk) return;
    // Addresses past the chip wrap onto it, so an end beyond it covers the whole chip.
    std::size_t end = std::min<std::size_t>(HexField(parameter), m_memory.size() - 1);
    bool blank = std::all_of(m_memory.begin(), m_memory.begin() + static_cast<std::ptrdiff_t>(end) + 1,
                             [](std::uint8_t b) { return b == 0xFF; });
    if (blank) reply(std::string(1, kAck), true);
}

std::string VirtualProgrammer::readByteText() {
    std::uint8_t value = m_readFloating ? 0xFF : m_memory[m_readAddress % m_memory.size()];
    ++m_readAddress;
    return HexText(value, 2);
}

void VirtualProgrammer::streamRead(char c) {
    // The program asks for the first byte with the XON after the ETX and for every next
    // one with two XON; two XOFF end the stream (the second finds it ended already).
    if (c == kXoff) {
        m_mode = Mode::Idle;
        return;
    }
    if (c != kXon) return;
    if (!m_readStarted) {
        m_readStarted = true;
        reply(readByteText(), false);
        return;
    }
    if (++m_readXons == 2) {
        m_readXons = 0;
        reply(readByteText(), false);
    }
}

void VirtualProgrammer::streamSignature(char c) {
    // The first XON is flushed away by the program before it sets up for the reply, so
    // it only wakes the programmer; each of the four that follow brings one character.
    if (c == kXoff) {
        m_mode = Mode::Idle;
        return;
    }
    if (c != kXon) return;
    if (m_answerXons > 0 && m_answerXons <= static_cast<int>(m_answer.size()))
        reply(m_answer.substr(static_cast<std::size_t>(m_answerXons - 1), 1), false);
    ++m_answerXons;
}

void VirtualProgrammer::streamFuseStatus(char c) {
    if (c != kXon) return;
    m_mode = Mode::Idle;
    reply(m_answer, false);
}

std::string DescribeBytes(std::string_view bytes) {
    static constexpr const char* kNames[32] = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
        "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "XON", "DC2", "XOFF", "DC4", "NAK",
        "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    std::string hex;
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (i > 0) hex += ' ';
        AppendHex(hex, b, 2);
        if (b < 32) {
            text += '<';
            text += kNames[b];
            text += '>';
        } else if (b >= 127) {
            text += '<';
            AppendHex(text, b, 2);
            text += '>';
        } else {
            text += static_cast<char>(b);
        }
    }
    return hex + " | " + text;
}

std::string TranscriptLine(double seconds, bool incoming, std::string_view bytes) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.6f", seconds);
    return std::string(stamp) + (incoming ? " in  " : " out ") + DescribeBytes(bytes);
}

}  // namespace tolvik::emu
