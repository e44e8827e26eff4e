/*
 * Separates a telnet byte stream into data and commands, and builds the same framing for sending.
 * The decoder is a state machine that takes one byte at a time; its state, the pending verb and
 * the collected payload live in the object, so one decoder must see one connection's bytes in
 * order. The building functions keep no state.
 */
#include "link/telnet_codec.h"

namespace tolvik::telnet {

namespace {
bool IsOptionVerb(unsigned char c) { return c == kWill || c == kWont || c == kDo || c == kDont; }
}  // namespace

void Decoder::feed(std::string_view bytes, std::string& data, Listener& listener) {
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (m_state) {
        case State::Data:
            if (c == kIac)
                m_state = State::Command;
            else
                data.push_back(ch);
            break;
        case State::Command:
            // Assumes the command ends here; only an option verb or SB moves on to another state,
            // so a command such as NOP vanishes.
            m_state = State::Data;
            if (c == kIac) {
                data.push_back(ch);
            } else if (IsOptionVerb(c)) {
                m_verb = c;
                m_state = State::Option;
            } else if (c == kSb) {
                m_state = State::SubOption;
            }
            break;
        case State::Option:
            m_state = State::Data;
            listener.onOption(m_verb, c);
            break;
        case State::SubOption:
            m_subOption = c;
            m_sub.clear();
            m_state = State::Sub;
            break;
        case State::Sub:
            // Tested before the length limit, so the end of a payload is still found once the
            // limit is reached.
            if (c == kIac)
                m_state = State::SubCommand;
            else if (m_sub.size() < kMostSubnegotiation)
                m_sub.push_back(ch);
            break;
        case State::SubCommand:
            if (c == kIac) {
                if (m_sub.size() < kMostSubnegotiation)
                    m_sub.push_back(ch);
                m_state = State::Sub;
                break;
            }
            // IAC SE ends it; any other command does too (a server that forgot the SE),
            // and is then taken as the command it is.
            m_state = State::Data;
            // The payload is a view of m_sub, cleared right after: a listener that needs it later
            // must copy it.
            listener.onSubnegotiation(m_subOption, m_sub);
            m_sub.clear();
            // The byte is read again as a command. With IAC SB 44 5 IAC WILL 1, the listener first
            // gets option 44 with payload 5, then WILL for option 1. The nested call starts in
            // Command with a single byte, so it cannot nest further.
            if (c != kSe) {
                m_state = State::Command;
                const char again[] = {static_cast<char>(c)};
                feed(std::string_view(again, 1), data, listener);
            }
            break;
        }
    }
}

// The bytes FF 01 go out as FF FF 01.
std::string EscapeData(std::string_view data) {
    std::string out;
    out.reserve(data.size() + 2);
    for (const char c : data) {
        out.push_back(c);
        if (static_cast<unsigned char>(c) == kIac)
            out.push_back(c);
    }
    return out;
}

std::string OptionCommand(unsigned char verb, unsigned char option) {
    // Built from a list of characters, since option 0 would end a C string early.
    return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string Subnegotiation(unsigned char option, std::string_view payload) {
    return std::string{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(option)} +
           EscapeData(payload) + std::string{static_cast<char>(kIac), static_cast<char>(kSe)};
}

}  // namespace tolvik::telnet
