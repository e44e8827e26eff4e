// SPDX-License-Identifier: GPL-3.0-or-later
// tolvik-cli against tolvik-emu holding an image that differs from the file: every
// differing byte after a failed verify (--diff) and by compare, in text and JSON, what
// their bits say, Ctrl-C during the read back, and the failures that say what happened.
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "cli/cli_process.h"
#include "cli/json_lines.h"
#include "support/emulator_process.h"
#include "support/emulator_transcript.h"
#include "support/intel_hex_text.h"
#include "support/temp_folder.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;
const std::string kEmu = TOLVIK_EMU_PATH;

using Bytes = std::map<int, int>;

// 64 bytes from 0000 and 32 from 0100, a gap between them.
Bytes FileBytes() {
    Bytes bytes;
    for (int a = 0; a < 64; ++a) bytes[a] = (0x30 + 5 * a) & 0xFF;
    for (int a = 0x100; a < 0x120; ++a) bytes[a] = (0xC3 + 11 * a) & 0xFF;
    return bytes;
}

class CliCompare : public ::testing::Test {
protected:
    void SetUp() override {
        file = write("fw.hex", IntelHexOf(FileBytes()));
    }
    void TearDown() override {
        emulator.reset();
    }

    std::string path(const std::string& name) const { return m_folder.file(name); }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }

    // A virtual programmer whose chip holds `chip`, with a fresh transcript.
    void start(const Bytes& chip, std::vector<std::string> extra = {"--no-pace"},
               const std::string& type = "AT89C2051") {
        emulator.reset();
        std::filesystem::remove(path("transcript"));
        std::vector<std::string> args{"--chip",           type,     "--transcript",
                                      path("transcript"), "--load", write("chip.hex", IntelHexOf(chip))};
        args.insert(args.end(), extra.begin(), extra.end());
        emulator = std::make_unique<EmulatorProcess>(kEmu, args);
        ASSERT_FALSE(emulator->device().empty()) << "tolvik-emu printed no device";
    }

    std::vector<std::string> withPort(std::vector<std::string> args, const std::string& chip = "AT89C2051") const {
        args.insert(args.begin(), {"--port", emulator->device(), "--chip", chip});
        return args;
    }
    CliResult cli(const std::vector<std::string>& args) const { return RunCli(kCli, withPort(args)); }

    TempFolder m_folder;
    std::string file;
    std::unique_ptr<EmulatorProcess> emulator;
};

// Four bytes differ: one bit cleared at 0005 and at 011F, one set at 0010, one of each at 0103.
Bytes Changed() {
    Bytes chip = FileBytes();
    chip[0x0005] &= ~0x08;
    chip[0x0010] |= 0x01;
    chip[0x0103] = (chip[0x0103] | 0x01) & ~0x80;
    chip[0x011F] &= ~0x10;
    return chip;
}

std::string Hex(int value, int digits) {
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, unsigned(value));
    return text;
}

// The four lines, as the text report lists them.
std::vector<std::string> DifferenceLines() {
    const Bytes f = FileBytes(), c = Changed();
    std::vector<std::string> lines;
    for (const int a : {0x0005, 0x0010, 0x0103, 0x011F})
        lines.push_back(Hex(a, 4) + "H file " + Hex(f.at(a), 2) + " chip " + Hex(c.at(a), 2));
    return lines;
}

const std::string kDiagnosis =
    "bits that should be 1 read 0 in 3 bytes: the chip was not erased; "
    "bits that should be 0 read 1 in 2 bytes: possible after a failed write";

void ExpectDifferencesInJson(const QJsonObject& result) {
    const Bytes f = FileBytes(), c = Changed();
    EXPECT_EQ(result["difference_count"].toInt(), 4);
    EXPECT_EQ(result["compared"].toInt(), 96);
    EXPECT_EQ(result["diagnosis"].toString().toStdString(), kDiagnosis);
    const QJsonArray differences = result["differences"].toArray();
    ASSERT_EQ(differences.size(), 4);
    int i = 0;
    for (const int a : {0x0005, 0x0010, 0x0103, 0x011F}) {
        const QJsonObject d = differences[i++].toObject();
        EXPECT_EQ(d["address"].toString().toStdString(), Hex(a, 4));
        EXPECT_EQ(d["file"].toString().toStdString(), Hex(f.at(a), 2));
        EXPECT_EQ(d["chip"].toString().toStdString(), Hex(c.at(a), 2));
    }
}

