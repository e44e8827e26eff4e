/*
 * Starts a program with its standard streams on pipes and gathers what it prints while a deadline
 * runs. The constructor forks and keeps the read ends; collect() does one round of poll and read,
 * and both waitForOutput() and finish() loop over it, so text gathered by one stays for the other.
 * A descriptor or process id of -1 means closed or already reaped, and the destructor ends
 * whatever is left.
 */
#include "cli/cli_process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvik::test {

namespace {

// The steady clock keeps deadlines right when the system time is changed.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CliProcess::CliProcess(const std::string& exe, const std::vector<std::string>& args, const Environment& env,
                       const std::string& input) {
    int out[2], err[2], in[2] = {-1, -1};
    // Close-on-exec drops the child's spare pipe ends at execv, while the dup2 copies stay open. A
    // write end left open elsewhere would keep end of file from reaching collect().
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    if (!input.empty() && ::pipe2(in, O_CLOEXEC) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(input.empty() ? devNull : in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // The defaults of whoever runs the tests are not the test's: a test that wants a
        // configuration file gives XDG_CONFIG_HOME itself.
        ::setenv("XDG_CONFIG_HOME", "/nonexistent/tolvik-test-config", 1);
        // Set after the default above, so a test's own XDG_CONFIG_HOME wins; only the child's
        // environment changes.
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<std::string> argv{exe};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        // Taken once argv is complete, since growing it could move the strings and leave these
        // pointers dangling.
        for (auto& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        ::execv(exe.c_str(), pointers.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (!input.empty()) {
        // A test's input is small: the pipe holds it all at once.
        ::close(in[0]);
        if (::write(in[1], input.data(), input.size()) != ssize_t(input.size())) ::perror("CliProcess input");
        ::close(in[1]);
    }
    m_outFd = out[0];
    m_errFd = err[0];
}

CliProcess::~CliProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_outFd >= 0) ::close(m_outFd);
    if (m_errFd >= 0) ::close(m_errFd);
}

bool CliProcess::collect(int timeoutMs) {
    pollfd fds[2];
    int count = 0;
    if (m_outFd >= 0) fds[count++] = {m_outFd, POLLIN, 0};
    if (m_errFd >= 0) fds[count++] = {m_errFd, POLLIN, 0};
    if (count == 0) return false;
    // A timeout or an interrupted poll is not the end: the caller's deadline decides whether to go
    // on.
    if (::poll(fds, nfds_t(count), timeoutMs) <= 0) return true;
    for (int i = 0; i < count; ++i) {
        // A closed pipe with nothing left may report only POLLHUP; the read then returns 0 and the
        // descriptor is closed below.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        int& fd = fds[i].fd == m_outFd ? m_outFd : m_errFd;
        std::string& text = fds[i].fd == m_outFd ? m_out : m_err;
        if (n > 0) {
            text.append(buffer, std::size_t(n));
        } else {
            ::close(fd);
            fd = -1;
        }
    }
    return true;
}

bool CliProcess::waitForOutput(const std::function<bool(const std::string&)>& ready, int timeoutMs) {
    const std::int64_t deadline = NowMs() + timeoutMs;
    while (!ready(m_out)) {
        const std::int64_t left = deadline - NowMs();
        if (left <= 0 || !collect(int(left))) return ready(m_out);
    }
    return true;
}

void CliProcess::sendSignal(int signal) {
    if (m_pid > 0) ::kill(m_pid, signal);
}

void CliProcess::closeOutput() {
    if (m_outFd >= 0) ::close(m_outFd);
    m_outFd = -1;
}

int CliProcess::finish(int timeoutMs) {
    const std::int64_t deadline = NowMs() + timeoutMs;
    // Output is drained before waitpid, as a child blocked on a full pipe would never exit. The
    // clamp to 0 matters because poll takes a negative timeout as no limit.
    while (collect(int(std::max<std::int64_t>(0, deadline - NowMs())))) {
        if (NowMs() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return -1;
        }
    }
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The shell's convention: SIGKILL, 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

CliResult RunCli(const std::string& exe, const std::vector<std::string>& args, const CliProcess::Environment& env) {
    CliProcess process(exe, args, env);
    const int code = process.finish();
    return {code, process.out(), process.err()};
}

}  // namespace tolvik::test
