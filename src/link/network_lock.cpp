#include "link/network_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvik {

namespace {

bool Usable(const std::string& folder) { return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0; }

// A lock taken on a file that its holder removed as it let go holds nothing: the next
// program makes the file anew. Only a lock on the file the name still stands for counts.
bool StillNamed(int fd, const std::string& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

std::string NetworkLock::PathOf(const std::string& numericHost, int port) {
    std::string folder = "/run/lock";
    if (!Usable(folder)) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const char* tmp = std::getenv("TMPDIR");
        folder = runtime && Usable(runtime) ? runtime : tmp && *tmp ? tmp : "/tmp";
    }
    return folder + "/tolvik-net-" + numericHost + "-" + std::to_string(port) + ".lock";
}

bool NetworkLock::acquire(const std::string& numericHost, int port) {
    release();
    const std::string path = PathOf(numericHost, port);
    // A few rounds: each holder removes the file as it lets go, and one may do so between
    // this open and this lock.
    for (int round = 0; round < 8; ++round) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Whoever comes next, another user among them, may lock it too: the umask must
            // not take that away. Only its owner can change it; for anyone else it is so
            // already.
            (void)::fchmod(fd, 0666);
        } else {
            // Made by another user, whose umask took the write bit away: a lock needs none.
            fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0)
            return true;  // no place for a lock: nothing can hold one against us either
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            return false;
        }
        // A file system without locks cannot hold a lock against us either.
        if (locked != 0 || StillNamed(fd, path)) {
            m_fd = fd;
            m_path = path;
            return true;
        }
        ::close(fd);
    }
    return true;
}

void NetworkLock::release() {
    if (m_fd >= 0) {
        // Removed while still held, so that no program waits on a file nobody will lock
        // again; in a shared folder only its maker may, and then the next one reuses it.
        if (StillNamed(m_fd, m_path))
            (void)::unlink(m_path.c_str());
        ::close(m_fd);
    }
    m_fd = -1;
    m_path.clear();
}

}  // namespace tolvik
