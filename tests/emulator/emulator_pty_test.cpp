// SPDX-License-Identifier: GPL-3.0-or-later
// tolvik-emu as the program meets it: a process behind a pseudo-terminal, spoken to
// with plain termios.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/emulator_process.h"

namespace {

namespace fs = std::filesystem;

constexpr char STX = 0x02, ETX = 0x03, ACK = 0x06, XON = 0x11, XOFF = 0x13, CAN = 0x18;

// Generous guards against a hung emulator, never a measure of its speed.
constexpr int kReplyGuardMs = 5000;

// Frame("01", "0010", '1') gives CAN STX 01001001 ETX, 11 characters. Nothing is padded here, so
// the code must come as two characters and the parameter as four. The digit goes with the chip's
// family, for example '1' for AT89C2051 and '3' for AT89S8252.
std::string Frame(const std::string& code, const std::string& parameter, char digit) {
    return std::string{CAN, STX} + code + parameter + "0" + digit + ETX;
}

// Binary mode keeps the CR LF pairs that the dump is checked for. A file that cannot be opened
// reads as empty text.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using tolvik::test::EmulatorProcess;

// A timeout and a poll error both give false. A hang-up gives true, so the read that follows must
// be ready for end-of-file.
bool WaitReadable(int fd, int guardMs = kReplyGuardMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, guardMs) > 0;
}

const std::string kEmu = TOLVIK_EMU_PATH;

