/*
 * Forks a child that opens and locks a device, so that another process holds it. The child reports
 * success as one byte through a pipe, and the constructor waits for that before setting m_holds.
 * The child then pauses until release() kills it.
 */
#include "support/foreign_holder.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvik::test {

ForeignHolder::ForeignHolder(const std::string& name, bool exclusiveMode) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(ready[0]);
        const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                            (!exclusiveMode || ::ioctl(fd, TIOCEXCL) == 0);
        const char answer = locked ? 1 : 0;
        [[maybe_unused]] const auto written = ::write(ready[1], &answer, 1);
        // The lock lasts only while the descriptor stays open, so the child must not exit.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    m_holds = m_pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 1;
    ::close(ready[0]);
}

std::string ForeignHolder::shown() const {
    std::string command;
    // The child never calls exec, so this is the command name inherited at the fork.
    std::getline(std::ifstream("/proc/" + std::to_string(m_pid) + "/comm"), command);
    return command + " (pid " + std::to_string(m_pid) + ")";
}

void ForeignHolder::release() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    m_holds = false;
}

}  // namespace tolvik::test
