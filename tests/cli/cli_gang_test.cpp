// SPDX-License-Identifier: GPL-3.0-or-later
// tolvik-cli on several ports at once against as many tolvik-emu: a port that fails or
// goes away leaves the others alone, the exit status is the whole gang's, and Ctrl-C (or
// SIGTERM, SIGHUP) cancels every port so that each programmer takes the next command.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <tuple>

#include "cli/cli_process.h"
#include "cli/json_lines.h"
#include "support/emulator_process.h"
#include "support/intel_hex_text.h"
#include "support/temp_folder.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;
const std::string kEmu = TOLVIK_EMU_PATH;

// Intel HEX of `count` bytes from 0, in records of 16 bytes, with the end record.
std::string HexFile(int count) {
    std::map<int, int> bytes;
    for (int address = 0; address < count; ++address) bytes[address] = (0x31 + 5 * address) & 0xFF;
    return IntelHexOf(bytes);
}

// The result line of each port, by port.
std::map<std::string, QJsonObject> PortResults(const std::vector<QJsonObject>& objects) {
    std::map<std::string, QJsonObject> results;
    for (const auto& object : objects)
        if (object["type"].toString() == "result" && object.contains("port"))
            results[object["port"].toString().toStdString()] = object;
    return results;
}

// True once `count` ports have each reported some progress of their transfer.
std::function<bool(const std::string&)> EveryPortUnderWay(std::size_t count) {
    return [count](const std::string& out) {
        std::set<std::string> going;
        for (const std::string& line : Lines(out)) {
            const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (object["type"].toString() == "progress" && object["percent"].toInt() > 0)
                going.insert(object["port"].toString().toStdString());
        }
        return going.size() == count;
    };
}

// The processes whose parent is `parent`, from /proc/PID/stat ("PID (NAME) STATE PPID ...").
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (const dirent* entry = ::readdir(proc)) {
        std::string stat;
        std::getline(std::ifstream(std::string("/proc/") + entry->d_name + "/stat"), stat);
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) continue;
        std::istringstream fields(stat.substr(nameEnd + 1));
        std::string state;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent) children.push_back(pid_t(std::atol(entry->d_name)));
    }
    ::closedir(proc);
    return children;
}

class Gang : public ::testing::Test {
protected:
    void SetUp() override { m_folder.write("fw.hex", HexFile(2048)); }
    void TearDown() override { m_emulators.clear(); }

    std::string file() const { return m_folder.file("fw.hex"); }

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

    TempFolder m_folder;
    std::vector<std::unique_ptr<EmulatorProcess>> m_emulators;
    std::vector<std::string> m_ports;
};

TEST_F(Gang, APortThatHangsUpHalfWayFailsAloneAndTheOthersPass) {
    // 2048 bytes take some 4000 characters from the program: the second hangs up half way.
    start(3, {"--no-pace"}, 1, {"--fault", "hangup-after=2000"});
    const CliResult run = RunCli(kCli, onEveryPort({"--chip", "AT89C2051", "program", file()}));
    // The others passed and the lost port's part was not judged.
    EXPECT_EQ(run.exitCode, 4) << run.out << run.err;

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
    const std::string nothing = m_folder.file("no-such-port");
    // With the missing port beside them: a part rejected on any port makes 1; else the
    // missing port's part, not judged, makes 4.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        int withMissing;
        std::string says;
    } cases[] = {
        {{"--chip", "AT89C2051", "erase"}, 0, 4, "1 of 3 ports failed, 2 passed: " + nothing},
        // Every port refuses a lock level the chip has not: wrong usage, as on one port.
        {{"--chip", "AT89C2051", "lock", "3"}, 2, 4, "3 of 3 ports failed"},
        {{"--chip", "AT89C51", "erase"}, 1, 1, "3 of 3 ports failed"},
    };
    for (const auto& c : cases) {
        // A port that is not there fails by itself and stops nobody; with it the gang fails.
        std::vector<std::string> args = onEveryPort(c.args);
        args.insert(args.begin(), {"--ports", nothing});
        const CliResult run = RunCli(kCli, args);
        EXPECT_EQ(run.exitCode, c.withMissing) << run.out << run.err;
        for (const auto& port : m_ports)
            EXPECT_NE(run.out.find(port + ": " + (c.exitCode == 0 ? "ok" : "FAILED")), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(nothing + ": FAILED: " + nothing + " does not exist ("), std::string::npos) << run.out;
        EXPECT_NE(Lines(run.err).back().find(c.says), std::string::npos) << run.err;

        const CliResult alone = RunCli(kCli, onEveryPort(c.args));
        EXPECT_EQ(alone.exitCode, c.exitCode) << alone.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(Lines(alone.err).back(), "tolvik-cli: erase: every port passed (2 of 2)");
        }
    }
}

