#include "link/network_port.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "device/platform_error.h"
#include "link/port_device.h"
#include "link/serial_link.h"
#include "link/tcp_socket.h"

namespace tolvik {

namespace {

// The open and the close wait on the socket itself, in real time, while the link has
// nothing to wait for: their deadlines are the network's, not the protocol's ticks, and are
// counted on the system's monotonic clock, the one the socket's own waits sleep by.
std::int64_t NetworkTime() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The open's and the close's waits sleep on the socket in slices of this much real time,
// and look at the time between them.
constexpr int kSliceMs = 20;

// How long the modem lines' answers are waited for once the line settings are answered:
// as long again as those took, within these bounds.
constexpr int kLeastModemGraceMs = 20;
constexpr int kMostModemGraceMs = 1000;

// What a server said before it closed the connection, when it said it in words ("Port
// already in use"): printable characters only, blanks at the ends left out.
std::string Said(const std::string& data) {
    std::string text;
    for (const char c : data)
        text.push_back(std::isprint(static_cast<unsigned char>(c)) ? c : ' ');
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    return text.size() > 80 ? text.substr(0, 80) : text;
}

std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

std::string Seconds(int ms) { return std::to_string(ms / 1000) + " s"; }

}  // namespace

NetworkPort::NetworkPort(Clock& clock, InputHandler onInput, std::function<void()> onLost, NoteHandler onNote)
    : m_clock(clock), m_onInput(std::move(onInput)), m_onLost(std::move(onLost)), m_onNote(std::move(onNote)) {}

NetworkPort::~NetworkPort() { close(); }

void NetworkPort::open(const std::string& name) {
    if (isOpen())
        return;
    m_pendingError.reset();
    m_name = name;
    const auto address = ParseNetworkAddress(name);
    if (!address)
        throw PortOpenError(name + " is no network port: write tcp://HOST:PORT or rfc2217://HOST:PORT");
    std::string resolveError;
    const auto endpoints = net::Resolve(address->host, address->port, resolveError);
    if (endpoints.empty())
        throw PortOpenError(name + ": the host " + address->host + " is not known (" + resolveError + ")");
    // The lock first: a second program must not reach a server that the first one drives
    // (a serial server takes one client per port, and tells the second so on the line).
    const std::string& numeric = endpoints.front().numeric;
    if (!m_lock.acquire(numeric, address->port))
        throw PortOpenError(name + " is held by another program" +
                            port::HoldersOf(NetworkLock::PathOf(numeric, address->port)) + "; its lock file " +
                            NetworkLock::PathOf(numeric, address->port));
    try {
        m_opening = true;
        m_heardWhileOpening.clear();
        connectTo(endpoints, *address);
        if (address->kind == NetworkAddress::Kind::Rfc2217)
            negotiate();
        m_opening = false;
    } catch (...) {
        m_opening = false;
        close();
        throw;
    }
    m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] { takeInput(Arrival::Notified); });
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] { sendPending(); });
    m_clock.watchInput(m_fd, [this](bool lost) { onDescriptorReady(lost); });
}

void NetworkPort::connectTo(const std::vector<net::Endpoint>& endpoints, const NetworkAddress& address) {
    int lastError = ETIMEDOUT;
    const std::int64_t deadline = NetworkTime() + kConnectTimeoutMs;
    for (const net::Endpoint& endpoint : endpoints) {
        const int fd = net::StartConnect(endpoint);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        bool answered = false;
        for (std::int64_t left; !answered && (left = deadline - NetworkTime()) > 0;) {
            answered = net::WaitFor(fd, true, static_cast<int>(std::min<std::int64_t>(left, kSliceMs)));
            // A server that does not answer takes the whole timeout: Ctrl-C is heard meanwhile.
            m_clock.pumpEvents();
            if (!answered && m_clock.stopRequested()) {
                ::close(fd);
                throw PortOpenError(m_name + ": interrupted while connecting to " + address.host);
            }
        }
        const int result = answered ? net::ConnectResult(fd) : ETIMEDOUT;
        if (result == 0) {
            m_fd = fd;
            return;
        }
        ::close(fd);
        lastError = result;
        if (!answered)
            break;
    }
    std::string why = net::ConnectFailure(lastError, address.host, address.port);
    if (lastError == ETIMEDOUT)
        why += " within " + Seconds(kConnectTimeoutMs);
    throw PortOpenError(m_name + ": " + why);
}

