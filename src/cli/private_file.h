#pragma once

#include <string>
#include <string_view>

namespace tolvik::cli {

// A file of this run only: created by mkstemp in $TMPDIR (else /tmp) with mode 0600, so
// that nobody else reads the firmware in it or puts their own in its place, and removed
// when it goes. Ctrl-C, SIGTERM and SIGHUP end the run through the normal return path
// (interrupt_notifier.h), so they remove it too.
class PrivateFile {
public:
    // Throws PlatformError when no such file can be made.
    PrivateFile();
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // Replaces the file's contents with `bytes`. Throws PlatformError when that fails.
    void write(std::string_view bytes);

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Standard input to its end, at most `limit` bytes. Throws PlatformError when it cannot
// be read or holds more.
std::string ReadStandardInput(std::size_t limit);

}  // namespace tolvik::cli
