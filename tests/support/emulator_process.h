#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tolvik::test {

// A tolvik-emu process for the duration of a test. Its first line of output is its
// terminal's path; the rest of its output is not read. Stopped with SIGTERM (so that a
// --dump or --transcript is written) when the object goes.
class EmulatorProcess {
public:
    // `exe` is the path of tolvik-emu; `args` its options.
    EmulatorProcess(const std::string& exe, std::vector<std::string> args);
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    // Empty when the emulator did not start.
    const std::string& device() const { return m_device; }

    // Sends `signal` and waits for the process; returns its exit code, or -1 when it did
    // not exit by itself (killed by a signal, never started, stopped before).
    int stop(int signal = SIGTERM);

    // Whether the process is still there (it has neither exited nor been stopped).
    bool running() const;

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_device;
};

}  // namespace tolvik::test
