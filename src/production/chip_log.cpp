#include "production/chip_log.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "production/setup_error.h"
#include "hexfile/whole_file.h"

namespace tolvik::production {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool IsCsv(const std::string& path) {
    std::string suffix = std::filesystem::path(path).extension().string();
    for (char& c : suffix) c = char(std::tolower(static_cast<unsigned char>(c)));
    return suffix == ".csv";
}

}  // namespace

ChipLog::ChipLog(std::string path) : m_path(std::move(path)), m_csv(IsCsv(m_path)) {
    // Without blocking: a FIFO at the name would otherwise hold the run until a reader came.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (m_fd < 0 && errno == ENXIO)
        throw SetupError("cannot write the log " + Quoted(m_path) + ": not a regular file");
    if (m_fd < 0) throw SetupError("cannot write the log " + Quoted(m_path) + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        throw SetupError("cannot write the log " + Quoted(m_path) + ": not a regular file");
    }
}

void ChipLog::check(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        throw SetupError("cannot write the log " + Quoted(path) + ": not a regular file");
    if (const auto why = WhyCannotWrite(path)) throw SetupError("cannot write the log " + Quoted(path) + ": " + *why);
}

ChipLog::~ChipLog() {
    if (m_fd >= 0) ::close(m_fd);
}

void ChipLog::append(const ChipRecord& record) {
    while (::flock(m_fd, LOCK_EX) != 0)
        if (errno != EINTR) throw SetupError("cannot lock the log " + Quoted(m_path) + ": " + std::strerror(errno));
    std::string text;
    struct stat status {};
    std::string failure;
    if (::fstat(m_fd, &status) != 0) failure = std::strerror(errno);
    const off_t before = status.st_size;
    // A line cut short by a crash of another writer stays as it is, apart from this one.
    char last = '\n';
    if (failure.empty() && before > 0 && ::pread(m_fd, &last, 1, before - 1) == 1 && last != '\n') text = "\n";
    // The header goes first into an empty file, under the lock: two runs starting a log
    // at once write it once.
    if (m_csv && before == 0) text = ChipRecordCsvHeader() + "\n";
    text += (m_csv ? ChipRecordCsv(record) : ChipRecordJson(record)) + "\n";
    // One write, whole or not at all: what a full disk took of it is cut back, so that
    // the next line does not join a half one.
    if (failure.empty()) {
        const ssize_t written = ::write(m_fd, text.data(), text.size());
        if (written != ssize_t(text.size())) {
            failure = written < 0 ? std::strerror(errno) : "the disk took only part of the line";
            if (written > 0 && ::ftruncate(m_fd, before) != 0) failure += "; and it could not be cut back";
        } else if (::fsync(m_fd) != 0) {
            failure = std::strerror(errno);
        }
    }
    ::flock(m_fd, LOCK_UN);
    if (!failure.empty()) throw SetupError("cannot write the log " + Quoted(m_path) + ": " + failure);
}

}  // namespace tolvik::production
