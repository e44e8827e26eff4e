// SPDX-License-Identifier: GPL-3.0-or-later
// -n/--dry-run against tolvik-emu: every check a run makes before its first step, the port
// and the chip's signature included, then what would have been sent; nothing else goes on
// the line, no file changes, and the exit status is the real run's.
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_emulator_fixture.h"
#include "cli/json_lines.h"
#include "support/intel_hex_text.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;

// `count` bytes, byte i being (first + 7 i) mod 256.
std::vector<int> Bytes(int first, int count) {
    std::vector<int> bytes;
    for (int i = 0; i < count; ++i) bytes.push_back((first + 7 * i) & 0xFF);
    return bytes;
}

// Two runs of data with a gap between them: 16 + 16 bytes from 0, 5 bytes at 0100H.
std::string Firmware() {
    return IntelHexRecord(0x0000, Bytes(0x10, 16)) + IntelHexRecord(0x0010, Bytes(0x80, 16)) +
           IntelHexRecord(0x0100, Bytes(0x33, 5)) + kIntelHexEnd;
}

// The same records twice over, as a file that repeats its image gives them.
std::string FirmwareTwice() {
    const std::string once = Firmware();
    const std::string records = once.substr(0, once.size() - std::string(kIntelHexEnd).size());
    return records + records + kIntelHexEnd;
}

class CliDryRun : public CliEmulatorTest {
protected:
    void SetUp() override {
        CliEmulatorTest::SetUp();
        m_file = write("fw.hex", Firmware());
        m_device = start("chip");
    }

    CliResult cli(std::vector<std::string> args, const std::string& chip = "AT89C2051") const {
        args.insert(args.begin(), {"--port", m_device, "--chip", chip});
        return RunCli(kCli, args);
    }

    // Every character on the programmer's line so far, both ways.
    std::size_t lineCharacters() const {
        const Transcript transcript = TranscriptAfterClose(path("chip.transcript"));
        return transcript.received.size() + transcript.sent.size();
    }

    // The plan of a --json dry run.
    static QJsonObject PlanOf(const CliResult& run) {
        for (const QJsonObject& object : JsonLines(run.out))
            if (object["type"].toString() == "plan") return object;
        ADD_FAILURE() << "no plan in: " << run.out;
        return {};
    }

    std::string m_file;
    std::string m_device;
};

// What a dry run counts is what the real run puts on the line, beyond the signature check
// both make: the records of every format and size, a serial number's record, a read.
TEST_F(CliDryRun, TheLineCarriesWhatThePlanCounts) {
    std::string binary;
    for (const int byte : Bytes(0x10, 16)) binary += char(byte);
    for (const int byte : Bytes(0x80, 16)) binary += char(byte);
    write("fw.bin", binary);
    const std::string twice = write("twice.hex", FirmwareTwice());
    const std::vector<std::vector<std::string>> commands = {
        {"program", m_file},
        {"program", twice},
        {"verify", twice},
        {"verify", m_file},
        {"--record-size", "7", "program", m_file},
        {"--record-size", "122", "verify", m_file},
        {"--offset", "0", "verify", path("fw.bin")},
        {"--serial", "0x7F0,4,ascii", "--serial-number", "42", "program", m_file},
        {"--serial", "0x7F0,4,ascii", "--serial-number", "42", "verify", m_file},
        {"compare", m_file},
        {"--force", "read", path("out.hex")},
    };
    for (const auto& command : commands) {
        std::string shown;
        for (const auto& word : command) shown += word + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> dry = command;
        dry.insert(dry.begin(), {"--json", "--dry-run"});
        const std::size_t before = lineCharacters();
        const CliResult planned = cli(dry);
        ASSERT_EQ(planned.exitCode, 0) << planned.err << planned.out;
        const std::size_t signature = lineCharacters() - before;
        const CliResult real = cli(command);
        ASSERT_EQ(real.exitCode, 0) << real.err;
        const std::size_t used = lineCharacters() - before - signature;
        EXPECT_EQ(std::int64_t(used - signature), PlanOf(planned)["characters"].toInteger());
    }
}

