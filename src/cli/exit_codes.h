#pragma once

namespace tolvik::cli {

// The exit status of tolvik-cli, for one port and for several alike.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // the chip failed, the run was cancelled, or it could not start
inline constexpr int kExitUsage = 2;    // the command line is wrong

}  // namespace tolvik::cli
