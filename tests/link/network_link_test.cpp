// SPDX-License-Identifier: GPL-3.0-or-later
// The link over a real ser2net in front of a pseudo-terminal, raw and through RFC 2217:
// what the peer on the terminal receives and sends, the line the server sets, and the
// refusals and losses a network port can have.
#include <gtest/gtest.h>

#include <filesystem>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "link/protocol.h"
#include "link/network_lock.h"
#include "link/serial_link.h"
#include "link/system_clock.h"
#include "support/pty_pair.h"
#include "support/ser2net.h"

namespace tolvik {
namespace {

using test::Ser2net;

std::string EveryByte() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

std::string openFailure(SerialLink& link) {
    try {
        link.open();
    } catch (const PortOpenError& e) {
        return e.what();
    }
    return "opened";
}

class NetworkLinkTest : public ::testing::Test {
protected:
    // ser2net in front of two ptys, one raw and one through RFC 2217, the server's line at
    // `settings`. (Two devices: after a client of one port leaves, the server takes some
    // milliseconds to let the device go, and a port of its other mode is refused meanwhile.)
    void serve(const std::string& settings = "19200n81") {
        server = std::make_unique<Ser2net>(std::vector<Ser2net::Connection>{
            {Ser2net::Mode::Raw, pty.slavePath(), settings}, {Ser2net::Mode::Rfc2217, rfcPty.slavePath(), settings}});
        ASSERT_TRUE(server->started()) << server->failure();
    }
    test::PtyPair& lineOf(bool viaRfc2217) { return viaRfc2217 ? rfcPty : pty; }
    std::string raw() const { return server->url(0); }
    std::string rfc2217() const { return server->url(1); }

    void openOn(const std::string& url) {
        link = std::make_unique<SerialLink>(clock);
        link->setPacketHandler([this](const std::string& p) { delivered.push_back(p); });
        link->setNoteHandler([this](const std::string& n) { notes.push_back(n); });
        link->setDevice(url);
        link->open();
    }

    void TearDown() override { link.reset(); }

    test::PtyPair pty;     // behind the raw port
    test::PtyPair rfcPty;  // behind the RFC 2217 port
    SystemClock clock;
    std::unique_ptr<Ser2net> server;
    std::unique_ptr<SerialLink> link;
    std::vector<std::string> delivered;
    std::vector<std::string> notes;
};

// Every byte value, 0xFF among them (doubled on an RFC 2217 connection both ways, as the
// server expects and gives it), reaches the other end unchanged.
TEST_F(NetworkLinkTest, EveryByteGoesThroughUnchangedBothWays) {
    serve();
    for (const bool viaRfc2217 : {false, true}) {
        SCOPED_TRACE(viaRfc2217 ? "rfc2217" : "raw");
        openOn(viaRfc2217 ? rfc2217() : raw());
        test::PtyPair& line = lineOf(viaRfc2217);
        link->SendText(EveryByte());
        EXPECT_EQ(line.read(256, 5000), EveryByte());
        EXPECT_EQ(line.readAll(100), "") << "nothing more than the data";

        link->packets().startPacket(256);
        line.write(EveryByte());
        EXPECT_TRUE(QTest::qWaitFor([this] { return !delivered.empty(); }, 5000));
        EXPECT_EQ(delivered, std::vector<std::string>{EveryByte()});
        delivered.clear();
        link.reset();
    }
}

// The server is set to 9600 baud: through RFC 2217 the program sets the line it needs, and
// the terminal behind the server shows it; a raw port leaves the line as the server set it.
TEST_F(NetworkLinkTest, Rfc2217SetsTheProgrammersLineWhereTheServerHadAnother) {
    serve("9600n81");
    const auto speedSeen = [this] {
        termios tio{};
        ::tcgetattr(pty.masterFd(), &tio);
        return ::cfgetospeed(&tio);
    };
    openOn(raw());
    link->SendText("r");
    ASSERT_EQ(pty.read(1, 5000), "r");
    EXPECT_EQ(speedSeen(), static_cast<speed_t>(B9600));
    EXPECT_TRUE(notes.empty());
    link.reset();

    openOn(rfc2217());
    link->SendText("s");
    ASSERT_EQ(rfcPty.read(1, 5000), "s");
    termios tio{};
    ASSERT_EQ(::tcgetattr(rfcPty.masterFd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF));
    // A pseudo-terminal has no modem lines: the server never confirms them, and says nothing.
    EXPECT_EQ(notes, std::vector<std::string>{
                         rfc2217() + ": the server did not confirm DTR and RTS on; going on without (a server in "
                                     "front of a pseudo-terminal cannot set them)"});
}

// The waits, the collector and the flushes of a local port, over the network.
TEST_F(NetworkLinkTest, WaitsCollectorAndFlushesWorkAsOnALocalPort) {
    serve();
    for (const bool viaRfc2217 : {false, true}) {
        SCOPED_TRACE(viaRfc2217 ? "rfc2217" : "raw");
        openOn(viaRfc2217 ? rfc2217() : raw());
        test::PtyPair& line = lineOf(viaRfc2217);
        line.write(std::string(4, XON) + "A" + std::string(10, XON) + "#");
        EXPECT_TRUE(link->WaitForText(std::string(10, XON), 50));
        EXPECT_TRUE(link->WaitForText("#", 50)) << "the wait took beyond its match";

        link->packets().startPacket(2);
        line.write("3A" + std::string(1, XON));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !delivered.empty(); }, 5000));
        EXPECT_EQ(delivered, std::vector<std::string>{"3A"});
        delivered.clear();