// A record that repeats bytes the file gave already is not sent again: the plan of a file
// that gives its records twice is the plan of the file that gives them once.
TEST_F(CliDryRun, EachAddressIsSentOnce) {
    const std::string twice = write("twice.hex", FirmwareTwice());
    for (const char* command : {"program", "verify"}) {
        SCOPED_TRACE(command);
        const CliResult once = cli({"--json", "--dry-run", command, m_file});
        const CliResult repeated = cli({"--json", "--dry-run", command, twice});
        ASSERT_EQ(repeated.exitCode, 0) << repeated.err;
        EXPECT_EQ(PlanOf(repeated)["characters"].toInteger(), PlanOf(once)["characters"].toInteger());
    }
    const CliResult text = cli({"--dry-run", "program", twice});
    EXPECT_NE(text.out.find("3 records, 37 bytes (3 records that repeat bytes given before are not sent)"),
              std::string::npos)
        << text.out;
}

// The time a dry run expects is the line's time and a cost for each reply the transfer
// waits for: a record's ten XON, each byte's two XON and its ACK; a read's every byte.
TEST_F(CliDryRun, TheExpectedTimeCountsEveryReplyTheRunWaitsFor) {
    const struct {
        std::vector<std::string> command;
        std::int64_t replies;
    } cases[] = {
        {{"program", m_file}, 37 + 2 * 3},
        {{"--record-size", "122", "verify", m_file}, 37 + 2 * 2},
        {{"--force", "read", path("out.hex")}, 2048 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.front());
        std::vector<std::string> dry = c.command;
        dry.insert(dry.begin(), {"--json", "--dry-run"});
        const QJsonObject plan = PlanOf(cli(dry));
        const QJsonObject pass = plan["passes"].toArray().first().toObject();
        EXPECT_EQ(pass["replies"].toInteger(), c.replies);
        EXPECT_EQ(plan["reply_from"].toString().toStdString(), "a local port's");
        EXPECT_NEAR(pass["expected_seconds"].toDouble(),
                    pass["seconds"].toDouble() + double(c.replies) * plan["reply_ms"].toDouble() / 1000, 0.002);
        EXPECT_NEAR(plan["expected_seconds"].toDouble(), pass["expected_seconds"].toDouble(), 0.002);
    }
}

