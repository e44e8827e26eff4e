// SPDX-License-Identifier: GPL-3.0-or-later
// Production runs against several tolvik-emu at once: every chip gets a number of its own
// in the image it is sent (the emulators' dumps hold it), the serial file says the next
// one, no number is given twice (a gang member killed under way, two tolvik-cli on one
// file), the log's lines name what each chip got, and what every chip would fail on stops
// the run with exit status 3 before any port is touched.
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "cli/cli_process.h"
#include "cli/json_lines.h"
#include "cli/production_fixture.h"
#include "support/emulator_process.h"
#include "support/emulator_transcript.h"
#include "support/intel_hex_text.h"
#include "support/temp_folder.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;
const std::string kEmu = TOLVIK_EMU_PATH;

class Production : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(file(), std::ios::binary) << HexFile();
    }
    void TearDown() override {
        m_emulators.clear();
    }

    std::string path(const std::string& name) const { return m_folder.file(name); }
    std::string file() const { return path("fw.hex"); }
    std::string dumpOf(std::size_t i) const { return path("dump" + std::to_string(i) + ".hex"); }
    std::string transcriptOf(std::size_t i) const { return path("transcript" + std::to_string(i)); }

    // `count` AT89C2051, each with its dump and transcript.
    void start(std::size_t count, const std::vector<std::string>& common = {"--no-pace"}) {
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<std::string> args{"--chip", "AT89C2051", "--dump", dumpOf(i), "--transcript", transcriptOf(i)};
            args.insert(args.end(), common.begin(), common.end());
            m_emulators.push_back(std::make_unique<EmulatorProcess>(kEmu, args));
            ASSERT_FALSE(m_emulators.back()->device().empty());
            m_ports.push_back(m_emulators.back()->device());
        }
    }
    // Every chip's memory, the emulators stopped.
    std::vector<std::vector<std::uint8_t>> dumps() {
        std::vector<std::vector<std::uint8_t>> memories;
        for (std::size_t i = 0; i < m_emulators.size(); ++i) {
            m_emulators[i]->stop();
            memories.push_back(ReadDump(dumpOf(i)));
        }
        return memories;
    }
    std::vector<std::string> onEveryPort(const std::vector<std::string>& args) const {
        std::vector<std::string> all;
        for (const auto& port : m_ports) all.insert(all.end(), {"--port", port});
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    std::vector<std::string> serialOptions(const std::string& log) const {
        return {"--serial", "0x7F0,4,le", "--serial-file", path("serials"), "--serial-start", "1000", "--log", log};
    }

    TempFolder m_folder;
    std::vector<std::unique_ptr<EmulatorProcess>> m_emulators;
    std::vector<std::string> m_ports;
};

