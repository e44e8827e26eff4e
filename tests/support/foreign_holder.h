#pragma once

#include <string>
#include <sys/types.h>

namespace tolvik::test {

// Another program holding a serial device the way a program that is none of ours does: it
// opens the device by `name` and takes the device's exclusive lock (flock), and with
// `exclusiveMode` also sets the terminal's exclusive mode (TIOCEXCL). It takes no lock
// file of the serial layer. It runs as a child of the test until release() or the end of
// the object.
//
// The child is forked and does nothing but system calls, so the test's own threads (Qt's)
// do not matter. It keeps copies of the descriptors the test had open when it was made (a
// pseudo-terminal's master, say) until it ends.
class ForeignHolder {
public:
    explicit ForeignHolder(const std::string& name, bool exclusiveMode = false);
    ~ForeignHolder() { release(); }
    ForeignHolder(const ForeignHolder&) = delete;
    ForeignHolder& operator=(const ForeignHolder&) = delete;

    // True once the child holds the lock (and the exclusive mode when asked).
    bool holds() const { return m_holds; }
    pid_t pid() const { return m_pid; }

    // "NAME (pid N)", as a refusal names the holder.
    std::string shown() const;

    // Ends the child; its lock goes with it.
    void release();

private:
    pid_t m_pid = -1;
    bool m_holds = false;
};

}  // namespace tolvik::test
