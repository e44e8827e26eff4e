#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/clock.h"
#include "link/line_port.h"
#include "link/network_address.h"
#include "link/network_lock.h"
#include "link/rfc2217_session.h"
#include "link/tcp_socket.h"

namespace tolvik {

// The programmer's line through a serial server on the network (network_address.h): a
// TCP connection whose descriptor the clock sleeps on and the port reads and writes
// directly, as it does a serial device's.
//
// tcp://HOST:PORT passes the bytes as they are; the server has the line set already.
// rfc2217://HOST:PORT sets the line through the telnet COM port option at the open (19200
// baud, 8N1, no flow control, DTR and RTS on) and empties the server's buffers where the
// link empties its own; the data goes with 0xFF doubled both ways.
//
// Opening refuses, before anything is sent, a name that is no such URL, a host that does
// not resolve, a port that another program of this machine holds (network_lock.h), a
// connection that is refused or gets no answer; then a server that does not agree to the
// COM port option, or does not set the line as asked. A server that sets the line but
// does not confirm the modem lines (one in front of a pseudo-terminal, which has none) is
// used, with a note. A close waits, up to kCloseGraceMs, until the server has closed its
// side, so that the server's port is free for the next client when it returns. A
// connection lost later reads "the programmer's port NAME was lost (REASON)", REASON as
// the system gave it ("connection reset").
class NetworkPort : public QObject, public LinePort {
public:
    // How long the open waits for the connection, and for each answer of the server; and
    // the close for the server to close its side (leave()). Real time, not the clock's:
    // these are the network's delays, not the protocol's.
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kAnswerTimeoutMs = 3000;
    static constexpr int kCloseGraceMs = 500;

    // `onInput` takes every received character; `onLost` runs once the connection is gone
    // and the port closed; `onNote` takes what the user should know of a port that works.
    NetworkPort(Clock& clock, InputHandler onInput, std::function<void()> onLost, NoteHandler onNote);
    ~NetworkPort() override;

    void open(const std::string& name) override;
    void close() override;
    bool isOpen() const override { return m_fd >= 0; }
    void ensureOpen() override;
    void write(std::string_view text) override;
    void clearInput() override;
    void clearOutput() override;

private:
    // Tries each address in turn until one takes the connection.
    void connectTo(const std::vector<net::Endpoint>& endpoints, const NetworkAddress& address);
    void negotiate();
    // Reads what comes until `done` holds (true) or `ms` of the clock have passed (false).
    bool awaitAnswers(const std::function<bool()>& done, int ms);
    // What the socket holds now, as data (the telnet layer's commands taken out and
    // answered); false when there was nothing. `error` is set when the connection ended:
    // 0 for the server's orderly close, else the errno.
    bool receive(std::string& data, std::optional<int>& error);
    void send(std::string_view bytes);
    void sendPending();
    void lose(int error);
    // Ends the connection the way a server frees its device soonest: see the definition.
    void leave();
    void closeSocket();
    void onDescriptorReady(bool lost);
    bool takeInput(Arrival how);

    Clock& m_clock;
    InputHandler m_onInput;
    std::function<void()> m_onLost;
    NoteHandler m_onNote;
    std::string m_name;  // the URL as the user gave it, for the texts
    int m_fd = -1;
    NetworkLock m_lock;
    std::optional<Rfc2217Session> m_session;  // rfc2217:// only
    std::string m_unsent;                     // written, not yet taken by the socket
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::optional<std::string> m_pendingError;
    bool m_opening = false;
    std::string m_heardWhileOpening;  // data before the line was set: a server's words, if it closes
};

}  // namespace tolvik