TEST_F(Production, ThreeGangRunsGiveTwelveChipsTwelveNumbersInOrderAndTheLogNamesThem) {
    start(4);
    std::map<std::string, std::uint64_t> lastNumber;  // by port
    std::set<std::uint64_t> numbers;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> args = serialOptions(path("run.jsonl"));
        args.insert(args.end(), {"--json", "--chip", "AT89C2051", "write", file()});
        const CliResult run = RunCli(kCli, onEveryPort(args));
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        // Each run's four numbers follow the run before, one a chip, in the summary too.
        std::set<std::uint64_t> these;
        for (const QJsonObject& object : JsonLines(run.out))
            if (object["type"].toString() == "result" && object.contains("port")) {
                ASSERT_TRUE(object.contains("serial")) << run.out;
                const auto number = std::uint64_t(object["serial"].toInteger());
                these.insert(number);
                lastNumber[object["port"].toString().toStdString()] = number;
            }
        EXPECT_EQ(these, (std::set<std::uint64_t>{1000u + 4 * round, 1001u + 4 * round, 1002u + 4 * round,
                                                   1003u + 4 * round}));
        numbers.insert(these.begin(), these.end());
    }
    EXPECT_EQ(numbers.size(), 12u);
    EXPECT_EQ(Text(path("serials")), "1012\n");

    // A line a chip, each one JSON, their digests those of the chip's image with its number.
    const auto records = JsonLines(Text(path("run.jsonl")));
    ASSERT_EQ(records.size(), 12u);
    std::map<std::string, QJsonObject> lastRecord;
    std::set<std::uint64_t> logged;
    for (const QJsonObject& record : records) {
        EXPECT_TRUE(record["ok"].toBool());
        EXPECT_EQ(record["chip"].toString(), "AT89C2051");
        EXPECT_EQ(record["signature"].toString(), "21FF");
        EXPECT_EQ(record["command"].toString(), "write");
        EXPECT_EQ(record["file"].toString().toStdString(), file());
        EXPECT_TRUE(record["time"].toString().endsWith("Z")) << record["time"].toString().toStdString();
        logged.insert(std::uint64_t(record["serial"].toInteger()));
        lastRecord[record["port"].toString().toStdString()] = record;
    }
    EXPECT_EQ(logged, numbers);

    const auto memories = dumps();
    for (std::size_t i = 0; i < m_ports.size(); ++i) {
        SCOPED_TRACE(m_ports[i]);
        const std::vector<std::uint8_t>& memory = memories[i];
        const std::uint64_t number = lastNumber[m_ports[i]];
        for (int a = 0; a < kImageSize; ++a) ASSERT_EQ(memory[std::size_t(a)], ImageByte(a)) << a;
        EXPECT_EQ(std::vector<std::uint8_t>(memory.begin() + kSerialAt, memory.begin() + kSerialAt + 4),
                  LittleEndian(number));
        const std::vector<std::uint8_t> image = OverTheImage(memory);
        const QJsonObject& record = lastRecord[m_ports[i]];
        EXPECT_EQ(std::uint64_t(record["serial"].toInteger()), number);
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08X", unsigned(Crc32(image)));
        EXPECT_EQ(record["crc32"].toString().toStdString(), crc);
        const QByteArray bytes(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()));
        EXPECT_EQ(record["sha256"].toString(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
}

TEST_F(Production, AGangMemberKilledDuringItsProgramStepLeavesNoNumberGivenTwice) {
    start(4, {});  // at the line's pace: a program step takes seconds
    std::vector<std::string> args = serialOptions(path("run.csv"));
    args.insert(args.end(), {"--json", "--chip", "AT89C2051", "program", file()});
    CliProcess gang(kCli, onEveryPort(args));
    // Once the second port has taken its number, its tolvik-cli is killed.
    std::uint64_t killedNumber = 0;
    ASSERT_TRUE(gang.waitForOutput(
        [&](const std::string& out) {
            for (const QJsonObject& object : JsonLines(out))
                if (object["type"].toString() == "serial" && object["port"].toString().toStdString() == m_ports[1]) {
                    killedNumber = std::uint64_t(object["number"].toInteger());
                    return true;
                }
            return false;
        },
        30000))
        << gang.out();
    pid_t member = -1;
    std::ifstream children("/proc/" + std::to_string(gang.pid()) + "/task/" + std::to_string(gang.pid()) + "/children");
    for (pid_t child; children >> child;) {
        std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
        const std::string line(std::istreambuf_iterator<char>(cmdline), {});
        if (line.find(m_ports[1] + '\0') != std::string::npos) member = child;
    }
    ASSERT_GT(member, 0);
    ::kill(member, SIGKILL);
    // The others passed; the killed port's part was not judged.
    EXPECT_EQ(gang.finish(), 4) << gang.out();
    EXPECT_NE(gang.out().find("ended by SIGKILL"), std::string::npos) << gang.out();

    // A killed program cannot close the record it was in, and the programmer stays in it,
    // taking whatever comes as data: what the operator does by switching it off and on,
    // the XOFF that ends a record does here.
    {
        std::ofstream line(m_ports[1], std::ios::binary);
        line << '\x13' << std::flush;
    }

    // The next run goes on after the last number taken, the killed one included.
    args = serialOptions(path("run.csv"));
    args.insert(args.end(), {"--chip", "AT89C2051", "--no-signature-check", "write", file()});
    const CliResult next = RunCli(kCli, onEveryPort(args));
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;

    const auto rows = CsvRows(Text(path("run.csv")));
    ASSERT_EQ(rows.size(), 8u) << Text(path("run.csv"));
    std::multiset<std::string> numbers;
    for (const auto& row : rows) numbers.insert(row.at("serial"));
    EXPECT_EQ(std::set<std::string>(numbers.begin(), numbers.end()).size(), 8u) << "a number given twice";
    EXPECT_EQ(numbers, (std::multiset<std::string>{"1000", "1001", "1002", "1003", "1004", "1005", "1006", "1007"}));
    EXPECT_EQ(Text(path("serials")), "1008\n");
    // The killed port's line says what is known of it.
    bool killedLogged = false;
    for (const auto& row : rows)
        if (row.at("serial") == std::to_string(killedNumber) && row.at("port") == m_ports[1]) {
            EXPECT_EQ(row.at("ok"), "false");
            EXPECT_EQ(row.at("failed_step").rfind("ended by SIGKILL", 0), 0u) << row.at("failed_step");
            killedLogged = true;
        }
    EXPECT_TRUE(killedLogged);
}

// Two tolvik-cli at once, each chip after chip on a fixture of its own, take their numbers
// from one serial file and write their lines to one log.
// SIGKILL of the gang's own tolvik-cli: its ports end their chips and write their own lines,
// so the log keeps a line for every number taken, and none is given twice.
TEST_F(Production, AKilledGangLeavesItsPortsLinesAndNoNumberGivenTwice) {
    start(4, {});  // at the line's pace: a program step takes seconds
    std::vector<std::string> args = serialOptions(path("run.jsonl"));
    args.insert(args.end(), {"--json", "--chip", "AT89C2051", "program", file()});
    CliProcess gang(kCli, onEveryPort(args));
    std::set<std::uint64_t> taken;
    ASSERT_TRUE(gang.waitForOutput(
        [&](const std::string& out) {
            taken.clear();
            for (const QJsonObject& object : JsonLines(out))
                if (object["type"].toString() == "serial") taken.insert(std::uint64_t(object["number"].toInteger()));
            return taken.size() == 4;
        },
        30000))
        << gang.out();
    gang.sendSignal(SIGKILL);
    EXPECT_EQ(gang.finish(), 128 + SIGKILL);
    // The ports end on their own once their parent has gone.
    std::vector<QJsonObject> lines;
    for (int wait = 0; wait < 300 && lines.size() < 4; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lines = JsonLines(Text(path("run.jsonl")));
    }
    ASSERT_EQ(lines.size(), 4u) << Text(path("run.jsonl"));
    std::set<std::uint64_t> logged;
    for (const QJsonObject& line : lines) logged.insert(std::uint64_t(line["serial"].toInteger()));
    EXPECT_EQ(logged, taken);

    args = serialOptions(path("run.jsonl"));
    args.insert(args.end(), {"-q", "--chip", "AT89C2051", "--no-signature-check", "write", file()});
    const CliResult next = RunCli(kCli, onEveryPort(args));
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    for (const QJsonObject& line : JsonLines(Text(path("run.jsonl")))) logged.insert(std::uint64_t(line["serial"].toInteger()));
    EXPECT_EQ(logged.size(), 8u) << "a number given twice";
}

TEST_F(Production, TwoRunsOnOneSerialFileNeverShareANumber) {
    start(2);
    constexpr int kChips = 6;
    std::string enter;
    for (int i = 1; i < kChips; ++i) enter += "\n";
    enter += "q\n";
    std::vector<std::unique_ptr<CliProcess>> runs;
    for (const std::string& port : m_ports) {
        std::vector<std::string> args = serialOptions(path("run.csv"));
        args.insert(args.end(), {"--port", port, "--chip", "AT89C2051", "--repeat", "-q", "program", file()});
        runs.push_back(std::make_unique<CliProcess>(kCli, args, CliProcess::Environment{}, enter));
    }
    for (const auto& run : runs) {
        EXPECT_EQ(run->finish(), 0) << run->err();
        EXPECT_NE(run->err().find("tolvik-cli: chips: 6 passed, 0 failed"), std::string::npos) << run->err();
    }
    const std::string log = Text(path("run.csv"));
    EXPECT_EQ(log.find("time,host,"), 0u);
    EXPECT_EQ(log.find("time,host,", 1), std::string::npos) << "the header twice";
    const auto rows = CsvRows(log);
    ASSERT_EQ(rows.size(), std::size_t(2 * kChips)) << log;
    std::set<std::string> numbers;
    for (const auto& row : rows) {
        EXPECT_EQ(row.at("ok"), "true");
        numbers.insert(row.at("serial"));
    }
    EXPECT_EQ(numbers.size(), std::size_t(2 * kChips)) << log;
    EXPECT_EQ(Text(path("serials")), std::to_string(1000 + 2 * kChips) + "\n");
}

// What every chip would fail on is found once, before any port is touched: one message,
// exit status 3, nothing on any line.
TEST_F(Production, SetupFailuresStopTheWholeGangWithExitThreeBeforeAnyPort) {
    start(4);
    std::ofstream(path("old.hex")) << HexFile();
    const std::string sha = QCryptographicHash::hash(QByteArray::fromStdString(HexFile()), QCryptographicHash::Sha256)
                                .toHex()
                                .toStdString();
    std::ofstream(path("job.toml")) << "chip = \"AT89C2051\"\ncommand = \"write\"\n[firmware]\nfile = \"old.hex\"\n"
                                    << "sha256 = \"" << sha << "\"\n";
    std::ofstream(path("old.hex"), std::ios::app) << "\n";  // changed since the job was made
    std::ofstream(path("full")) << "99999\n";
    std::ofstream(path("last")) << "254\n";
    const std::vector<std::string> write{"--chip", "AT89C2051", "write"};
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {"a missing file", {"--chip", "AT89C2051", "write", path("missing.hex")}, "cannot open"},
        {"a job whose file changed", {"--job", path("job.toml")}, "is not the job's file"},
        {"a number that does not fit",
         {"--serial", "0x7F0,4,ascii", "--serial-file", path("full"), "--chip", "AT89C2051", "write", file()},
         "the serial number 99999 does not fit 4 bytes in ascii"},
        // 254 and 255 fit a byte, the third port's 256 does not.
        {"numbers the gang would run out of",
         {"--serial", "0x7F0,1,le", "--serial-file", path("last"), "--chip", "AT89C2051", "program", file()},
         "the serial number 256 does not fit 1 byte in le"},
        {"a number beyond the chip",
         {"--serial", "0x7FE,4,le", "--serial-file", path("fresh"), "--serial-start", "1", "--chip", "AT89C2051",
          "program", file()},
         "the serial number's bytes 07FEH to 0801H lie beyond the memory of AT89C2051"},
        {"a number over the file's data",
         {"--serial", "0x3FE,4,le", "--serial-file", path("fresh"), "--chip", "AT89C2051", "program", file()},
         "lie over data of \"" + file() + "\" at 03FEH (line 64); --serial-over"},
        {"a serial file without --serial-start",
         {"--serial", "0x7F0,4,le", "--serial-file", path("none"), "--chip", "AT89C2051", "program", file()},
         "does not exist: --serial-start N makes it"},
        {"a log that cannot be written",
         {"--log", path("no/such/folder.csv"), "--chip", "AT89C2051", "program", file()}, "cannot write the log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult run = RunCli(kCli, onEveryPort(c.args));
        EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
        EXPECT_EQ(run.out, "");
        const auto lines = Lines(run.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(c.says), std::string::npos) << run.err;
        EXPECT_LE(lines.size(), 2u) << run.err;  // the file's "File Not Found " box, then the result
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (std::size_t i = 0; i < m_ports.size(); ++i)
        EXPECT_EQ(Text(transcriptOf(i)).find("port opened"), std::string::npos) << m_ports[i];
    EXPECT_EQ(Text(path("last")), "254\n");

    // --serial-over writes the number over the file's data all the same, and verify with
    // the number compares that image.
    m_emulators.resize(1);
    m_ports.resize(1);
    for (const char* command : {"program", "verify"}) {
        const CliResult run = RunCli(kCli, onEveryPort({"--serial", "0x3FE,4,le", "--serial-number", "258",
                                                        "--serial-over", "--chip", "AT89C2051", command, file()}));
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    const CliResult other = RunCli(
        kCli, onEveryPort({"--serial", "0x3FE,4,le", "--serial-number", "259", "--serial-over", "--chip", "AT89C2051",
                           "verify", file()}));
    EXPECT_EQ(other.exitCode, 1) << other.err;
    const auto memory = dumps().front();
    EXPECT_EQ(std::vector<std::uint8_t>(memory.begin() + 0x3FE, memory.begin() + 0x402),
              (std::vector<std::uint8_t>{0x02, 0x01, 0x00, 0x00}));
}

TEST_F(Production, ANumberThatReachedNoChipGoesBackOnlyWithSerialReuse) {
    start(1, {"--no-pace", "--fault", "silent"});
    for (const bool reuse : {false, true}) {
        SCOPED_TRACE(reuse);
        std::filesystem::remove(path("serials"));
        std::vector<std::string> args = serialOptions(path("run.jsonl"));
        if (reuse) args.push_back("--serial-reuse");
        args.insert(args.end(), {"--no-signature-check", "--chip", "AT89C2051", "program", file()});
        const CliResult run = RunCli(kCli, onEveryPort(args));
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("tolvik-cli: serial number 1000\n"), std::string::npos) << run.err;
        EXPECT_EQ(Text(path("serials")), reuse ? "1000\n" : "1001\n");
        if (reuse) {
            EXPECT_NE(run.err.find("given back: nothing reached the chip"), std::string::npos) << run.err;
        }
    }
    const auto records = JsonLines(Text(path("run.jsonl")));
    ASSERT_EQ(records.size(), 2u);
    for (const QJsonObject& record : records) {
        EXPECT_FALSE(record["ok"].toBool());
        EXPECT_EQ(record["failed_step"].toString(), "program");
        EXPECT_EQ(record["address"].toString(), "0000");
    }
}

TEST_F(Production, RecordSizeSendsFewerLongerRecordsOfTheSameBytes) {
    start(1);
    for (const char* size : {"122", "7"}) {
        SCOPED_TRACE(size);
        const std::size_t before = ReadTranscript(transcriptOf(0)).received.size();
        for (const char* command : {"program", "verify"}) {
            const CliResult run =
                RunCli(kCli, onEveryPort({"--record-size", size, "--chip", "AT89C2051", command, file()}));
            EXPECT_EQ(run.exitCode, 0) << run.err;
        }
        const std::string wire = TranscriptAfterClose(transcriptOf(0)).received.substr(before);
        std::size_t records = 0;
        for (std::size_t at = wire.find("\x18\x02" "01"); at != std::string::npos; at = wire.find("\x18\x02" "01", at + 1))
            ++records;
        const std::size_t n = std::stoul(size);
        EXPECT_EQ(records, (kImageSize + n - 1) / n);
    }
    const auto memory = dumps().front();
    for (int a = 0; a < kImageSize; ++a) ASSERT_EQ(memory[std::size_t(a)], ImageByte(a)) << a;
}

// A job runs what it names on every port: here auto, ending with lock level 2, each chip's
// number in its image, the fuses once auto passed, and a line of the log for each command.
TEST_F(Production, AJobRunsWhatItNamesOnEveryPort) {
    for (int i = 0; i < 2; ++i) {
        m_emulators.push_back(std::make_unique<EmulatorProcess>(
            kEmu, std::vector<std::string>{"--chip", "AT89S8252", "--no-pace", "--dump", dumpOf(std::size_t(i))}));
        ASSERT_FALSE(m_emulators.back()->device().empty());
        m_ports.push_back(m_emulators.back()->device());
    }
    const std::string sha = QCryptographicHash::hash(QByteArray::fromStdString(HexFile()), QCryptographicHash::Sha256)
                                .toHex()
                                .toStdString();
    std::filesystem::create_directory(path("line"));
    std::ofstream(path("line/job.toml")) << "chip = \"AT89S8252\"\ncommand = \"auto\"\nlock = 2\nlog = \"run.jsonl\"\n"
                                         << "[firmware]\nfile = \"../fw.hex\"\nsha256 = \"" << sha << "\"\n"
                                         << "[serial]\naddress = 0x7F0\nlength = 4\nformat = \"le\"\n"
                                         << "file = \"serials\"\nstart = 77\n[fuses]\nspi = \"dis\"\n";
    const CliResult run = RunCli(kCli, onEveryPort({"--job", path("line/job.toml")}));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Text(path("line/serials")), "79\n");
    const auto records = JsonLines(Text(path("line/run.jsonl")));
    ASSERT_EQ(records.size(), 4u);
    std::multiset<std::string> commands;
    for (const QJsonObject& record : records) {
        EXPECT_TRUE(record["ok"].toBool());
        commands.insert(record["command"].toString().toStdString());
    }
    EXPECT_EQ(commands, (std::multiset<std::string>{"auto", "auto", "fuse", "fuse"}));
    for (const std::string& port : m_ports) {
        const CliResult search = RunCli(kCli, {"--port", port, "search"});
        EXPECT_NE(search.out.find("FUSE SPI=Disabled"), std::string::npos) << search.out;
    }
    // An option beside the job that would change what is programmed is wrong usage.
    EXPECT_EQ(RunCli(kCli, onEveryPort({"--job", path("line/job.toml"), "--serial-start", "5"})).exitCode, 2);
    std::set<std::vector<std::uint8_t>> numbers;
    for (const auto& memory : dumps()) {
        for (int a = 0; a < kImageSize; ++a) ASSERT_EQ(memory[std::size_t(a)], ImageByte(a)) << a;
        numbers.insert(std::vector<std::uint8_t>(memory.begin() + kSerialAt, memory.begin() + kSerialAt + 4));
    }
    EXPECT_EQ(numbers, (std::set<std::vector<std::uint8_t>>{LittleEndian(77), LittleEndian(78)}));
}


// A link to the serial file and the file itself are one counter: two --repeat runs at once,
// one by each name, never share a number. A file with a second (hard) name is refused.
TEST_F(Production, ASerialFileByALinkAndByItsPathIsOneCounter) {
    start(2);
    std::ofstream(path("serials")) << "1000\n";
    std::filesystem::create_symlink(path("serials"), path("by-link"));
    constexpr int kChips = 8;
    std::string enter(kChips - 1, '\n');
    enter += "q\n";
    std::vector<std::unique_ptr<CliProcess>> runs;
    const std::string names[] = {path("serials"), path("by-link")};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::vector<std::string> args{"--port", m_ports[i], "--serial", "0x7F0,4,le", "--serial-file", names[i],
                                            "--log", path("run.csv"), "--chip", "AT89C2051", "--repeat", "-q",
                                            "program", file()};
        runs.push_back(std::make_unique<CliProcess>(kCli, args, CliProcess::Environment{}, enter));
    }
    for (const auto& run : runs) EXPECT_EQ(run->finish(), 0) << run->err();
    std::set<std::string> numbers;
    for (const auto& row : CsvRows(Text(path("run.csv")))) numbers.insert(row.at("serial"));
    EXPECT_EQ(numbers.size(), std::size_t(2 * kChips));
    EXPECT_EQ(Text(path("serials")), std::to_string(1000 + 2 * kChips) + "\n");
    EXPECT_TRUE(std::filesystem::is_symlink(path("by-link")));

    std::filesystem::create_hard_link(path("serials"), path("second-name"));
    const CliResult run = RunCli(kCli, {"--port", m_ports[0], "--serial", "0x7F0,4,le", "--serial-file",
                                        path("serials"), "--chip", "AT89C2051", "program", file()});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("has other names (hard links)"), std::string::npos) << run.err;
}

