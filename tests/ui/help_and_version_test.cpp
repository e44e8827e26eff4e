// SPDX-License-Identifier: GPL-3.0-or-later
// `tolvik --help` and `--version` (and `tolvik-emu --version`) print and end, without a
// display and without opening the window: the program run as a process, once with no
// display at all and once offscreen, where a window opened by mistake would keep it
// running until the guard below kills it.
#include <gtest/gtest.h>

#include "cli/cli_process.h"

namespace tolvik::test {
namespace {

const std::string kWindow = TOLVIK_PATH;
const std::string kEmu = TOLVIK_EMU_PATH;
const std::string kVersion = TOLVIK_VERSION;

// Far above a start that prints and ends; a window left open never gets there.
constexpr int kGuardMs = 30000;

struct Outcome {
    int exitCode;
    std::string out, err;
};

// The program with `args` in a display setting: none at all, or Qt's offscreen platform.
Outcome RunWindow(bool display, const std::vector<std::string>& args) {
    std::vector<std::string> all{
        "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", display ? "QT_QPA_PLATFORM=offscreen" : "QT_QPA_PLATFORM=", kWindow};
    all.insert(all.end(), args.begin(), args.end());
    CliProcess process("/usr/bin/env", all);
    const int exitCode = process.finish(kGuardMs);
    return {exitCode, process.out(), process.err()};
}

TEST(WindowProgram, HelpAndVersionPrintAndEndWithoutADisplayOrAWindow) {
    const struct {
        std::vector<std::string> args;
        const char* first;  // the first line printed
    } cases[] = {
        {{"--help"}, "usage: tolvik [FILE] [--job JOB.toml]"},
        {{"-h"}, "usage: tolvik [FILE] [--job JOB.toml]"},
        {{"-help"}, "usage: tolvik [FILE] [--job JOB.toml]"},  // as Qt reads a single-dash word
        {{"firmware.hex", "--help"}, "usage: tolvik [FILE] [--job JOB.toml]"},
        {{"-style", "fusion", "--version"}, "tolvik "},
        {{"--version"}, "tolvik "},
        {{"-V"}, "tolvik "},
    };
    for (const bool display : {false, true})
        for (const auto& c : cases) {
            const Outcome run = RunWindow(display, c.args);
            SCOPED_TRACE(std::string(display ? "offscreen: " : "no display: ") + c.args.front() + " ... " +
                         c.args.back());
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            ASSERT_FALSE(run.out.empty());
            EXPECT_EQ(Lines(run.out).front().rfind(c.first, 0), 0u) << run.out;
        }
    // The version and the Qt it runs with, the two lines tolvik-cli gives too.
    const auto lines = Lines(RunWindow(false, {"--version"}).out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "tolvik " + kVersion);
    EXPECT_EQ(lines[1].rfind("Qt 6.", 0), 0u) << lines[1];
}

// Qt's -stylesheet holds an "h": read as a group of letters it would ask for help.
TEST(WindowProgram, QtsOwnOptionsAndAFileAfterDashDashAreNoHelp) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-stylesheet", "none.qss"}, {"--", "--help"}}) {
        const Outcome run = RunWindow(false, args);
        // No display: the window cannot open, so the program does not end well.
        EXPECT_NE(run.exitCode, 0) << args.front() << "\n" << run.out;
        EXPECT_EQ(run.out.find("usage:"), std::string::npos) << run.out;
    }
}

TEST(VirtualProgrammer, PrintsItsVersion) {
    for (const char* option : {"--version", "-V"}) {
        const CliResult run = RunCli(kEmu, {option});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "tolvik-emu " + kVersion + "\n");
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
}  // namespace tolvik::test