// The program's side of the line: raw 19200 8N1, as the link sets it up.
class Port {
public:
    explicit Port(const std::string& path) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd_ < 0) return;
        termios t{};
        tcgetattr(fd_, &t);
        // Without raw mode the terminal layer would act on characters of the protocol itself,
        // taking XON and XOFF as flow control and ETX as an interrupt, and would hold input back
        // until a newline.
        cfmakeraw(&t);
        cfsetispeed(&t, B19200);
        cfsetospeed(&t, B19200);
        t.c_cflag |= CLOCAL | CREAD;
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~Port() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Marks the port closed, so the destructor after an explicit close does not close the same
        // number again.
        fd_ = -1;
    }
    bool isOpen() const { return fd_ >= 0; }

    void send(const std::string& text) { ASSERT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }

    // Exactly `count` characters, or fewer if the emulator goes quiet for the guard time.
    std::string take(std::size_t count, int guardMs = kReplyGuardMs) {
        std::string got;
        // The guard time runs anew for each wait, not once for the whole call.
        while (got.size() < count && WaitReadable(fd_, guardMs)) {
            char buffer[256];
            // Asks for no more than is still missing, so later characters stay in the line for the
            // next call.
            ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    // What `request` brings back, with `count` characters expected.
    std::string exchange(const std::string& request, std::size_t count) {
        send(request);
        return take(count);
    }

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

class EmulatorPty : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run side by side out of each other's
        // directories.
        dir_ = fs::temp_directory_path() / ("tolvik-emu-test-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(EmulatorPty, ProgramsReadsBackAndDumpsWithATranscriptOfBothDirections) {
    fs::path dump = dir_ / "dump.hex";
    fs::path transcript = dir_ / "transcript.txt";
    fs::path link = dir_ / "programmer";
    EmulatorProcess emu(kEmu, {"--chip", "AT89C2051", "--link", link.string(), "--dump", dump.string(), "--transcript",
                  transcript.string()});
    ASSERT_TRUE(emu.device().starts_with("/dev/pts/")) << emu.device();
    ASSERT_EQ(fs::read_symlink(link), emu.device());

    Port port(link.string());
    ASSERT_TRUE(port.isOpen());
    // Paced by default: the replies come all the same, only at the line's rate.
    EXPECT_EQ(port.exchange(Frame("01", "0010", '1'), 10), std::string(10, XON));
    // Two digits make one byte and each digit is answered by an XON. This byte goes to address
    // 0x0010 and the next one to 0x0011.
    EXPECT_EQ(port.exchange("a5", 2), std::string(2, XON));
    EXPECT_EQ(port.exchange("0F", 2), std::string(2, XON));
    EXPECT_EQ(port.exchange(std::string{XOFF}, 1), std::string{ACK});
    port.send(std::string{0x05});  // ENQ: nothing comes back

    // Read, ETX later: the first ten characters, then ETX XON.
    port.send(Frame("06", "0000", '1').substr(0, 10));
    EXPECT_EQ(port.exchange(std::string{ETX, XON}, 2), "FF");
    std::string bytes;
    // Each pair of XONs fetches one byte as two digits. Address 0 was read above, so these rounds
    // cover 0x01 to 0x11.
    for (int i = 1; i <= 0x11; ++i) bytes += port.exchange(std::string(2, XON), 2);
    port.send(std::string(2, XOFF));
    // The text starts at address 1, so address 0x0F begins at character (0x0F - 1) * 2 = 28.
    EXPECT_EQ(bytes.substr(0x0E * 2), "FFA50F");  // addresses 0x0F to 0x11

    port.close();
    // The files are read only after the process has ended, so neither can be caught half written.
    EXPECT_EQ(emu.stop(), 0);
    // symlink_status looks at the link itself; following it would report a dangling link as
    // absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the symlink outlived the emulator";

    std::string hex = ReadFile(dump);
    EXPECT_TRUE(hex.starts_with(":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n:10001000A50FFFFF")) << hex.substr(0, 100);
    // The last record starts at 0x07F0 and ends the 2048 bytes at 0x07FF. Its bytes add up to
    // 0x10F7, and 0x100 - 0xF7 gives the checksum 09.
    EXPECT_TRUE(hex.ends_with(":1007F000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF09\r\n:00000001FF\r\n"));

    std::string text = ReadFile(transcript);
    EXPECT_NE(text.find(" in  18 02 30 31 30 30 31 30 30 31 03 | <CAN><STX>01001001<ETX>"), std::string::npos) << text;
    EXPECT_NE(text.find(" out 11 11 11 11 11 11 11 11 11 11 | <XON>"), std::string::npos);
    EXPECT_NE(text.find(" in  61 35 | a5"), std::string::npos);
    EXPECT_NE(text.find(" out 06 | <ACK>"), std::string::npos);
    // The byte was sent as "a5" and is read back in upper case.
    EXPECT_NE(text.find(" out 41 35 | A5"), std::string::npos);
    EXPECT_NE(text.find(" port opened, 19200 8N1\n"), std::string::npos);
}

TEST_F(EmulatorPty, LoadsAHexFileAndAnswersASearchAndBlankCheckWithoutPacing) {
    fs::path load = dir_ / "load.hex";
    std::ofstream(load, std::ios::binary) << ":0400000001020304F2\r\n:00000001FF\r\n";
    EmulatorProcess emu(kEmu, {"--chip", "at89s8252", "--no-pace", "--load", load.string()});
    Port port(emu.device());
    ASSERT_TRUE(port.isOpen());

    port.send(Frame("0B", "0000", '3'));
    port.send(std::string{XON});
    // Each XON brings one character of the signature.
    EXPECT_EQ(port.exchange(std::string(4, XON), 4), "72FF");
    port.send(std::string{XOFF});
    port.send(Frame("09", "0000", '3'));
    EXPECT_EQ(port.exchange(std::string{XON}, 1), "0");
    // Loaded bytes make the chip not blank: no ACK comes; after an erase it is blank.
    port.send(Frame("0A", "1FFF", '3') + CAN);
    // Silence is the expected outcome and the whole wait is always spent, hence 300 ms and not the
    // long guard.
    EXPECT_EQ(port.take(1, 300), "");
    // substr(1) drops the frame's own CAN, so the one in front is the only one sent.
    port.send(std::string{CAN} + Frame("05", "0000", '3').substr(1));
    // The loaded bytes lie at addresses 0 to 3, inside the checked range up to 1FFF, so the ACK
    // shows that the erase has cleared them.
    EXPECT_EQ(port.exchange(Frame("0A", "1FFF", '3') + CAN, 1), std::string{ACK});
    port.close();
    EXPECT_EQ(emu.stop(), 0);
}

TEST_F(EmulatorPty, OutlivesThePortBeingClosedAndAnswersTheNextOpen) {
    EmulatorProcess emu(kEmu, {"--chip", "AT89C51", "--no-pace"});
    {
        Port port(emu.device());
        // Half a frame, then the program goes away.
        port.send(Frame("03", "0001", '2').substr(0, 6));
    }
    // The first round meets whatever the half frame left behind; the later ones follow a completed
    // exchange.
    for (int round = 0; round < 3; ++round) {
        // Leaves the emulator time to notice the close, and to exit if that would end it, before
        // running() is asked.
        usleep(50000);
        ASSERT_TRUE(emu.running());
        Port port(emu.device());
        ASSERT_TRUE(port.isOpen());
        EXPECT_EQ(port.exchange(Frame("03", "0001", '2'), 1), std::string{ACK}) << round;
    }
    EXPECT_EQ(emu.stop(), 0);
}

TEST_F(EmulatorPty, HangsUpAfterTheGivenCountAndStillDumpsOnSigint) {
    fs::path dump = dir_ / "dump.hex";
    // The frame takes 11 characters and "12" makes 13, so a limit of 14 lets one whole byte
    // through and cuts the next in half.
    EmulatorProcess emu(kEmu, {"--chip", "AT89C2051", "--no-pace", "--fault", "hangup-after=14", "--dump", dump.string()});
    Port port(emu.device());
    EXPECT_EQ(port.exchange(Frame("01", "0000", '1'), 10), std::string(10, XON));
    port.send("12");
    EXPECT_EQ(port.take(2), std::string(2, XON));
    port.send("34");  // the "3" is the 14th character, the last one heard
    // The line is gone: the port reads end-of-file or an error, never a reply.
    pollfd p{port.fd(), POLLIN, 0};
    // Waits with a limit first, so that the read below cannot block if the line were still up.
    ASSERT_GT(poll(&p, 1, kReplyGuardMs), 0);
    char c;
    EXPECT_LE(read(port.fd(), &c, 1), 0);
    port.close();
    EXPECT_EQ(emu.stop(SIGINT), 0);
    // The byte acknowledged before the line went is in the chip; the half byte is not.
    EXPECT_TRUE(ReadFile(dump).starts_with(":1000000012FFFFFF")) << ReadFile(dump).substr(0, 60);
}

TEST_F(EmulatorPty, RefusesToReplaceARegularFileButReplacesAStaleSymlink) {
    fs::path file = dir_ / "taken";
    std::ofstream(file) << "keep me";
    {
        EmulatorProcess emu(kEmu, {"--chip", "AT89C2051", "--link", file.string()});
        EXPECT_EQ(emu.device(), "");
        // An empty device name together with exit code 2 is how a refusal to start shows.
        EXPECT_EQ(emu.stop(), 2);
    }
    EXPECT_EQ(ReadFile(file), "keep me");

    fs::path stale = dir_ / "stale";
    // The target does not exist, so only a check of the link itself can tell that the name is
    // taken.
    fs::create_symlink(dir_ / "nowhere", stale);
    EmulatorProcess emu(kEmu, {"--chip", "AT89C2051", "--link", stale.string()});
    EXPECT_EQ(fs::read_symlink(stale), emu.device());
    EXPECT_EQ(emu.stop(), 0);
}

TEST_F(EmulatorPty, RefusesTheGenericEntryAndUnknownOptions) {
    // The first list names its type so that the others can be bare braces. The empty one starts
    // the emulator without any --chip.
    for (std::vector<std::string> args : {std::vector<std::string>{"--chip", "ATXXXXXX"},
                                          {"--chip", "AT89C9999"},
                                          {},
                                          {"--chip", "AT89C2051", "--fault", "melt"},
                                          {"--chip", "AT89C2051", "--latency", "soon"}}) {
        EmulatorProcess emu(kEmu, args);
        EXPECT_EQ(emu.device(), "");
        EXPECT_EQ(emu.stop(), 2);
    }
}

}  // namespace
