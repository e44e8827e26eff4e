/*
 * Runs the client side of a Telnet session that carries a remote serial port: it agrees on
 * options, asks for the line settings and records what the server answers. Nothing is sent from
 * here; the caller transmits the strings from opening(), LineRequests(), PurgeRequest() and
 * takeReplies(). receive() gives the decoder this object as its handler, so onOption() and
 * onSubnegotiation() update the state that comPort() and answer() report. Replies gather in
 * m_replies until they are taken, so takeReplies() belongs after receive().
 */
#include "link/rfc2217_session.h"

namespace tolvik {

namespace {

using namespace telnet;

// The COM port option's commands, client to server; the server answers each with its
// code plus 100.
constexpr unsigned char kSetBaudRate = 1;
constexpr unsigned char kSetDataSize = 2;
constexpr unsigned char kSetParity = 3;
constexpr unsigned char kSetStopSize = 4;
constexpr unsigned char kSetControl = 5;
constexpr unsigned char kPurgeData = 12;
constexpr unsigned char kServerOffset = 100;

constexpr std::uint32_t kBaud = 19200;
constexpr std::uint32_t kEightBits = 8;
// Parity and stop size are codes of the option, not counts: stop size 2 means two bits but 3 means
// 1.5, as Described() spells out.
constexpr std::uint32_t kNoParity = 1;
constexpr std::uint32_t kOneStopBit = 1;
// SET-CONTROL values: 1 no flow control (both ways), 8 DTR on, 11 RTS on.
constexpr std::uint32_t kNoFlowControl = 1;
constexpr std::uint32_t kDtrOn = 8;
constexpr std::uint32_t kRtsOn = 11;

bool WantedByUs(unsigned char option) { return option == kComPort || option == kBinary || option == kSuppressGoAhead; }
// The COM port option is missing here because only our side performs it: a server that offers it
// with WILL gets DONT.
bool WantedOfServer(unsigned char option) { return option == kBinary || option == kSuppressGoAhead; }

std::string ComPortCommand(unsigned char command, std::string_view value) {
    return Subnegotiation(kComPort, std::string(1, static_cast<char>(command)) + std::string(value));
}

// Keeps only the low 8 bits, enough for the one-byte values; the speed needs four bytes and is
// built in LineRequests().
std::string Byte(std::uint32_t value) { return std::string(1, static_cast<char>(value)); }

// The enumerator's value is the index into m_answers, so a new Setting needs room there as well as
// a case in Wanted(), NameOf() and Described().
std::size_t IndexOf(Rfc2217Session::Setting setting) { return static_cast<std::size_t>(setting); }

}  // namespace

std::string Rfc2217Session::opening() {
    std::string text;
    for (const unsigned char option : {kComPort, kBinary, kSuppressGoAhead}) {
        // Marks the offer as ours, so that onOption() takes the server's DO as its answer and
        // sends no second WILL.
        m_options[option].askedUs = true;
        text += OptionCommand(kWill, option);
    }
    for (const unsigned char option : {kBinary, kSuppressGoAhead}) {
        m_options[option].askedHim = true;
        text += OptionCommand(kDo, option);
    }
    return text;
}

void Rfc2217Session::receive(std::string_view bytes, std::string& data) { m_decoder.feed(bytes, data, *this); }

std::string Rfc2217Session::takeReplies() {
    std::string replies;
    // The swap leaves m_replies empty, so each reply is handed out once.
    replies.swap(m_replies);
    return replies;
}

Rfc2217Session::Agreement Rfc2217Session::comPort() const {
    // Agreement is tested first because m_comPortRefused is not cleared here or in onOption(): a
    // DO that follows an earlier refusal still counts as Agreed.
    if (m_options[kComPort].us)
        return Agreement::Agreed;
    return m_comPortRefused ? Agreement::Refused : Agreement::Pending;
}

void Rfc2217Session::reply(unsigned char verb, unsigned char option) { m_replies += OptionCommand(verb, option); }

// Each request is answered only when it changes an option's state, and a request that
// answers one of ours gets no answer: so neither side can set off an endless exchange.
void Rfc2217Session::onOption(unsigned char verb, unsigned char option) {
    OptionState& state = m_options[option];
    switch (verb) {
    case kWill:
        if (!WantedOfServer(option)) {
            reply(kDont, option);
        } else if (!state.him) {
            // After opening(), a WILL for kBinary finds askedHim set and only switches the option
            // on. The same WILL without a request of ours is answered with DO, and a repeated one
            // finds him already true and gets nothing.
            state.him = true;
            if (!state.askedHim)
                reply(kDo, option);
        }
        state.askedHim = false;
        break;
    case kWont:
        // A WONT that refuses our DO finds him still false and needs no reply; only switching off
        // an option that was on is confirmed.
        if (state.him && !state.askedHim)
            reply(kDont, option);
        state.him = false;
        state.askedHim = false;
        break;
    case kDo:
        if (!WantedByUs(option)) {
            reply(kWont, option);
        } else if (!state.us) {
            state.us = true;
            if (!state.askedUs)
                reply(kWill, option);
        }
        state.askedUs = false;
        break;
    case kDont:
        if (state.us && !state.askedUs)
            reply(kWont, option);
        // Must run before the two flags are cleared below, since they tell a refused offer or a
        // withdrawn agreement from a DONT for something never offered.
        if (option == kComPort && (state.us || state.askedUs))
            m_comPortRefused = true;
        state.us = false;
        state.askedUs = false;
        break;
    default: break;
    }
}

void Rfc2217Session::onSubnegotiation(unsigned char option, std::string_view payload) {
    // Both the command and its first value byte are read below, so a shorter payload is dropped.
    if (option != kComPort || payload.size() < 2)
        return;
    const auto command = static_cast<unsigned char>(payload[0]);
    const auto first = static_cast<unsigned char>(payload[1]);
    switch (command) {
    case kServerOffset + kSetBaudRate:
        // The speed is the code plus four bytes, high byte first: 0, 0, 75, 0 gives 75 * 256 =
        // 19200. A shorter answer leaves the stored speed as it was.
        if (payload.size() >= 5) {
            std::uint32_t baud = 0;
            for (std::size_t i = 1; i < 5; ++i)
                baud = (baud << 8) | static_cast<unsigned char>(payload[i]);
            m_answers[IndexOf(Setting::Speed)] = baud;
        }
        break;
    case kServerOffset + kSetDataSize: m_answers[IndexOf(Setting::DataSize)] = first; break;
    case kServerOffset + kSetParity: m_answers[IndexOf(Setting::Parity)] = first; break;
    case kServerOffset + kSetStopSize: m_answers[IndexOf(Setting::StopSize)] = first; break;
    // An answer of 8 is stored for Dtr, 11 for Rts and 1 for FlowControl. Values 4 to 6 and above
    // 12 match no setting and leave the earlier answers in place.
    case kServerOffset + kSetControl:
        // One command for several settings: the value tells which one it answers.
        if (first <= 3)
            m_answers[IndexOf(Setting::FlowControl)] = first;
        else if (first >= 7 && first <= 9)
            m_answers[IndexOf(Setting::Dtr)] = first;
        else if (first >= 10 && first <= 12)
            m_answers[IndexOf(Setting::Rts)] = first;
        break;
    default: break;  // line and modem state notices, the purge's answer: nothing to keep
    }
}

// Seven requests in one string, one for each Setting. The speed goes out high byte first whatever
// the host's byte order, because it is taken apart by shifts: i = 0 takes bits 24 to 31, i = 3 the
// lowest eight.
std::string Rfc2217Session::LineRequests() {
    std::string baud(4, '\0');
    for (int i = 0; i < 4; ++i)
        baud[static_cast<std::size_t>(i)] = static_cast<char>((kBaud >> (8 * (3 - i))) & 0xFF);
    return ComPortCommand(kSetControl, Byte(kDtrOn)) + ComPortCommand(kSetControl, Byte(kRtsOn)) +
           ComPortCommand(kSetBaudRate, baud) + ComPortCommand(kSetDataSize, Byte(kEightBits)) +
           ComPortCommand(kSetParity, Byte(kNoParity)) + ComPortCommand(kSetStopSize, Byte(kOneStopBit)) +
           ComPortCommand(kSetControl, Byte(kNoFlowControl));
}

// Gives the server's latest answer, which may differ from the value asked for; Wanted() has the
// value to compare it with.
std::optional<std::uint32_t> Rfc2217Session::answer(Setting setting) const { return m_answers[IndexOf(setting)]; }

std::uint32_t Rfc2217Session::Wanted(Setting setting) {
    switch (setting) {
    case Setting::Dtr: return kDtrOn;
    case Setting::Rts: return kRtsOn;
    case Setting::Speed: return kBaud;
    case Setting::DataSize: return kEightBits;
    case Setting::Parity: return kNoParity;
    case Setting::StopSize: return kOneStopBit;
    case Setting::FlowControl: return kNoFlowControl;
    }
    // Reached only with a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new Setting lacks its case.
    return 0;
}

std::string_view Rfc2217Session::NameOf(Setting setting) {
    switch (setting) {
    case Setting::Dtr: return "DTR";
    case Setting::Rts: return "RTS";
    case Setting::Speed: return "speed";
    case Setting::DataSize: return "data bits";
    case Setting::Parity: return "parity";
    case Setting::StopSize: return "stop bits";
    case Setting::FlowControl: return "flow control";
    }
    return "";
}

std::string Rfc2217Session::Described(Setting setting, std::uint32_t value) {
    switch (setting) {
    case Setting::Dtr: return value == kDtrOn ? "on" : value == 9 ? "off" : "unknown";
    case Setting::Rts: return value == kRtsOn ? "on" : value == 12 ? "off" : "unknown";
    case Setting::Speed: return std::to_string(value) + " baud";
    case Setting::DataSize: return std::to_string(value);
    case Setting::Parity: {
        static const char* const kNames[] = {"unknown", "none", "odd", "even", "mark", "space"};
        // The test keeps the index inside the six names: 1 gives "none", while 6 or more gives
        // "unknown", as 0 does.
        return value < 6 ? kNames[value] : "unknown";
    }
    case Setting::StopSize: return value == 1 ? "1" : value == 2 ? "2" : value == 3 ? "1.5" : "unknown";
    case Setting::FlowControl: return value == 1 ? "none" : value == 2 ? "XON/XOFF" : value == 3 ? "hardware" : "unknown";
    }
    return "";
}

std::string Rfc2217Session::PurgeRequest(Purge what) {
    // The enumerator's number is itself the byte sent, so renumbering Purge would change the
    // request.
    return ComPortCommand(kPurgeData, Byte(static_cast<unsigned char>(what)));
}

}  // namespace tolvik