TEST_F(CliCompare, AFailedVerifyWithDiffReadsTheChipBackAndNamesEveryDifference) {
    start(Changed());
    const CliResult run = cli({"verify", "--diff", file});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::vector<std::string> out{"Verify:", "Error Adress 0005H", "Faile.", "4 of 96 bytes differ from the file"};
    for (const std::string& line : DifferenceLines()) out.push_back(line);
    out.push_back(kDiagnosis);
    EXPECT_EQ(Lines(run.out), out);
    EXPECT_EQ(LastLine(run.err),
              "tolvik-cli: verify: failed: \"Error Adress 0005H\": the chip differs from the file at "
              "0005H (line 1 of \"" +
                  file + "\"); read back: 4 of 96 bytes differ from the file: " + kDiagnosis);

    const CliResult json = cli({"--json", "verify", "--diff", file});
    EXPECT_EQ(json.exitCode, 1);
    const QJsonObject result = JsonLines(json.out).back();
    EXPECT_EQ(result["file_address"].toString().toStdString(), "0005");
    ExpectDifferencesInJson(result);
}

TEST_F(CliCompare, CompareNamesTheSameWithoutTheVerifyCommand) {
    start(Changed());
    const CliResult run = cli({"compare", file});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::vector<std::string> out{"4 of 96 bytes differ from the file"};
    for (const std::string& line : DifferenceLines()) out.push_back(line);
    out.push_back(kDiagnosis);
    EXPECT_EQ(Lines(run.out), out);
    EXPECT_EQ(LastLine(run.err), "tolvik-cli: compare: 4 of 96 bytes differ from the file: " + kDiagnosis);
    // No verify frame (command 0C) went out, and no save was made.
    EXPECT_EQ(TranscriptAfterClose(path("transcript"))
                  .received.find("\x02"
                                 "0C"),
              std::string::npos);

    const CliResult json = cli({"--json", "compare", file});
    EXPECT_EQ(json.exitCode, 1);
    ExpectDifferencesInJson(JsonLines(json.out).back());
}

TEST_F(CliCompare, AChipThatEqualsTheFileExitsZeroWithNoDifference) {
    start(FileBytes());
    const CliResult compare = cli({"compare", file});
    EXPECT_EQ(compare.exitCode, 0) << compare.err;
    EXPECT_EQ(compare.out, "");
    EXPECT_EQ(LastLine(compare.err), "tolvik-cli: compare: the chip equals the file (96 bytes)");

    const QJsonObject result = JsonLines(cli({"--json", "compare", file}).out).back();
    EXPECT_TRUE(result["ok"].toBool());
    EXPECT_EQ(result["difference_count"].toInt(), 0);
    EXPECT_TRUE(result["differences"].toArray().isEmpty());

    // A verify that passes reads nothing back.
    std::filesystem::remove(path("transcript"));
    start(FileBytes());
    const CliResult verify = cli({"verify", "--diff", file});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_EQ(verify.out, "Verify:\nPass.\n");
    EXPECT_EQ(TranscriptAfterClose(path("transcript"))
                  .received.find("\x02"
                                 "06"),
              std::string::npos);
}

TEST_F(CliCompare, WhatTheBitsOfAWholeChipSay) {
    Bytes erased, zeros;
    for (const auto& [address, value] : FileBytes()) zeros[address] = 0;
    start(erased);  // a fresh chip
    EXPECT_EQ(LastLine(cli({"compare", file}).err),
              "tolvik-cli: compare: 96 of 96 bytes differ from the file: every byte reads FF: nothing was programmed");
    start(zeros);
    EXPECT_EQ(LastLine(cli({"compare", file}).err),
              "tolvik-cli: compare: 96 of 96 bytes differ from the file: every byte reads 00: the chip is locked or "
              "not seated");
}

// A verify that the programmer fails on a byte the chip holds all the same: the sequence
// stops there, and the read back finds the chip as it should be.
TEST_F(CliCompare, WriteAndAutoReadBackAfterTheirVerify) {
    for (const char* command : {"write", "auto"}) {
        start(FileBytes(), {"--no-pace", "--fault", "verify-mismatch=0103"});
        const CliResult run = cli({command, "--diff", file});
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_NE(LastLine(run.err).find("the chip differs from the file at 0103H (line 5 of \"" + file +
                                         "\"); read back: the chip equals the file (96 bytes)"),
                  std::string::npos)
            << command << ": " << LastLine(run.err);
    }
}

// A programmer that did not answer the verify at all is not asked for a read, which would
// wait two minutes for its first byte.
TEST_F(CliCompare, NoReadBackAfterAVerifyTheProgrammerNeverGotReadyFor) {
    start(FileBytes(), {"--no-pace", "--fault", "silent-after=4"});  // the signature, then nothing
    const CliResult run = cli({"verify", "--diff", file});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LastLine(run.err),
              "tolvik-cli: verify: failed: \"Error Adress 0000H\": the programmer did not get ready for the record at "
              "file address 0000H (line 1 of \"" +
                  file +
                  "\"); not read back: the programmer did not get ready for "
                  "the verify (compare reads the chip without it)");
    EXPECT_EQ(TranscriptAfterClose(path("transcript"))
                  .received.find("\x02"
                                 "06"),
              std::string::npos);
}

