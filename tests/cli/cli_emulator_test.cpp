// SPDX-License-Identifier: GPL-3.0-or-later
// tolvik-cli against tolvik-emu on a pseudo-terminal: every command, its failures, the
// exit codes, --json, Ctrl-C (and the other signals that end a program) during a program
// and a read, and one programmer for one program.
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "cli/cli_process.h"
#include "cli/json_lines.h"
#include "support/emulator_process.h"
#include "support/emulator_transcript.h"
#include "support/foreign_holder.h"
#include "support/intel_hex_text.h"
#include "support/serial_lock_files.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;
const std::string kEmu = TOLVIK_EMU_PATH;

// Intel HEX of `count` bytes from `start`, byte i being (seed + 7 i) mod 256, in records of
// 16 bytes, with the end record.
std::string HexFile(int start, int count, int seed = 0x20) {
    std::map<int, int> bytes;
    for (int i = 0; i < count; ++i) bytes[start + i] = (seed + 7 * i) & 0xFF;
    return test::IntelHexOf(bytes);
}

// The data bytes of an Intel HEX text by address.
std::map<int, int> HexBytes(const std::string& text) {
    std::map<int, int> bytes;
    for (const std::string& raw : Lines(text)) {
        const std::string line = raw.substr(0, raw.find('\r'));
        if (line.size() < 11 || line[0] != ':' || line.substr(7, 2) != "00") continue;
        const int length = std::stoi(line.substr(1, 2), nullptr, 16);
        const int address = std::stoi(line.substr(3, 4), nullptr, 16);
        for (int i = 0; i < length; ++i) bytes[address + i] = std::stoi(line.substr(9 + 2 * i, 2), nullptr, 16);
    }
    return bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of one direction of a tolvik-emu transcript ("in": from the program).
std::string TranscriptBytes(const std::string& path, const std::string& direction) {
    std::string bytes;
    for (const std::string& line : Lines(ReadFile(path))) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line.substr(0, line.find(" | ")));
        std::string seconds, dir, hex;
        fields >> seconds >> dir;
        if (dir != direction) continue;
        while (fields >> hex) bytes += char(std::stoi(hex, nullptr, 16));
    }
    return bytes;
}

bool TranscriptEndsWith(const std::string& transcript, const std::string& tail);

class CliAgainstProgrammer : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tolvik-cli-emu-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override {
        emulator.reset();
        std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }

    void start(const std::string& chip, std::vector<std::string> extra = {"--no-pace"}) {
        std::vector<std::string> args{"--chip", chip, "--transcript", path("transcript")};
        args.insert(args.end(), extra.begin(), extra.end());
        emulator = std::make_unique<EmulatorProcess>(kEmu, args);
        ASSERT_FALSE(emulator->device().empty()) << "tolvik-emu printed no device";
    }

    std::vector<std::string> withPort(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--port", emulator->device()});
        return args;
    }

    CliResult cli(const std::vector<std::string>& args) const { return RunCli(kCli, withPort(args)); }

    std::filesystem::path dir;
    std::unique_ptr<EmulatorProcess> emulator;
};

