#include "link/port_device.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#ifdef __linux__
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#endif

namespace tolvik::port {

namespace {

// The name as the user gave it, with the device it stands for when that differs.
std::string Shown(const std::string& name, const std::string& device) {
    return device == name ? name : name + " (" + device + ")";
}

#ifndef _WIN32

std::string ProcessName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string comm;
    std::getline(in, comm);
    return comm;
}

// Who holds the exclusive lock of the device (`st`), from the kernel's table of locks,
// which anyone may read whoever the holder is. Lines look like
//   "3: FLOCK  ADVISORY  WRITE 4711 00:19:3 0 EOF"  (device in hex, inode in decimal);
// waiters for a lock are the lines with "->".
void LockHolders(const struct stat& st, std::vector<pid_t>& pids) {
    std::ifstream in("/proc/locks");
    for (std::string line; std::getline(in, line);) {
        if (line.find("->") != std::string::npos) continue;
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        if (!(fields >> number >> kind >> mode >> access >> pid >> where) || kind != "FLOCK") continue;
        unsigned deviceMajor = 0, deviceMinor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &deviceMajor, &deviceMinor, &inode) != 3) continue;
        if (deviceMajor == major(st.st_dev) && deviceMinor == minor(st.st_dev) && inode == st.st_ino)
            pids.push_back(static_cast<pid_t>(std::atol(pid.c_str())));
    }
}

// Every other process with the device open, as far as this user may look into them
// (root: all). A program that keeps a port without locking it shows only here.
void OpenHolders(const std::string& device, std::vector<pid_t>& pids) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        const std::string fdDir = "/proc/" + std::string(entry->d_name) + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;
        while (const dirent* fd = ::readdir(fds)) {
            char target[PATH_MAX];
            const std::string link = fdDir + "/" + fd->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && device == std::string(target, std::size_t(n))) {
                pids.push_back(static_cast<pid_t>(pid));
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
}

std::string PermissionText(const std::string& shown, const struct stat& st) {
    const std::string denied = "Permission denied: " + shown;
    const group* owners = ::getgrgid(st.st_gid);
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (owners && groupMayUse && st.st_gid != 0) {
        const std::string name = owners->gr_name;
        return denied + " belongs to group " + name + "; join it with `usermod -aG " + name +
               " $USER` (as root), then log in again";
    }
    // No group to join: only its owner, or root, may open it.
    const passwd* owner = ::getpwuid(st.st_uid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return denied + " is open to its owner " + (owner ? std::string(owner->pw_name) : std::to_string(st.st_uid)) +
           " only (mode " + mode + ")";
}

#endif

}  // namespace

#ifndef _WIN32

std::string ResolveDevice(const std::string& name) {
    char resolved[PATH_MAX];
    if (::realpath(name.c_str(), resolved) == nullptr) return name;
    return resolved;
}

std::string MissingText(const std::string& name, const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return {};
    return name + " does not exist";
}

DeviceLock::Result DeviceLock::acquire(const std::string& device) {
    release();
    // Not the controlling terminal, and no wait for a carrier.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY ? Result::Held : Result::Unavailable;  // EBUSY: its exclusive mode
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            ::close(fd);
            return Result::Held;
        }
        break;  // a file system without locks cannot hold a lock against us either
    }
    m_fd = fd;
    return Result::Locked;
}

void DeviceLock::release() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

std::string SerialLockFileOf(const std::string& device) {
    // The serial layer's name for it: the device without /dev/, every / made _.
    std::string name = device.starts_with("/dev/") ? device.substr(5) : device;
    std::replace(name.begin(), name.end(), '/', '_');
    return "/var/lock/LCK.." + name;
}

