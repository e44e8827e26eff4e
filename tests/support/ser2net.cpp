#include "support/ser2net.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tolvik::test {

namespace {

// The documented block's two entries: the RFC 2217 one first, then the raw one.
struct Entry {
    std::string text;
    bool rfc2217 = false;
};

std::vector<Entry> DocumentedEntries() {
    std::vector<Entry> entries;
    std::istringstream block(Ser2net::DocumentedConfiguration());
    for (std::string line; std::getline(block, line);) {
        if (line.starts_with("connection:")) entries.push_back({});
        if (entries.empty()) continue;
        entries.back().text += line + "\n";
        if (line.find("telnet(rfc2217)") != std::string::npos) entries.back().rfc2217 = true;
    }
    return entries;
}

std::string Ser2netProgram() {
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        const std::string path = std::string(folder) + "ser2net";
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// Whether process `pid` listens on TCP port `port` of 127.0.0.1: the kernel's table names
// the listening socket's inode, and the process must hold that socket. Something else may
// listen there: a port found free can be taken before the server binds it (by another
// test's server, say), and then the server runs on without that port.
bool Listens(pid_t pid, int port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::string inode;
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, node;
        if (fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node &&
            address == local && state == "0A")
            inode = node;
    }
    if (inode.empty()) return false;
    const std::string socket = "socket:[" + inode + "]";
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(fd.path(), unreadable).string() == socket) return true;
    }
    return false;
}

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

int FreeTcpPort() {
    const UnlistenedTcpPort bound;
    return bound.port();
}

UnlistenedTcpPort::UnlistenedTcpPort() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

UnlistenedTcpPort::~UnlistenedTcpPort() {
    if (m_fd >= 0) ::close(m_fd);
}

std::string Ser2net::DocumentedConfiguration() {
    std::ifstream readme(std::string(TOLVIK_SOURCE_DIR) + "/README.md");
    std::string block;
    bool found = false;
    bool inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (!found) {
            found = line.starts_with("A ser2net configuration");
            continue;
        }
        // The fenced block that follows that line.
        if (line.starts_with("```")) {
            if (inBlock) break;
            inBlock = true;
        } else if (inBlock) {
            block += line + "\n";
        }
    }
    return block;
}

Ser2net::Ser2net(std::vector<Connection> connections) : m_connections(std::move(connections)) {
    char pattern[] = "/tmp/tolvik-ser2net-XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) m_folder = made;
    if (Ser2netProgram().empty()) {
        m_failure = "ser2net is not installed (scripts/install-deps installs it)";
        return;
    }
    // A port found free may be taken by someone else before the server binds it: then
    // the server cannot start, and another set of ports is tried.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (startOnce()) return;
}

bool Ser2net::startOnce() {
    stop();
    m_failure.clear();
    const std::vector<Entry> entries = DocumentedEntries();
    const Entry* rfc = nullptr;
    const Entry* raw = nullptr;
    for (const Entry& entry : entries) (entry.rfc2217 ? rfc : raw) = &entry;
    if (!rfc || !raw) {
        m_failure = "README.md shows no ser2net configuration with an RFC 2217 and a raw connection";
        return true;
    }
    m_ports.clear();
    m_configuration.clear();
    for (std::size_t i = 0; i < m_connections.size(); ++i) {
        const Connection& c = m_connections[i];
        m_ports.push_back(FreeTcpPort());
        std::string text = (c.mode == Mode::Rfc2217 ? rfc : raw)->text;
        text = std::regex_replace(text, std::regex("&[A-Za-z0-9_]+"), "&connection" + std::to_string(i));
        // Only this machine's loopback: "tcp,4001" listens on every address.
        text = std::regex_replace(text, std::regex("tcp,[0-9]+"), "tcp,127.0.0.1," + std::to_string(m_ports.back()));
        text = std::regex_replace(text, std::regex("serialdev,[^,]+,[0-9a-z]+,"),
                                  "serialdev," + c.device + "," + c.lineSettings + ",");
        m_configuration += text;
    }
    const std::string file = m_folder + "/ser2net.yaml";
    std::ofstream(file) << m_configuration;
    const std::string log = m_folder + "/ser2net.log";
    const std::string program = Ser2netProgram();
    std::ofstream(log, std::ios::trunc).close();  // this attempt's messages only
    m_pid = ::fork();
    if (m_pid == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // Nothing of the test's own: a terminal's master side kept open here would keep its
        // line from hanging up when the test closes it.
        ::close_range(3, ~0U, 0);
        // As README runs it: in the foreground, its messages on standard error.
        ::execl(program.c_str(), program.c_str(), "-n", "-d", "-c", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        bool all = true;
        for (const int port : m_ports) all = all && Listens(m_pid, port);
        if (all) return true;
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        // A port it could not bind: it says so and goes on without it.
        if (FileText(log).find("Unable to startup network port") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_failure = "ser2net did not listen on its ports:\n" + m_configuration + FileText(log);
    // Just started, it may not yet take SIGTERM (it then waits out stop()'s 5 s), and it
    // holds nothing yet that an orderly end would give back.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    return false;
}

std::string Ser2net::url(std::size_t i) const {
    return std::string(m_connections.at(i).mode == Mode::Rfc2217 ? "rfc2217" : "tcp") + "://127.0.0.1:" +
           std::to_string(m_ports.at(i));
}

void Ser2net::signal(int signal) const {
    if (m_pid > 0) ::kill(m_pid, signal);
}

void Ser2net::stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGCONT);
        ::kill(m_pid, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    m_pid = -1;
}

Ser2net::~Ser2net() {
    stop();
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

}  // namespace tolvik::test
