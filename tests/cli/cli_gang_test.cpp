// tolvik-cli on several ports at once against as many tolvik-emu: a port that fails or
// goes away leaves the others alone, the exit status is the whole gang's, and Ctrl-C (or
// SIGTERM, SIGHUP) cancels every port so that each programmer takes the next command.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include "cli/cli_process.h"
#include "cli/json_lines.h"
#include "support/emulator_process.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;
const std::string kEmu = TOLVIK_EMU_PATH;

// Intel HEX of `count` bytes from 0, in records of 16 bytes, with the end record.
std::string HexFile(int count) {
    std::string text;
    char field[16];
    for (int address = 0; address < count; address += 16) {
        int sum = 16 + (address >> 8) + (address & 0xFF);
        std::snprintf(field, sizeof field, ":10%04X00", address);
        text += field;
        for (int i = 0; i < 16; ++i) {
            const int byte = (0x31 + 5 * (address + i)) & 0xFF;
            sum += byte;
            std::snprintf(field, sizeof field, "%02X", byte);
            text += field;
        }
        std::snprintf(field, sizeof field, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += field;
    }
    return text + ":00000001FF\r\n";
}

// The result line of each port, by port.
std::map<std::string, QJsonObject> PortResults(const std::vector<QJsonObject>& objects) {
    std::map<std::string, QJsonObject> results;
    for (const auto& object : objects)
        if (object["type"].toString() == "result" && object.contains("port"))
            results[object["port"].toString().toStdString()] = object;
    return results;
}

class Gang : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tolvik-gang-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        std::ofstream(file(), std::ios::binary) << HexFile(2048);
    }
    void TearDown() override {
        m_emulators.clear();
        std::filesystem::remove_all(m_dir);
    }

    std::string file() const { return (m_dir / "fw.hex").string(); }

    // An AT89C2051 in each of `count` emulators, with `extra` options for the one at `odd`.
    void start(int count, std::vector<std::string> common, int odd = -1, std::vector<std::string> extra = {}) {
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> args{"--chip", "AT89C2051"};
            args.insert(args.end(), common.begin(), common.end());
            if (i == odd) args.insert(args.end(), extra.begin(), extra.end());
            m_emulators.push_back(std::make_unique<EmulatorProcess>(kEmu, args));
            ASSERT_FALSE(m_emulators.back()->device().empty());
            m_ports.push_back(m_emulators.back()->device());
        }
    }

    // The arguments with every port before them.
    std::vector<std::string> onEveryPort(const std::vector<std::string>& args) const {
        std::vector<std::string> all;
        for (const auto& port : m_ports) all.insert(all.end(), {"--port", port});
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    std::filesystem::path m_dir;
    std::vector<std::unique_ptr<EmulatorProcess>> m_emulators;
    std::vector<std::string> m_ports;
};

TEST_F(Gang, APortThatHangsUpHalfWayFailsAloneAndTheOthersPass) {
    // 2048 bytes take some 4000 characters from the program: the second hangs up half way.
    start(3, {"--no-pace"}, 1, {"--fault", "hangup-after=2000"});
    const CliResult run = RunCli(kCli, onEveryPort({"--chip", "AT89C2051", "program", file()}));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;

    // A line a port as it ends, then the table in the order of the ports.
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 7u) << run.out;
    std::map<std::string, std::string> ended;
    for (int i = 0; i < 3; ++i) ended[lines[std::size_t(i)].substr(0, lines[std::size_t(i)].find(": "))] = lines[std::size_t(i)];
    ASSERT_EQ(ended.size(), 3u) << run.out;
    EXPECT_TRUE(ended[m_ports[0]].starts_with(m_ports[0] + ": ok: Pass. (")) << ended[m_ports[0]];
    EXPECT_TRUE(ended[m_ports[2]].starts_with(m_ports[2] + ": ok: Pass. (")) << ended[m_ports[2]];
    EXPECT_TRUE(ended[m_ports[1]].starts_with(m_ports[1] + ": FAILED: error: the programmer's port " + m_ports[1] +
                                               " was lost (hung up) ("))
        << ended[m_ports[1]];
    EXPECT_TRUE(lines[3].starts_with("PORT")) << lines[3];
    for (int i = 0; i < 3; ++i) {
        const std::string& row = lines[std::size_t(4 + i)];
        EXPECT_TRUE(row.starts_with(m_ports[std::size_t(i)] + " ")) << row;
        EXPECT_NE(row.find(i == 1 ? " FAILED " : " ok "), std::string::npos) << row;
    }
    EXPECT_EQ(Lines(run.err).back(), "tolvik-cli: program: 1 of 3 ports failed, 2 passed: " + m_ports[1]);

    // The two that passed hold the file: verified together, in JSON, every line the port's.
    m_emulators.erase(m_emulators.begin() + 1);
    m_ports.erase(m_ports.begin() + 1);
    const CliResult verify = RunCli(kCli, onEveryPort({"--json", "--chip", "AT89C2051", "verify", file()}));
    EXPECT_EQ(verify.exitCode, 0) << verify.out;
    const auto objects = JsonLines(verify.out);
    ASSERT_GE(objects.size(), 2u);
    for (std::size_t i = 0; i + 2 < objects.size(); ++i) {
        EXPECT_TRUE(Lines(verify.out)[i].starts_with("{\"port\":")) << Lines(verify.out)[i];
        EXPECT_TRUE(objects[i]["port"].toString() == QString::fromStdString(m_ports[0]) ||
                    objects[i]["port"].toString() == QString::fromStdString(m_ports[1]));
    }
    const auto results = PortResults(objects);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& [port, result] : results) EXPECT_EQ(result["reason"].toString(), "Pass.") << port;
    const QJsonObject summary = objects[objects.size() - 2];
    EXPECT_EQ(summary["type"].toString(), "summary");
    EXPECT_EQ(summary["ports"].toArray().size(), 2);
    EXPECT_EQ(objects.back()["type"].toString(), "result");
    EXPECT_TRUE(objects.back()["ok"].toBool());
    EXPECT_EQ(objects.back()["exit_code"].toInt(), 0);
}

