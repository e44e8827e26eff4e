/*
 * Starts the emulator with its standard output on a pipe. The constructor blocks until the first
 * line, kept in m_device, has come. stop() signals and reaps the child, and the destructor calls
 * it too.
 */
#include "support/emulator_process.h"

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvik::test {

EmulatorProcess::EmulatorProcess(const std::string& exe, std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::string path = exe;
        std::vector<char*> argv{path.data()};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    m_stdout = out[0];
    char c;
    for (;;) {
        pollfd p{m_stdout, POLLIN, 0};
        // Five seconds for each byte, not for the line. A failed execv ends the pipe, so m_device
        // stays empty.
        if (::poll(&p, 1, 5000) <= 0 || ::read(m_stdout, &c, 1) != 1 || c == '\n')
            break;
        m_device += c;
    }
}

int EmulatorProcess::stop(int signal) {
    if (m_pid <= 0)
        return -1;
    int status = 0;
    ::kill(m_pid, signal);
    const bool waited = ::waitpid(m_pid, &status, 0) == m_pid;
    // Makes a second stop(), such as the destructor's, return -1 without signalling a reused
    // process id.
    m_pid = -1;
    return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool EmulatorProcess::running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

EmulatorProcess::~EmulatorProcess() {
    stop();
    if (m_stdout >= 0)
        ::close(m_stdout);
}

}  // namespace tolvik::test