        // Received and not taken: gone after the flush.
        line.write("Q");
        QTest::qWait(50);
        link->FlushInput();
        EXPECT_FALSE(link->WaitForText("Q", 2));
        EXPECT_EQ(line.readAll(100), "") << "a purge is no data";
        link.reset();
    }
}

TEST_F(NetworkLinkTest, AnOpenThatCannotBeMadeSaysWhyAndSendsNothing) {
    const test::UnlistenedTcpPort unlistened;
    ASSERT_NE(unlistened.port(), 0);
    const std::string port = std::to_string(unlistened.port());
    const std::string form = " is no network port: write tcp://HOST:PORT or rfc2217://HOST:PORT";
    const struct {
        std::string url, says;
    } cases[] = {
        {"tcp://127.0.0.1:" + port, "tcp://127.0.0.1:" + port + ": connection refused: nothing listens on 127.0.0.1 port " + port},
        {"RFC2217://localhost:" + port, "RFC2217://localhost:" + port + ": connection refused: nothing listens on localhost port " + port},
        {"tcp://127.0.0.1", "tcp://127.0.0.1" + form},
        {"rfc2217://:4001", "rfc2217://:4001" + form},
        {"tcp://host:0", "tcp://host:0" + form},
        {"tcp://host:65536", "tcp://host:65536" + form},
        {"tcp://host:40x1", "tcp://host:40x1" + form},
        {"tcp://a/b:4001", "tcp://a/b:4001" + form},
        {"tcp://[::1:4001", "tcp://[::1:4001" + form},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        SerialLink refused(clock);
        refused.setDevice(c.url);
        EXPECT_EQ(openFailure(refused), c.says);
        EXPECT_FALSE(refused.isOpen());
        EXPECT_THROW(refused.SendText("x"), PlatformError);
    }
}

// A raw port named rfc2217:// never answers the negotiation: named so once the 3 s of
// real time have run out.
TEST_F(NetworkLinkTest, AServerThatDoesNotAnswerTheNegotiationIsNamed) {
    serve();
    const std::string misnamed = "rfc2217://" + raw().substr(std::string("tcp://").size());
    SerialLink link(clock);
    link.setDevice(misnamed);
    EXPECT_EQ(openFailure(link), misnamed +
                                     " does not answer the RFC 2217 negotiation (no answer to the COM port option "
                                     "within 3 s); a server that passes the bytes as they are is tcp://");
    EXPECT_FALSE(link.isOpen());
}

