#pragma once

#include <string>
#include <sys/types.h>

namespace tolvik::test {

// A throw-away PostgreSQL server of the test binary's own: a cluster made with initdb in a
// temporary folder, trusting every local connection, listening on a free port of 127.0.0.1
// and on a socket in that folder, run as the unprivileged user 65534 when the test runs as
// root (the server refuses root). Started at the first shared() and stopped, with its folder
// removed, when the binary ends: by a watcher process that waits for the binary's end, so
// that a test killed half-way leaves no server behind either.
//
// A machine without the server's binaries skips the tests that need it (missing()); a
// server that does not start fails them. scripts/install-deps installs `postgresql`.
class PostgresServer {
public:
    static PostgresServer& shared();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool missing() const { return m_missing; }
    bool started() const { return m_port > 0; }
    // Why it is missing or did not start.
    const std::string& failure() const { return m_failure; }

    // A new, empty database for one test: its URI, postgresql://tolvik@127.0.0.1:PORT/NAME.
    std::string freshDatabase();
    std::string uri(const std::string& database) const;
    int port() const { return m_port; }

private:
    PostgresServer();
    bool startOnce();

    std::string m_bin;     // the server's programs
    std::string m_folder;  // its cluster, socket and log
    std::string m_failure;
    bool m_missing = false;
    int m_port = 0;
    int m_databases = 0;
    int m_watcherPipe = -1;
    pid_t m_watcher = -1;
};

// The first column of the first row `sql` gives on the database at `uri` (empty when it
// gives no row); a failure fails the test. Constant SQL of the test's own only.
std::string PostgresValue(const std::string& uri, const std::string& sql);

}  // namespace tolvik::test
