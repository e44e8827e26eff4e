// SPDX-License-Identifier: GPL-3.0-or-later
// What tolvik-cli checks before it touches the chip, against tolvik-emu: the whole file
// before program, verify and auto, the chip's signature before every command that works
// on the chip, and where in the file a failed transfer stopped.
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli_process.h"
#include "support/emulator_process.h"
#include "support/emulator_transcript.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;
const std::string kEmu = TOLVIK_EMU_PATH;
const std::string kNothingSent = "; nothing was sent (--lenient sends it as the window does)";
// Where the window would send what the chip cannot hold, or nothing at all, --lenient
// is no way out, and is not offered.
const std::string kNothingSentAtAll = "; nothing was sent";
const std::string kEnd = ":00000001FF\r\n";

std::string LastLine(const std::string& text) {
    std::istringstream in(text);
    std::string last;
    for (std::string line; std::getline(in, line);) last = line;
    return last;
}

// One record line with its checksum, type 00 unless given.
std::string Record(int address, const std::vector<int>& data, int type = 0) {
    char field[16];
    std::snprintf(field, sizeof field, ":%02X%04X%02X", int(data.size()), address, type);
    std::string line = field;
    int sum = int(data.size()) + (address >> 8) + (address & 0xFF) + type;
    for (const int byte : data) {
        std::snprintf(field, sizeof field, "%02X", byte);
        line += field;
        sum += byte;
    }
    std::snprintf(field, sizeof field, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + field;
}

std::vector<int> Bytes(int count, int seed = 0x20) {
    std::vector<int> bytes;
    for (int i = 0; i < count; ++i) bytes.push_back((seed + 7 * i) & 0xFF);
    return bytes;
}

// `count` bytes from `start` in records of 16, without the end record.
std::string Records(int start, int count) {
    std::string text;
    for (int offset = 0; offset < count; offset += 16) {
        const std::vector<int> all = Bytes(count);
        const int length = std::min(16, count - offset);
        text += Record(start + offset, std::vector<int>(all.begin() + offset, all.begin() + offset + length));
    }
    return text;
}

// The command codes of the frames the program sent, in order.
std::vector<std::string> FrameCodes(const std::string& received) {
    std::vector<std::string> codes;
    for (std::size_t at = received.find('\x18'); at != std::string::npos; at = received.find('\x18', at + 1))
        if (at + 3 < received.size() && received[at + 1] == '\x02') codes.push_back(received.substr(at + 2, 2));
    return codes;
}

QJsonObject LastJson(const std::string& out) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(LastLine(out))).object();
}

class CliChecks : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tolvik-cli-checks-XXXXXX";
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

    // A fresh virtual programmer with a fresh transcript.
    void start(const std::string& chip, std::vector<std::string> extra = {}) {
        emulator.reset();
        std::filesystem::remove(path("transcript"));
        std::vector<std::string> args{"--chip", chip, "--no-pace", "--transcript", path("transcript")};
        args.insert(args.end(), extra.begin(), extra.end());
        emulator = std::make_unique<EmulatorProcess>(kEmu, args);
        ASSERT_FALSE(emulator->device().empty()) << "tolvik-emu printed no device";
    }

    CliResult cli(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--port", emulator->device()});
        return RunCli(kCli, args);
    }

    std::filesystem::path dir;
    std::unique_ptr<EmulatorProcess> emulator;
};

// ---- the file -----------------------------------------------------------------------

