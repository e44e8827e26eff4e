// The exit status a production line acts on, over the ways a command fails: 1 rejects the
// part in the socket, 4 says its programmer or port failed and the part was not judged,
// 3 and 2 that the setup or the command line is wrong. The chip log and the store say the
// same of each chip.
#include <QJsonObject>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "cli/json_lines.h"
#include "cli/production_fixture.h"
#include "support/emulator_process.h"
#include "support/temp_folder.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;
const std::string kEmu = TOLVIK_EMU_PATH;

class ExitStatus : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(file()) << HexFile(); }
    std::string path(const std::string& name) const { return m_folder.file(name); }
    std::string file() const { return path("fw.hex"); }

    // An AT89C2051 that answers at once, misbehaving as `faults` say; its port.
    std::string programmer(const std::vector<std::string>& faults) {
        std::vector<std::string> args{"--chip", "AT89C2051", "--no-pace"};
        for (const std::string& fault : faults) args.insert(args.end(), {"--fault", fault});
        m_emulators.push_back(std::make_unique<EmulatorProcess>(kEmu, args));
        return m_emulators.back()->device();
    }

    TempFolder m_folder;
    std::vector<std::unique_ptr<EmulatorProcess>> m_emulators;
};

TEST_F(ExitStatus, EachFailureSaysWhetherThePartWasJudged) {
    const struct {
        const char* what;
        std::vector<std::string> faults;  // the programmer's; "none" for no programmer at the port
        std::vector<std::string> args;    // after --port PORT
        int exitCode;
    } cases[] = {
        {"a chip that passes", {}, {"-c", "AT89C2051", "write", "FW"}, 0},
        {"another chip in the socket", {}, {"-c", "AT89C52", "erase"}, 1},
        {"a chip that fails its verify", {"verify-mismatch=5"}, {"-c", "AT89C2051", "write", "FW"}, 1},
        {"a chip that is not erased", {"erase-nak"}, {"-c", "AT89C2051", "write", "FW"}, 1},
        {"no programmer answers", {"silent"}, {"-c", "AT89C2051", "write", "FW"}, 4},
        {"no programmer answers the search", {"silent"}, {"--detect", "erase"}, 4},
        {"the port is lost half way", {"hangup-after=300"}, {"-c", "AT89C2051", "write", "FW"}, 4},
        {"the port does not exist", {"none"}, {"-c", "AT89C2051", "erase"}, 4},
        {"the firmware does not exist", {}, {"-c", "AT89C2051", "write", "NOFILE"}, 3},
        {"the command line is wrong", {}, {"-c", "AT89C2051", "write"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool none = c.faults == std::vector<std::string>{"none"};
        const std::string port = none ? path("no-such-port") : programmer(c.faults);
        std::vector<std::string> args{"--no-config", "--port", port, "--log", path("chips.jsonl")};
        for (const std::string& arg : c.args)
            args.push_back(arg == "FW" ? file() : arg == "NOFILE" ? path("missing.hex") : arg);
        const CliResult run = RunCli(kCli, args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // The chip's line in the log says the same; a run refused before the port has none.
        const auto lines = JsonLines(Text(path("chips.jsonl")));
        if (c.exitCode == 0 || c.exitCode == 1 || c.exitCode == 4) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back()["exit_code"].toInt(), c.exitCode);
            EXPECT_EQ(lines.back()["ok"].toBool(), c.exitCode == 0);
        }
        m_emulators.clear();
        std::filesystem::remove(path("chips.jsonl"));
    }
}

// In the part store a part whose programmer failed is void, its number with it; a part
// that failed is failed.
TEST_F(ExitStatus, TheStoreVoidsAPartThatWasNotJudged) {
    const std::string store = path("parts.db");
    const auto run = [&](const std::vector<std::string>& faults) {
        const std::string port = programmer(faults);
        const CliResult result = RunCli(kCli, {"--no-config", "--port", port, "--store", store, "--serial", "0x7F0,4,le",
                                               "-c", "AT89C2051", "write", file()});
        m_emulators.clear();
        return result.exitCode;
    };
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(run({"hangup-after=300"}), 4);
    EXPECT_EQ(run({"verify-mismatch=5"}), 1);
    const CliResult listed = RunCli(kCli, {"--no-config", "parts", "--store", store, "--json"});
    const auto records = JsonLines(listed.out);
    ASSERT_EQ(records.size(), 3u) << listed.out << listed.err;
    EXPECT_EQ(records[0]["state"].toString(), "passed");
    EXPECT_EQ(records[1]["state"].toString(), "voided");
    EXPECT_EQ(records[1]["serial"].toInteger(), 2);
    EXPECT_EQ(records[2]["state"].toString(), "failed");
    EXPECT_EQ(records[2]["serial"].toInteger(), 3);
}

}  // namespace
}  // namespace tolvik::test
