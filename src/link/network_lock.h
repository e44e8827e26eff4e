#pragma once

#include <string>

namespace tolvik {

// One program at a time on a network port of this machine, as on a serial device: a lock
// file of this machine's, named after the server's address and port, held locked for as
// long as the port is open and removed when it closes. Whatever name or scheme reaches the
// server (localhost or 127.0.0.1, tcp:// or rfc2217://), one address and port is one lock.
class NetworkLock {
public:
    NetworkLock() = default;
    ~NetworkLock() { release(); }
    NetworkLock(const NetworkLock&) = delete;
    NetworkLock& operator=(const NetworkLock&) = delete;

    // Locks the port at `numericHost` (digits, an IPv6 address in brackets) and `port`;
    // false when another program holds it.
    bool acquire(const std::string& numericHost, int port);
    void release();

    // The lock file of that port: in /run/lock, where every user of the machine may lock,
    // else in the user's runtime folder ($XDG_RUNTIME_DIR), else in the temporary folder.
    static std::string PathOf(const std::string& numericHost, int port);

private:
    int m_fd = -1;
    std::string m_path;
};

}  // namespace tolvik