// The plan names every record as the transfer sends it, with its line, and where a lenient
// reading stops before the end of the file.
TEST_F(CliDryRun, TheTextPlanNamesEveryRecord) {
    const CliResult run = cli({"-n", "--record-size", "20", "write", m_file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "Dry run of write on AT89C2051: erase, blank check, program, verify\n"
              "\"" +
                  m_file +
                  "\": 3 records, 37 bytes\n"
                  "  0000H   20 bytes  line 1\n"
                  "  0014H   12 bytes  line 2\n"
                  "  0100H    5 bytes  line 3\n"
                  "program: 218 characters, 0.11 s on the line\n"
                  "verify: 219 characters, 0.11 s on the line\n"
                  "(verify by read instead: 8209 characters, 4.28 s; expected 4.50 s)\n"
                  "expected: 0.24 s with the programmer's 86 replies at 0.110 ms each (a local port's)\n");
    EXPECT_EQ(LastLine(run.err),
              "tolvik-cli: write: dry run: 437 characters, 0.23 s on the line; nothing but the signature check was "
              "sent");

    const std::string broken =
        write("broken.hex", IntelHexRecord(0, Bytes(1, 4)) + "garbage\r\ngarbage\r\n" + IntelHexRecord(4, Bytes(9, 4)));
    const CliResult lenient = cli({"-n", "--lenient", "program", broken});
    EXPECT_EQ(lenient.exitCode, 0) << lenient.err;
    EXPECT_NE(lenient.out.find("  0000H    4 bytes  line 1\n"
                               "the reading stops at \"Intelhex Format Error Line 3\": the records behind it are "
                               "not sent\n"),
              std::string::npos)
        << lenient.out;

    // -q leaves the plan out and keeps the result.
    const CliResult quiet = cli({"-q", "-n", "program", m_file});
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(LastLine(quiet.err).rfind("tolvik-cli: program: dry run: ", 0), 0u) << quiet.err;
}

// Whatever the command, the chip is left as it was and the line carries the signature
// check alone; nothing at all without it, the search alone with --detect.
TEST_F(CliDryRun, NothingButTheSignatureCheckGoesOut) {
    const auto heardNow = [&] { return TranscriptAfterClose(path("chip.transcript")).received; };
    std::size_t seen = 0;
    const auto heardBy = [&](const std::vector<std::string>& args) {
        const CliResult run = RunCli(kCli, args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string all = heardNow();
        const std::string heard = all.substr(seen);
        seen = all.size();
        return heard;
    };
    const std::vector<std::string> port{"--port", m_device};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), port.begin(), port.end());
        return args;
    };
    const std::string check = heardBy(with({"-c", "AT89C2051", "-n", "erase"}));
    EXPECT_FALSE(check.empty());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-c", "AT89C2051", "-n", "write", m_file},
             {"-c", "AT89C2051", "-n", "auto", m_file},
             {"-c", "AT89C2051", "-n", "program", m_file},
             {"-c", "AT89C2051", "-n", "lock", "2"},
             {"-c", "AT89C2051", "-n", "blank"},
             {"-c", "AT89C2051", "-n", "--force", "read", path("out.hex")},
         })
        EXPECT_EQ(heardBy(with(args)), check) << args[3];
    EXPECT_EQ(heardBy(with({"-c", "AT89C2051", "-n", "--no-signature-check", "write", m_file})), "");
    EXPECT_EQ(heardBy(with({"--detect", "-n", "write", m_file})), heardBy(with({"search"})));
    EXPECT_FALSE(std::filesystem::exists(path("out.hex")));

    stopLast();
    const std::string dump = memory("chip");
    ASSERT_FALSE(dump.empty());
    // An erased AT89C2051 dumps as FF throughout: no line holds another byte.
    for (const std::string& line : Lines(dump))
        if (line.size() > 11 && line.substr(7, 2) == "00") {
            const std::size_t length = std::stoul(line.substr(1, 2), nullptr, 16);
            EXPECT_EQ(line.substr(9, 2 * length).find_first_not_of('F'), std::string::npos) << line;
        }
}

// A dry run ends as the real run would have ended before its first step: the same exit
// status and the same last line.
TEST_F(CliDryRun, ExitsAsTheRealRunWould) {
    write("bad.hex", ":10000000000102030405060708090A0B0C0D0E0F00\n:00000001FF\n");
    write("existing.hex", "old");
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string chip;
        int exitCode;
    } cases[] = {
        {"another chip in the socket", {"write", m_file}, "AT89C52", 1},
        {"a checksum that does not match", {"program", path("bad.hex")}, "AT89C2051", 3},
        {"a read over a file", {"read", path("existing.hex")}, "AT89C2051", 3},
        {"a lock level the chip has not", {"lock", "3"}, "AT89C2051", 2},
        {"a serial number beyond the chip", {"--serial", "0x7FE,4,le", "--serial-number", "1", "program", m_file},
         "AT89C2051", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> dry = c.args;
        dry.insert(dry.begin(), "-n");
        const CliResult planned = cli(dry, c.chip);
        const CliResult real = cli(c.args, c.chip);
        EXPECT_EQ(planned.exitCode, c.exitCode) << planned.err;
        EXPECT_EQ(real.exitCode, c.exitCode) << real.err;
        EXPECT_EQ(LastLine(planned.err), LastLine(real.err));
        EXPECT_EQ(planned.out.find("Dry run"), std::string::npos);
    }
    const CliResult missing = RunCli(kCli, {"--port", path("no-such-port"), "-c", "AT89C2051", "-n", "erase"});
    EXPECT_EQ(missing.exitCode, 4);
    EXPECT_NE(LastLine(missing.err).find("does not exist"), std::string::npos) << missing.err;
}

