#pragma once

namespace tolvik::production {

// The exit status of tolvik-cli, for one port and for several alike. A production script
// tells them apart: 1 rejects the chip in the socket, 3 stops the line until someone fixes
// what every chip would have failed on.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // the chip failed, the run was cancelled, or its port could not be used
inline constexpr int kExitUsage = 2;    // the command line is wrong
// Found once, before any port is touched: a firmware file that is missing, unreadable or
// refused, an option value that cannot be used with it, a serial file or a log that
// cannot be used.
inline constexpr int kExitSetup = 3;

}  // namespace tolvik::production
