#include "support/postgres_server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tolvik::test {

namespace {

constexpr uid_t kNobody = 65534;

// The newest server of those installed, as Debian places them.
std::string ServerPrograms() {
    std::string best;
    int bestVersion = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        const int version = std::atoi(entry.path().filename().c_str());
        const std::string bin = (entry.path() / "bin").string();
        if (version > bestVersion && ::access((bin + "/pg_ctl").c_str(), X_OK) == 0 &&
            ::access((bin + "/initdb").c_str(), X_OK) == 0) {
            best = bin;
            bestVersion = version;
        }
    }
    return best;
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The server's programs refuse to run as root: as root they run as user 65534.
std::vector<std::string> AsServerUser(std::vector<std::string> command) {
    if (::geteuid() != 0) return command;
    command.insert(command.begin(), {"runuser", "-u", "nobody", "--"});
    return command;
}

// Runs `command` with its output into `log`; its exit status, or -1.
int Run(const std::vector<std::string>& command, const std::string& log) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::close_range(3, ~0U, 0);  // the server lives on: it is to hold nothing of the test's
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

PostgresServer& PostgresServer::shared() {
    static PostgresServer server;
    return server;
}

PostgresServer::PostgresServer() : m_bin(ServerPrograms()) {
    if (m_bin.empty()) {
        m_missing = true;
        m_failure =
            "no PostgreSQL server installed under /usr/lib/postgresql (scripts/install-deps installs postgresql)";
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvik-postgres-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        m_failure = "cannot make a folder like " + pattern;
        return;
    }
    m_folder = pattern;
    ::chmod(m_folder.c_str(), 0755);
    if (::geteuid() == 0 && ::chown(m_folder.c_str(), kNobody, kNobody) != 0) {
        m_failure = "cannot hand " + m_folder + " to user " + std::to_string(kNobody);
        return;
    }
    // The watcher: waits for the end of the pipe's write side, which only this process
    // holds (close-on-exec, so no program it starts holds it), and then stops the server
    // and removes the folder, however this process ended.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        m_failure = "cannot make a pipe";
        return;
    }
    const std::string runAs = ::geteuid() == 0 ? "runuser -u nobody -- " : "";
    // The folder comes from mkdtemp of $TMPDIR, which may hold anything but a quote.
    const std::string stop = "cat >/dev/null; " + runAs + "'" + m_bin + "/pg_ctl' -D '" + m_folder +
                             "/data' -m fast -w stop; rm -rf '" + m_folder + "'";
    m_watcher = ::fork();
    if (m_watcher == 0) {
        ::dup2(pipe[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close_range(3, ~0U, 0);
        ::setsid();  // beyond a signal to the test's process group
        ::execl("/bin/sh", "sh", "-c", stop.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[0]);
    m_watcherPipe = pipe[1];

    const std::string log = m_folder + "/initdb.log";
    // No fsync: a server of one test binary has nothing to keep past a crash.
    if (Run(AsServerUser({m_bin + "/initdb", "-D", m_folder + "/data", "-A", "trust", "-U", "tolvik", "-E", "UTF8",
                          "--locale=C", "--no-sync"}),
            log) != 0) {
        m_failure = "initdb failed:\n" + FileText(log);
        return;
    }
    // A port found free may be taken before the server binds it: then another one is tried.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (startOnce()) return;
}

bool PostgresServer::startOnce() {
    const int port = FreePort();
    const std::string serverLog = m_folder + "/server.log";
    const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port) + " -k " + m_folder +
                                " -c fsync=off -c max_connections=50";
    const int status = Run(AsServerUser({m_bin + "/pg_ctl", "-D", m_folder + "/data", "-l", serverLog, "-w", "-t", "60",
                                         "-o", options, "start"}),
                           m_folder + "/pg_ctl.log");
    if (status == 0) {
        m_port = port;
        m_failure.clear();
        return true;
    }
    const std::string log = FileText(serverLog);
    m_failure = "the PostgreSQL server did not start:\n" + FileText(m_folder + "/pg_ctl.log") + log;
    // Any other failure would fail again.
    return log.find("Address already in use") == std::string::npos;
}

PostgresServer::~PostgresServer() {
    if (m_watcherPipe >= 0) ::close(m_watcherPipe);
    if (m_watcher > 0) ::waitpid(m_watcher, nullptr, 0);
}

std::string PostgresServer::uri(const std::string& database) const {
    return "postgresql://tolvik@127.0.0.1:" + std::to_string(m_port) + "/" + database;
}

std::string PostgresServer::freshDatabase() {
    const std::string name = "test_" + std::to_string(++m_databases);
    PostgresValue(uri("postgres"), "CREATE DATABASE " + name);
    return uri(name);
}

std::string PostgresValue(const std::string& uri, const std::string& sql) {
    PGconn* connection = PQconnectdb(uri.c_str());
    std::string value;
    if (PQstatus(connection) != CONNECTION_OK) {
        ADD_FAILURE() << uri << ": " << PQerrorMessage(connection);
    } else {
        PGresult* result = PQexec(connection, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result);
        else if (PQntuples(result) > 0 && PQnfields(result) > 0)
            value = PQgetvalue(result, 0, 0);
        PQclear(result);
    }
    PQfinish(connection);
    return value;
}

}  // namespace tolvik::test
