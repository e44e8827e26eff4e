// SPDX-License-Identifier: GPL-3.0-or-later
// tolvik-cli run as a program: what it says and returns before any operation runs.
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "cli/cli_process.h"
#include "support/serial_lock_files.h"
#include "support/emulator_process.h"
#include "support/temp_folder.h"

namespace tolvik::test {
namespace {

// Runs the command-line program as a child process through RunCli and checks its exit code,
// standard output and standard error together. The codes keep the kinds of failure apart: 2 for
// wrong usage, 3 for a file that cannot be used, 4 for a port that cannot be used. The plain tests
// need no device, since their ports are missing, unsuitable or not reached. The fixture's tests
// start an emulator and pass its device as the port, for refusals that are checked with a usable
// device present.
const std::string kCli = TOLVIK_CLI_PATH;
const std::string kEmu = TOLVIK_EMU_PATH;

TEST(CliCommandLine, HelpAndVersion) {
    const CliResult help = RunCli(kCli, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Searches for fragments, so the layout of the help may change as long as each of these words
    // stays in it.
    for (const char* word : {"usage: tolvik-cli", "erase", "blank", "program FILE", "verify FILE", "read FILE",
                             "--force", "lock 1|2|3", "fuse --spi ena|dis", "--second", "search", "auto FILE",
                             "--end-buffer", "--json", "--detect"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    EXPECT_EQ(help.err, "");

    const CliResult version = RunCli(kCli, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // qVersion() is the Qt that this test process loaded, so the match also needs the program to
    // load the same Qt version.
    EXPECT_EQ(version.out, "tolvik-cli 3.4\nQt " + std::string(qVersion()) + "\n");
}

TEST(CliCommandLine, WrongUsageExitsWithTwoAndOneLineOnStandardError) {
    // In order: no arguments at all, an unknown chip, a lock level outside 1 to 3, and an
    // operation without a chip.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {"--port", "COM1", "--chip", "AT89C99", "erase"},
             {"--port", "COM1", "--chip", "AT89C51", "lock", "7"},
             {"--port", "COM1", "erase"},
         }) {
        const CliResult run = RunCli(kCli, args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        const auto lines = Lines(run.err);
        // Must be an ASSERT, because lines[0] is read next and an empty list has no such element.
        ASSERT_EQ(lines.size(), 1u) << run.err;
        // rfind from position 0 can match only at the start, so the result is 0 for the right
        // prefix and npos otherwise.
        EXPECT_EQ(lines[0].rfind("tolvik-cli: ", 0), 0u) << run.err;
    }
}

// With --json the error moves from standard error to standard output, so a caller has one stream
// to parse.
TEST(CliCommandLine, WrongUsageWithJsonIsOneResultObject) {
    const CliResult run = RunCli(kCli, {"--json", "--port", "COM1", "--chip", "AT89X", "erase"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "");
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(lines[0])).object();
    EXPECT_EQ(result["type"].toString(), "result");
    EXPECT_EQ(result["exit_code"].toInt(), 2);
    EXPECT_FALSE(result["ok"].toBool());
    EXPECT_TRUE(result["reason"].toString().contains("unknown chip \"AT89X\""));
}

TEST(CliCommandLine, MissingPortsFailWithTheDeviceNamed) {
    TempFolder dir;
    // The temporary folder is new and nothing creates this name in it, so the path is missing on
    // every machine.
    const std::string nothing = dir.file("no-such-port");
    const CliResult path = RunCli(kCli, {"--port", nothing, "--chip", "AT89C2051", "erase"});
    EXPECT_EQ(path.exitCode, 4);
    EXPECT_EQ(path.out, "");
    EXPECT_EQ(path.err, "tolvik-cli: erase: " + nothing + " does not exist\n");

    // COM2 as the window maps it, with the window's own message first.
    const std::string com2Device = dir.file("no-such-com2");
    // The port is given in lower case, and the expected error names the path from TOLVIK_COM2,
    // which shows that com2 was resolved through that variable.
    const CliResult com2 =
        RunCli(kCli, {"--port", "com2", "--chip", "AT89C2051", "blank"}, {{"TOLVIK_COM2", com2Device}});
    EXPECT_EQ(com2.exitCode, 4);
    EXPECT_EQ(Lines(com2.err),
              (std::vector<std::string>{"Open ComPort2 Error ", "tolvik-cli: blank: " + com2Device + " does not exist"}));
}

TEST(CliCommandLine, APathThatIsNoSerialPortIsReportedSo) {
    TempFolder dir;
    const std::string regular = dir.file("fw.hex");
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the program starts.
    std::ofstream(regular) << ":00000001FF\r\n";
    // Both paths have to exist, or the program would report a missing port instead.
    for (const std::string& port : {regular, dir.nullDevice()}) {
        const CliResult run = RunCli(kCli, {"--port", port, "--chip", "AT89C2051", "erase"});
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tolvik-cli: erase: " + port + " is not a serial port\n");
    }
}

TEST(CliCommandLine, AFileThatCannotBeOpenedStopsBeforeThePort) {
    TempFolder dir;
    // The port is missing as well as the file. Exit code 3 instead of 4 shows that the file is
    // tried first.
    const CliResult run = RunCli(kCli, {"--port", dir.file("no-such-port"), "--chip", "AT89C2051", "program",
                                        dir.file("missing.hex")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(Lines(run.err),
              (std::vector<std::string>{"File Not Found ", "tolvik-cli: program: cannot open \"" +
                                                               dir.file("missing.hex") +
                                                               "\": No such file or directory"}));
}

TEST(CliCommandLine, ReadKeepsAnExistingFileWithoutForce) {
    TempFolder dir;
    const std::string file = dir.file("old.hex");
    std::ofstream(file) << ":00000001FF\r\n";
    // The port does not exist here either, so code 3 shows that the output file is checked before
    // the port.
    const CliResult run = RunCli(kCli, {"--port", dir.file("no-such-port"), "--chip", "AT89C2051", "read", file});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("exists; give --force to overwrite it"), std::string::npos) << run.err;
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), ":00000001FF\r\n");

    const std::string dangling = dir.file("dangling.hex");
    // The link's target is never created. A check that follows links would find no file there, but
    // the link itself has to count as existing.
    std::filesystem::create_symlink(dir.file("nowhere"), dangling);
    const CliResult link = RunCli(kCli, {"--port", dir.file("no-such-port"), "--chip", "AT89C2051", "read", dangling});
    EXPECT_EQ(link.exitCode, 3);
    EXPECT_NE(link.err.find("exists; give --force"), std::string::npos) << link.err;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own emulator, started
// before the test body and destroyed after it.
class CliWithProgrammer : public ::testing::Test {
protected:
    EmulatorProcess emulator{kEmu, {"--chip", "AT89C2051", "--no-pace"}};
};

TEST_F(CliWithProgrammer, RequestsTheChipCannotTakeAreUsageErrors) {
    // Without a device name the program would get an empty --port, and the checks below would fail
    // for the wrong reason.
    ASSERT_FALSE(emulator.device().empty());
    // These requests are well formed but do not suit the chip they name: lock level 3 passes the
    // general range of 1 to 3, yet AT89C2051 does not offer it.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--chip", "ATXXXXXX", "erase"}, "ATXXXXXX has no algorithm of its own"},
        {{"--chip", "AT89C2051", "lock", "3"}, "lock level 3 is not available for AT89C2051"},
        {{"--chip", "AT89C51", "fuse", "--spi", "ena"}, "fuse programming is not available for AT89C51"},
        {{"--chip", "AT89S53", "fuse", "--spi", "ena", "--second", "dis"}, "--second applies to AT90S chips only"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--port", emulator.device()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult run = RunCli(kCli, args);
        EXPECT_EQ(run.exitCode, 2) << c.says;
        EXPECT_EQ(run.out, "") << c.says;  // nothing ran
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

TEST_F(CliWithProgrammer, ABusyPortIsReported) {
    ASSERT_FALSE(emulator.device().empty());
    // Lives until the end of the test, so the device is still open while the program runs.
    QSerialPort holder;
    holder.setPortName(QString::fromStdString(emulator.device()));
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
    const CliResult run = RunCli(kCli, {"--port", emulator.device(), "--chip", "AT89C2051", "erase"});
    EXPECT_EQ(run.exitCode, 4);
    // The holder takes no lock of the device, only the serial layer's lock file: it is
    // found among the processes that have the device open.
    std::string self;
    // The holder is an object in this very process, so the name and pid to expect are the test's
    // own.
    std::getline(std::ifstream("/proc/self/comm"), self);
    // The process table has the name cut to 15 characters, the lock file the program's own.
    const std::string pid = " (pid " + std::to_string(::getpid()) + ")";
    // For an executable name longer than 15 characters this differs from the name read above, so
    // the message has to be built from both.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(run.err, "tolvik-cli: erase: " + emulator.device() + " is held by another program: " + self + pid +
                           "; its lock file " + SerialLayerLockFileOf(emulator.device()) + " names " + program + pid +
                           "\n");
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace tolvik::test
