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
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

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
constexpr int kImageSize = 0x400;   // the firmware: 1 KiB from 0 ...
constexpr int kSerialAt = 0x7F0;    // ... and the number at the top of an AT89C2051

std::uint8_t ImageByte(int address) { return std::uint8_t((0x31 + 5 * address) & 0xFF); }

// Intel HEX of the image in records of 16 bytes, with the end record.
std::string HexFile() {
    std::map<int, int> bytes;
    for (int address = 0; address < kImageSize; ++address) bytes[address] = ImageByte(address);
    return test::IntelHexOf(bytes);
}

// A chip's memory as tolvik-emu --dump wrote it (Intel HEX).
std::vector<std::uint8_t> ReadDump(const std::string& path) {
    std::vector<std::uint8_t> memory(0x10000, 0xFF);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 11 || line[0] != ':' || line.substr(7, 2) != "00") continue;
        const int length = std::stoi(line.substr(1, 2), nullptr, 16);
        const int address = std::stoi(line.substr(3, 4), nullptr, 16);
        for (int k = 0; k < length; ++k)
            memory[std::size_t(address + k)] = std::uint8_t(std::stoi(line.substr(std::size_t(9 + 2 * k), 2), nullptr, 16));
    }
    return memory;
}

std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// The dump over the image's addresses: the file's bytes and the number's, lowest first.
std::vector<std::uint8_t> OverTheImage(const std::vector<std::uint8_t>& memory, int serialLength = 4) {
    std::vector<std::uint8_t> bytes(memory.begin(), memory.begin() + kImageSize);
    bytes.insert(bytes.end(), memory.begin() + kSerialAt, memory.begin() + kSerialAt + serialLength);
    return bytes;
}

std::vector<std::uint8_t> LittleEndian(std::uint64_t number) {
    return {std::uint8_t(number), std::uint8_t(number >> 8), std::uint8_t(number >> 16), std::uint8_t(number >> 24)};
}

std::string Text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The CSV log's rows by column name (no field of these runs holds a comma).
std::vector<std::map<std::string, std::string>> CsvRows(const std::string& text) {
    std::vector<std::map<std::string, std::string>> rows;
    const auto lines = Lines(text);
    if (lines.empty()) return rows;
    auto split = [](const std::string& line) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        return fields;
    };
    const auto header = split(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = split(lines[i]);
        EXPECT_EQ(fields.size(), header.size()) << lines[i];
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < header.size() && k < fields.size(); ++k) row[header[k]] = fields[k];
        rows.push_back(row);
    }
    return rows;
}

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
    EXPECT_EQ(gang.finish(), 1) << gang.out();
    EXPECT_NE(gang.out().find("ended by SIGKILL"), std::string::npos) << gang.out();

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

}  // namespace
}  // namespace tolvik::test
