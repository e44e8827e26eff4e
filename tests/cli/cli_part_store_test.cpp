// Production runs that keep their records in a part store, against many tolvik-emu at once,
// on an SQLite file and on a PostgreSQL server of the test's own: stations of several ports
// each share the store's numbers, every chip has one record that agrees with its dump, and
// neither a killed gang nor a killed run leaves a number given twice.
#include <QJsonObject>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "cli/cli_process.h"
#include "cli/json_lines.h"
#include "cli/production_fixture.h"
#include "support/emulator_process.h"
#include "support/postgres_server.h"
#include "support/temp_folder.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;
const std::string kEmu = TOLVIK_EMU_PATH;

enum class Backend { Sqlite, Postgres };

class PartStoreRuns : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        std::ofstream(file(), std::ios::binary) << HexFile();
        if (GetParam() == Backend::Sqlite) {
            m_store = path("parts.db");
            return;
        }
        PostgresServer& server = PostgresServer::shared();
        if (server.missing()) GTEST_SKIP() << server.failure();
        ASSERT_TRUE(server.started()) << server.failure();
        m_store = server.freshDatabase();
    }
    void TearDown() override { m_emulators.clear(); }

    std::string path(const std::string& name) const { return m_folder.file(name); }
    std::string file() const { return path("fw.hex"); }
    std::string dumpOf(std::size_t i) const { return path("dump" + std::to_string(i) + ".hex"); }

    // `count` more AT89C2051, each with its dump; their ports.
    std::vector<std::string> start(std::size_t count, bool paced = false) {
        std::vector<std::string> ports;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = m_emulators.size();
            std::vector<std::string> args{"--chip", "AT89C2051", "--dump", dumpOf(i)};
            if (!paced) args.push_back("--no-pace");
            m_emulators.push_back(std::make_unique<EmulatorProcess>(kEmu, args));
            EXPECT_FALSE(m_emulators.back()->device().empty());
            ports.push_back(m_emulators.back()->device());
        }
        return ports;
    }

    std::vector<std::string> gang(const std::vector<std::string>& ports, const std::string& station) const {
        std::vector<std::string> args{"--no-config"};
        for (const std::string& port : ports) args.insert(args.end(), {"-P", port});
        args.insert(args.end(), {"--store", m_store, "--station", station, "--serial", "0x7F0,4,le", "--serial-start",
                                 "1000", "--chip", "AT89C2051"});
        return args;
    }

    // The store's records, oldest first.
    std::vector<QJsonObject> records() const {
        const CliResult listed = RunCli(kCli, {"--no-config", "parts", "--store", m_store, "--json"});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        return JsonLines(listed.out);
    }

    // Waits until the store holds `count` records and none of them is still reserved.
    std::vector<QJsonObject> settledRecords(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const std::vector<QJsonObject> now = records();
            bool settled = now.size() >= count;
            for (const QJsonObject& record : now) settled = settled && record["state"].toString() != "reserved";
            if (settled || std::chrono::steady_clock::now() > deadline) return now;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    TempFolder m_folder;
    std::string m_store;
    std::vector<std::unique_ptr<EmulatorProcess>> m_emulators;
};

INSTANTIATE_TEST_SUITE_P(Backends, PartStoreRuns, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return info.param == Backend::Sqlite ? "Sqlite" : "Postgres"; });