// A number that stops fitting in the middle of a --repeat run is a setup failure (exit 3)
// found before that chip is touched: the two chips before it have their records, the third
// none, and its number is back in the file.
TEST_F(Production, ANumberThatStopsFittingDuringRepeatStopsTheRunBeforeTheChip) {
    start(1);
    std::ofstream(path("serials")) << "254\n";
    const std::vector<std::string> args{"--port", m_ports[0], "--serial", "0x7F0,1,le", "--serial-file",
                                        path("serials"), "--log", path("run.jsonl"), "--chip", "AT89C2051",
                                        "--repeat", "write", file()};
    CliProcess run(kCli, args, CliProcess::Environment{}, "\n\n\n");
    EXPECT_EQ(run.finish(), 3) << run.err();
    EXPECT_NE(run.err().find("the serial number 256 does not fit 1 byte in le; nothing was sent to the chip"),
              std::string::npos)
        << run.err();
    const auto records = JsonLines(Text(path("run.jsonl")));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["serial"].toInteger(), 254);
    EXPECT_EQ(records[1]["serial"].toInteger(), 255);
    EXPECT_EQ(Text(path("serials")), "256\n");
    // Two write commands reached the programmer, each erasing once: the third chip was not erased.
    std::string heard;  // every byte from the program, as hex digits
    for (const std::string& line : Lines(Text(transcriptOf(0)))) {
        std::istringstream in(line);
        std::string seconds, direction;
        if (!(in >> seconds >> direction) || direction != "in") continue;
        for (std::string byte; in >> byte && byte != "|";) heard += byte;
    }
    std::size_t erases = 0;  // CAN STX "05": the erase frame
    for (std::size_t at = 0; (at = heard.find("18023035", at)) != std::string::npos; at += 8) ++erases;
    EXPECT_EQ(erases, 2u) << heard;
}