bool RemoveOwnStaleLockFile(const std::string& device) {
    const std::string path = SerialLockFileOf(device);
    // Its first line is the holder's pid, the second the holder's program. Gone already:
    // the program that held it closed its port between the serial layer's look and ours
    // (a pseudo-terminal's number passes from one test's programmer to the next's).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
    std::ifstream file(path);
    std::string pid, program;
    if (!std::getline(file, pid) || !std::getline(file, program)) return false;
    program = program.substr(program.find_last_of('/') + 1);
    if (program != "tolvik" && program != "tolvik-cli") return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string LockFileText(const std::string& device) {
    const std::string path = SerialLockFileOf(device);
    std::ifstream file(path);
    if (!file) return {};
    std::string first, program;
    std::getline(file, first);
    std::getline(file, program);
    const std::string remove = " (remove it if no program uses the port)";
    if (first.empty() && program.empty()) return "; its lock file " + path + " is empty" + remove;
    char* end = nullptr;
    const long pid = std::strtol(first.c_str(), &end, 10);
    if (first.empty() || *end != '\0' || pid <= 0) return "; its lock file " + path + " names no process" + remove;
    program = program.substr(program.find_last_of('/') + 1);
    const std::string named = (program.empty() ? std::string() : program + " ") + "(pid " + std::to_string(pid) + ")";
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return "; its lock file " + path + " names " + named + ", which no longer runs" + remove;
    return "; its lock file " + path + " names " + named;
}

std::string OpenFailureText(const std::string& name, const std::string& device, bool refused,
                            const std::string& serialLayerText) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) return serialLayerText;  // it does not exist, say
    const std::string notSerial = name + " is not a serial port";
    if (!S_ISCHR(st.st_mode)) return notSerial;
    if (::access(device.c_str(), R_OK | W_OK) != 0 && errno == EACCES)
        return PermissionText(Shown(name, device), st);
    // A character device that is no terminal (/dev/null) cannot take line settings. Asked
    // before the lock: another program trying the same /dev/null holds its lock for a moment,
    // and that makes it no serial port all the same.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const bool terminal = ::isatty(fd) == 1;
        ::close(fd);
        if (!terminal) return notSerial;
    } else if (errno == EBUSY) {
        return HeldByAnotherText(name, device);
    }
    if (refused) return HeldByAnotherText(name, device);
    return serialLayerText;
}

std::string HeldByAnotherText(const std::string& name, const std::string& device) {
    return Shown(name, device) + " is held by another program" + HoldersOf(device) + LockFileText(device);
}

std::string HoldersOf(const std::string& path) {
    std::string text;
    struct stat st {};
    std::vector<pid_t> pids;
    if (::stat(path.c_str(), &st) == 0) LockHolders(st, pids);
    OpenHolders(path, pids);
    std::set<pid_t> named;
    const char* separator = ": ";
    for (const pid_t pid : pids) {
        if (pid == ::getpid() || !named.insert(pid).second) continue;
        const std::string process = ProcessName(pid);
        text += separator + (process.empty() ? std::string() : process + " ") + "(pid " + std::to_string(pid) + ")";
        separator = ", ";
    }
    return text;
}

#else

std::string ResolveDevice(const std::string& name) { return name; }
std::string MissingText(const std::string&, const std::string&) { return {}; }
DeviceLock::Result DeviceLock::acquire(const std::string&) { return Result::Locked; }
void DeviceLock::release() {}
bool RemoveOwnStaleLockFile(const std::string&) { return false; }
std::string SerialLockFileOf(const std::string&) { return {}; }
std::string LockFileText(const std::string&) { return {}; }
std::string OpenFailureText(const std::string&, const std::string&, bool, const std::string& serialLayerText) {
    return serialLayerText;
}
std::string HeldByAnotherText(const std::string& name, const std::string&) {
    return name + " is held by another program";
}
std::string HoldersOf(const std::string&) { return {}; }

#endif

std::string LostText(const std::string& name, const std::string& reason) {
    return "the programmer's port " + name + " was lost (" + reason + ")";
}

#ifdef __linux__

// USB adapters (ftdi_sio) hold received data back for their latency timer, 16 ms by
// default, and every byte of the protocol is a round trip. Drivers and ptys that have no
// such control refuse the request.
void AskForLowLatency(int fd) {
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0) {
        ss.flags |= ASYNC_LOW_LATENCY;
        (void)::ioctl(fd, TIOCSSERIAL, &ss);
    }
}

bool HungUp(int fd) {
    pollfd p{fd, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0)
        return true;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

long ReadNow(int fd, char* buffer, unsigned long size) { return static_cast<long>(::read(fd, buffer, size)); }

long WriteNow(int fd, const char* data, unsigned long size) { return static_cast<long>(::write(fd, data, size)); }

#else

void AskForLowLatency(int) {}
bool HungUp(int) { return true; }
long ReadNow(int, char*, unsigned long) { return -1; }
long WriteNow(int, const char*, unsigned long) { return -1; }

#endif

}  // namespace tolvik::port
