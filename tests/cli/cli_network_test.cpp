// SPDX-License-Identifier: GPL-3.0-or-later
// tolvik-cli, the program itself, on programmers behind a real ser2net: program, verify,
// read and the search over raw TCP and RFC 2217, a gang of network and local ports, and the
// refusals at the open.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/cli_process.h"
#include "link/network_lock.h"
#include "link/serial_link.h"
#include "link/system_clock.h"
#include "support/emulator_process.h"
#include "support/emulator_transcript.h"
#include "support/intel_hex_text.h"
#include "support/ser2net.h"
#include "support/temp_folder.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;
const std::string kEmu = TOLVIK_EMU_PATH;

// Intel HEX of `count` bytes from 0, in records of 16 bytes, with the end record.
std::string HexFile(int count) {
    std::map<int, int> bytes;
    for (int address = 0; address < count; ++address) bytes[address] = (0x4D + 7 * address) & 0xFF;
    return IntelHexOf(bytes);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CliNetwork : public ::testing::Test {
protected:
    void TearDown() override {
        server.reset();
        emulators.clear();
    }
    std::string path(const std::string& name) const { return m_folder.file(name); }

    // An AT89C2051 in each of `count` virtual programmers, answering at once (the pace is
    // for bench/), each with its transcript, reached through the symlink it makes.
    void startEmulators(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string link = path("com" + std::to_string(i));
            emulators.push_back(std::make_unique<EmulatorProcess>(
                kEmu, std::vector<std::string>{"--chip", "AT89C2051", "--no-pace", "--link", link, "--transcript",
                                               path("transcript" + std::to_string(i))}));
            ASSERT_FALSE(emulators.back()->device().empty());
            devices.push_back(link);
        }
    }

    void serve(std::vector<Ser2net::Connection> connections) {
        server = std::make_unique<Ser2net>(std::move(connections));
        ASSERT_TRUE(server->started()) << server->failure();
    }

    TempFolder m_folder;
    std::vector<std::unique_ptr<EmulatorProcess>> emulators;
    std::vector<std::string> devices;
    std::unique_ptr<Ser2net> server;
};

TEST_F(CliNetwork, ProgramVerifyReadAndSearchOverRawAndRfc2217) {
    startEmulators(2);
    serve({{Ser2net::Mode::Raw, devices[0]}, {Ser2net::Mode::Rfc2217, devices[1]}});
    const std::string firmware = path("fw.hex");
    std::ofstream(firmware, std::ios::binary) << HexFile(2048);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string url = server->url(i);
        SCOPED_TRACE(url);
        CliResult run = RunCli(kCli, {"--port", url, "search"});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("CPU AT89C2051"), std::string::npos) << run.out;

        for (const char* command : {"program", "verify"}) {
            run = RunCli(kCli, {"-P", url, "-c", "AT89C2051", command, firmware});
            EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.out << run.err;
            EXPECT_EQ(LastLine(run.err), "tolvik-cli: " + std::string(command) + ": Pass.");
        }
        // A reply over the network costs a round trip more than on a local port.
        run = RunCli(kCli, {"-n", "-P", url, "-c", "AT89C2051", "program", firmware});
        EXPECT_NE(run.out.find(" replies at 0.185 ms each (a network port's)\n"), std::string::npos) << run.out;
        const std::string saved = path("read" + std::to_string(i) + ".hex");
        run = RunCli(kCli, {"-P", url, "-c", "AT89C2051", "read", saved});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // The chip is 2 KiB: the read is the file, record for record.
        EXPECT_EQ(FileText(saved), FileText(firmware));
    }
    // Every session on the virtual programmer's line ran at 19200 8N1.
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string transcript = FileText(path("transcript" + std::to_string(i)));
        EXPECT_NE(transcript.find("port opened, 19200 8N1"), std::string::npos) << transcript.substr(0, 400);
        EXPECT_EQ(transcript.find("port opened, 9600"), std::string::npos);
    }
}

// Two programmers on the network, one of each kind, and one on a local port, at once.
TEST_F(CliNetwork, AGangOfTwoNetworkPortsAndOneLocalPort) {
    startEmulators(3);
    serve({{Ser2net::Mode::Rfc2217, devices[0]}, {Ser2net::Mode::Raw, devices[1]}});
    const std::string firmware = path("fw.hex");
    std::ofstream(firmware, std::ios::binary) << HexFile(1024);
    const std::vector<std::string> ports{server->url(0), server->url(1), devices[2]};
    const CliResult run = RunCli(kCli, {"--ports", ports[0] + "," + ports[1], "--port", ports[2], "-c", "AT89C2051",
                                        "write", firmware});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const auto& port : ports) {
        EXPECT_NE(run.out.find(port + ": ok: Pass. ("), std::string::npos) << port << "\n" << run.out;
    }
    EXPECT_EQ(LastLine(run.err), "tolvik-cli: write: every port passed (3 of 3)");
}

