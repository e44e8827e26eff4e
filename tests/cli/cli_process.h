#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tolvik::test {

// A tolvik-cli process run by a test, its standard output and error collected apart and
// its standard input empty, or `input` (written at the start, then closed).
class CliProcess {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    CliProcess(const std::string& exe, const std::vector<std::string>& args, const Environment& env = {},
               const std::string& input = {});
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Collects output until `ready(stdout)` holds (true) or `timeoutMs` has passed or the
    // process has ended (false).
    bool waitForOutput(const std::function<bool(const std::string&)>& ready, int timeoutMs);

    void sendSignal(int signal);

    // The process id while it runs; -1 once finish() has collected it.
    pid_t pid() const { return m_pid; }

    // Stops reading standard output, as a reader that has seen enough (`| head -1`).
    void closeOutput();

    // Collects the rest of the output and waits for the end: the exit code, or -1 when the
    // process did not end within `timeoutMs` (it is then killed), or 128 + the signal.
    int finish(int timeoutMs = 120000);

    const std::string& out() const { return m_out; }
    const std::string& err() const { return m_err; }

private:
    bool collect(int timeoutMs);  // false once both pipes are closed

    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out, m_err;
};

struct CliResult {
    int exitCode;
    std::string out, err;
};

CliResult RunCli(const std::string& exe, const std::vector<std::string>& args,
                 const CliProcess::Environment& env = {});

// The lines of a program's output, without their line ends; the last of them, or "".
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::string LastLine(const std::string& text) {
    const auto lines = Lines(text);
    return lines.empty() ? std::string() : lines.back();
}

}  // namespace tolvik::test