// compare on several ports: the file is read once and every port's chip compared with it,
// each port's differences in its own result.
TEST_F(Gang, CompareHoldsEveryPortsChipToTheOneFile) {
    start(2, {"--no-pace"});
    ASSERT_EQ(RunCli(kCli, {"--port", m_ports[0], "--chip", "AT89C2051", "program", file()}).exitCode, 0);
    const CliResult run = RunCli(kCli, onEveryPort({"--json", "--chip", "AT89C2051", "compare", file()}));
    EXPECT_EQ(run.exitCode, 1) << run.out;
    const auto results = PortResults(JsonLines(run.out));
    ASSERT_EQ(results.size(), 2u) << run.out;
    EXPECT_TRUE(results.at(m_ports[0])["ok"].toBool());
    EXPECT_EQ(results.at(m_ports[0])["difference_count"].toInt(), 0);
    EXPECT_FALSE(results.at(m_ports[1])["ok"].toBool());
    // A fresh chip reads FF, as eight bytes of the file are.
    EXPECT_EQ(results.at(m_ports[1])["difference_count"].toInt(), 2048 - 8);
    EXPECT_EQ(results.at(m_ports[1])["diagnosis"].toString(), "every byte reads FF: nothing was programmed");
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
        ASSERT_TRUE(gang.waitForOutput(EveryPortUnderWay(3), 30000)) << gang.out();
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

// The tolvik-cli processes `gang` runs, one a port, by port, once each runs its port's
// command line (exec'd, not just forked).
std::map<std::string, pid_t> PortProcesses(pid_t gang) {
    std::map<std::string, pid_t> processes;
    const std::string self = std::filesystem::canonical(kCli).string();
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(gang) + "/task", error)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;) {
            const std::string proc = "/proc/" + std::to_string(child);
            if (std::filesystem::read_symlink(proc + "/exe", error).string() != self) continue;
            std::ifstream in(proc + "/cmdline");
            const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
            std::vector<std::string> args;
            for (std::size_t at = 0, end; at < cmdline.size(); at = end + 1) {
                end = cmdline.find('\0', at);
                args.push_back(cmdline.substr(at, end - at));
            }
            // A port's run names its port alone; a child just forked, not yet a port's run,
            // still has the gang's command line with every port.
            const auto port = std::find(args.begin(), args.end(), "--port");
            if (port == args.end() || port + 1 == args.end() || std::count(args.begin(), args.end(), "--port") != 1)
                continue;
            processes[*(port + 1)] = child;
        }
    }
    return processes;
}

