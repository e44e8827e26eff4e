// SPDX-License-Identifier: GPL-3.0-or-later
// The real window with COM1 on a programmer behind a real ser2net, through RFC 2217: the
// search, a program and a read as on a local port.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "device/chip_table.h"
#include "support/intel_hex_text.h"
#include "support/ser2net.h"
#include "ui/emulator_window_fixture.h"

namespace tolvik::test {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

class NetworkWindowTest : public EmulatorWindowTest {};

TEST_F(NetworkWindowTest, Com1ThroughRfc2217SearchesProgramsAndReads) {
    ASSERT_TRUE(dir.isValid());
    transcriptPath = path("transcript.txt");
    const std::string device = path("programmer");
    // The server's own setting of the line is another: the window's link sets 19200 8N1.
    Ser2net server({{Ser2net::Mode::Rfc2217, device, "9600n81"}});
    ASSERT_TRUE(server.started()) << server.failure();
    plug({"--chip", "AT89C2051", "--no-pace", "--transcript", transcriptPath, "--link", device}, server.url(0));
    openWindowOnCom1();
    if (HasFatalFailure()) return;

    form->Searchbutton->click();
    EXPECT_EQ(form->cpubox->currentIndex(), kAT89C2051);

    std::map<int, int> bytes;
    for (int address = 0; address < 64; ++address) bytes[address] = address ^ 0xA5;
    const std::string file = IntelHexOf(bytes);
    const std::string hex = file.substr(0, file.size() - std::string(kIntelHexEnd).size());  // its records
    load(writeFile("fw.hex", file));
    form->progbutton->click();
    EXPECT_EQ(log(), (std::vector<std::string>{"Program:", "Pass."}));

    files.saves.push_back(path("chip.hex"));
    form->readbutton->click();
    const std::string saved = ReadFile(path("chip.hex"));
    EXPECT_EQ(saved.substr(0, hex.size()), hex) << saved.substr(0, 200);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(errors.shown.empty());
    EXPECT_NE(ReadFile(transcriptPath).find("port opened, 19200 8N1"), std::string::npos);
}

}  // namespace
}  // namespace tolvik::test