// With --serial-reuse a number goes back only when no byte of the program step reached the
// chip: once bytes went in, the chip may carry it.
TEST_F(Production, ANumberWhoseBytesReachedTheChipStaysUsedEvenWithSerialReuse) {
    // The record's ten XON, then two bytes' XON XON each: the third byte goes unanswered.
    start(1, {"--no-pace", "--fault", "silent-after=14"});
    std::vector<std::string> args = serialOptions(path("run.jsonl"));
    args.insert(args.end(), {"--serial-reuse", "--no-signature-check", "--chip", "AT89C2051", "program", file()});
    const CliResult run = RunCli(kCli, onEveryPort(args));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err.find("given back"), std::string::npos) << run.err;
    EXPECT_EQ(Text(path("serials")), "1001\n");
    const auto records = JsonLines(Text(path("run.jsonl")));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["serial"].toInteger(), 1000);
    EXPECT_EQ(records[0]["address"].toString(), "0002");
}

// A log that the disk cannot take the line of: the line is not left half, the run says
// exit 3 and ok false alike, and the next line starts on a line of its own.
TEST_F(Production, ALogLineTheDiskCannotTakeIsCutBackAndTheRunSaysSo) {
    start(1);
    const std::string log = path("run.jsonl");
    std::ofstream(log) << std::string(1000, 'x') << "\n";
    // Files of this process may grow to 1 KiB (bash counts in KiB); past it a write is short.
    const std::string command = "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"";
    const CliResult full = RunCli("/bin/bash", {"-c", command, kCli, "--port", m_ports[0], "--json", "--log", log,
                                                "--chip", "AT89C2051", "program", file()});
    EXPECT_EQ(full.exitCode, 3) << full.out << full.err;
    const auto lines = JsonLines(full.out);
    ASSERT_FALSE(lines.empty());
    const QJsonObject& result = lines.back();
    EXPECT_EQ(result["type"].toString(), "result");
    EXPECT_EQ(result["exit_code"].toInt(), 3) << full.out;
    EXPECT_FALSE(result["ok"].toBool()) << full.out;
    EXPECT_NE(result["reason"].toString().toStdString().find("cannot write the log"), std::string::npos) << full.out;
    EXPECT_EQ(std::filesystem::file_size(log), 1001u);

    // A line cut short by a crash stays apart from the next.
    std::ofstream(log, std::ios::app) << "{\"half\":";
    const CliResult next = RunCli(kCli, {"--port", m_ports[0], "--log", log, "--chip", "AT89C2051", "program", file()});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    const auto rows = Lines(Text(log));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], "{\"half\":");
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(rows[2])).object()["ok"].toBool(), true) << rows[2];
}

