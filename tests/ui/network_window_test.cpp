// The real window with COM1 on a programmer behind a real ser2net, through RFC 2217: the
// search, a program and a read as on a local port.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "device/chip_table.h"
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

    std::string hex;
    for (int line = 0; line < 4; ++line) {
        char record[64];
        int sum = 16 + line * 16;
        std::snprintf(record, sizeof record, ":10%04X00", line * 16);
        std::string text = record;
        for (int i = 0; i < 16; ++i) {
            const int byte = (line * 16 + i) ^ 0xA5;
            sum += byte;
            std::snprintf(record, sizeof record, "%02X", byte);
            text += record;
        }
        std::snprintf(record, sizeof record, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        hex += text + record;
    }
    load(writeFile("fw.hex", hex + ":00000001FF\r\n"));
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
