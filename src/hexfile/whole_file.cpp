#include "hexfile/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <optional>
#include <cstring>
#include <random>

#include "device/platform_error.h"

namespace tolvik {

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
    throw PlatformError("Cannot save \"" + path + "\": " + reason);
}

// A name in the target's folder, so that the final rename stays on one file system, and
// a short one of its own: a name built on the target's would pass the file system's
// limit for targets that are near it.
std::string TemporaryNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    const unsigned mixed = (salt ^ (static_cast<unsigned>(::getpid()) * 2654435761u)) + counter++ * 40503u;
    char tail[9];
    std::snprintf(tail, sizeof tail, "%08x", mixed);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return folder + ".tolvik-" + tail;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The name a chain of links ends at, whether a file stands there yet or not: saving
// through a link writes the file it points to and keeps the link. A link whose target
// does not exist yet (a build's output, say, linked before its first save) gets that
// target; resolving only existing files would replace the link by a regular file.
// Nothing, with `error` set, for a link that cannot be followed.
std::optional<std::string> FollowLinks(const std::string& givenPath, int& error) {
    std::string path = givenPath;
    // As many hops as the system itself follows; more is a loop.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        error = n < 0 ? errno : ENAMETOOLONG;
        if (n < 0 || static_cast<std::size_t>(n) == target.size()) return std::nullopt;
        target.resize(static_cast<std::size_t>(n));
        // A relative target is taken from the link's own folder, as the system does.
        if (target.empty() || target.front() != '/') {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos) target.insert(0, path, 0, slash + 1);
        }
        path = target;
    }
    error = ELOOP;
    return std::nullopt;
}

// The folder a name is in, as the temporary file beside it is made there.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> WhyCannotWrite(const std::string& givenPath) {
    int error = 0;
    const std::optional<std::string> path = FollowLinks(givenPath, error);
    if (!path) return std::strerror(error);
    struct stat existing {};
    if (::stat(path->c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return "a folder, not a file";
        if (!S_ISREG(existing.st_mode)) return "not a regular file";
        if (::access(path->c_str(), W_OK) != 0) return std::strerror(errno);
    }
    const std::string folder = FolderOf(*path);
    struct stat place {};
    if (::stat(folder.c_str(), &place) != 0) {
        if (errno == ENOENT) return "its folder \"" + folder + "\" does not exist";
        return "its folder \"" + folder + "\": " + std::strerror(errno);
    }
    if (!S_ISDIR(place.st_mode)) return "\"" + folder + "\" is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "its folder \"" + folder + "\" may not be written in: " + std::strerror(errno);
    return std::nullopt;
}

std::optional<std::string> WriteWholeOrWhy(const std::string& givenPath, std::string_view text) {
    int error = 0;
    const std::optional<std::string> end = FollowLinks(givenPath, error);
    if (!end) return std::strerror(error);
    const std::string& path = *end;

    // Replacing by rename would get past a file that is write-protected; refuse it as
    // writing into it would have.
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    // The rename would put a regular file in the place of a FIFO or a device node.
    if (exists && !S_ISREG(existing.st_mode)) return "not a regular file";
    if (exists && ::access(path.c_str(), W_OK) != 0) return std::strerror(errno);

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryNameFor(path);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return std::strerror(errno);
    }
    if (fd < 0) return std::strerror(EEXIST);

    const auto discard = [&](int failure) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return std::optional<std::string>(std::strerror(failure));
    };
    if (!WriteAll(fd, text)) return discard(errno);
    // A replaced file keeps its permissions; a new one gets the usual ones of the user.
    if (exists && S_ISREG(existing.st_mode)) (void)::fchmod(fd, existing.st_mode & 07777);
    // A full disk may show only here, and the old file must not go before the new one is whole.
    if (::fsync(fd) != 0) return discard(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return discard(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return discard(errno);
    // The new name is on the disk only once its folder is: a power cut before that would
    // bring back the old file after the program said the new one was written.
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

void WriteFileWhole(const std::string& path, std::string_view text) {
    if (const auto why = WriteWholeOrWhy(path, text)) Fail(path, *why);
}

}  // namespace tolvik
