#include "link/network_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvik {

std::string NetworkLock::PathOf(const std::string& numericHost, int port) {
    std::string folder = "/run/lock";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        const char* tmp = std::getenv("TMPDIR");
        folder = tmp && *tmp ? tmp : "/tmp";
    }
    return folder + "/tolvik-net-" + numericHost + "-" + std::to_string(port) + ".lock";
}

bool NetworkLock::acquire(const std::string& numericHost, int port) {
    release();
    const std::string path = PathOf(numericHost, port);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
        // Whoever comes next, another user among them, may lock it too: the umask must not
        // take that away. Only its owner can change it; for anyone else it is so already.
        (void)::fchmod(fd, 0666);
    } else {
        // Made by another user, whose umask took the write bit away: a lock needs none.
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return true;  // no place for a lock: nothing can hold one against us either
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK) {
            ::close(fd);
            return false;
        }
        break;
    }
    m_fd = fd;
    return true;
}

void NetworkLock::release() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

}  // namespace tolvik