// A signal during --repeat ends the run once the chip under way has its record, and an
// operator's line of any length is one answer.
TEST_F(Production, ASignalEndsARepeatRunAndALongLineIsOneAnswer) {
    start(1, {});  // at the line's pace: the program step takes seconds
    const std::vector<std::string> args{"--port", m_ports[0], "--log", path("run.jsonl"), "--chip", "AT89C2051",
                                        "--repeat", "program", file()};
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove(path("run.jsonl"));
        CliProcess run(kCli, args, CliProcess::Environment{}, std::string(20, '\n'));
        ASSERT_TRUE(run.waitForOutput([](const std::string& out) { return out.find("Program:") != std::string::npos; },
                                      20000));
        run.sendSignal(signal);
        EXPECT_EQ(run.finish(), 1) << run.err();
        EXPECT_NE(run.err().find("interrupted: no more chips"), std::string::npos) << run.err();
        EXPECT_EQ(JsonLines(Text(path("run.jsonl"))).size(), 1u);
    }

    m_emulators.clear();
    m_ports.clear();
    start(1);
    CliProcess run(kCli, {"--port", m_ports[0], "--chip", "AT89C2051", "--repeat", "-q", "program", file()},
                   CliProcess::Environment{}, std::string(300, 'x') + "\nq\n");
    EXPECT_EQ(run.finish(), 0) << run.err();
    EXPECT_NE(run.err().find("chips: 2 passed, 0 failed"), std::string::npos) << run.err();
}