TEST_F(CliChecks, AFileThatWouldNotArriveWholeIsRefusedWithNothingSent) {
    const std::string good = Records(0x0000, 32);
    const std::string record128 = Record(0x0000, Bytes(128));  // 267 characters
    const std::string rightSum = Record(0x0010, Bytes(16));
    std::string badChecksum = rightSum;
    badChecksum.replace(badChecksum.size() - 4, 2, "00");
    ASSERT_NE(badChecksum, rightSum);
    std::string shortRecord = Record(0x0010, Bytes(16));
    shortRecord.erase(9, 4);  // two data bytes fewer than its length says
    const struct {
        const char* what;
        std::string command;
        std::string file;
        std::string reason;  // after the file's name
        std::string rest = kNothingSent;
    } cases[] = {
        // Auto used to erase the chip first and only then stop at line 1.
        {"raw binary", "auto", std::string("\x02\x00\x30\x75\x81\x2F\x80\xFE", 8),
         "line 1 is no Intel HEX record (it does not begin with \":\")",
         "; nothing was sent (it is no text at all: for a raw binary, --format bin)"},
        {"checksum", "program", Record(0, Bytes(16)) + badChecksum + kEnd,
         "line 2 has the checksum 00 where its bytes give " + rightSum.substr(rightSum.size() - 4, 2)},
        {"garbage in the middle", "verify", good + "garbage\r\nmore\r\n" + kEnd,
         "line 3 is no Intel HEX record (it does not begin with \":\")"},
        {"blank line before the end", "program", good + "\r\n" + kEnd, "line 3 is empty where a record should stand"},
        {"length field", "program", good + shortRecord + kEnd,
         "line 3 holds 14 data bytes where its length field says 16"},
        {"not hexadecimal", "program", ":10000000ZZ" + good.substr(11), "line 1 holds a character that is no hexadecimal digit"},
        // The window's reader keeps 255 characters of a line and would send zeros for the rest.
        {"line too long", "program", record128 + kEnd, "line 1 is longer than 255 characters"},
        // 3000 bytes used to wrap round a 2 KiB chip and pass.
        {"beyond the chip", "program", Records(0x0000, 3000) + kEnd,
         "line 129 puts data at 0800H, beyond the memory of AT89C2051 (2048 bytes, 0000H to 07FFH)",
         kNothingSentAtAll},
        {"a record across the chip's end", "auto", Record(0x07F8, Bytes(16)) + kEnd,
         "line 1 puts data at 0800H, beyond the memory of AT89C2051 (2048 bytes, 0000H to 07FFH)",
         kNothingSentAtAll},
        // A linear base of 0001H puts the data at 10000H and on.
        {"a base beyond 64 KiB", "program", Record(0, {0x00, 0x01}, 0x04) + good + kEnd,
         "line 2 puts data at 10000H, beyond the memory of AT89C2051 (2048 bytes, 0000H to 07FFH)",
         kNothingSentAtAll},
        {"two records for one address", "verify", Record(0x0000, Bytes(16)) + Record(0x0008, Bytes(4, 0x55)) + kEnd,
         "line 2 gives 0008H the byte 55 where line 1 gave it 58", kNothingSentAtAll},
        {"an unknown record type", "program", good + Record(0, {1}, 0x07) + kEnd,
         "line 3 has the record type 07, which Intel HEX has not"},
        {"data behind the end record", "program", good + kEnd + Record(0x0100, Bytes(4)),
         "line 4 holds data behind the end record of line 3"},
        {"no end record", "program", good, "ends at line 2 without an end record (:00000001FF): it may have been cut short"},
        {"no data", "auto", kEnd, "holds no data record", kNothingSentAtAll},
        {"empty", "program", "", "holds no data record", kNothingSentAtAll},
    };
    start("AT89C2051");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = write("fw.hex", c.file);
        const CliResult run = cli({"--chip", "AT89C2051", c.command, file});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(LastLine(run.err), "tolvik-cli: " + c.command + ": \"" + file + "\" " + c.reason + c.rest);
        EXPECT_EQ(ReadTranscript(path("transcript")).received, "");
    }
}

TEST_F(CliChecks, FilesOfEveryHarmlessKindPass) {
    const std::string data = Records(0x0000, 40);
    const std::vector<int> bytes = Bytes(40);
    std::string lowerCase = Record(0x0000, {0x12, 0xAB, 0x34, 0xCD});
    for (char& c : lowerCase) c = char(std::tolower(static_cast<unsigned char>(c)));
    lowerCase.replace(lowerCase.size() - 2, 2, "  \n");
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"plain", data + kEnd},
        {"a blank line behind the end record", data + kEnd + "\r\n"},
        {"anything behind the end record", data + kEnd + "; built 2026-12-30\r\nby hand\r\n"},
        {"lines ended by LF alone, lower case, blanks at the end", lowerCase + ":00000001FF\n"},
        {"base and start address records", Record(0, {0, 0}, 0x02) + Record(0, {0, 0}, 0x04) + data +
                                               Record(0, {0, 0, 0, 0}, 0x03) + Record(0, {0, 0, 0, 0}, 0x05) + kEnd},
        {"one address given twice the same", data + Record(0x0004, std::vector<int>(bytes.begin() + 4, bytes.begin() + 8)) + kEnd},
        {"Ctrl-Z at the end", data + kEnd + "\x1A"},
        {"the last byte of the chip", Record(0x07FF, {0x42}) + kEnd},
    };
    start("AT89C2051");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult run = cli({"--chip", "AT89C2051", "program", write("fw.hex", c.file)});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "Program:\nPass.\n");
    }
}