// The serial file is read and not changed (nor made, nor locked), the log is checked and
// not written, and the number the chip would take is named.
TEST_F(CliDryRun, ChangesNoFile) {
    write("serials", "1000\n");
    const std::vector<std::string> serial{"--serial", "0x7F0,4,ascii", "--serial-file", path("serials")};
    std::vector<std::string> args = serial;
    args.insert(args.end(), {"--log", path("run.csv"), "-n", "write", m_file});
    const CliResult run = cli(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("  07F0H    4 bytes\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("serial number 1000: the next of \"" + path("serials") + "\", not taken\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(ReadFile(path("serials")), "1000\n");
    EXPECT_FALSE(std::filesystem::exists(path("serials.lock")));
    EXPECT_FALSE(std::filesystem::exists(path("run.csv")));

    // A serial file still to be made is not made.
    args = {"--serial", "0x7F0,4,ascii", "--serial-file", path("new-serials"), "--serial-start", "5", "-n", "--json",
            "program", m_file};
    const CliResult fresh = cli(args);
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_EQ(PlanOf(fresh)["serial"].toInteger(), 5);
    EXPECT_FALSE(std::filesystem::exists(path("new-serials")));

    // What the real run would refuse, the dry run refuses.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } refusals[] = {
        {{"--serial", "0x7F0,4,ascii", "--serial-file", path("absent"), "-n", "program", m_file},
         "the serial file \"" + path("absent") + "\" does not exist: --serial-start N makes it"},
        {{"--log", path("no-folder/run.csv"), "-n", "erase"}, "cannot write the log \"" + path("no-folder/run.csv") + "\""},
    };
    for (const auto& refusal : refusals) {
        const CliResult refused = cli(refusal.args);
        EXPECT_EQ(refused.exitCode, 3) << refused.err;
        EXPECT_NE(LastLine(refused.err).find(refusal.says), std::string::npos) << refused.err;
    }
}

// On several ports every port is checked, and the plan is told once, with the numbers the
// ports would take one each.
TEST_F(CliDryRun, OnSeveralPortsThePlanIsToldOnce) {
    const std::string second = start("second");
    write("serials", "700\n");
    const std::vector<std::string> common{"--ports", m_device + "," + second, "-c", "AT89C2051", "--serial",
                                          "0x7F0,4,ascii", "--serial-file", path("serials"), "-n"};
    std::vector<std::string> args = common;
    args.insert(args.end(), {"write", m_file});
    const CliResult text = RunCli(kCli, args);
    EXPECT_EQ(text.exitCode, 0) << text.err << text.out;
    std::size_t plans = 0;
    for (std::size_t at = 0; (at = text.out.find("Dry run of", at)) != std::string::npos; ++at) ++plans;
    EXPECT_EQ(plans, 1u) << text.out;
    EXPECT_NE(text.out.find("serial numbers 700 to 701, one a port: the next of"), std::string::npos) << text.out;
    EXPECT_EQ(ReadFile(path("serials")), "700\n");

    args.insert(args.begin(), "--json");
    const CliResult json = RunCli(kCli, args);
    EXPECT_EQ(json.exitCode, 0) << json.err;
    int jsonPlans = 0;
    for (const QJsonObject& object : JsonLines(json.out))
        if (object["type"].toString() == "plan") {
            ++jsonPlans;
            EXPECT_FALSE(object.contains("port"));
            EXPECT_EQ(object["last_serial"].toInteger(), 701);
        }
    EXPECT_EQ(jsonPlans, 1);

    // One port that would fail fails the dry run, which then tells no plan.
    const std::string other = start("other", "AT89C52");
    args = {"--ports", m_device + "," + other, "-c", "AT89C2051", "-n", "program", m_file};
    const CliResult mixed = RunCli(kCli, args);
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_EQ(mixed.out.find("Dry run of"), std::string::npos) << mixed.out;
    EXPECT_NE(mixed.out.find(other + ": FAILED: expected AT89C2051, the programmer holds AT89C52"), std::string::npos)
        << mixed.out;
}

}  // namespace
}  // namespace tolvik::test