// A FIFO given as the log, the serial file, the job or the configuration is refused at
// once: nothing writes to it, and the command must not wait for that.
TEST_F(Production, AFifoIsRefusedAtOnceWhereverAFileIsNamed) {
    start(1);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("fifo.jsonl").c_str(), 0600), 0);
    std::filesystem::create_directories(path("config/tolvik"));
    ASSERT_EQ(::mkfifo(path("config/tolvik/tolvik-cli.conf").c_str(), 0600), 0);
    const std::vector<std::string> program{"--chip", "AT89C2051", "program", file()};
    const struct {
        const char* what;
        std::vector<std::string> args;
        CliProcess::Environment env;
        int exitCode;
        const char* says;
    } cases[] = {
        {"log", {"--log", path("fifo.jsonl")}, {}, 3, "not a regular file"},
        {"dry run's log", {"-n", "--log", path("fifo.jsonl")}, {}, 3, "not a regular file"},
        {"serial file", {"--serial", "0x7F0,4,le", "--serial-file", path("fifo")}, {}, 3, "not a regular file"},
        {"job", {"--job", path("fifo")}, {}, 3, "not a regular file"},
        {"configuration", {}, {{"XDG_CONFIG_HOME", path("config")}}, 2, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"--port", m_ports[0]};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (std::string(c.what) != "job") args.insert(args.end(), program.begin(), program.end());
        CliProcess run(kCli, args, c.env);
        EXPECT_EQ(run.finish(20000), c.exitCode) << run.err();
        EXPECT_NE(run.err().find(c.says), std::string::npos) << run.err();
    }
}