TEST_F(CliChecks, LenientSendsWhatTheWindowSends) {
    // The old ways, on purpose: a 3000-byte file wraps round the 2 KiB chip, and a wrong
    // checksum is never read.
    std::string file = Records(0x0000, 3000) + kEnd;
    file.replace(file.find("\r\n") - 2, 2, "00");
    start("AT89C2051");
    const CliResult run = cli({"--chip", "AT89C2051", "--lenient", "program", write("fw.hex", file)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Program:\nPass.\n");
}

TEST_F(CliChecks, AChipFoundBySearchIsCheckedForRoomBeforeTheCommand) {
    start("AT89C2051");
    const std::string file = write("fw.hex", Records(0x0000, 3000) + kEnd);
    const CliResult run = cli({"--detect", "program", file});
    // The search has been on the line: it is the chip in the socket that does not fit, so
    // the part is rejected (1), not the setup (3, which touches no port).
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "CPU AT89C2051\n");
    EXPECT_EQ(LastLine(run.err), "tolvik-cli: program: \"" + file +
                                     "\" line 129 puts data at 0800H, beyond the memory of AT89C2051 (2048 bytes, "
                                     "0000H to 07FFH); nothing but the search was sent");
    // Only the search's frames went out.
    for (const std::string& code : FrameCodes(TranscriptAfterClose(path("transcript")).received))
        EXPECT_EQ(code, "0B");
}

// ---- the signature ------------------------------------------------------------------

TEST_F(CliChecks, EveryCommandOnTheChipRefusesASilentPortAndAnotherChip) {
    const std::string file = write("fw.hex", Records(0x0000, 32) + kEnd);
    const std::vector<std::vector<std::string>> commands = {
        {"erase"}, {"blank"}, {"program", file}, {"verify", file}, {"read", path("out.hex")},
        {"lock", "1"}, {"fuse", "--spi", "ena"}, {"auto", file},
    };
    const struct {
        const char* socket;
        std::vector<std::string> faults;
        std::string reason;
    } programmers[] = {
        {"AT89C52", {"--fault", "silent"}, ""},  // the reason names the port
        {"AT89C52", {}, "expected AT89S8252, the programmer holds AT89C52"},
        {"AT90S8535", {}, "expected AT89S8252, the programmer holds AT90S8535"},
    };
    for (const auto& programmer : programmers) {
        start(programmer.socket, programmer.faults);
        const std::string reason =
            programmer.reason.empty() ? "no programmer answers on " + emulator->device() : programmer.reason;
        for (const auto& command : commands) {
            SCOPED_TRACE(programmer.socket + (" " + command[0]));
            std::vector<std::string> args{"--chip", "AT89S8252"};
            args.insert(args.end(), command.begin(), command.end());
            const std::size_t before = ReadTranscript(path("transcript")).received.size();
            const CliResult run = cli(args);
            // No programmer: the part was not judged (4); another chip is rejected (1).
            EXPECT_EQ(run.exitCode, programmer.reason.empty() ? 4 : 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(LastLine(run.err), "tolvik-cli: " + command[0] + ": " + reason);
            // The read used to save an all-FF image of the wrong chip.
            EXPECT_FALSE(std::filesystem::exists(path("out.hex")));
            const std::string wire = TranscriptAfterClose(path("transcript")).received.substr(before);
            // The chip's own algorithm first, then the search's four to name what is there.
            EXPECT_EQ(FrameCodes(wire), std::vector<std::string>(5, "0B"));
            EXPECT_EQ(wire.substr(0, 11), "\x18\x02" "0B000003\x03");
            EXPECT_EQ(wire.find('\x05'), std::string::npos);  // no ENQ either
        }
    }
}

TEST_F(CliChecks, TheRightChipGoesOnAfterItsSignatureAndTheCheckCanBeLeftOut) {
    start("AT89C52");
    CliResult run = cli({"--chip", "AT89C52", "erase"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Eras\nPass.\n");
    // One signature exchange, under the chip's own algorithm: the search's other three
    // would only name another chip.
    const std::string wire = TranscriptAfterClose(path("transcript")).received;
    EXPECT_EQ(FrameCodes(wire), (std::vector<std::string>{"0B", "05"}));
    EXPECT_EQ(wire.substr(0, 11), "\x18\x02" "0B000002\x03");

    start("AT89C52");
    run = cli({"--chip", "AT89C52", "--no-signature-check", "lock", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FrameCodes(TranscriptAfterClose(path("transcript")).received), std::vector<std::string>{"03"});

    // The generic entry has no signature to compare: a note says the chip goes unchecked.
    start("AT89C52");
    run = cli({"--chip", "AT89C52", "--chip", "ATXXXXXX", "--end-buffer", "03FF", "blank"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "tolvik-cli: ATXXXXXX has no signature: the chip in the socket is not checked\n"
                       "tolvik-cli: blank: Pass.\n");
    EXPECT_EQ(FrameCodes(TranscriptAfterClose(path("transcript")).received), std::vector<std::string>{"0A"});
}

// ---- failures by address ------------------------------------------------------------

TEST_F(CliChecks, AFailedTransferNamesThePlaceInTheFile) {
    // Two records with a gap between them: the count of acknowledged bytes is no address.
    const std::string file = write("fw.hex", Record(0x0000, Bytes(4)) + Record(0x0100, Bytes(4, 0x60)) + kEnd);
    const std::string inFile = " (line 2 of \"" + file + "\")";
    // Reply characters without the signature check: ten XON for a record, two per byte, ACK.
    const struct {
        const char* what;
        std::string command;
        std::string fault;
        std::string status;
        std::string place;
        const char* address;
        int line;
    } cases[] = {
        {"a byte", "verify", "verify-mismatch=0102", "Error Adress 0006H",
         "the chip differs from the file at 0102H" + inFile, "0102", 2},
        {"a record not begun", "program", "drop-char=20", "Error Adress 0004H",
         "the programmer did not get ready for the record at file address 0100H" + inFile, "0100", 2},
        {"a record not closed", "program", "drop-char=19", "Error Adress 0004H",
         "the record at file addresses 0000H to 0003H (line 1 of \"" + file + "\") was not acknowledged", "0000", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start("AT89C2051", {"--fault", c.fault});
        if (c.command == "verify") {
            ASSERT_EQ(cli({"--chip", "AT89C2051", "--no-signature-check", "program", file}).exitCode, 0);
        }
        const CliResult run = cli({"--json", "--chip", "AT89C2051", "--no-signature-check", c.command, file});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.out.find("\"text\":\"" + c.status + "\""), std::string::npos) << run.out;
        const QJsonObject result = LastJson(run.out);
        EXPECT_EQ(result["type"].toString(), "result");
        EXPECT_EQ(result["reason"].toString().toStdString(), "failed: \"" + c.status + "\": " + c.place);
        EXPECT_EQ(result["file_address"].toString().toStdString(), c.address);
        EXPECT_EQ(result["file_line"].toInt(), c.line);
    }
}

// In text, the place ends the last line.
TEST_F(CliChecks, AutoNamesThePlaceOfItsFailedVerify) {
    const std::string file = write("fw.hex", Record(0x0000, Bytes(4)) + Record(0x0100, Bytes(4, 0x60)) + kEnd);
    start("AT89C51", {"--fault", "verify-mismatch=0101"});
    const CliResult run = cli({"--chip", "AT89C51", "auto", file});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LastLine(run.err),
              "tolvik-cli: auto: failed at \"Verify:\": \"Error Adress 0005H\": the chip differs "
              "from the file at 0101H (line 2 of \"" +
                  file + "\")");
}

}  // namespace
}  // namespace tolvik::test