// Three stations of four ports each, at once, three chips a port: 36 numbers, each once and
// in one run of numbers, each chip's record passed, and the last record of every port what
// its chip holds.
TEST_P(PartStoreRuns, ThreeStationsOfFourPortsShareTheNumbersAndEveryChipHasOneRecord) {
    constexpr int kStations = 3, kPorts = 4, kRounds = 3;
    std::vector<std::vector<std::string>> ports;
    for (int s = 0; s < kStations; ++s) ports.push_back(start(kPorts));
    std::vector<std::unique_ptr<CliProcess>> stations;
    for (int s = 0; s < kStations; ++s) {
        std::vector<std::string> args = gang(ports[std::size_t(s)], "station-" + std::to_string(s));
        args.insert(args.end(), {"--repeat", "-q", "write", file()});
        stations.push_back(std::make_unique<CliProcess>(kCli, args, CliProcess::Environment{}, "\n\nq\n"));
    }
    for (const auto& station : stations) EXPECT_EQ(station->finish(), 0) << station->out() << station->err();

    const std::vector<QJsonObject> all = records();
    ASSERT_EQ(all.size(), std::size_t(kStations * kPorts * kRounds));
    std::set<std::uint64_t> numbers;
    std::map<std::string, int> perStation;
    std::map<std::string, QJsonObject> lastOfPort;
    for (const QJsonObject& record : all) {
        EXPECT_EQ(record["state"].toString(), "passed");
        numbers.insert(std::uint64_t(record["serial"].toInteger()));
        ++perStation[record["station"].toString().toStdString()];
        lastOfPort[record["port"].toString().toStdString()] = record;
    }
    ASSERT_EQ(numbers.size(), all.size());
    EXPECT_EQ(*numbers.begin(), 1000u);
    EXPECT_EQ(*numbers.rbegin(), 1000u + all.size() - 1);
    for (const auto& [station, count] : perStation) EXPECT_EQ(count, kPorts * kRounds) << station;

    for (std::size_t i = 0; i < m_emulators.size(); ++i) {
        const std::string port = m_emulators[i]->device();
        m_emulators[i]->stop();
        const std::vector<std::uint8_t> memory = ReadDump(dumpOf(i));
        const QJsonObject& record = lastOfPort[port];
        SCOPED_TRACE(port);
        EXPECT_EQ(std::vector<std::uint8_t>(memory.begin() + kSerialAt, memory.begin() + kSerialAt + 4),
                  LittleEndian(std::uint64_t(record["serial"].toInteger())));
        const std::vector<std::uint8_t> image = OverTheImage(memory);
        EXPECT_EQ(record["sha256"].toString().toStdString(), Sha256Hex(image));
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08X", unsigned(Crc32(image)));
        EXPECT_EQ(record["crc32"].toString().toStdString(), crc);
    }

    const CliResult summary = RunCli(kCli, {"--no-config", "parts", "--store", m_store, "--summary"});
    EXPECT_EQ(summary.exitCode, 0) << summary.err;
    EXPECT_NE(summary.out.find(": 36 passed, 0 failed, 0 voided, 0 reserved"), std::string::npos) << summary.out;
}

// SIGKILL of a gang's parent in the middle of the program step: its ports end their chips
// and write their own records, and the next run gives no number twice.
TEST_P(PartStoreRuns, AKilledGangLeavesEveryRecordAndNoNumberGivenTwice) {
    const std::vector<std::string> ports = start(4, true);  // at the line's pace: the program takes seconds
    std::vector<std::string> args = gang(ports, "bench");
    args.insert(args.end(), {"--json", "program", file()});
    CliProcess killed(kCli, args);
    // Every port has taken its number once four serial lines have come through.
    ASSERT_TRUE(killed.waitForOutput(
        [](const std::string& out) {
            std::size_t lines = 0;
            for (std::size_t at = 0; (at = out.find("\"type\":\"serial\"", at)) != std::string::npos; ++at) ++lines;
            return lines >= 4;
        },
        30000))
        << killed.out();
    killed.sendSignal(SIGKILL);
    EXPECT_EQ(killed.finish(), 128 + SIGKILL);

    const std::vector<QJsonObject> first = settledRecords(4);
    ASSERT_EQ(first.size(), 4u);
    std::set<std::uint64_t> numbers;
    for (const QJsonObject& record : first) {
        EXPECT_NE(record["state"].toString(), "reserved");
        numbers.insert(std::uint64_t(record["serial"].toInteger()));
    }
    EXPECT_EQ(numbers.size(), 4u);

    std::vector<std::string> again = gang(ports, "bench");
    again.insert(again.end(), {"-q", "program", file()});
    const CliResult next = RunCli(kCli, again);
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    const std::vector<QJsonObject> all = records();
    ASSERT_EQ(all.size(), 8u);
    for (const QJsonObject& record : all) numbers.insert(std::uint64_t(record["serial"].toInteger()));
    EXPECT_EQ(numbers.size(), 8u);
}

// A run killed outright leaves its record reserved: the next run voids it, says which, and
// its number stays used.
TEST_P(PartStoreRuns, ARecordAKilledRunLeftReservedIsVoidedByTheNext) {
    const std::vector<std::string> port = start(1, true);
    std::vector<std::string> args = gang(port, "bench");
    args.insert(args.end(), {"--json", "program", file()});
    CliProcess killed(kCli, args);
    ASSERT_TRUE(killed.waitForOutput(
        [](const std::string& out) { return out.find("\"type\":\"progress\"") != std::string::npos; }, 30000))
        << killed.out();
    killed.sendSignal(SIGKILL);
    killed.finish();
    std::vector<QJsonObject> left = records();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["state"].toString(), "reserved");

    std::vector<std::string> next = gang(port, "bench");
    next.insert(next.end(), {"program", file()});
    const CliResult run = RunCli(kCli, next);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("the store's record " + std::to_string(left[0]["id"].toInteger()) +
                           " (serial number 1000) of station bench"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("by a run that is gone, is voided"), std::string::npos) << run.err;
    const std::vector<QJsonObject> now = records();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0]["state"].toString(), "voided");
    EXPECT_EQ(now[1]["state"].toString(), "passed");
    EXPECT_EQ(now[1]["serial"].toInteger(), 1001);
}

}  // namespace
}  // namespace tolvik::test
