#include "hexfile/hex_record_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "device/platform_error.h"

namespace tolvik {

struct HexRecordReader::State {
    State(Messages& messages, int fd, std::string path)
        : fd(fd), path(std::move(path)), buffer(kChunkSize, '\0'),
          scanner(messages, [this] { return readChunk(); }) {}
    ~State() { ::close(fd); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::string_view readChunk() {
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n >= 0) return std::string_view(buffer.data(), static_cast<std::size_t>(n));
            if (errno == EINTR) continue;
            throw PlatformError("Cannot read \"" + path + "\": " + std::strerror(errno));
        }
    }

    static constexpr std::size_t kChunkSize = 64 * 1024;
    int fd;
    std::string path;
    std::string buffer;
    HexRecordScanner scanner;
};

HexRecordReader::HexRecordReader(Messages& messages) : m_messages(messages) {}

HexRecordReader::~HexRecordReader() = default;

bool HexRecordReader::open(const std::string& path) {
    close();
    m_openFailure.clear();
    // Non-blocking, so that a FIFO without a writer cannot hold the window in open().
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        m_openFailure = std::strerror(errno);
        return false;
    }
    // Only a regular file is a HEX file. A folder opens on POSIX systems, a FIFO would
    // block the first read, and a device such as /dev/zero never ends.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        m_openFailure = S_ISDIR(status.st_mode) ? "a folder, not a file" : "not a regular file";
        ::close(fd);
        return false;
    }
    m_state = std::make_unique<State>(m_messages, fd, path);
    return true;
}

HexRecordReader::Result HexRecordReader::next(HexRecord& record) {
    if (!m_state) return Result::End;
    return m_state->scanner.next(record);
}

void HexRecordReader::close() { m_state.reset(); }

int HexRecordReader::lineCount() const { return m_state ? m_state->scanner.lineCount() : 0; }

bool HexRecordReader::endRecordRead() const { return m_state && m_state->scanner.endRecordRead(); }

}  // namespace tolvik
