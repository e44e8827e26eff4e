/*
 * Keeps the next serial number as decimal text in a file that several processes may share.
 * prepare, take and giveBack hold a FileLock across their whole read and write, so no two of them
 * act on the same old value; ReadNumber and WriteNumber take no lock themselves and rely on the
 * caller for it. peek reads without the lock and writes nothing. The start value counts only while
 * the file does not exist.
 */
#include "cli/serial_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/number_text.h"
#include "cli/setup_error.h"

namespace tolvik::cli {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Why() { return std::strerror(errno); }

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// The lock beside the file, held while the object lives.
class FileLock {
public:
    // flock belongs to the open file, so a second FileLock on the same path would wait for the
    // first even within one process: a method that holds one must not call another that takes it.
    explicit FileLock(const std::string& path) {
        // WriteNumber replaces the serial file by rename, so a lock on that file would stay with
        // the old one; the lock file is not replaced or removed here.
        const std::string lockPath = path + ".lock";
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0) throw SetupError("cannot lock the serial file " + Quoted(path) + ": " + lockPath + ": " + Why());
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const std::string why = Why();
            ::close(m_fd);
            throw SetupError("cannot lock the serial file " + Quoted(path) + ": " + why);
        }
    }
    ~FileLock() {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

// The number the file holds, or nothing when there is no file.
std::optional<std::uint64_t> ReadNumber(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file gives nothing, which lets prepare and take fall back on the start
        // value; other failures throw, so an unreadable file is not overwritten with it.
        if (errno == ENOENT) return std::nullopt;
        throw SetupError("cannot read the serial file " + Quoted(path) + ": " + Why());
    }
    char buffer[64];
    std::string text;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        // The size is tested before the append: at most 64 bytes kept plus 64 read, so text never
        // passes 128 bytes however large the file is.
        if (n < 0 || text.size() > 64) {
            ::close(fd);
            throw SetupError("cannot read the serial file " + Quoted(path) + (n < 0 ? ": " + Why() : ": too long"));
        }
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    const auto number = DecimalOfText(text);
    if (!number) throw SetupError("the serial file " + Quoted(path) + " holds no decimal number");
    return number;
}

void WriteAll(int fd, const std::string& text, const std::string& path) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw SetupError("cannot write the serial file " + Quoted(path) + ": " + Why());
        done += std::size_t(n);
    }
}

// `number` as the file's whole content: a new file beside it, synced, renamed over it, and
// the folder synced so that the rename itself is on the disk.
void WriteNumber(const std::string& path, std::uint64_t number) {
    // It lies in the same folder because rename cannot cross file systems. mkstemp gives access to
    // the owner only, hence the fchmod below.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw SetupError("cannot write the serial file " + Quoted(path) + ": " + Why());
    try {
        WriteAll(fd, std::to_string(number) + "\n", path);
        if (::fsync(fd) != 0) throw SetupError("cannot write the serial file " + Quoted(path) + ": " + Why());
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    ::fchmod(fd, 0644);
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string why = Why();
        ::unlink(temporary.c_str());
        throw SetupError("cannot write the serial file " + Quoted(path) + ": " + why);
    }
    // The new number is already in place here, so a folder that cannot be opened or synced is not
    // reported as an error.
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}  // namespace

SerialFile::SerialFile(std::string path, std::optional<std::uint64_t> start)
    : m_path(std::move(path)), m_start(start) {}

std::uint64_t SerialFile::prepare() const {
    FileLock lock(m_path);
    if (const auto number = ReadNumber(m_path)) {
        // Every change writes a new file in the folder: try that now, not at the first chip.
        std::string probe = m_path + ".XXXXXX";
        const int fd = ::mkstemp(probe.data());
        if (fd < 0) throw SetupError("cannot write the serial file " + Quoted(m_path) + ": " + FolderOf(m_path) + ": " + Why());
        ::close(fd);
        ::unlink(probe.c_str());
        return *number;
    }
    if (!m_start)
        throw SetupError("the serial file " + Quoted(m_path) + " does not exist: --serial-start N makes it");
    WriteNumber(m_path, *m_start);
    return *m_start;
}

std::uint64_t SerialFile::peek() const {
    const auto number = ReadNumber(m_path);
    if (!number && !m_start)
        throw SetupError("the serial file " + Quoted(m_path) + " does not exist: --serial-start N makes it");
    if (::faccessat(AT_FDCWD, FolderOf(m_path).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        throw SetupError("cannot write the serial file " + Quoted(m_path) + ": " + FolderOf(m_path) + ": " + Why());
    return number ? *number : *m_start;
}

// The next number is on file before this one is returned, so a crash in between skips a number but
// does not give it out twice. With 41 in the file and a step of 1, it returns 41 and leaves 42.
std::uint64_t SerialFile::take(std::uint64_t step) const {
    FileLock lock(m_path);
    const auto number = ReadNumber(m_path);
    if (!number) {
        if (!m_start) throw SetupError("the serial file " + Quoted(m_path) + " does not exist: --serial-start N makes it");
    }
    const std::uint64_t taken = number.value_or(m_start.value_or(0));
    // The subtraction cannot wrap round as taken + step could; with a step of 1 the highest number
    // given is UINT64_MAX - 1.
    if (taken > UINT64_MAX - step) throw SetupError("the serial file " + Quoted(m_path) + " has run out of numbers");
    WriteNumber(m_path, taken + step);
    return taken;
}

bool SerialFile::giveBack(std::uint64_t number, std::uint64_t step) const {
    FileLock lock(m_path);
    const auto next = ReadNumber(m_path);
    // A 41 taken with a step of 1 goes back only while the file still says 42; at 43 another has
    // been taken since, and rewinding would give 42 out twice.
    if (!next || *next != number + step) return false;
    WriteNumber(m_path, number);
    return true;
}

}  // namespace tolvik::cli