// Numbers up to 2^64-1 are exact everywhere a gang shows them: its ports' results, its
// own lines and the log.
TEST_F(Production, AGangShowsNumbersPastTwoToTheSixtyThreeExactly) {
    start(2);
    // The last two numbers a serial file can give before it has run out.
    const std::string first = "18446744073709551613", second = "18446744073709551614";
    for (const bool json : {true, false}) {
        SCOPED_TRACE(json);
        std::ofstream(path("serials"), std::ios::trunc) << first << "\n";
        std::filesystem::remove(path("run.csv"));
        std::vector<std::string> args{"--serial", "0x7F0,8,le", "--serial-file", path("serials"), "--log",
                                      path("run.csv"), "--chip", "AT89C2051", "program", file()};
        if (json) args.insert(args.begin(), "--json");
        const CliResult run = RunCli(kCli, onEveryPort(args));
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        for (const std::string& number : {first, second}) {
            if (json) {
                EXPECT_NE(run.out.find("\"serial\":" + number), std::string::npos) << run.out;
            } else {
                EXPECT_NE(run.out.find("[serial " + number + "]"), std::string::npos) << run.out;
            }
        }
        std::set<std::string> logged;
        for (const auto& row : CsvRows(Text(path("run.csv")))) logged.insert(row.at("serial"));
        EXPECT_EQ(logged, (std::set<std::string>{first, second}));
    }
}