TEST_F(Gang, TheExitStatusIsTheWholeGangs) {
    start(2, {"--no-pace"});
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"--chip", "AT89C2051", "erase"}, 0, "1 of 3 ports failed, 2 passed: /dev/tolvik-no-such-port"},
        // Every port refuses a lock level the chip has not: wrong usage, as on one port.
        {{"--chip", "AT89C2051", "lock", "3"}, 2, "3 of 3 ports failed"},
        {{"--chip", "AT89C51", "erase"}, 1, "3 of 3 ports failed"},
    };
    for (const auto& c : cases) {
        // A port that is not there fails by itself and stops nobody; with it the gang fails.
        std::vector<std::string> args = onEveryPort(c.args);
        args.insert(args.begin(), {"--ports", "/dev/tolvik-no-such-port"});
        const CliResult run = RunCli(kCli, args);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        for (const auto& port : m_ports)
            EXPECT_NE(run.out.find(port + ": " + (c.exitCode == 0 ? "ok" : "FAILED")), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("/dev/tolvik-no-such-port: FAILED: cannot open /dev/tolvik-no-such-port"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(Lines(run.err).back().find(c.says), std::string::npos) << run.err;

        const CliResult alone = RunCli(kCli, onEveryPort(c.args));
        EXPECT_EQ(alone.exitCode, c.exitCode) << alone.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(Lines(alone.err).back(), "tolvik-cli: erase: every port passed (2 of 2)");
        }
    }
}

// Ctrl-C at a terminal reaches the whole foreground process group; a kill or a lost
// terminal the program alone. Either way every port is cancelled once, as the progress
// dialog's Cancel does, and every programmer takes the next command.
TEST_F(Gang, ASignalCancelsEveryPortAndLeavesEachProgrammerReady) {
    start(3, {});  // at the line's pace: 2048 bytes take seconds
    for (const auto& [signal, name, group] :
         {std::tuple{SIGINT, "Ctrl-C", true}, {SIGTERM, "SIGTERM", false}, {SIGHUP, "SIGHUP", false}}) {
        SCOPED_TRACE(name);
        // setsid: the gang leads a process group of its own, as a terminal's foreground job.
        std::vector<std::string> args = onEveryPort({"--json", "--chip", "AT89C2051", "program", file()});
        args.insert(args.begin(), kCli);
        CliProcess gang("/usr/bin/setsid", args);
        auto everyPortUnderWay = [&](const std::string& out) {
            std::set<std::string> going;
            for (const std::string& line : Lines(out)) {
                const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
                if (object["type"].toString() == "progress" && object["percent"].toInt() > 0)
                    going.insert(object["port"].toString().toStdString());
            }
            return going.size() == 3;
        };
        ASSERT_TRUE(gang.waitForOutput(everyPortUnderWay, 30000)) << gang.out();
        if (group)
            ::kill(-gang.pid(), signal);
        else
            gang.sendSignal(signal);
        EXPECT_EQ(gang.finish(), 1);

        const auto objects = JsonLines(gang.out());
        const auto results = PortResults(objects);
        ASSERT_EQ(results.size(), 3u) << gang.out();
        for (const auto& [port, result] : results)
            EXPECT_EQ(result["reason"].toString(), "interrupted: program cancelled") << port;
        EXPECT_FALSE(objects.back()["ok"].toBool());

        const CliResult erase = RunCli(kCli, onEveryPort({"--chip", "AT89C2051", "erase"}));
        EXPECT_EQ(erase.exitCode, 0) << erase.out << erase.err;
    }
}

}  // namespace
}  // namespace tolvik::test
