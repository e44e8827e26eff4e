/*
 * Keeps bytes in a temporary file for the length of a run, and reads standard input under a size
 * limit. The constructor creates the file and closes it again, each write reopens it by its path,
 * and the destructor unlinks it. Failures reach the caller as PlatformError.
 */
#include "cli/private_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/platform_error.h"

namespace tolvik::cli {

namespace {

std::string SystemReason() { return std::strerror(errno); }

}  // namespace

PrivateFile::PrivateFile() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/tolvik-cli-XXXXXX";
    // mkstemp fills in the X's in place, so pattern holds the real name from here on.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw PlatformError("cannot make a temporary file " + pattern + ": " + SystemReason());
    // mkstemp makes it 0600 already; said again so that no umask or libc can differ.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
    m_path = pattern;
}

PrivateFile::~PrivateFile() { ::unlink(m_path.c_str()); }

void PrivateFile::write(std::string_view bytes) {
    // O_NOFOLLOW: the name is ours, and nothing that stands there now is written through.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw PlatformError("cannot write the temporary file " + m_path + ": " + SystemReason());
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the rest is offered again from done onwards.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Taken before close, which may set errno anew.
            const std::string reason = SystemReason();
            ::close(fd);
            throw PlatformError("cannot write the temporary file " + m_path + ": " + reason);
        }
        done += std::size_t(n);
    }
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0) throw PlatformError("cannot write the temporary file " + m_path + ": " + SystemReason());
}

std::string ReadStandardInput(std::size_t limit) {
    std::string bytes;
    char chunk[64 * 1024];
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw PlatformError("cannot read the standard input: " + SystemReason());
        if (n == 0) break;
        bytes.append(chunk, std::size_t(n));
        // Exactly limit bytes are accepted. The check follows each chunk, so at most 64 KiB beyond
        // the limit is held before the throw.
        if (bytes.size() > limit)
            throw PlatformError("the standard input holds more than " + std::to_string(limit >> 20) +
                                " MiB, which no firmware for these chips does");
    }
    return bytes;
}

}  // namespace tolvik::cli