// The number's bytes are held against the file's data at both of their ends: a byte over the
// file's first or last data byte is refused, one beside it is not.
TEST_F(Production, TheNumbersBytesAreCheckedAgainstTheFilesDataAtBothEnds) {
    start(1);
    std::map<int, int> bytes;  // data from 0100H to 01FFH
    for (int address = 0x100; address < 0x200; ++address) bytes[address] = ImageByte(address);
    std::ofstream(path("middle.hex")) << IntelHexOf(bytes);
    const struct {
        const char* placement;
        const char* over;  // the data address named, or nullptr when the number fits
    } cases[] = {
        {"0xFC,4,le", nullptr},   // 00FCH to 00FFH: just below the data
        {"0xFD,4,le", "0100H"},   // its last byte over the data's first
        {"0x1FF,4,le", "01FFH"},  // its first byte over the data's last
        {"0x200,4,le", nullptr},  // just above
        {"0x1F0,1,le", "01F0H"},  // one byte, inside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.placement);
        const CliResult run = RunCli(kCli, onEveryPort({"-n", "--serial", c.placement, "--serial-number", "7", "--chip",
                                                        "AT89C2051", "program", path("middle.hex")}));
        if (!c.over) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.err.find(std::string("lie over data of \"") + path("middle.hex") + "\" at " + c.over),
                  std::string::npos)
            << run.err;
    }
}

// Each number is on the disk before the chip that takes it is touched: the new serial file
// is synced before it is renamed over the old one, and the folder after.
TEST_F(Production, EveryNumberIsSyncedToTheDiskBeforeItIsUsed) {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    start(1);
    const std::string trace = path("trace");
    std::vector<std::string> args{"-f", "-y", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", "-o", trace,
                                  kCli};
    const std::vector<std::string> run = onEveryPort({"--serial", "0x7F0,4,le", "--serial-file", path("serials"),
                                                      "--serial-start", "5", "--chip", "AT89C2051", "program", file()});
    args.insert(args.end(), run.begin(), run.end());
    // LeakSanitizer cannot work under ptrace: a sanitizer build's leak check is left out here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    const CliResult traced = RunCli("/usr/bin/strace", args, {{"ASAN_OPTIONS", options}});
    ASSERT_EQ(traced.exitCode, 0) << traced.err;
    EXPECT_EQ(Text(path("serials")), "6\n");
    // Both changes of the file (made with 5, then 6 taken) go: sync the new file, rename it
    // over the old, sync the folder.
    const std::string folder = std::filesystem::path(path("serials")).parent_path().string();
    int renames = 0;
    bool fileSynced = false, folderSynced = false;
    for (const std::string& line : Lines(Text(trace))) {
        const bool sync = line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos;
        if (sync && line.find(folder + "/.tolvik-") != std::string::npos) fileSynced = true;
        if (sync && line.find("<" + folder + ">") != std::string::npos && renames > 0) folderSynced = true;
        if (line.find("rename") != std::string::npos && line.find("\"" + path("serials") + "\"") != std::string::npos) {
            EXPECT_TRUE(fileSynced) << "renamed before it was synced: " << line;
            fileSynced = false;
            ++renames;
        }
    }
    EXPECT_EQ(renames, 2) << Text(trace);
    EXPECT_TRUE(folderSynced) << Text(trace);
}

// A failed verify over the serial number's bytes names them as such, not as a line of the
// file; and a chip's line of the log carries digests only for a run that sent the file.
TEST_F(Production, TheNumbersBytesAreNamedAndARunThatSentNothingHasNoDigests) {
    start(1, {"--no-pace", "--fault", "verify-mismatch=7F1"});
    ASSERT_EQ(RunCli(kCli, onEveryPort({"--serial", "0x7F0,4,le", "--serial-number", "9", "--chip", "AT89C2051",
                                        "program", file()}))
                  .exitCode,
              0);
    const CliResult verify = RunCli(kCli, onEveryPort({"--serial", "0x7F0,4,le", "--serial-number", "9", "--log",
                                                       path("run.jsonl"), "--chip", "AT89C2051", "verify", file()}));
    EXPECT_EQ(verify.exitCode, 1) << verify.err;
    EXPECT_NE(LastLine(verify.err).find("the chip differs from the file at 07F1H (the serial number's bytes, not from \"" +
                                        file() + "\")"),
              std::string::npos)
        << verify.err;
    // Another chip than the one given: refused at the signature, nothing of the file sent.
    const CliResult refused = RunCli(kCli, onEveryPort({"--log", path("run.jsonl"), "--chip", "AT89C52", "program", file()}));
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    const auto records = JsonLines(Text(path("run.jsonl")));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0]["sha256"].toString().isEmpty());  // the verify sent the file
    EXPECT_EQ(records[1]["failed_step"].toString(), "signature");
    EXPECT_TRUE(records[1]["sha256"].toString().isEmpty()) << Text(path("run.jsonl"));
    EXPECT_TRUE(records[1]["crc32"].toString().isEmpty());
}

}  // namespace
}  // namespace tolvik::test