bool NetworkPort::awaitAnswers(const std::function<bool()>& done, int ms) {
    const std::int64_t deadline = NetworkTime() + ms;
    for (;;) {
        // What comes before the line is set is no reply of the programmer's: it goes, but a
        // server that closes the connection may have said why in it, in any answer before.
        std::string data;
        std::optional<int> ended;
        while (receive(data, ended)) {
        }
        m_heardWhileOpening += data;
        if (ended) {
            const std::string words = Said(m_heardWhileOpening);
            throw PortOpenError(m_name + ": the server closed the connection" +
                                (words.empty() ? std::string() : " (\"" + words + "\")"));
        }
        if (done())
            return true;
        const std::int64_t left = deadline - NetworkTime();
        if (left <= 0)
            return false;
        net::WaitFor(m_fd, false, static_cast<int>(std::min<std::int64_t>(left, kSliceMs)));
    }
}

void NetworkPort::negotiate() {
    m_session.emplace();
    Rfc2217Session& session = *m_session;
    send(session.opening());
    const bool answered =
        awaitAnswers([&] { return session.comPort() != Rfc2217Session::Agreement::Pending; }, kAnswerTimeoutMs);
    if (!answered)
        throw PortOpenError(m_name + " does not answer the RFC 2217 negotiation (no answer to the COM port option within " +
                            Seconds(kAnswerTimeoutMs) + "); a server that passes the bytes as they are is tcp://");
    if (session.comPort() == Rfc2217Session::Agreement::Refused)
        throw PortOpenError(m_name + ": the server refuses the RFC 2217 COM port option; a server that passes the "
                                     "bytes as they are is tcp://");

    using Setting = Rfc2217Session::Setting;
    const auto isModemLine = [](Setting s) { return s == Setting::Dtr || s == Setting::Rts; };
    const auto unanswered = [&](bool modemLines) {
        std::vector<std::string> names;
        for (const Setting s : Rfc2217Session::kSettings)
            if (isModemLine(s) == modemLines && !session.answer(s))
                names.emplace_back(Rfc2217Session::NameOf(s));
        return names;
    };
    const std::int64_t askedAt = NetworkTime();
    send(Rfc2217Session::LineRequests());
    if (!awaitAnswers([&] { return unanswered(false).empty(); }, kAnswerTimeoutMs))
        throw PortOpenError(m_name + ": the server did not confirm the line's " + Listed(unanswered(false)) +
                            " within " + Seconds(kAnswerTimeoutMs));
    std::vector<std::string> wrong;
    for (const Setting s : Rfc2217Session::kSettings)
        if (!isModemLine(s) && *session.answer(s) != Rfc2217Session::Wanted(s))
            wrong.push_back(std::string(Rfc2217Session::NameOf(s)) + " " + Rfc2217Session::Described(s, *session.answer(s)) +
                            " instead of " + Rfc2217Session::Described(s, Rfc2217Session::Wanted(s)));
    if (!wrong.empty())
        throw PortOpenError(m_name + ": the server set the line's " + Listed(wrong));

    // The modem lines are answered in their turn by a server that can set them; one with a
    // pseudo-terminal behind it never answers (it has none), and the line works without.
    const int grace = static_cast<int>(
        std::clamp<std::int64_t>(NetworkTime() - askedAt, kLeastModemGraceMs, kMostModemGraceMs));
    awaitAnswers([&] { return unanswered(true).empty(); }, grace);
    std::vector<std::string> notOn;
    for (const Setting s : {Setting::Dtr, Setting::Rts})
        if (session.answer(s) && *session.answer(s) != Rfc2217Session::Wanted(s))
            notOn.emplace_back(Rfc2217Session::NameOf(s));
    const auto silent = unanswered(true);
    if (!silent.empty() && m_onNote)
        m_onNote(m_name + ": the server did not confirm " + Listed(silent) +
                 " on; going on without (a server in front of a pseudo-terminal cannot set them)");
    if (!notOn.empty() && m_onNote)
        m_onNote(m_name + ": the server left " + Listed(notOn) + " off; going on without");
    // Nothing is purged here: the server opened the device for this connection, so it
    // holds nothing from before, and a purge still on its way would take what the
    // programmer sends once the port is open.
}

bool NetworkPort::receive(std::string& data, std::optional<int>& error) {
    char buffer[512];
    const long n = net::ReceiveNow(m_fd, buffer, sizeof buffer);
    if (n == 0) {
        error = 0;
        return false;
    }
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            error = errno;
        return false;
    }
    const std::string_view bytes(buffer, static_cast<std::size_t>(n));
    if (!m_session) {
        data.append(bytes);
        return true;
    }
    m_session->receive(bytes, data);
    if (std::string replies = m_session->takeReplies(); !replies.empty())
        send(replies);
    return true;
}

