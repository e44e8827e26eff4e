#pragma once

#include <string>
#include <string_view>

// The telnet layer of a network port: the data among the commands, the byte 0xFF doubled
// as data, option requests and subnegotiations (RFC 854, RFC 855). Bytes only: no socket.
namespace tolvik::telnet {

inline constexpr unsigned char kIac = 255;   // interpret as command; twice, the data byte 0xFF
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kSb = 250;    // subnegotiation begins
inline constexpr unsigned char kSe = 240;    // subnegotiation ends

inline constexpr unsigned char kBinary = 0;
inline constexpr unsigned char kEcho = 1;
inline constexpr unsigned char kSuppressGoAhead = 3;
inline constexpr unsigned char kComPort = 44;  // RFC 2217

// The longest subnegotiation kept; the rest of a longer one is dropped, so that a server
// that never ends one cannot make us hold its whole stream.
inline constexpr std::size_t kMostSubnegotiation = 64;

// Splits what the other side sends into data and commands. A command may be cut anywhere
// between two calls: the next call goes on with it.
class Decoder {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // WILL, WONT, DO or DONT `option`.
        virtual void onOption(unsigned char verb, unsigned char option) = 0;
        // IAC SB `option` payload IAC SE, the payload's doubled 0xFF made single.
        virtual void onSubnegotiation(unsigned char option, std::string_view payload) = 0;
    };

    // Appends the data among `bytes` to `data` and tells `listener` each command as it ends.
    // Other commands (NOP, GA, a data mark, ...) carry nothing for a serial line and go.
    void feed(std::string_view bytes, std::string& data, Listener& listener);

private:
    enum class State { Data, Command, Option, SubOption, Sub, SubCommand };
    State m_state = State::Data;
    unsigned char m_verb = 0;
    unsigned char m_subOption = 0;
    std::string m_sub;
};

// Data as it goes on a telnet connection: every 0xFF doubled.
std::string EscapeData(std::string_view data);

// IAC `verb` `option`.
std::string OptionCommand(unsigned char verb, unsigned char option);

// IAC SB `option` payload IAC SE, with the payload's 0xFF doubled.
std::string Subnegotiation(unsigned char option, std::string_view payload);

}  // namespace tolvik::telnet
