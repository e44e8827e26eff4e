// --verify-by read: verify, and the verify step of write and auto, read the chip back and
// compare it with the file instead of asking the programmer to. A chip that differs in one
// byte fails both ways at the same address; a dry run shows what each way costs.
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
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

class VerifyBy : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(file()) << HexFile(); }
    std::string path(const std::string& name) const { return m_folder.file(name); }
    std::string file() const { return path("fw.hex"); }
    std::string programmer(const std::vector<std::string>& faults) {
        std::vector<std::string> args{"--chip", "AT89C2051", "--no-pace"};
        args.insert(args.end(), faults.begin(), faults.end());
        m_emulator = std::make_unique<EmulatorProcess>(kEmu, args);
        return m_emulator->device();
    }
    TempFolder m_folder;
    std::unique_ptr<EmulatorProcess> m_emulator;
};

TEST_F(VerifyBy, AChipThatDiffersInOneByteFailsBothWaysAtTheSameAddress) {
    // The chip holds the file but for the byte at 0123H.
    std::map<int, int> bytes;
    for (int address = 0; address < kImageSize; ++address) bytes[address] = ImageByte(address);
    bytes[0x123] = ImageByte(0x123) ^ 0x10;
    std::ofstream(path("chip.hex")) << IntelHexOf(bytes);
    for (const char* way : {"programmer", "read"}) {
        SCOPED_TRACE(way);
        const std::string port = programmer({"--load", path("chip.hex")});
        const CliResult run = RunCli(kCli, {"--no-config", "-P", port, "-c", "AT89C2051", "--json", "--verify-by", way,
                                            "verify", file()});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        const QJsonObject result = JsonLines(run.out).back();
        const std::string reason = result["reason"].toString().toStdString();
        EXPECT_NE(reason.find("0123H"), std::string::npos) << reason;
        if (std::string(way) == "read") {
            // Every difference, as compare gives them.
            EXPECT_EQ(result["difference_count"].toInt(), 1) << run.out;
            EXPECT_EQ(result["differences"].toArray().first().toObject()["address"].toString(), "0123") << run.out;
        }
    }
}

// write and auto verify by read after their program step, before auto's lock.
TEST_F(VerifyBy, WriteAndAutoVerifyByReadingBack) {
    for (const char* command : {"write", "auto"}) {
        SCOPED_TRACE(command);
        const std::string port = programmer({});
        const CliResult run = RunCli(kCli, {"--no-config", "-P", port, "-c", "AT89C2051", "--verify-by", "read",
                                            command, file()});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Verify:\nPass."), std::string::npos) << run.out;
    }
}

TEST_F(VerifyBy, APassingChipPassesBothWaysAndTheDryRunShowsBothCosts) {
    const std::string port = programmer({});
    ASSERT_EQ(RunCli(kCli, {"--no-config", "-P", port, "-c", "AT89C2051", "write", file()}).exitCode, 0);
    for (const char* way : {"programmer", "read"}) {
        SCOPED_TRACE(way);
        const CliResult run = RunCli(kCli, {"--no-config", "-P", port, "-c", "AT89C2051", "--verify-by", way, "verify",
                                            file()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const CliResult plan = RunCli(kCli, {"--no-config", "-P", port, "-c", "AT89C2051", "--json", "-n",
                                             "--verify-by", way, "write", file()});
        EXPECT_EQ(plan.exitCode, 0) << plan.err;
        QJsonObject planned;
        for (const QJsonObject& object : JsonLines(plan.out))
            if (object["type"].toString() == "plan") planned = object;
        const QJsonArray passes = planned["passes"].toArray();
        ASSERT_EQ(passes.size(), 2) << plan.out;
        const std::string chosen = passes[1].toObject()["name"].toString().toStdString();
        const std::string other = planned["other_verify"].toObject()["name"].toString().toStdString();
        EXPECT_EQ(chosen, std::string(way) == "read" ? "verify by read" : "verify");
        EXPECT_EQ(other, std::string(way) == "read" ? "verify" : "verify by read");
        // Reading 2 KiB back costs less on the line than verifying 1 KiB record by record.
        const int byRead = std::string(way) == "read" ? passes[1].toObject()["characters"].toInt()
                                                      : planned["other_verify"].toObject()["characters"].toInt();
        EXPECT_GT(byRead, 0);
    }
    EXPECT_EQ(RunCli(kCli, {"--no-config", "-P", port, "-c", "AT89C2051", "--verify-by", "read", "erase"}).exitCode, 2);
}

}  // namespace
}  // namespace tolvik::test
