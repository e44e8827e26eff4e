#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/telnet_codec.h"

namespace tolvik {

// The client's side of RFC 2217 (the telnet COM port option) for the programmer's line,
// bytes in and bytes out: the options it offers and agrees to, the requests that set the
// line, the server's answers to them, and the data among it all.
//
// It agrees to binary transmission both ways (no byte of the line is taken for a telnet
// line end) and to suppressed go-aheads, offers the COM port option, and refuses every
// other option (the server's echo among them).
class Rfc2217Session : private telnet::Decoder::Listener {
public:
    // The settings the line is set with, in the order they are asked for.
    enum class Setting { Dtr, Rts, Speed, DataSize, Parity, StopSize, FlowControl };
    static constexpr std::array<Setting, 7> kSettings = {Setting::Dtr,      Setting::Rts,      Setting::Speed,
                                                         Setting::DataSize, Setting::Parity,   Setting::StopSize,
                                                         Setting::FlowControl};

    // What the server's receive buffer (what the programmer sent and the server still
    // holds) and its transmit buffer (what it has yet to send the programmer) hold.
    enum class Purge : unsigned char { Received = 1, ToSend = 2, Both = 3 };

    // What goes first on the connection: the options offered and asked for.
    std::string opening();

    // Takes bytes from the server and appends the data among them to `data`. The answers
    // to the server's own option requests wait in takeReplies().
    void receive(std::string_view bytes, std::string& data);

    // What must go to the server now (answers to its option requests), once.
    std::string takeReplies();

    enum class Agreement { Pending, Agreed, Refused };
    // Whether the server has agreed to the COM port option we offered.
    Agreement comPort() const;

    // The requests that set the line: DTR and RTS on, 19200 baud, 8 data bits, no parity,
    // one stop bit, no flow control. The modem lines go first: a server that cannot set
    // them answers the rest all the same, and nothing is left waiting behind them.
    static std::string LineRequests();

    // The value the server answered for `setting` (in the protocol's own numbers), once
    // it has.
    std::optional<std::uint32_t> answer(Setting setting) const;

    // The value asked for, in the protocol's numbers, and as a user reads it.
    static std::uint32_t Wanted(Setting setting);
    static std::string Described(Setting setting, std::uint32_t value);
    static std::string_view NameOf(Setting setting);

    // The request that empties the server's buffers.
    static std::string PurgeRequest(Purge what);

    // Data as it goes to the server: 0xFF doubled.
    static std::string Escape(std::string_view data) { return telnet::EscapeData(data); }

private:
    void onOption(unsigned char verb, unsigned char option) override;
    void onSubnegotiation(unsigned char option, std::string_view payload) override;
    void reply(unsigned char verb, unsigned char option);

    // Each option's state on each side, and requests of ours not yet answered.
    struct OptionState {
        bool us = false;        // we do it
        bool him = false;       // the server does it
        bool askedUs = false;   // we offered (WILL) and await the answer
        bool askedHim = false;  // we asked (DO) and await the answer
    };
    std::array<OptionState, 256> m_options{};
    bool m_comPortRefused = false;

    telnet::Decoder m_decoder;
    std::string m_replies;
    std::array<std::optional<std::uint32_t>, kSettings.size()> m_answers{};
};

}  // namespace tolvik