void NetworkPort::send(std::string_view bytes) {
    if (m_fd < 0 || bytes.empty())
        return;
    if (m_unsent.empty()) {
        const long n = net::SendNow(m_fd, bytes.data(), bytes.size());
        if (n == static_cast<long>(bytes.size()))
            return;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // While the port opens, what the server said before it went is still to be
            // read: the open reports the end of the connection with it.
            if (!m_opening)
                lose(errno);
            return;
        }
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // The socket takes no more now: the rest goes, in order, as it makes room.
    m_unsent.append(bytes);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(true);
}

void NetworkPort::sendPending() {
    if (m_fd < 0 || m_unsent.empty()) {
        if (m_writeNotifier)
            m_writeNotifier->setEnabled(false);
        return;
    }
    const long n = net::SendNow(m_fd, m_unsent.data(), m_unsent.size());
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        lose(errno);
        return;
    }
    if (n > 0)
        m_unsent.erase(0, static_cast<std::size_t>(n));
    if (m_unsent.empty() && m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void NetworkPort::write(std::string_view text) {
    ensureOpen();
    if (m_session)
        send(Rfc2217Session::Escape(text));
    else
        send(text);
    ensureOpen();
}

void NetworkPort::clearInput() {
    std::string dropped;
    std::optional<int> ended;
    while (receive(dropped, ended)) {
    }
    if (ended) {
        lose(*ended);
        return;
    }
    if (m_session)
        send(Rfc2217Session::PurgeRequest(Rfc2217Session::Purge::Received));
}

void NetworkPort::clearOutput() {
    m_unsent.clear();
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    if (m_session)
        send(Rfc2217Session::PurgeRequest(Rfc2217Session::Purge::ToSend));
}

void NetworkPort::ensureOpen() {
    if (m_pendingError) {
        std::string text = std::move(*m_pendingError);
        m_pendingError.reset();
        close();
        throw PlatformError(text);
    }
    if (!isOpen())
        throw PlatformError("Port not open");
}

void NetworkPort::close() {
    leave();
    closeSocket();
    m_session.reset();
    m_unsent.clear();
    m_lock.release();
    m_pendingError.reset();
}

// A serial server gives its device to the next client only once it has closed this one's
// connection: until then ser2net turns a client away with "Port already in use", and the
// next command, here or in a script, may come that soon. So the close says it has done
// sending and waits, dropping what still comes, until the server has closed its side too.
// A server that keeps a half-closed connection is left after kCloseGraceMs.
void NetworkPort::leave() {
    if (m_fd < 0 || ::shutdown(m_fd, SHUT_WR) != 0)
        return;
    const std::int64_t deadline = NetworkTime() + kCloseGraceMs;
    char dropped[512];
    for (std::int64_t left; (left = deadline - NetworkTime()) > 0;) {
        const long n = net::ReceiveNow(m_fd, dropped, sizeof dropped);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return;
        if (n < 0)
            net::WaitFor(m_fd, false, static_cast<int>(std::min<std::int64_t>(left, kSliceMs)));
    }
}

// The notifiers stay until the next open: this may run inside one of their own signals.
void NetworkPort::closeSocket() {
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    if (m_fd >= 0) {
        m_clock.unwatchInput(m_fd);
        ::close(m_fd);
    }
    m_fd = -1;
}

void NetworkPort::lose(int error) {
    if (m_fd < 0 || m_pendingError)
        return;
    m_pendingError = port::LostText(m_name, net::ReasonOfLoss(error));
    m_onLost();
    closeSocket();
    m_session.reset();
    m_unsent.clear();
    m_lock.release();
    m_clock.wake();
}

// Reads what the socket holds now and hands the data on; true when there was anything,
// the end of the connection included.
bool NetworkPort::takeInput(Arrival how) {
    if (m_fd < 0)
        return false;
    std::string data;
    std::optional<int> ended;
    const bool got = receive(data, ended);
    if (!data.empty())
        m_onInput(data, how);
    if (ended) {
        lose(*ended);
        return true;
    }
    return got;
}

void NetworkPort::onDescriptorReady(bool lost) {
    if (takeInput(Arrival::Direct) || !lost)
        return;
    // An error without a read to show it: the socket keeps it.
    if (m_fd >= 0)
        lose(net::ConnectResult(m_fd));
}

}  // namespace tolvik
