#include "production/standard_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tolvik::production {

namespace {

bool g_closed = false;

}  // namespace

void KeepStandardInputApart() {
    if (::fcntl(STDIN_FILENO, F_GETFD) != -1 || errno != EBADF) return;
    g_closed = true;
    // The lowest free descriptor: 0 itself.
    const int fd = ::open("/dev/null", O_RDONLY);
    if (fd > STDIN_FILENO) ::close(fd);
}

bool StandardInputWasClosed() { return g_closed; }

}  // namespace tolvik::production
