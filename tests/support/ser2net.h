#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tolvik::test {

// A real ser2net (Debian's serial server) for the duration of a test, in front of the
// test's own devices, each connection on a free TCP port of 127.0.0.1.
//
// Its configuration is the one README.md shows (the fenced block after the line that begins
// "A ser2net configuration"), with the test's device, port and, where a test asks, line
// settings put in: so the documented configuration is the one that is tested. A machine
// without ser2net fails the test: scripts/install-deps installs it.
class Ser2net {
public:
    enum class Mode { Raw, Rfc2217 };
    struct Connection {
        Mode mode;
        std::string device;                   // what the server opens when a client comes
        std::string lineSettings = "19200n81";  // the server's own setting of the line
    };

    explicit Ser2net(std::vector<Connection> connections);
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // True once it listens on every port; else failure() says why.
    bool started() const { return m_pid > 0 && m_failure.empty(); }
    const std::string& failure() const { return m_failure; }

    // The URL of connection `i`: tcp://127.0.0.1:PORT or rfc2217://127.0.0.1:PORT.
    std::string url(std::size_t i) const;
    int port(std::size_t i) const { return m_ports.at(i); }
    pid_t pid() const { return m_pid; }
    const std::string& configuration() const { return m_configuration; }

    // Sends `signal` to the server (SIGSTOP, SIGKILL, ...).
    void signal(int signal) const;

    // The configuration README.md shows, as it stands there.
    static std::string DocumentedConfiguration();

private:
    bool startOnce();
    void stop();

    std::vector<Connection> m_connections;
    std::vector<int> m_ports;
    std::string m_folder;
    std::string m_configuration;
    std::string m_failure;
    pid_t m_pid = -1;
};

// A free TCP port of 127.0.0.1, as the system gives one to a socket bound to port 0.
int FreeTcpPort();

// A TCP port of 127.0.0.1 where nothing listens for as long as this lives: bound to a socket
// that never listens, so that no other test's server can take it meanwhile.
class UnlistenedTcpPort {
public:
    UnlistenedTcpPort();
    ~UnlistenedTcpPort();
    UnlistenedTcpPort(const UnlistenedTcpPort&) = delete;
    UnlistenedTcpPort& operator=(const UnlistenedTcpPort&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace tolvik::test
