#pragma once

namespace tolvik::production {

// The exit status of tolvik-cli, for one port and for several alike. A production script
// tells them apart: 1 rejects the chip in the socket, 3 stops the line until someone fixes
// what every chip would have failed on, 4 runs the chip again once the programmer or its
// port is mended.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // the chip failed (reject the part), or the run was cancelled
inline constexpr int kExitUsage = 2;    // the command line is wrong
// Found once, before any port is touched: a firmware file that is missing, unreadable or
// refused, an option value that cannot be used with it, a serial file or a log that
// cannot be used.
inline constexpr int kExitSetup = 3;
// The programmer or the port failed: no answer, lost, refused, unplugged. The part in the
// socket was not judged: mend the cabling and run it again.
inline constexpr int kExitProgrammer = 4;

}  // namespace tolvik::production
