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
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) throw SetupError("cannot write the log " + Quoted(m_path) + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        throw SetupError("cannot write the log " + Quoted(m_path) + ": not a regular file");
    }
}

void ChipLog::check(const std::string& path) {
    if (const auto why = WhyCannotWrite(path)) throw SetupError("cannot write the log " + Quoted(path) + ": " + *why);
}

ChipLog::~ChipLog() {
    if (m_fd >= 0) ::close(m_fd);
}

void ChipLog::append(const ChipRecord& record) {
    while (::flock(m_fd, LOCK_EX) != 0)
        if (errno != EINTR) throw SetupError("cannot lock the log " + Quoted(m_path) + ": " + std::strerror(errno));
    std::string text;
    // The header goes first into an empty file, under the lock: two runs starting a log
    // at once write it once.
    struct stat status {};
    if (m_csv && ::fstat(m_fd, &status) == 0 && status.st_size == 0) text = ChipRecordCsvHeader() + "\n";
    text += (m_csv ? ChipRecordCsv(record) : ChipRecordJson(record)) + "\n";
    std::string failure;
    const ssize_t written = ::write(m_fd, text.data(), text.size());
    if (written != ssize_t(text.size()))
        failure = written < 0 ? std::strerror(errno) : "the disk took only part of the line";
    else if (::fsync(m_fd) != 0)
        failure = std::strerror(errno);
    ::flock(m_fd, LOCK_UN);
    if (!failure.empty()) throw SetupError("cannot write the log " + Quoted(m_path) + ": " + failure);
}

}  // namespace tolvik::production