// COM1 may stand for a network port, as the window's COM1 does.
TEST_F(CliNetwork, Com1MayBeANetworkPort) {
    startEmulators(1);
    serve({{Ser2net::Mode::Rfc2217, devices[0]}});
    const CliResult run = RunCli(kCli, {"--json", "-P", "COM1", "search"}, {{"TOLVIK_COM1", server->url(0)}});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("{\"type\":\"chip\",\"name\":\"AT89C2051\""), std::string::npos) << run.out;
    // The modem lines a pseudo-terminal cannot have: a note among the run's, not a failure.
    EXPECT_NE(run.out.find("{\"type\":\"note\",\"text\":\"" + server->url(0) + ": the server did not confirm DTR and RTS on"),
              std::string::npos)
        << run.out;
}

// Another program of this machine on the port: refused before anything is sent, naming it.
TEST_F(CliNetwork, APortHeldByAnotherProgramIsRefusedNamingIt) {
    startEmulators(1);
    serve({{Ser2net::Mode::Rfc2217, devices[0]}});
    SystemClock clock;
    SerialLink holder(clock);
    holder.setNoteHandler([](const std::string&) {});
    holder.setDevice(server->url(0));
    holder.open();
    std::string self;
    std::getline(std::ifstream("/proc/self/comm"), self);
    const std::string other = "tcp://localhost:" + std::to_string(server->port(0));
    const CliResult run = RunCli(kCli, {"-P", other, "-c", "AT89C2051", "erase"});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(LastLine(run.err), "tolvik-cli: erase: " + other + " is held by another program: " + self + " (pid " +
                                     std::to_string(::getpid()) + "); its lock file " +
                                     NetworkLock::PathOf("127.0.0.1", server->port(0)));
}

// A host that cannot be reached, a name that does not resolve, a port where nothing
// listens: refused at the open, before anything is sent. The first two are made in a network
// of the test's own that has no way out (the loopback down), so no packet leaves this machine.
TEST_F(CliNetwork, AnOpenThatCannotReachItsServerIsRefusedClearly) {
    const UnlistenedTcpPort unlistened;
    const int nobody = unlistened.port();
    const std::string refused = "tcp://127.0.0.1:" + std::to_string(nobody);
    CliResult run = RunCli(kCli, {"-P", refused, "-c", "AT89C2051", "erase"});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(LastLine(run.err), "tolvik-cli: erase: " + refused + ": connection refused: nothing listens on 127.0.0.1 port " +
                                     std::to_string(nobody));

    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "a network of the test's own needs root and unshare";
    const struct {
        std::string url, says;
    } cases[] = {
        {"rfc2217://127.0.0.1:4001", "rfc2217://127.0.0.1:4001: network unreachable: no way to 127.0.0.1"},
        {"tcp://tolvik-no-such-host.invalid:4001", "tcp://tolvik-no-such-host.invalid:4001: the host "
                                                   "tolvik-no-such-host.invalid is not known ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // unshare runs tolvik-cli in a new network namespace: only a loopback, and down.
        const std::string out = path("out"), err = path("err");
        const std::string command = "/usr/bin/unshare -n " + kCli + " -P " + c.url + " -c AT89C2051 erase >" + out +
                                    " 2>" + err;
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << FileText(err);
        EXPECT_TRUE(LastLine(FileText(err)).starts_with("tolvik-cli: erase: " + c.says)) << FileText(err);
    }
}

// A server that takes no more connections (its queue is full, so the kernel drops the
// SYN) keeps the connect waiting for its timeout: Ctrl-C ends that wait, reported as an
// interruption, not as the server's silence.
TEST_F(CliNetwork, CtrlCEndsTheWaitForAServerThatDoesNotAnswer) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> queued;
    for (int k = 0; k < 2; ++k) {
        queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(queued.back(), reinterpret_cast<sockaddr*>(&address), length);
    }
    const std::string url = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    CliProcess run(kCli, {"-P", url, "-c", "AT89C2051", "erase"});
    // Its socket is made once the signals are its own: then it is connecting. (Before its
    // exec the child still holds this test's sockets.)
    const std::string proc = "/proc/" + std::to_string(run.pid());
    const auto cli = std::filesystem::canonical(kCli);
    bool connecting = false;
    for (int i = 0; i < 500 && !connecting; ++i) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(proc + "/exe", ignored) == cli)
            for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", ignored))
                if (std::filesystem::read_symlink(entry.path(), ignored).string().starts_with("socket:"))
                    connecting = true;
        if (!connecting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(connecting) << "tolvik-cli made no socket";
    run.sendSignal(SIGINT);
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(LastLine(run.err()), "tolvik-cli: erase: interrupted") << run.err();
    for (const int fd : queued) ::close(fd);
    ::close(listener);
}

// The man page shows the configuration README shows, which the tests run.
TEST(CliNetworkDocs, TheManPageShowsTheSer2netConfigurationTheTestsRun) {
    const std::string man = FileText(TOLVIK_MAN_PAGE_PATH);
    const std::size_t start = man.find(".RS\nconnection:");
    ASSERT_NE(start, std::string::npos) << "no ser2net configuration in the man page";
    const std::size_t end = man.find(".RE\n", start);
    const std::string block = man.substr(start + 4, end - start - 4);
    ASSERT_FALSE(Ser2net::DocumentedConfiguration().empty()) << "no ser2net configuration in README.md";
    EXPECT_EQ(block, Ser2net::DocumentedConfiguration());
}

}  // namespace
}  // namespace tolvik::test