// A port's process that a signal ends (the kernel's out-of-memory killer, a crash) is named
// with that signal, in the text line and table and in the JSON summary; the others pass.
// The crash is an abort: AddressSanitizer, in the sanitizer build, catches a SIGSEGV and
// turns it into an exit status of its own, as it does not a SIGABRT.
TEST_F(Gang, APortEndedByASignalNamesTheSignal) {
    const rlimit noCore{0, 0};  // the abort leaves no core file behind, whatever the machine's limit
    ::setrlimit(RLIMIT_CORE, &noCore);
    start(3, {});  // at the line's pace: the third port's program takes seconds
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        std::vector<std::string> args = onEveryPort({"--chip", "AT89C2051", "program", file()});
        if (json) args.insert(args.begin(), "--json");
        CliProcess gang(kCli, args);
        // Looked for every 10 ms while the output is collected, for 30 s at most.
        std::map<std::string, pid_t> processes;
        for (int look = 0; look < 3000 && (processes = PortProcesses(gang.pid())).size() < 3; ++look)
            gang.waitForOutput([](const std::string&) { return false; }, 10);
        ASSERT_EQ(processes.size(), 3u) << gang.out() << gang.err();
        ::kill(processes[m_ports[0]], SIGKILL);
        ::kill(processes[m_ports[1]], SIGABRT);
        EXPECT_EQ(gang.finish(), 4) << gang.out() << gang.err();

        if (json) {
            const auto objects = JsonLines(gang.out());
            ASSERT_GE(objects.size(), 2u);
            const QJsonObject summary = objects[objects.size() - 2];
            ASSERT_EQ(summary["type"].toString(), "summary") << gang.out();
            const QJsonArray ports = summary["ports"].toArray();
            ASSERT_EQ(ports.size(), 3);
            EXPECT_EQ(ports[0].toObject()["reason"].toString().toStdString().rfind("ended by SIGKILL", 0), 0u);
            EXPECT_EQ(ports[0].toObject()["signal"].toString(), "SIGKILL");
            EXPECT_EQ(ports[1].toObject()["reason"].toString().toStdString().rfind("ended by SIGABRT", 0), 0u);
            EXPECT_EQ(ports[1].toObject()["signal"].toString(), "SIGABRT");
            EXPECT_TRUE(ports[2].toObject()["ok"].toBool()) << gang.out();
            EXPECT_FALSE(ports[2].toObject().contains("signal"));
        } else {
            EXPECT_NE(gang.out().find(m_ports[0] + ": FAILED: ended by SIGKILL"), std::string::npos) << gang.out();
            EXPECT_NE(gang.out().find(m_ports[1] + ": FAILED: ended by SIGABRT"), std::string::npos) << gang.out();
            EXPECT_NE(gang.out().find(m_ports[2] + ": ok: Pass."), std::string::npos) << gang.out();
        }
    }
}

// Should the gang's own process die (killed, out of memory), its ports do not run on
// without it: each port's run is told as by a kill, cancels its transfer as the progress
// dialog's Cancel does (exit status 1) and frees its port, and every programmer takes the
// next command. The test stands in for init, which orphans go to, so that it sees how
// each run ended: not programmed to the end (0) without anyone to report to.
TEST_F(Gang, EveryPortsRunEndsWhenTheGangsOwnProcessDies) {
    start(2, {});  // at the line's pace: 2048 bytes take seconds
    struct Subreaper {
        Subreaper() { EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
        ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } subreaper;
    CliProcess gang(kCli, onEveryPort({"--json", "--chip", "AT89C2051", "program", file()}));
    ASSERT_TRUE(gang.waitForOutput(EveryPortUnderWay(2), 30000)) << gang.out();
    const std::vector<pid_t> runs = ChildrenOf(gang.pid());
    ASSERT_EQ(runs.size(), 2u);
    gang.sendSignal(SIGKILL);
    EXPECT_EQ(gang.finish(), 128 + SIGKILL);
    for (const pid_t run : runs) {
        int status = 0;
        ASSERT_EQ(::waitpid(run, &status, 0), run);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << "the port's run did not take the gang's end for a cancel";
    }

    const CliResult erase = RunCli(kCli, onEveryPort({"--chip", "AT89C2051", "erase"}));
    EXPECT_EQ(erase.exitCode, 0) << erase.out << erase.err;
}

}  // namespace
}  // namespace tolvik::test