TEST_F(CliAgainstProgrammer, EraseAndBlankPassAndTheirFailuresExitWithOne) {
    start("AT89C2051");
    CliResult run = cli({"--chip", "AT89C2051", "erase"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Eras\nPass.\n");
    EXPECT_EQ(run.err, "tolvik-cli: erase: Pass.\n");

    // COM1 as the window maps it.
    run = RunCli(kCli, {"--port", "com1", "--chip", "at89c2051", "blank"}, {{"TOLVIK_COM1", emulator->device()}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Blank: Wait ! \nPass.\n");

    start("AT89C2051", {"--no-pace", "--fault", "erase-nak"});
    run = cli({"--chip", "AT89C2051", "erase"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Eras\nFail\n");
    EXPECT_EQ(run.err, "Eras Faile  \ntolvik-cli: erase: failed: \"Fail\"\n");

    // Without the signature check nothing says a programmer is there: with nothing on the
    // line the erase passes all the same, and says on what it passed.
    start("AT89C2051", {"--no-pace", "--fault", "silent"});
    run = cli({"--chip", "AT89C2051", "--no-signature-check", "erase"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Eras\nPass.\n");
    EXPECT_EQ(run.err,
              "tolvik-cli: erase: Pass. (silence taken as success, as the programmer answers only an erase that "
              "fails; without the signature check no programmer was seen)\n");
}

TEST_F(CliAgainstProgrammer, TheGenericEntryBlankChecksToTheEndBufferWithTheAlgorithmBeforeIt) {
    start("AT89C2051");
    const CliResult run = cli({"--chip", "AT89C2051", "--chip", "ATXXXXXX", "--end-buffer", "03FF", "blank"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Blank: Wait ! \nPass.\n");
    ASSERT_TRUE(TranscriptEndsWith(path("transcript"), "\x05"));
    EXPECT_NE(TranscriptBytes(path("transcript"), "in").find("\x18\x02" "0A03FF01\x03"), std::string::npos);
}

TEST_F(CliAgainstProgrammer, BlankCheckOfAProgrammedChipFails) {
    write("chip.hex", HexFile(0x0100, 16));
    start("AT89C1051", {"--no-pace", "--load", path("chip.hex")});
    const CliResult run = cli({"--chip", "AT89C1051", "blank"});  // waits out the 11 s
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Blank: Wait ! \nError\n");
    EXPECT_EQ(LastLine(run.err), "tolvik-cli: blank: failed: \"Error\": not blank (or no answer): erase it first");
}

TEST_F(CliAgainstProgrammer, ProgramThenVerifyAndReadBackWhatWasProgrammed) {
    start("AT89C2051", {"--no-pace", "--dump", path("dump.hex")});
    const std::string file = write("fw.hex", HexFile(0x0000, 100));

    CliResult run = cli({"--chip", "AT89C2051", "program", file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Program:\nPass.\n");
    EXPECT_EQ(run.err, "tolvik-cli: program: Pass.\n");  // no bar: standard error is no terminal

    run = cli({"--chip", "AT89C2051", "verify", file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Verify:\nPass.\n");

    run = cli({"--chip", "AT89C2051", "read", path("back.hex")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");  // the read writes no status line when it succeeds
    EXPECT_EQ(LastLine(run.err), "tolvik-cli: read: saved \"" + path("back.hex") + "\"");
    const auto back = HexBytes(ReadFile(path("back.hex")));
    ASSERT_EQ(back.size(), 0x0800u);  // 0000 to the AT89C2051's 07FF
    const auto programmed = HexBytes(HexFile(0x0000, 100));
    for (const auto& [address, value] : back)
        EXPECT_EQ(value, programmed.count(address) ? programmed.at(address) : 0xFF) << address;

    // --force overwrites, answering the save's question.
    run = cli({"--chip", "AT89C2051", "read", path("back.hex"), "--force"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(" Yes\n"), std::string::npos) << run.err;
}

TEST_F(CliAgainstProgrammer, VerifyOfADifferentChipReportsTheAddress) {
    start("AT89C2051", {"--no-pace", "--fault", "verify-mismatch=0014"});
    const std::string file = write("fw.hex", HexFile(0x0000, 32));
    ASSERT_EQ(cli({"--chip", "AT89C2051", "program", file}).exitCode, 0);
    const CliResult run = cli({"--chip", "AT89C2051", "verify", file});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Verify:\nError Adress 0014H\nFaile.\n");
    EXPECT_EQ(run.err,
              "Error Adress 0014\ntolvik-cli: verify: failed: \"Error Adress 0014H\": the chip differs from the "
              "file at 0014H (line 2 of \"" +
                  file + "\")\n");
}

TEST_F(CliAgainstProgrammer, ProgramWithoutAnswerFailsAfterItsTimeout) {
    start("AT89C2051", {"--no-pace", "--fault", "silent"});
    const CliResult run =
        cli({"--chip", "AT89C2051", "--no-signature-check", "program", write("fw.hex", HexFile(0, 16))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Program:\nError Adress 0000H\nFaile.\n");
}

TEST_F(CliAgainstProgrammer, AMalformedFileIsReportedOnceAndJudgedAsTheWindowJudgesIt) {
    start("AT89C2051");
    // Two lines without ":" before any record: nothing is transferred.
    CliResult run = cli({"--chip", "AT89C2051", "--lenient", "program", write("bad.hex", "garbage\r\nmore\r\n")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Program:\nFaile.\n");
    // Nothing went, and the last line says why, in the reader's own words.
    EXPECT_EQ(run.err, "Intelhex Format Error Line 2\ntolvik-cli: program: failed: \"Faile.\"; no record was sent: "
                       "the reading stopped at \"Intelhex Format Error Line 2\"\n");

    // A blank line behind the end record: every record went, so it passes, as in the window.
    run = cli({"--chip", "AT89C2051", "program", write("tail.hex", HexFile(0, 16) + "\r\n")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Program:\nPass.\n");
    EXPECT_EQ(run.err, "Intelhex Format Error Line 3\ntolvik-cli: program: Pass.\n");
}

// A format error before the end record leaves the rest of the file off the chip: program
// fails, and auto stops before it locks a chip that holds half a file.
TEST_F(CliAgainstProgrammer, AFileCutShortByAFormatErrorFailsAndLocksNothing) {
    start("AT89C51");
    const std::string whole = HexFile(0x0000, 64);
    const std::size_t cut = whole.find(":10002000");
    ASSERT_NE(cut, std::string::npos);
    const std::string file = write("cut.hex", whole.substr(0, cut) + "\r\nnot a record\r\n" + whole.substr(cut));

    const CliResult plain = cli({"--chip", "AT89C51", "program", file});
    EXPECT_EQ(plain.exitCode, 3) << plain.err;
    EXPECT_EQ(plain.out.find("Pass."), std::string::npos) << plain.out;

    for (const char* command : {"program", "auto"}) {
        SCOPED_TRACE(command);
        const CliResult run = cli({"--json", "--chip", "AT89C51", command, file});
        EXPECT_EQ(run.exitCode, 3) << run.out;
        const auto objects = JsonLines(run.out);
        ASSERT_FALSE(objects.empty());
        EXPECT_FALSE(objects.back()["ok"].toBool());
        // Erase and blank check pass; nothing from program on does, and nothing runs after it.
        std::string heading;
        for (const auto& object : objects) {
            const std::string text = object["text"].toString().toStdString();
            if (object["heading"].toBool()) heading = text;
            if (heading == "Program:") {
                EXPECT_NE(text, "Pass.");
            }
            EXPECT_NE(heading, "Verify:");
            EXPECT_NE(heading, "Lock3 :");
        }
    }
    // No lock frame (command 03) went out.
    EXPECT_EQ(TranscriptBytes(path("transcript"), "in").find("\x02" "03"), std::string::npos);
}

TEST_F(CliAgainstProgrammer, LockLevelsPassAndAnUnansweredLockFails) {
    start("AT89C52");
    for (const char* level : {"1", "2", "3"}) {
        const CliResult run = cli({"--chip", "AT89C52", "lock", level});
        EXPECT_EQ(run.exitCode, 0) << level << run.err;
        EXPECT_EQ(run.out, std::string("Lock") + level + " :\nPass.\n");
    }
    start("AT89C52", {"--no-pace", "--fault", "silent"});
    const CliResult run = cli({"--chip", "AT89C52", "--no-signature-check", "lock", "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Lock1 :\nError.\n");
}

TEST_F(CliAgainstProgrammer, FuseProgrammingAndTheSearchThatShowsIt) {
    start("AT90S2313");
    CliResult run = cli({"--chip", "AT90S2313", "fuse", "--spi", "dis", "--second", "ena"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Fuse\nPass.\nPass.\n");

    run = cli({"search"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "CPU AT90S2313\nFUSE SPI=Dis:Fstrt=Ena \n");
    EXPECT_EQ(LastLine(run.err), "tolvik-cli: search: found AT90S2313");

    // The chip found by --detect is the one the command runs for.
    run = cli({"--detect", "lock", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "CPU AT90S2313\nFUSE SPI=Dis:Fstrt=Ena \nLock2 :\nPass.\n");
}

TEST_F(CliAgainstProgrammer, FuseAndSearchFailWithoutAnAnswer) {
    start("AT89S8252", {"--no-pace", "--fault", "silent"});
    CliResult run = cli({"--chip", "AT89S8252", "--no-signature-check", "fuse", "--spi", "ena"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Fuse\n");
    EXPECT_EQ(run.err, "Fuse Prog Error \ntolvik-cli: fuse: failed: \"Fuse Prog Error \"\n");

    // Silence on every digit is no programmer: the part was not judged.
    run = cli({"search"});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tolvik-cli: search: no chip found: no programmer answers on " + emulator->device() + "\n");

    run = cli({"--detect", "erase"});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.out, "");  // nothing ran
    EXPECT_EQ(run.err, "tolvik-cli: erase: no chip found: no programmer answers on " + emulator->device() + "\n");
}

TEST_F(CliAgainstProgrammer, AutoRunsEveryStepOrStopsAtTheFailedOne) {
    const std::string file = write("fw.hex", HexFile(0x0000, 48));
    start("AT89C51");
    CliResult run = cli({"--chip", "AT89C51", "auto", file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Eras\nPass.\nBlank: Wait ! \nPass.\nProgram:\nPass.\nVerify:\nPass.\nLock3 :\nPass.\n");

    start("AT89C51", {"--no-pace", "--fault", "verify-mismatch=0012"});
    run = cli({"--chip", "AT89C51", "auto", file});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "Eras\nPass.\nBlank: Wait ! \nPass.\nProgram:\nPass.\nVerify:\nError Adress 0012H\nFaile.\n"
              "Auto:\nFail !\n");
    EXPECT_EQ(LastLine(run.err),
              "tolvik-cli: auto: failed at \"Verify:\": \"Error Adress 0012H\": the chip differs "
              "from the file at 0012H (line 2 of \"" +
                  file + "\")");
}

TEST_F(CliAgainstProgrammer, JsonGivesStatusProgressAndTheResultLast) {
    start("AT89C2051");
    const std::string file = write("fw.hex", HexFile(0x0000, 64));
    const CliResult run = cli({"--json", "--chip", "AT89C2051", "program", file});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    const auto objects = JsonLines(run.out);
    ASSERT_GE(objects.size(), 4u);
    EXPECT_EQ(objects[0]["type"].toString(), "status");
    EXPECT_EQ(objects[0]["text"].toString(), "Program:");
    EXPECT_TRUE(objects[0]["heading"].toBool());

    qint64 lastDone = -1;
    int progressLines = 0;
    for (const auto& object : objects) {
        if (object["type"].toString() != "progress") continue;
        ++progressLines;
        EXPECT_EQ(object["caption"].toString(), "Program");
        EXPECT_EQ(object["total"].toInteger(), 64);
        EXPECT_GE(object["done"].toInteger(), lastDone);
        lastDone = object["done"].toInteger();
    }
    EXPECT_GT(progressLines, 1);
    EXPECT_EQ(lastDone, 64);

    const QJsonObject pass = objects[objects.size() - 2];
    EXPECT_EQ(pass["type"].toString(), "status");
    EXPECT_EQ(pass["text"].toString(), "Pass.");
    const QJsonObject result = objects.back();
    EXPECT_EQ(result["type"].toString(), "result");
    EXPECT_EQ(result["command"].toString(), "program");
    EXPECT_TRUE(result["ok"].toBool());
    EXPECT_EQ(result["exit_code"].toInt(), 0);
}

TEST_F(CliAgainstProgrammer, JsonCarriesTheMessagesOfAFailure) {
    start("AT89C2051", {"--no-pace", "--fault", "erase-nak"});
    const CliResult run = cli({"--json", "--chip", "AT89C2051", "erase"});
    EXPECT_EQ(run.exitCode, 1);
    const auto objects = JsonLines(run.out);
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[1]["type"].toString(), "message");
    EXPECT_EQ(objects[1]["text"].toString(), "Eras Faile  ");
    EXPECT_EQ(objects[2]["text"].toString(), "Fail");
    EXPECT_FALSE(objects[3]["ok"].toBool());
    EXPECT_EQ(objects[3]["exit_code"].toInt(), 1);
}

// Waits until the transcript's bytes from the program end with `tail`.
bool TranscriptEndsWith(const std::string& transcript, const std::string& tail) {
    for (int i = 0; i < 100; ++i) {
        if (TranscriptBytes(transcript, "in").ends_with(tail)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool HasProgress(const std::string& out) {
    for (const std::string& line : Lines(out))
        if (line.find("\"type\":\"progress\"") != std::string::npos && line.find("\"percent\":0,") == std::string::npos)
            return true;
    return false;
}

// Ctrl-C, a kill and a terminal that went away all end a program as its Cancel does.
TEST_F(CliAgainstProgrammer, ASignalDuringProgramClosesTheRecordAndExitsWithOne) {
    const std::string file = write("fw.hex", HexFile(0x0000, 2048));
    for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        emulator.reset();  // the transcript is this case's alone
        start("AT89C2051", {});  // at the line's pace: 2048 bytes take seconds
        CliProcess program(kCli, withPort({"--json", "--chip", "AT89C2051", "program", file}));
        ASSERT_TRUE(program.waitForOutput(HasProgress, 20000)) << program.out();
        const pid_t pid = program.pid();
        // This port's file: another with that pid may be left from a killed program of long ago.
        const std::string lockFile = SerialLayerLockFileOf(std::filesystem::canonical(emulator->device()));
        EXPECT_EQ(HolderInLockFile(lockFile), pid) << "no lock file of the running program to watch";
        program.sendSignal(signal);
        EXPECT_EQ(program.finish(), 1);

        const auto objects = JsonLines(program.out());
        ASSERT_FALSE(objects.empty());
        EXPECT_EQ(objects.back()["reason"].toString(), "interrupted: program cancelled");
        EXPECT_EQ(objects[objects.size() - 2]["text"].toString(), "Faile.");
        EXPECT_EQ(HolderInLockFile(lockFile), -1) << "the port's lock was left behind";

        // The record was closed with XOFF and its ACK taken, and no ENQ followed. The
        // programmer writes a reply into its transcript once it has sent it, which may be
        // after the program took it and ended: by the port's close it has.
        const Transcript wire = TranscriptAfterClose(path("transcript"));
        ASSERT_TRUE(wire.portClosed);
        EXPECT_TRUE(wire.received.ends_with("\x13"));
        EXPECT_TRUE(wire.sent.ends_with("\x06"));
        EXPECT_EQ(wire.received.find('\x05'), std::string::npos);

        // The programmer takes the next command as usual.
        const CliResult erase = cli({"--chip", "AT89C2051", "erase"});
        EXPECT_EQ(erase.exitCode, 0) << erase.err;
    }
}

// A program that ends on a byte the programmer took but did not acknowledge closes its
// record: the programmer takes every character of an open record as data, so without the
// closing XOFF the next command's frame would land in the chip. Whatever comes next, the
// chip holds the bytes sent as data and nothing else, and a read saves the chip as it is.
TEST_F(CliAgainstProgrammer, AProgramEndedOnAByteNotTakenLeavesTheProgrammerReady) {
    const std::string file = write("fw.hex", HexFile(0x0000, 32));
    const auto sent = HexBytes(HexFile(0x0000, 32));
    // 10 XON for the record, 2 XON for each of bytes 0 to 4: the first XON of byte 5 is lost.
    constexpr int kLost = 10 + 2 * 5 + 1;
    const std::vector<std::vector<std::string>> nextCommands = {
        {"read", path("back.hex")}, {"verify", file}, {"search"}};
    for (const auto& next : nextCommands) {
        SCOPED_TRACE(next[0]);
        emulator.reset();
        std::filesystem::remove(path("back.hex"));
        start("AT89C2051", {"--no-pace", "--fault", "drop-char=" + std::to_string(kLost), "--dump", path("dump.hex")});
        const CliResult program = cli({"--chip", "AT89C2051", "--no-signature-check", "program", file});
        EXPECT_EQ(program.exitCode, 1) << program.err;
        EXPECT_EQ(program.out, "Program:\nError Adress 0005H\nFaile.\n");

        std::vector<std::string> args = next[0] == "search" ? std::vector<std::string>{} : std::vector<std::string>{"--chip", "AT89C2051"};
        args.insert(args.end(), next.begin(), next.end());
        const CliResult after = cli(args);
        emulator->stop();

        const auto chip = HexBytes(ReadFile(path("dump.hex")));
        ASSERT_EQ(chip.size(), 0x0800u);
        for (const auto& [address, value] : chip)
            ASSERT_EQ(value, address <= 5 ? sent.at(address) : 0xFF) << "at " << address << " after " << next[0];
        if (next[0] == "read") {
            EXPECT_EQ(after.exitCode, 0) << after.err;
            EXPECT_EQ(HexBytes(ReadFile(path("back.hex"))), chip);
        }
        if (next[0] == "search") {
            EXPECT_EQ(after.exitCode, 0) << after.err;
        }
    }
}

// A second signal ends the program at once, by that signal, while the first one's cancel
// is still under way: the programmer has fallen silent in the middle of a record, so the
// cancel must first wait out the reply's timeout (50 ticks, seconds).
TEST_F(CliAgainstProgrammer, ASecondSignalDuringTheCancelEndsTheProgramAtOnce) {
    // 10 XON for the first record, then 2 XON for each of 30 bytes: silent from the 31st.
    constexpr std::size_t kReplies = 10 + 2 * 30;
    start("AT89C2051", {"--no-pace", "--fault", "silent-after=" + std::to_string(kReplies)});
    const std::string file = write("fw.hex", HexFile(0x0000, 2048));
    CliProcess program(kCli, withPort({"--json", "--chip", "AT89C2051", "--no-signature-check", "program", file}));
    for (int i = 0; i < 250 && TranscriptBytes(path("transcript"), "out").size() < kReplies; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(TranscriptBytes(path("transcript"), "out").size(), kReplies) << "the programmer never fell silent";

    program.sendSignal(SIGINT);
    const auto cancelling = [](const std::string& out) {
        return out.find("\"text\":\"interrupted: cancelling\"") != std::string::npos;
    };
    ASSERT_TRUE(program.waitForOutput(cancelling, 20000)) << program.out();
    program.sendSignal(SIGINT);
    EXPECT_EQ(program.finish(), 128 + SIGINT) << program.out();
}

TEST_F(CliAgainstProgrammer, CtrlCDuringReadStopsTheStreamAndSavesNothing) {
    start("AT89C55", {});  // 20480 bytes at the line's pace
    CliProcess read(kCli, withPort({"--json", "--chip", "AT89C55", "read", path("out.hex")}));
    ASSERT_TRUE(read.waitForOutput(HasProgress, 20000)) << read.out();
    read.sendSignal(SIGINT);
    EXPECT_EQ(read.finish(), 1);

    const auto objects = JsonLines(read.out());
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects.back()["reason"].toString(), "interrupted: read cancelled");
    EXPECT_EQ(objects[objects.size() - 2]["text"].toString(), "Error");
    EXPECT_FALSE(std::filesystem::exists(path("out.hex")));

    ASSERT_TRUE(TranscriptEndsWith(path("transcript"), "\x13\x13"));
    EXPECT_EQ(TranscriptBytes(path("transcript"), "in").find('\x05'), std::string::npos);

    const CliResult blank = cli({"--chip", "AT89C55", "blank"});
    EXPECT_EQ(blank.exitCode, 0) << blank.err;
}

TEST_F(CliAgainstProgrammer, CtrlCDuringAutoLocksNothing) {
    start("AT89C51", {});
    const std::string file = write("fw.hex", HexFile(0x0000, 2048));
    CliProcess run(kCli, withPort({"--json", "--chip", "AT89C51", "auto", file}));
    ASSERT_TRUE(run.waitForOutput(HasProgress, 20000)) << run.out();
    run.sendSignal(SIGINT);
    EXPECT_EQ(run.finish(), 1);
    for (const auto& object : JsonLines(run.out())) {
        EXPECT_NE(object["text"].toString(), "Verify:");
        EXPECT_NE(object["text"].toString(), "Lock3 :");
    }
    // No lock frame (command 03) went out after the cancelled program.
    ASSERT_TRUE(TranscriptEndsWith(path("transcript"), "\x13"));
    EXPECT_EQ(TranscriptBytes(path("transcript"), "in").find("\x02" "03"), std::string::npos);
}

// The programmer says nothing of a chip that is not blank, so the blank check waits out
// its timeout (seconds): Ctrl-C ends that wait, and the run is interrupted with no result,
// not failed with the timeout's "Error".
TEST_F(CliAgainstProgrammer, CtrlCEndsTheBlankChecksWait) {
    start("AT89C2051", {"--no-pace", "--load", write("fw.hex", HexFile(0x0000, 16))});
    CliProcess run(kCli, withPort({"--json", "--chip", "AT89C2051", "blank"}));
    const auto waiting = [](const std::string& out) { return out.find("Blank: Wait") != std::string::npos; };
    ASSERT_TRUE(run.waitForOutput(waiting, 20000)) << run.out();
    run.sendSignal(SIGINT);
    EXPECT_EQ(run.finish(), 1);
    const auto objects = JsonLines(run.out());
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects.back()["reason"].toString(), "interrupted; the log ends \"Blank: Wait ! \", no result")
        << run.out();
    for (const auto& object : objects) EXPECT_NE(object["text"].toString(), "Error");
}

TEST_F(CliAgainstProgrammer, AReaderThatGoesAwayLetsTheProgramFinish) {
    start("AT89C2051", {});
    const std::string file = write("fw.hex", HexFile(0x0000, 256));
    CliProcess program(kCli, withPort({"--json", "--chip", "AT89C2051", "program", file}));
    ASSERT_TRUE(program.waitForOutput([](const std::string& out) { return !out.empty(); }, 20000));
    program.closeOutput();
    EXPECT_EQ(program.finish(), 0) << program.err();
    ASSERT_TRUE(TranscriptEndsWith(path("transcript"), "\x05"));  // "Pass." and its ENQ
}

TEST_F(CliAgainstProgrammer, ALostLineEndsTheRunWithItsError) {
    start("AT89C2051", {"--no-pace", "--fault", "hangup-after=40"});
    const CliResult run =
        cli({"--chip", "AT89C2051", "--no-signature-check", "program", write("fw.hex", HexFile(0, 64))});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(LastLine(run.err),
              "tolvik-cli: program: error: the programmer's port " + emulator->device() + " was lost (hung up)");
}

// One programmer, two names, either held first: while another program holds the virtual
// programmer's terminal by one name, tolvik-cli coming by the other is refused, naming
// that program, and gets the port once it has let go. The holder
// takes the device's lock alone, as a program of someone else's would: no lock file of the
// serial layer (named after the device, it would refuse the second open by itself) and no
// exclusive mode of the terminal (which root passes anyway). So it is the lock on the
// device, taken whatever name the device comes by, that refuses the command line here.
TEST_F(CliAgainstProgrammer, ASecondProgramOnTheSameDeviceByAnotherNameIsRefused) {
    start("AT89C2051", {"--no-pace", "--link", path("com1")});
    const std::string device = emulator->device();
    const struct {
        const char* what;
        std::string held, tried, refusal;
    } orders[] = {
        {"held by the link", path("com1"), device, device + " is held by another program: "},
        {"held by the terminal's own name", device, path("com1"),
         path("com1") + " (" + device + ") is held by another program: "},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.what);
        ForeignHolder holder(order.held);
        ASSERT_TRUE(holder.holds());
        const CliResult refused = RunCli(kCli, {"--port", order.tried, "--chip", "AT89C2051", "erase"});
        EXPECT_EQ(refused.exitCode, 4);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "tolvik-cli: erase: " + order.refusal + holder.shown() + "\n");

        holder.release();
        const CliResult after = RunCli(kCli, {"--port", order.tried, "--chip", "AT89C2051", "erase"});
        EXPECT_EQ(after.exitCode, 0) << after.err;
        EXPECT_EQ(after.out, "Eras\nPass.\n");
    }
}

TEST_F(CliAgainstProgrammer, AReadThatCannotBeSavedFails) {
    start("AT89C1051");
    const CliResult run = cli({"--chip", "AT89C1051", "read", path("no-such-dir/out.hex")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(LastLine(run.err).find("tolvik-cli: read: "), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(path("no-such-dir/out.hex")));
}

}  // namespace
}  // namespace tolvik::test