// ser2net takes one client a port and tells a second one so before it closes the
// connection: the program that comes second, from another machine, reads why.
TEST_F(NetworkLinkTest, AServerBusyWithAnotherClientSaysSo) {
    serve();
    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(server->port(1)));
    ASSERT_EQ(::connect(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    char greeting[64];
    ASSERT_GT(::recv(other, greeting, sizeof greeting, 0), 0) << "the server took the first client";
    SerialLink second(clock);
    second.setDevice(rfc2217());
    EXPECT_EQ(openFailure(second), rfc2217() + ": the server closed the connection (\"Port already in use\")");
    ::close(other);
}

// One server port, one program of this machine, whichever name or scheme reaches it; the
// refusal names the lock file, and the file goes with the port's close, so that no run
// leaves one behind.
TEST_F(NetworkLinkTest, OneServerPortIsOnePortWhateverItsName) {
    serve();
    openOn(rfc2217());
    const std::string port = std::to_string(server->port(1));
    const std::string lockFile = NetworkLock::PathOf("127.0.0.1", server->port(1));
    EXPECT_TRUE(std::filesystem::exists(lockFile));
    for (const std::string& name : {"rfc2217://127.0.0.1:" + port, "tcp://localhost:" + port}) {
        SCOPED_TRACE(name);
        SerialLink second(clock);
        second.setDevice(name);
        EXPECT_EQ(openFailure(second), name + " is held by another program; its lock file " + lockFile);
    }
    link->close();
    EXPECT_FALSE(std::filesystem::exists(lockFile));
    {
        SerialLink second(clock);
        second.setDevice("rfc2217://localhost:" + port);
        second.open();
        EXPECT_TRUE(second.isOpen());
    }
    EXPECT_FALSE(std::filesystem::exists(lockFile));
}

// A connection that goes away under a wait ends it once with the reason the system gives,
// and the port is closed: reset by a server killed with our characters unread, or closed
// by a server whose device hung up.
TEST_F(NetworkLinkTest, ALostConnectionEndsTheWaitOnceWithTheSystemsReason) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        test::PtyPair line;
        Ser2net own({{Ser2net::Mode::Rfc2217, line.slavePath()}});
        ASSERT_TRUE(own.started()) << own.failure();
        link = std::make_unique<SerialLink>(clock);
        link->setNoteHandler([](const std::string&) {});
        link->setDevice(own.url(0));
        link->open();
        link->SendText("x");
        ASSERT_EQ(line.read(1, 5000), "x");
        if (reset) {
            // Stopped, the server leaves what comes unread; killed then, its connection is
            // reset, not closed.
            own.signal(SIGSTOP);
            link->SendText("unread");
            QTimer::singleShot(50, [&own] { own.signal(SIGKILL); });
        } else {
            QTimer::singleShot(50, [&line] { line.hangUp(); });
        }
        try {
            link->WaitForText(std::string(1, ACK), 200);
            ADD_FAILURE() << "the wait ended without an error";
        } catch (const PlatformError& e) {
            EXPECT_EQ(std::string(e.what()), "the programmer's port " + own.url(0) + " was lost (" +
                                                 (reset ? "connection reset" : "connection closed") + ")");
        }
        EXPECT_FALSE(link->isOpen());
        try {
            link->SendText("y");
            ADD_FAILURE() << "sent on a lost port";
        } catch (const PlatformError& e) {
            EXPECT_STREQ(e.what(), "Port not open");
        }
        link.reset();
    }
}

// A server of the test's own on a free port of 127.0.0.1, for one client: it reads until the
// client has done sending, then, after `pause`, closes its side; or, `keepsItsSide`, leaves
// its side open until it is destroyed.
class HalfCloseServer {
public:
    HalfCloseServer(std::chrono::milliseconds pause, bool keepsItsSide) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, pause, keepsItsSide] {
            const int client = ::accept(m_listener, nullptr, nullptr);
            char buffer[256];
            while (::recv(client, buffer, sizeof buffer, 0) > 0) {
            }
            m_clientDoneSending = true;
            std::this_thread::sleep_for(pause);
            if (!keepsItsSide) {
                m_closedItsSide = true;
                ::close(client);
            } else {
                m_keptSocket = client;
            }
        });
    }
    ~HalfCloseServer() {
        finish();
        if (m_keptSocket >= 0)
            ::close(m_keptSocket);
        ::close(m_listener);
    }
    std::string url() const { return "tcp://127.0.0.1:" + std::to_string(m_port); }
    // Waits until the server is through with its client.
    void finish() {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool clientDoneSending() const { return m_clientDoneSending; }
    bool closedItsSide() const { return m_closedItsSide; }

private:
    int m_listener = -1;
    int m_port = 0;
    int m_keptSocket = -1;
    std::atomic<bool> m_clientDoneSending{false};
    std::atomic<bool> m_closedItsSide{false};
    std::thread m_thread;
};

// ser2net gives the port to the next client only once it has closed the last one's
// connection, and turns one that comes before away: a close returns once the server has
// closed its side, and does not wait for ever on a server that keeps it.
TEST(NetworkPortClose, ReturnsOnceTheServerHasClosedItsSide) {
    SystemClock clock;
    {
        HalfCloseServer server(std::chrono::milliseconds(50), false);
        SerialLink link(clock);
        link.setDevice(server.url());
        link.open();
        link.SendText("x");
        link.close();
        EXPECT_TRUE(server.closedItsSide()) << "the close returned before the server had closed its side";
    }
    {
        HalfCloseServer server(std::chrono::milliseconds(0), true);
        SerialLink link(clock);
        link.setDevice(server.url());
        link.open();
        link.close();
        EXPECT_FALSE(link.isOpen());
        server.finish();
        EXPECT_TRUE(server.clientDoneSending());
    }
}

}  // namespace
}  // namespace tolvik
