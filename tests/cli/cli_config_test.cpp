// SPDX-License-Identifier: GPL-3.0-or-later
// The defaults of tolvik-cli.conf, as a bench uses them: found where XDG says, taken where
// the command line says nothing, given up with --no-config, and refused whole, as wrong
// usage, when the file cannot be used.
#include <QJsonArray>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_emulator_fixture.h"
#include "cli/json_lines.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;

class CliConfig : public CliEmulatorTest {
protected:
    // Writes `text` as the configuration file under XDG_CONFIG_HOME = <test folder>/config.
    std::string configure(const std::string& text) {
        std::filesystem::create_directories(path("config/tolvik"));
        return write("config/tolvik/tolvik-cli.conf", text);
    }
    CliResult cli(const std::vector<std::string>& args) const {
        return RunCli(kCli, args, {{"XDG_CONFIG_HOME", path("config")}});
    }
};

TEST_F(CliConfig, ABenchThatIsConfiguredNeedsNoPortOrChip) {
    const std::string device = start("chip");
    const std::string file = write("fw.hex", ":0400000001020304F2\n:00000001FF\n");
    configure("port = \"" + device + "\"\nchip = \"at89c2051\"\nrecord-size = 2\nlog = \"" + path("bench.csv") +
              "\"\n");

    const CliResult erase = cli({"erase"});
    EXPECT_EQ(erase.exitCode, 0) << erase.err;
    EXPECT_EQ(erase.out, "Eras\nPass.\n");
    EXPECT_EQ(Lines(ReadFile(path("bench.csv"))).size(), 2u) << "the header and the erase's line";

    // The record size reaches the commands that send a file.
    const CliResult planned = cli({"--json", "-n", "program", file});
    EXPECT_EQ(planned.exitCode, 0) << planned.err;
    int records = 0;
    for (const QJsonObject& object : JsonLines(planned.out))
        if (object["type"].toString() == "plan") records = int(object["records"].toArray().size());
    EXPECT_EQ(records, 2) << planned.out;

    // The command line wins, and --no-config gives up every default.
    const CliResult other = cli({"-c", "AT89C52", "erase"});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(LastLine(other.err), "tolvik-cli: erase: expected AT89C52, the programmer holds AT89C2051");
    const CliResult none = cli({"--no-config", "erase"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(LastLine(none.err), "tolvik-cli: --port COM1|COM2|DEVICE is needed (see tolvik-cli --help)");
    // search finds its chip itself and keeps no log.
    const CliResult search = cli({"search"});
    EXPECT_EQ(search.exitCode, 0) << search.err;
    EXPECT_EQ(Lines(ReadFile(path("bench.csv"))).size(), 3u) << "no line for the search, one for the refused erase";
}

// Several ports from the file run as a gang whose members take no defaults of their own:
// the log gets one line a port, written by the gang.
TEST_F(CliConfig, AGangFromTheFileLogsEachPortOnce) {
    const std::string a = start("a");
    const std::string b = start("b");
    configure("ports = [\"" + a + "\", \"" + b + "\"]\nchip = \"AT89C2051\"\nlog = \"" + path("gang.jsonl") + "\"\n");
    const CliResult run = cli({"blank"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(a + ": ok"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(b + ": ok"), std::string::npos) << run.out;
    EXPECT_EQ(Lines(ReadFile(path("gang.jsonl"))).size(), 2u) << ReadFile(path("gang.jsonl"));
}

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
TEST_F(CliConfig, TheFileIsWhereXdgSaysAndElseUnderHome) {
    std::filesystem::create_directories(path("home/.config/tolvik"));
    write("home/.config/tolvik/tolvik-cli.conf", "colour = 1\n");
    configure("flavour = 1\n");
    const struct {
        std::string xdg;
        std::string file;
    } cases[] = {
        {path("config"), path("config/tolvik/tolvik-cli.conf")},
        {"", path("home/.config/tolvik/tolvik-cli.conf")},
        {"relative/config", path("home/.config/tolvik/tolvik-cli.conf")},
    };
    for (const auto& c : cases) {
        const std::string& xdg = c.xdg;
        const CliResult run = RunCli(kCli, {"erase"}, {{"HOME", path("home")}, {"XDG_CONFIG_HOME", xdg}});
        EXPECT_EQ(run.exitCode, 2) << xdg;
        EXPECT_EQ(LastLine(run.err).rfind("tolvik-cli: " + c.file + ": line 1: ", 0), 0u) << xdg << ": " << run.err;
    }
}

// A file that cannot be used stops every command that would take its defaults, as wrong
// usage, naming the file, the line and what is wrong; --help, the listings and
// --no-config go on.
// The system's files under the user's, each key from the last file that gives it, and
// --config FILE in their place.
TEST_F(CliConfig, TheSystemsFilesGoUnderTheUsersAndConfigTakesOneFile) {
    const std::string device = start("chip");
    std::filesystem::create_directories(path("etc/first/tolvik"));
    std::filesystem::create_directories(path("etc/second/tolvik"));
    // XDG_CONFIG_DIRS names the most important first: "first" wins over "second".
    write("etc/second/tolvik/tolvik-cli.conf", "port = \"/dev/nothing-here\"\nchip = \"AT89C52\"\n");
    write("etc/first/tolvik/tolvik-cli.conf", "port = \"" + device + "\"\n");
    const CliProcess::Environment env{{"XDG_CONFIG_HOME", path("config")},
                                      {"XDG_CONFIG_DIRS", path("etc/first") + ":" + path("etc/second")}};
    // The port from the first, the chip from the second: the socket holds an AT89C2051.
    const CliResult system = RunCli(kCli, {"erase"}, env);
    EXPECT_EQ(system.exitCode, 1) << system.err;
    EXPECT_EQ(LastLine(system.err), "tolvik-cli: erase: expected AT89C52, the programmer holds AT89C2051");
    // The user's file says the chip over both.
    configure("chip = \"AT89C2051\"\n");
    const CliResult user = RunCli(kCli, {"erase"}, env);
    EXPECT_EQ(user.exitCode, 0) << user.err;

    // --config FILE reads that file alone, and it must be there.
    const std::string own = write("bench.conf", "port = \"" + device + "\"\nchip = \"AT89C52\"\n");
    const CliResult named = RunCli(kCli, {"--config", own, "erase"}, env);
    EXPECT_EQ(named.exitCode, 1) << named.err;
    EXPECT_EQ(LastLine(named.err), "tolvik-cli: erase: expected AT89C52, the programmer holds AT89C2051");
    const CliResult missing = RunCli(kCli, {"--config=" + path("none.conf"), "erase"}, env);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("cannot read " + path("none.conf")), std::string::npos) << missing.err;
    EXPECT_EQ(RunCli(kCli, {"--config", own, "--no-config", "erase"}, env).exitCode, 2);
}

TEST_F(CliConfig, AFileThatCannotBeUsedIsWrongUsage) {
    const struct {
        std::string text;
        std::string says;
    } cases[] = {
        {"port = \"COM1\"\nbaud = 9600\n",
         "line 2: \"baud\" is no key of this file: its keys are port, ports, chip, record-size and log"},
        {"chip = \"AT89C9999\"\n", "line 1: chip names no chip of the list: \"AT89C9999\" (tolvik-cli chips lists them)"},
        {"chip = 52\n", "line 1: chip must be a text in quotes"},
        {"record-size = 0\n", "line 1: record-size takes 1 to 122 data bytes a record"},
        {"record-size = \"16\"\n", "line 1: record-size takes 1 to 122 data bytes a record"},
        {"log = \"run.txt\"\n", "line 1: log writes JSON Lines (.jsonl) or CSV (.csv), not \"run.txt\""},
        {"port = \"COM1\"\nports = [\"COM2\"]\n", "line 2: ports does not go with port: give one of them"},
        {"ports = []\n", "line 1: ports must be a list of ports"},
        {"port = \"\"\n", "line 1: port must not be empty"},
        {"port = COM1\n", "line 1: no TOML: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = configure(c.text);
        const CliResult run = cli({"-P", "COM1", "-c", "AT89C2051", "erase"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(LastLine(run.err).rfind("tolvik-cli: " + file + ": " + c.says, 0), 0u) << run.err;
        EXPECT_NE(LastLine(run.err).find("(or give --no-config)"), std::string::npos) << run.err;
    }
    EXPECT_EQ(cli({"--help"}).exitCode, 0);
    EXPECT_EQ(cli({"chips", "-q"}).exitCode, 0);
    const CliResult past = cli({"--no-config", "-P", path("no-such-port"), "-c", "AT89C2051", "erase"});
    EXPECT_EQ(past.exitCode, 4) << past.err;

    std::filesystem::remove(path("config/tolvik/tolvik-cli.conf"));
    std::filesystem::create_directory(path("config/tolvik/tolvik-cli.conf"));
    const CliResult folder = cli({"erase"});
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_NE(LastLine(folder.err).find("cannot read " + path("config/tolvik/tolvik-cli.conf") + ": a folder, not a file"),
              std::string::npos)
        << folder.err;
}

}  // namespace
}  // namespace tolvik::test
