#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvik::test {

// A pseudo-terminal for tests: the code under test opens slavePath() as its serial
// device; the test plays the peer through the master side.
//
// The fixture also keeps the slave open itself, in raw mode, so that the line neither
// echoes nor hangs up while the code under test has it closed, and so that the test can
// see whether input is still waiting for the code under test (slaveHasInput).
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    // Writes all of `bytes` to the master (the peer sends them).
    void write(std::string_view bytes);

    // Reads from the master until `count` characters have come or `timeoutMs` has passed;
    // returns what came (possibly fewer).
    std::string read(std::size_t count, int timeoutMs);

    // Reads whatever comes within `timeoutMs`, ending early once the line has been quiet
    // for `quietMs` after the first character.
    std::string readAll(int timeoutMs, int quietMs = 50);

    // True when characters written by the peer wait on the slave side within `timeoutMs`.
    bool slaveHasInput(int timeoutMs = 0) const;

    // Suspends (or resumes) the slave's output, as tcflow does: what the code under test
    // writes then stays queued on its side instead of reaching the peer.
    void suspendSlaveOutput(bool suspended);

    // Closes the master: the slave side is hung up, as by an unplugged USB adapter.
    void hangUp();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

}  // namespace tolvik::test