bool Reading(const std::string& out) { return out.find("\"caption\":\"Reading\"") != std::string::npos; }

// Ctrl-C during the read back ends the read as Cancel does; the verify's own result stays.
TEST_F(CliCompare, CtrlCDuringTheReadBackKeepsTheVerifysResult) {
    Bytes chip = FileBytes();
    chip[0x0000] ^= 0xFF;
    start(chip, {}, "AT89C52");  // at the line's pace: 8 KiB take seconds to read
    CliProcess run(kCli, withPort({"--json", "verify", "--diff", file}, "AT89C52"));
    ASSERT_TRUE(run.waitForOutput(Reading, 30000)) << run.out();
    run.sendSignal(SIGINT);
    EXPECT_EQ(run.finish(), 1);

    const QJsonObject result = JsonLines(run.out()).back();
    EXPECT_EQ(result["reason"].toString().toStdString(),
              "failed: \"Error Adress 0000H\": the chip differs from the file at 0000H (line 1 of \"" + file +
                  "\"); the read back was interrupted");
    EXPECT_FALSE(result.contains("differences"));
    for (const QJsonObject& line : JsonLines(run.out())) EXPECT_NE(line["text"].toString(), "Error");
    // The stream was stopped, and the programmer takes the next command as usual. The
    // programmer hears the last characters a little after the program has ended.
    EXPECT_TRUE(TranscriptAfterClose(path("transcript")).received.ends_with("\x13\x13"));
    EXPECT_EQ(RunCli(kCli, withPort({"erase"}, "AT89C52")).exitCode, 0);
}

// ---- failures that say what happened -----------------------------------------------------

TEST_F(CliCompare, FailuresSayWhatHappenedAndAReadThatCannotBeSavedReadsNothing) {
    start(FileBytes());
    std::filesystem::create_directory(path("folder"));
    write("existing.hex", "old");
    std::filesystem::create_directory(path("folder.hex"));
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string lastLine;
        bool nothingSent;
        int exitCode = 3;  // found before the programmer is asked anything
    } cases[] = {
        {"a blank check of a chip that is not blank",
         {"blank"},
         "tolvik-cli: blank: failed: \"Error\": not blank (or no answer): erase it first",
         false,
         1},
        {"a read to a folder",
         {"read", path("folder")},
         "tolvik-cli: read: cannot save \"" + path("folder") + "\": a folder, not a file; nothing was read",
         true},
        {"a read into a missing folder",
         {"read", path("missing/chip.hex")},
         "tolvik-cli: read: cannot save \"" + path("missing/chip.hex") + "\": its folder \"" + path("missing") +
             "\" does not exist; nothing was read",
         true},
        {"a read into a file",
         {"--force", "read", path("existing.hex/chip.hex")},
         "tolvik-cli: read: cannot save \"" + path("existing.hex/chip.hex") + "\": \"" + path("existing.hex") +
             "\" is not a folder; nothing was read",
         true},
        {"a read to an existing file",
         {"read", path("existing.hex")},
         "tolvik-cli: read: \"" + path("existing.hex") + "\" exists; give --force to overwrite it",
         true},
        {"a HEX file that does not exist",
         {"verify", path("missing.hex")},
         "tolvik-cli: verify: cannot open \"" + path("missing.hex") + "\": No such file or directory",
         true},
        {"a HEX file that is a folder",
         {"verify", path("folder.hex")},
         "tolvik-cli: verify: cannot open \"" + path("folder.hex") + "\": a folder, not a file",
         true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(path("transcript"));
        start(FileBytes());
        const CliResult run = cli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(LastLine(run.err), c.lastLine) << c.what;
        emulator.reset();
        if (c.nothingSent) {
            EXPECT_EQ(ReadTranscript(path("transcript")).received, "") << c.what;
        }
    }
    EXPECT_EQ(std::filesystem::file_size(path("existing.hex")), 3u);

    // Standard input closed: not the error of whatever took its descriptor.
    start(FileBytes());
    const CliResult closed =
        RunCli("/bin/sh", {"-c", "exec \"$0\" --port \"$1\" --chip AT89C2051 write - <&-", kCli, emulator->device()});
    EXPECT_EQ(closed.exitCode, 3);
    EXPECT_EQ(LastLine(closed.err), "tolvik-cli: write: no standard input");
}

}  // namespace
}  // namespace tolvik::test
