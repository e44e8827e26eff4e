#include "production/serial_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "production/number_text.h"
#include "production/setup_error.h"
#include "hexfile/whole_file.h"

namespace tolvik::production {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Why() { return std::strerror(errno); }

// The lock beside the file, held while the object lives.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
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

// The number the file holds, or nothing when there is no file. Opened without blocking, so
// that a FIFO or a device at the name is refused at once instead of waiting for a writer.
std::optional<std::uint64_t> ReadNumber(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw SetupError("cannot read the serial file " + Quoted(path) + ": " + Why());
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw SetupError("the serial file " + Quoted(path) + " is not a regular file");
    }
    // Every change replaces the file by a rename, which would leave its other names with
    // the old number: two names, two counters.
    if (status.st_nlink > 1) {
        ::close(fd);
        throw SetupError("the serial file " + Quoted(path) +
                         " has other names (hard links): each change replaces it and would part them; "
                         "keep one name");
    }
    char buffer[64];
    std::string text;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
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

// `number` as the file's whole content, on the disk with its name before a chip takes it.
void WriteNumber(const std::string& path, std::uint64_t number) {
    if (const auto why = WriteWholeOrWhy(path, std::to_string(number) + "\n"))
        throw SetupError("cannot write the serial file " + Quoted(path) + ": " + *why);
}

// Every change replaces the file: whether that will be allowed is known before the first chip.
void CheckWritable(const std::string& path) {
    if (const auto why = WhyCannotWrite(path))
        throw SetupError("cannot write the serial file " + Quoted(path) + ": " + *why);
}

// The file a name stands for, links followed (a dangling link included): the lock must be
// taken beside the file, or a link and its target would count with two locks.
std::string ResolvedPath(const std::string& path) {
    std::filesystem::path resolved(path);
    std::error_code error;
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(resolved, error); ++hops) {
        const std::filesystem::path target = std::filesystem::read_symlink(resolved, error);
        if (error) break;
        resolved = target.is_absolute() ? target : resolved.parent_path() / target;
    }
    return resolved.lexically_normal().string();
}

}  // namespace

SerialFile::SerialFile(std::string path, std::optional<std::uint64_t> start)
    : m_shown(std::move(path)), m_path(ResolvedPath(m_shown)), m_start(start) {}

std::uint64_t SerialFile::prepare() const {
    FileLock lock(m_path);
    if (const auto number = ReadNumber(m_path)) {
        CheckWritable(m_path);
        return *number;
    }
    if (!m_start)
        throw SetupError("the serial file " + Quoted(m_shown) + " does not exist: --serial-start N makes it");
    WriteNumber(m_path, *m_start);
    return *m_start;
}

std::uint64_t SerialFile::peek() const {
    const auto number = ReadNumber(m_path);
    if (!number && !m_start)
        throw SetupError("the serial file " + Quoted(m_shown) + " does not exist: --serial-start N makes it");
    CheckWritable(m_path);
    return number ? *number : *m_start;
}

std::uint64_t SerialFile::take(std::uint64_t step) const {
    FileLock lock(m_path);
    const auto number = ReadNumber(m_path);
    if (!number) {
        if (!m_start) throw SetupError("the serial file " + Quoted(m_shown) + " does not exist: --serial-start N makes it");
    }
    const std::uint64_t taken = number.value_or(m_start.value_or(0));
    if (taken > UINT64_MAX - step) throw SetupError("the serial file " + Quoted(m_shown) + " has run out of numbers");
    WriteNumber(m_path, taken + step);
    return taken;
}

bool SerialFile::giveBack(std::uint64_t number, std::uint64_t step) const {
    FileLock lock(m_path);
    const auto next = ReadNumber(m_path);
    if (!next || *next != number + step) return false;
    WriteNumber(m_path, number);
    return true;
}

}  // namespace tolvik::production
