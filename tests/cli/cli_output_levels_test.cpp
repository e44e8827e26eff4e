// SPDX-License-Identifier: GPL-3.0-or-later
// -q and -v against tolvik-emu: what a single run prints at each level.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli_process.h"
#include "support/emulator_process.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;
const std::string kEmu = TOLVIK_EMU_PATH;

// One emulator serves all four runs in turn, and the plain run's output is the measure for the
// quiet and verbose ones.
TEST(CliOutputLevels, QuietKeepsTheResultAndVerboseTimesEachStatusLine) {
    EmulatorProcess emulator(kEmu, {"--chip", "AT89C2051", "--no-pace"});
    ASSERT_FALSE(emulator.device().empty());

    const CliResult plain = RunCli(kCli, {"-P", emulator.device(), "-c", "AT89C2051", "erase"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const auto statusLines = Lines(plain.out);
    // With no status lines the checks on the other runs would pass without proving anything.
    ASSERT_FALSE(statusLines.empty());

    // q is a switch and P ends the cluster, so the port is the next word.
    const CliResult quiet = RunCli(kCli, {"-qP", emulator.device(), "-c", "AT89C2051", "erase"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
    // Quiet empties standard output only; the result on standard error stays the same.
    EXPECT_EQ(quiet.err, plain.err);

    // A failure still says why when quiet: the window's message and the result.
    const CliResult refused = RunCli(kCli, {"-q", "-P", emulator.device(), "-c", "AT89C52", "erase"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Lines(refused.err).back(), "tolvik-cli: erase: expected AT89C52, the programmer holds AT89C2051");

    const CliResult verbose = RunCli(kCli, {"--verbose", "--port", emulator.device(), "--chip", "AT89C2051", "erase"});
    EXPECT_EQ(verbose.exitCode, 0);
    const auto timed = Lines(verbose.out);
    // Has to stop the test here, as the loop uses the same index for both lists.
    ASSERT_EQ(timed.size(), statusLines.size()) << verbose.out;
    // "[   0.123] " before each of the plain run's lines.
    for (std::size_t i = 0; i < timed.size(); ++i) {
        const std::size_t close = timed[i].find("] ");
        ASSERT_TRUE(timed[i].starts_with("[") && close != std::string::npos) << timed[i];
        // For "[   0.123] " close is 9, so this takes the 8 characters "   0.123", padding
        // included.
        const std::string seconds = timed[i].substr(1, close - 1);
        const std::size_t point = seconds.find('.');
        // Asks for exactly three decimals: the point is at 4, and 4 + 4 is the length of 8.
        EXPECT_EQ(point + 4, seconds.size()) << timed[i];
        EXPECT_EQ(seconds.find_first_not_of(" 0123456789."), std::string::npos) << timed[i];
        EXPECT_EQ(timed[i].substr(close + 2), statusLines[i]);
    }
    EXPECT_EQ(verbose.err, plain.err);
}

}  // namespace
}  // namespace tolvik::test
