#include "link/serial_link.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLockFile>
#include <QSerialPort>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "link/protocol.h"
#include "link/system_clock.h"
#include "support/fake_clock.h"
#include "support/foreign_holder.h"
#include "support/pty_pair.h"
#include "support/serial_lock_files.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace tolvik {
namespace {

const std::string kTenXon(10, XON);

std::string framed(const std::string& middle) { return std::string{CAN, STX} + middle + ETX; }

std::string lost(const std::string& device) { return "the programmer's port " + device + " was lost (hung up)"; }

using test::TempFolder;

std::string missing(const std::string& path) { return path + " does not exist"; }

// The text of the PortOpenError that opening `link` throws, or "opened".
std::string openFailure(SerialLink& link) {
    try {
        link.open();
    } catch (const PortOpenError& e) {
        return e.what();
    }
    return "opened";
}

class SerialLinkTest : public ::testing::Test {
protected:
    void TearDown() override { link.reset(); }

    // Opens the link on the first pty's terminal.
    void openOn(Clock& clock) {
        link = std::make_unique<SerialLink>(clock);
        link->setPacketHandler([this](const std::string& p) { delivered.push_back(p); });
        link->setDevice(pty.slavePath());
        link->open();
    }

    // The peer sends `bytes` while no wait runs; returns once the link has read them.
    void deliver(std::string_view bytes) {
        pty.write(bytes);
        ASSERT_TRUE(pty.slaveHasInput(2000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !pty.slaveHasInput(); }, 2000));
        QCoreApplication::processEvents();
    }

    // The peer sends `bytes` for a wait that is about to start; returns once they can be read.
    void sendForWait(std::string_view bytes) {
        pty.write(bytes);
        ASSERT_TRUE(pty.slaveHasInput(2000));
    }

    TempFolder folder;  // every name the test makes up
    test::PtyPair pty;
    test::PtyPair pty2;
    SystemClock systemClock;
    test::FakeClock fakeClock;
    std::unique_ptr<SerialLink> link;
    std::vector<std::string> delivered;  // what the packet handler received
};

// --- port choice ----------------------------------------------------------------------

TEST(DeviceForCom, MapsComNumbersToDevicesUnlessTheEnvironmentNamesOne) {
    ::unsetenv("TOLVIK_COM1");
    ::unsetenv("TOLVIK_COM2");
    EXPECT_EQ(SerialLink::DeviceForCom(1), "/dev/ttyS0");
    EXPECT_EQ(SerialLink::DeviceForCom(2), "/dev/ttyS1");
    ::setenv("TOLVIK_COM2", "/dev/ttyUSB0", 1);
    EXPECT_EQ(SerialLink::DeviceForCom(1), "/dev/ttyS0");
    EXPECT_EQ(SerialLink::DeviceForCom(2), "/dev/ttyUSB0");
    ::setenv("TOLVIK_COM2", "", 1);
    EXPECT_EQ(SerialLink::DeviceForCom(2), "/dev/ttyS1");
    ::unsetenv("TOLVIK_COM2");
}

// A link's own device for a number comes before the environment's, on that link and
// number alone, and is taken when the port opens.
TEST_F(SerialLinkTest, ALinksOwnComDeviceComesBeforeTheEnvironmentsOnThatLinkAlone) {
    const std::string com1 = folder.file("no-such-com1"), com2 = folder.file("no-such-com2");
    struct Environment {
        Environment(const std::string& com1, const std::string& com2) {
            ::setenv("TOLVIK_COM1", com1.c_str(), 1);
            ::setenv("TOLVIK_COM2", com2.c_str(), 1);
        }
        ~Environment() {
            ::unsetenv("TOLVIK_COM1");
            ::unsetenv("TOLVIK_COM2");
        }
    } environment(com1, com2);
    link = std::make_unique<SerialLink>(systemClock);
    link->setComDevice(1, pty.slavePath());
    link->setComNumber(1);
    link->open();
    link->SendText("1");
    EXPECT_EQ(pty.read(1, 2000), "1");

    // Mapped while open: the port stays where it is until it opens again.
    link->setComDevice(1, pty2.slavePath());
    link->SendText("2");
    EXPECT_EQ(pty.read(1, 2000), "2");
    link->close();
    link->open();
    link->SendText("3");
    EXPECT_EQ(pty2.read(1, 2000), "3");
    EXPECT_EQ(pty.readAll(100), "");

    // COM2 keeps the environment's device; so does COM1 on another link.
    link->close();
    link->setComNumber(2);
    EXPECT_EQ(openFailure(*link), missing(com2));
    SerialLink other(systemClock);
    other.setComNumber(1);
    EXPECT_EQ(openFailure(other), missing(com1));

    // An empty path gives the number back to the environment.
    link->setComDevice(1, "");
    link->setComNumber(1);
    EXPECT_EQ(openFailure(*link), missing(com1));
}

TEST_F(SerialLinkTest, OpensAtTheProgrammersLineSettings) {
    openOn(systemClock);
    ASSERT_TRUE(link->isOpen());
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.masterFd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(tio.c_cflag & PARENB);
    EXPECT_FALSE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    // XON and XOFF are data: no software flow control in either direction.
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF));

    link->open();  // opening an open port does nothing
    EXPECT_TRUE(link->isOpen());
    link->close();
    EXPECT_FALSE(link->isOpen());
}

TEST_F(SerialLinkTest, OpeningAMissingDeviceThrowsPortOpenErrorSayingItDoesNotExist) {
    link = std::make_unique<SerialLink>(systemClock);
    const std::string nothing = folder.file("no-such-port");
    link->setDevice(nothing);
    try {
        link->open();
        FAIL() << "open succeeded";
    } catch (const PortOpenError& e) {
        EXPECT_EQ(std::string(e.what()), missing(nothing));
    }
    EXPECT_FALSE(link->isOpen());
}

// The lock file the serial layer takes for `name`, and what it writes in it, found by an
// open of it here; an empty path when the open fails or takes none.
struct TakenLockFile {
    std::string path, written;
};
TakenLockFile LockFileTakenFor(const std::string& name) {
    QSerialPort probe;
    probe.setPortName(QString::fromStdString(name));
    const auto before = test::SerialLayerLockFilesOf(::getpid());
    if (!probe.open(QIODevice::ReadWrite)) return {};
    TakenLockFile taken;
    for (const std::string& file : test::SerialLayerLockFilesOf(::getpid()))
        if (std::find(before.begin(), before.end(), file) == before.end()) taken.path = file;
    std::ifstream in(taken.path);
    taken.written.assign(std::istreambuf_iterator<char>(in), {});
    return taken;
}

// Two programs trying one name that has nothing behind it: the serial layer takes a lock
// file named after the device before it finds the device missing, so the second would
// read "Permission error while locking the device" from the first's lock file. The
// missing device is said to be missing before anything is locked. The other program's
// moment is played by holding that lock file here, found by opening a terminal under the
// same name first.
TEST_F(SerialLinkTest, AMissingDeviceIsSaidToBeMissingWhileAnotherProgramHoldsItsLockFile) {
    const std::string name = folder.file("no-such-port");
    std::filesystem::create_symlink(pty.slavePath(), name);
    const std::string lockFile = LockFileTakenFor(name).path;
    std::filesystem::remove(name);
    ASSERT_FALSE(lockFile.empty()) << "the serial layer took no lock file for " << name;
    QLockFile otherProgram(QString::fromStdString(lockFile));
    ASSERT_TRUE(otherProgram.tryLock(0));

    link = std::make_unique<SerialLink>(systemClock);
    link->setDevice(name);
    EXPECT_EQ(openFailure(*link), missing(name));
    EXPECT_FALSE(link->isOpen());
}

// A lock file that a killed tolvik-cli left is no hold, though its pid has gone to another
// tolvik-cli that runs now (pids go round); that of another program that runs is one, and
// the refusal names the file and what it says, as it does for a file that names nobody
// (the serial layer waits 30 s before it takes one for stale). The running program is a
// copy of sleep under the name; the lock file is what the serial layer writes, found by
// an open of the terminal, with that program's pid and name put in.
TEST_F(SerialLinkTest, ALockFileThatAKilledProgramOfOursLeftIsNoHold) {
    const auto [lockFile, written] = LockFileTakenFor(pty.slavePath());
    ASSERT_FALSE(lockFile.empty()) << "the serial layer took no lock file for " << pty.slavePath();
    // Past its pid and its program: the host and what else the serial layer wrote.
    const std::string rest = written.substr(written.find('\n', written.find('\n') + 1) + 1);
    const std::string held = pty.slavePath() + " is held by another program; its lock file " + lockFile;
    const std::string remove = " (remove it if no program uses the port)";

    const struct {
        std::string program;  // run under this name, its pid in the file; empty: none runs
        std::string content;  // the file's whole content when no program runs
        std::string opening;  // PID stands for the running program's pid
    } cases[] = {
        {"tolvik-cli", "", "opened"},
        {"minicom", "", held + " names minicom (pid PID)"},
        {"", "", held + " is empty" + remove},
        {"", "garbage\n", held + " names no process" + remove},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.empty() ? "\"" + c.content + "\"" : c.program);
        pid_t running = -1;
        if (!c.program.empty()) {
            const std::string program = folder.file(c.program);
            std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
            running = ::fork();
            if (running == 0) {
                ::close_range(3, ~0U, 0);  // the terminal is none of its business
                ::execl(program.c_str(), program.c_str(), "60", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            std::error_code notYet;
            const std::string exe = "/proc/" + std::to_string(running) + "/exe";
            for (int look = 0; look < 500 && std::filesystem::read_symlink(exe, notYet) != program; ++look)
                QTest::qWait(10);
            ASSERT_EQ(std::filesystem::read_symlink(exe, notYet), program) << "the program did not start";
            std::ofstream(lockFile) << running << "\n" << c.program << "\n" << rest;
        } else {
            std::ofstream(lockFile) << c.content;
        }

        link = std::make_unique<SerialLink>(systemClock);
        link->setDevice(pty.slavePath());
        std::string opening = c.opening;
        if (const auto at = opening.find("PID"); at != std::string::npos)
            opening.replace(at, 3, std::to_string(running));
        EXPECT_EQ(openFailure(*link), opening);
        link.reset();
        if (running > 0) {
            ::kill(running, SIGKILL);
            ::waitpid(running, nullptr, 0);
        }
        std::error_code gone;
        std::filesystem::remove(lockFile, gone);
    }
}

TEST_F(SerialLinkTest, SwitchingTheDeviceReopensOnTheOtherOne) {
    openOn(systemClock);
    link->SendText("a");
    EXPECT_EQ(pty.read(1, 2000), "a");

    link->setDevice(pty2.slavePath());
    ASSERT_TRUE(link->isOpen());
    link->SendText("b");
    EXPECT_EQ(pty2.read(1, 2000), "b");
    EXPECT_EQ(pty.readAll(100), "");

    // Setting the device it has leaves the port alone: input not yet taken survives.
    pty2.write(std::string(3, XON));
    ASSERT_TRUE(link->WaitForText(std::string(2, XON), 50));
    link->setDevice(pty2.slavePath());
    ASSERT_TRUE(link->isOpen());
    EXPECT_TRUE(link->WaitForText(std::string(1, XON), 50));

    // The first device was let go: it can be opened again.
    link->setDevice(pty.slavePath());
    ASSERT_TRUE(link->isOpen());
    link->SendText("c");
    EXPECT_EQ(pty.read(1, 2000), "c");
}

TEST_F(SerialLinkTest, ChoosingADeviceWhileClosedOnlyRemembersIt) {
    link = std::make_unique<SerialLink>(systemClock);
    EXPECT_EQ(link->comNumber(), 0);
    EXPECT_EQ(openFailure(*link), "No port chosen");
    link->setDevice(pty2.slavePath());
    EXPECT_FALSE(link->isOpen());
    link->open();
    link->SendText("x");
    EXPECT_EQ(pty2.read(1, 2000), "x");
}

// A number and a path are two ways to choose the one port: each replaces the other, and
// a number takes its device when the port opens.
TEST_F(SerialLinkTest, ANumberAndAPathReplaceEachOther) {
    ::unsetenv("TOLVIK_COM2");
    if (std::filesystem::exists(SerialLink::DeviceForCom(2)))
        GTEST_SKIP() << SerialLink::DeviceForCom(2) << " exists on this machine";
    openOn(systemClock);
    EXPECT_EQ(link->comNumber(), 0);

    EXPECT_THROW(link->setComNumber(2), PlatformError);
    EXPECT_EQ(link->comNumber(), 2);
    EXPECT_FALSE(link->isOpen());
    EXPECT_NE(openFailure(*link), "opened");

    link->setDevice(pty.slavePath());
    EXPECT_EQ(link->comNumber(), 0);
    link->open();
    link->SendText("p");
    EXPECT_EQ(pty.read(1, 2000), "p");
}

TEST_F(SerialLinkTest, SwitchingToADeviceThatCannotOpenIsAPlatformErrorAndLeavesItClosed) {
    openOn(systemClock);
    bool caughtAsOpenError = false;
    bool caught = false;
    try {
        link->setDevice(folder.file("no-such-port"));
    } catch (const PortOpenError&) {
        caughtAsOpenError = true;
    } catch (const PlatformError& e) {
        caught = true;
        EXPECT_STRNE(e.what(), "");
    }
    EXPECT_TRUE(caught);
    EXPECT_FALSE(caughtAsOpenError) << "must not reach the open step's handler";
    EXPECT_FALSE(link->isOpen());
    EXPECT_EQ(openFailure(*link), missing(folder.file("no-such-port"))) << "the new device is the one chosen";
}

TEST_F(SerialLinkTest, EveryOperationOnAPortThatIsNotOpenThrows) {
    link = std::make_unique<SerialLink>(fakeClock);
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"SendText", [&] { link->SendText("x"); }},
        {"WaitForText", [&] { link->WaitForText("x", 1); }},
        {"FlushInput", [&] { link->FlushInput(); }},
        {"FlushOutput", [&] { link->FlushOutput(); }},
        {"YieldToPort", [&] { link->YieldToPort(); }},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& [name, call] : operations) {
            SCOPED_TRACE(std::string(name) + (round ? " after close" : " before open"));
            try {
                call();
                ADD_FAILURE() << "no error";
            } catch (const PlatformError& e) {
                EXPECT_STREQ(e.what(), "Port not open");
            }
        }
        link->setDevice(pty.slavePath());
        link->open();
        link->close();
    }
}

// --- waits ----------------------------------------------------------------------------

struct WaitCase {
    const char* what;
    std::string input;
    std::string sequence;
};

TEST_F(SerialLinkTest, WaitTakesCharactersUpToTheMatchAndLeavesTheRest) {
    openOn(systemClock);
    const std::vector<WaitCase> cases = {
        {"ten XON with an A among them", std::string(4, XON) + "A" + kTenXon, kTenXon},
        {"three XON for a wait for two", std::string(3, XON), std::string(2, XON)},
        {"NAK then ACK", std::string{NAK, ACK}, std::string(1, ACK)},
        {"letters match whatever their case", "xaB", "Ab"},
        {"a mismatch on the first character restarts the count", "AAB", "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The marker shows that the wait took nothing beyond its match.
        pty.write(c.input + "#");
        EXPECT_TRUE(link->WaitForText(c.sequence, 50));
        if (c.sequence == std::string(2, XON)) {
            EXPECT_TRUE(link->WaitForText(std::string(1, XON), 50)) << "third XON lost";
        }
        EXPECT_TRUE(link->WaitForText("#", 50));
    }
}

// The line brings a reply a character at a time, as a programmer at 19200 baud does: the
// wait must end as its last character comes, whatever the ones before it did to the match
// (a wait sleeps through characters too few to complete its sequence).
TEST_F(SerialLinkTest, AReplyThatComesACharacterAtATimeEndsTheWaitAtItsLastCharacter) {
    openOn(systemClock);
    const std::vector<WaitCase> cases = {
        {"ten XON", kTenXon, kTenXon},
        {"two XON after a broken start", std::string{XON, 'A', XON, XON}, std::string(2, XON)},
        {"a restart on the sequence's first character", "AAB", "AB"},
        {"ACK after NAK", std::string{NAK, ACK}, std::string(1, ACK)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr int kGapMs = 5;
        for (std::size_t k = 0; k < c.input.size(); ++k)
            QTimer::singleShot(static_cast<int>(kGapMs * (k + 1)), [this, ch = c.input[k]] { pty.write(std::string(1, ch)); });
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_TRUE(link->WaitForText(c.sequence, 50));
        // 50 ticks are 2.75 s; the last character is written after a few dozen ms.
        EXPECT_LT(elapsed.elapsed(), 1000) << "the wait slept past its last character";
    }
}

TEST_F(SerialLinkTest, AnyOtherCharacterSetsTheCountBack) {
    openOn(fakeClock);
    sendForWait(std::string(9, XON) + "A" + std::string(9, XON));
    EXPECT_FALSE(link->WaitForText(kTenXon, 50));
}

struct TimeoutCase {
    std::int64_t startMs;
    int ticks;
    std::int64_t runsOutAtMs;  // the first millisecond whose tick count exceeds start + N
};

TEST_F(SerialLinkTest, WaitRunsOutWhenTheTickCountPassesStartPlusN) {
    openOn(fakeClock);
    const std::vector<TimeoutCase> cases = {
        {0, 50, 51 * 55},         // 2805 ms: inside 2750..2805 after the start
        {54, 50, 51 * 55},        // started at the end of tick 0: 2751 ms later
        {100, 50, 52 * 55},       // started in tick 1
        {54, 0, 55},              // a wait of 0 ticks lasts to the next tick
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.startMs << " ms, " << c.ticks << " ticks");
        fakeClock.now = c.startMs;
        bool pumped = false;
        QTimer::singleShot(0, [&] { pumped = true; });
        const int callsBefore = fakeClock.runEventsCalls;
        EXPECT_FALSE(link->WaitForText(std::string(1, ACK), c.ticks));
        EXPECT_EQ(fakeClock.now, c.runsOutAtMs);
        // Nothing came: one sleep in the event loop up to the deadline, no polling.
        EXPECT_EQ(fakeClock.runEventsCalls - callsBefore, 1);
        EXPECT_GE(fakeClock.now - c.startMs, std::int64_t{c.ticks} * kTickMs);
        EXPECT_LE(fakeClock.now - c.startMs, std::int64_t{c.ticks + 1} * kTickMs);
        EXPECT_TRUE(pumped) << "the wait must keep the event loop running";
    }
}

TEST_F(SerialLinkTest, AWaitAfterTheProgramStartedQuittingReturnsFalseAtOnce) {
    openOn(fakeClock);
    sendForWait(std::string(1, ACK));
    fakeClock.quit();
    EXPECT_FALSE(link->WaitForText(std::string(1, ACK), 50));
    EXPECT_FALSE(link->WaitForText(std::string(1, ACK), 50));
    EXPECT_EQ(fakeClock.runEventsCalls, 0);
}

TEST_F(SerialLinkTest, AHandlerRunInsideAWaitCanWaitItself) {
    openOn(systemClock);
    link->packets().setPacketSize(1);
    link->packets().setEnabled(true);
    bool innerResult = false;
    QTimer::singleShot(0, [&] {
        pty.write("A");
        innerResult = link->WaitForText("A", 50);
        // Still inside the outer wait: these belong to it, not to the collector.
        pty.write("XB");
    });
    EXPECT_TRUE(link->WaitForText("B", 50));
    EXPECT_TRUE(innerResult);
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(link->packets().enabled());
}

// A packet handler runs from the event loop, not inside the port's readyRead: Qt emits no
// readyRead while a slot of it runs, so a handler that waits there would hear nothing.
TEST_F(SerialLinkTest, AWaitInsideThePacketHandlerHearsItsReply) {
    openOn(systemClock);
    bool handled = false;
    bool acknowledged = false;
    link->setPacketHandler([&](const std::string&) {
        QTimer::singleShot(30, [this] { pty.write(std::string(1, ACK)); });
        acknowledged = link->WaitForText(std::string(1, ACK), 20);
        handled = true;
    });
    link->packets().setPacketSize(2);
    link->packets().setEnabled(true);
    pty.write("3A");
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled; }, 5000));
    EXPECT_TRUE(acknowledged);
}

// Whoever polls the collector sees it enabled until the packet has been handed to the
// handler, so a packet never reads as finished while LastPacket still holds the one before.
TEST_F(SerialLinkTest, TheCollectorReadsEnabledUntilItsPacketHasBeenDelivered) {
    openOn(systemClock);
    link->packets().setPacketSize(2);
    link->packets().setEnabled(true);
    pty.write("3A");
    while (link->packets().enabled())
        ASSERT_TRUE(systemClock.runEvents(5000));
    EXPECT_EQ(delivered, std::vector<std::string>{"3A"});
}

// A wait nested in another (a handler that ran inside the outer wait's pumping) may leave
// behind the very character the outer wait looks for; the outer wait must take it then,
// not sleep on to its deadline.
TEST_F(SerialLinkTest, AnEndingNestedWaitWakesTheOuterOne) {
    openOn(systemClock);
    bool inner = false;
    QTimer::singleShot(0, [&] {
        pty.write("YX");
        inner = link->WaitForText("Y", 50);
    });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(link->WaitForText("X", 500));  // 27.5 s
    EXPECT_TRUE(inner);
    EXPECT_LT(elapsed.elapsed(), 10000) << "the outer wait slept to its deadline";
}

// --- who takes a character --------------------------------------------------------------

TEST_F(SerialLinkTest, CollectorDeliversTheWorkedExampleAndDiscardsWhatFollows) {
    openOn(systemClock);
    link->packets().setPacketSize(2);
    link->packets().setEnabled(true);
    deliver("3");
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(link->packets().enabled());
    deliver("A");
    deliver(std::string(1, XON));
    ASSERT_EQ(delivered, std::vector<std::string>{"3A"});
    EXPECT_FALSE(link->packets().enabled());

    // Characters after the last one of a packet, even in the same hand-over, are gone.
    link->packets().setEnabled(true);
    deliver(std::string("4B") + XON + "C");
    link->packets().setPacketSize(1);
    link->packets().setEnabled(true);
    deliver("Z");
    EXPECT_EQ(delivered, (std::vector<std::string>{"3A", "4B", "Z"}));
}

TEST_F(SerialLinkTest, EnablingAnEnabledCollectorKeepsItsPacketSize) {
    openOn(systemClock);
    link->packets().setPacketSize(2);
    link->packets().setEnabled(true);
    link->packets().setPacketSize(4);
    link->packets().setEnabled(true);
    EXPECT_EQ(link->packets().packetSize(), 4);
    deliver("3A");
    EXPECT_EQ(delivered, std::vector<std::string>{"3A"});
    EXPECT_FALSE(link->packets().enabled());

    link->packets().setEnabled(true);  // the next packet has the new size
    deliver("123");
    EXPECT_EQ(delivered.size(), 1u);
    deliver("4");
    EXPECT_EQ(delivered, (std::vector<std::string>{"3A", "1234"}));
}

TEST_F(SerialLinkTest, EnablingAnEnabledCollectorKeepsItsCharactersAndItsRunningTimeout) {
    openOn(fakeClock);
    link->packets().setPacketSize(2);
    link->packets().setEnabled(true);  // at tick 0
    deliver("7");
    fakeClock.now = 2000 * kTickMs;
    link->packets().setEnabled(true);
    deliver("8");
    ASSERT_EQ(delivered, std::vector<std::string>{"78"}) << "the 7 was kept";

    link->packets().setEnabled(true);  // at tick 2000
    fakeClock.now = 4000 * kTickMs;
    link->packets().setEnabled(true);  // does not start the count again
    deliver("9");
    fakeClock.now = (2000 + PacketCollector::kTimeOutTicks + 1) * kTickMs;
    EXPECT_FALSE(link->packets().enabled()) << "timed out 2184 ticks after the first enabling";
    deliver("A");
    EXPECT_EQ(delivered, std::vector<std::string>{"78"});
}

TEST_F(SerialLinkTest, DisablingDropsThePacketInProgress) {
    openOn(systemClock);
    link->packets().setPacketSize(2);
    link->packets().setEnabled(true);
    deliver("7");
    link->packets().setEnabled(false);
    link->packets().setEnabled(true);
    deliver("8C");
    EXPECT_EQ(delivered, std::vector<std::string>{"8C"});
}

// A packet finished but not yet delivered, when an operation arms the collector afresh:
// it must not arrive as that operation's reply. The operation is played by a filter that
// runs just before the delivery would.
TEST_F(SerialLinkTest, StartingAPacketDropsOneStillOnItsWay) {
    struct BeforeDelivery : QObject {
        std::function<void()> act;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MetaCall && act)
                std::exchange(act, nullptr)();
            return false;
        }
    } filter;
    QCoreApplication::instance()->installEventFilter(&filter);
    openOn(systemClock);
    link->packets().setPacketSize(2);
    link->packets().setEnabled(true);
    bool onItsWay = false;
    filter.act = [&] {
        onItsWay = delivered.empty() && link->packets().enabled();
        link->packets().startPacket(4);
    };
    deliver("11");
    QCoreApplication::instance()->removeEventFilter(&filter);
    ASSERT_TRUE(onItsWay);
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(link->packets().enabled());
    deliver("21FF");
    EXPECT_EQ(delivered, std::vector<std::string>{"21FF"});
}

TEST_F(SerialLinkTest, CollectorTimeoutDropsThePacketAndDeliversNothing) {
    openOn(fakeClock);
    link->packets().setPacketSize(2);
    link->packets().setEnabled(true);
    deliver("3A");
    ASSERT_EQ(delivered, std::vector<std::string>{"3A"});

    fakeClock.now = 1000;  // tick 18
    link->packets().setEnabled(true);
    deliver("7");
    fakeClock.now = (18 + PacketCollector::kTimeOutTicks + 1) * kTickMs - 1;
    EXPECT_TRUE(link->packets().enabled()) << "still within its 2184 ticks";
    fakeClock.advance(1);
    EXPECT_FALSE(link->packets().enabled());
    deliver("8C");  // to a disabled collector: lost
    EXPECT_EQ(delivered, std::vector<std::string>{"3A"});

    // The dropped "7" is not the start of the next packet.
    link->packets().setEnabled(true);
    deliver("8C");
    EXPECT_EQ(delivered, (std::vector<std::string>{"3A", "8C"}));
}

TEST_F(SerialLinkTest, CollectorTimeoutIsAlsoSeenByAHandOver) {
    openOn(fakeClock);
    link->packets().setPacketSize(2);
    link->packets().setEnabled(true);
    deliver("7");
    fakeClock.advance((PacketCollector::kTimeOutTicks + 1) * kTickMs);
    deliver("8");  // arrives after the timeout, before anyone read the state
    EXPECT_TRUE(delivered.empty());
    EXPECT_FALSE(link->packets().enabled());
}

TEST_F(SerialLinkTest, CharactersThatNobodyTakesAreLost) {
    openOn(fakeClock);
    deliver("Q");  // no wait running, collector disabled
    EXPECT_FALSE(link->WaitForText("Q", 0));
}

TEST_F(SerialLinkTest, NothingIsHandedToTheCollectorWhileAWaitRuns) {
    openOn(systemClock);
    link->packets().setPacketSize(2);
    link->packets().setEnabled(true);
    pty.write("3AB");
    EXPECT_TRUE(link->WaitForText("B", 50));
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(link->packets().enabled());
}

TEST_F(SerialLinkTest, WhatAWaitLeavesGoesToTheCollectorAtTheNextPump) {
    openOn(systemClock);
    link->packets().setPacketSize(2);
    link->packets().setEnabled(true);
    pty.write(std::string(1, XON) + "3A");
    EXPECT_TRUE(link->WaitForText(std::string(1, XON), 50));
    EXPECT_TRUE(delivered.empty()) << "handed over inside the ending wait";
    EXPECT_TRUE(QTest::qWaitFor([this] { return !delivered.empty(); }, 2000));
    EXPECT_EQ(delivered, std::vector<std::string>{"3A"});
}

TEST_F(SerialLinkTest, FlushInputDiscardsWhatWasReceivedAndNotTaken) {
    openOn(fakeClock);
    // Left in the link by a wait.
    sendForWait(std::string(3, XON));
    ASSERT_TRUE(link->WaitForText(std::string(2, XON), 50));
    link->FlushInput();
    EXPECT_FALSE(link->WaitForText(std::string(1, XON), 0));

    // Still in the driver, not yet read by the link.
    pty.write("Q");
    ASSERT_TRUE(pty.slaveHasInput(2000));
    link->FlushInput();
    EXPECT_FALSE(pty.slaveHasInput());
    EXPECT_FALSE(link->WaitForText("Q", 0));

    // What the collector already took is its own: a partial reply stays in the packet
    // across the flush that comes before the next enabling (the CPU search relies on it).
    link->packets().setPacketSize(2);
    link->packets().setEnabled(true);
    deliver("7");
    link->FlushInput();
    link->packets().setEnabled(true);
    deliver("8");
    EXPECT_EQ(delivered, std::vector<std::string>{"78"});
}

TEST_F(SerialLinkTest, FlushOutputDiscardsWhatIsQueuedAndKeepsTheInput) {
    openOn(fakeClock);
    pty.write("Q");
    ASSERT_TRUE(pty.slaveHasInput(2000));
    // A pty passes what is written on at once; with its output suspended the characters
    // stay queued on our side, as they would behind a slow line, until the flush drops them.
    pty.suspendSlaveOutput(true);
    link->SendText(std::string{CAN, STX} + "05");
    link->FlushOutput();
    pty.suspendSlaveOutput(false);
    EXPECT_EQ(pty.readAll(200), "");
    EXPECT_TRUE(link->WaitForText("Q", 0));
    link->SendText(std::string(1, ENQ));
    EXPECT_EQ(pty.read(1, 2000), std::string(1, ENQ));
}

// A text goes straight to the driver only while nothing waits in the link's own queue:
// behind a line that holds its characters back, a later text must not overtake an
// earlier one.
TEST_F(SerialLinkTest, ATextQueuedBehindAHeldLineLeavesBeforeALaterOne) {
    openOn(systemClock);
    pty.suspendSlaveOutput(true);
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += static_cast<char>('a' + i % 26);
    link->SendText(big);  // the line takes nothing now: all of it is queued
    // The line takes characters again, but the queue goes out only at the next pass of
    // the event loop.
    pty.suspendSlaveOutput(false);
    link->SendText("Z");
    std::string received;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            received += pty.readAll(10, 5);
            return received.size() >= big.size() + 1;
        },
        10000));
    EXPECT_EQ(received.size(), big.size() + 1);
    EXPECT_TRUE(received == big + "Z") << "the texts arrived out of order";
}

// --- the line going away ----------------------------------------------------------------

TEST_F(SerialLinkTest, AHangUpDuringAWaitThrowsOnceAndClosesThePort) {
    openOn(systemClock);
    QTimer::singleShot(0, [this] { pty.hangUp(); });
    try {
        link->WaitForText(std::string(1, ACK), 50);
        FAIL() << "the wait ended without an error";
    } catch (const PlatformError& e) {
        // Not the stale system text Qt gives with it.
        EXPECT_EQ(std::string(e.what()), lost(pty.slavePath()));
    }
    EXPECT_FALSE(link->isOpen());
    EXPECT_THROW(link->SendText("x"), PlatformError);
}

TEST_F(SerialLinkTest, SendingToAHungUpLineThrows) {
    openOn(systemClock);
    pty.hangUp();
    try {
        link->SendText(CommandFrame(kCodeErase, "0000", '1'));
        link->WaitForText(std::string(1, NAK), 10);
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), lost(pty.slavePath()));
    }
    EXPECT_FALSE(link->isOpen());
}

// --- one device, one program --------------------------------------------------------------

// The same device by its link and by its own name, either first: while another program
// holds the device by one name, the link that comes by the other is refused, naming that
// program, and gets the device once it has let go. The holder takes the device's lock
// alone, as a program of someone else's would: no lock file of the serial layer (which is
// named after the device and would refuse the second open by itself) and no exclusive
// mode of the terminal (which root passes anyway). So it is the lock on the device, taken
// whatever name the device comes by, that refuses the link here.
TEST_F(SerialLinkTest, OneDeviceByTwoNamesIsOnePort) {
    const std::string byLink = folder.file("programmer");
    std::filesystem::create_symlink(pty.slavePath(), byLink);
    const struct {
        const char* what;
        std::string held, tried, refusal;
    } orders[] = {
        {"held by the link", byLink, pty.slavePath(), pty.slavePath() + " is held by another program: "},
        {"held by the terminal's own name", pty.slavePath(), byLink,
         byLink + " (" + pty.slavePath() + ") is held by another program: "},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.what);
        test::ForeignHolder holder(order.held);
        ASSERT_TRUE(holder.holds());
        SerialLink link(systemClock);
        link.setDevice(order.tried);
        EXPECT_EQ(openFailure(link), order.refusal + holder.shown());
        EXPECT_FALSE(link.isOpen());

        holder.release();
        link.open();
        link.SendText("b");
        EXPECT_EQ(pty.read(1, 2000), "b");
    }
}

// Another program that locks the device and uses no lock file of the serial layer: the
// lock alone keeps the link off, and the refusal names that program. The refused open
// leaves that program's line alone: its exclusive mode stands.
TEST_F(SerialLinkTest, ADeviceLockedByAnotherProgramIsRefusedNamingIt) {
    test::ForeignHolder holder(pty.slavePath(), /*exclusiveMode=*/true);
    ASSERT_TRUE(holder.holds()) << "the holder could not lock the device";
    const std::string holderShown = holder.shown();

    link = std::make_unique<SerialLink>(systemClock);
    link->setDevice(pty.slavePath());
    const std::string refusal = openFailure(*link);
    const bool openWhileHeld = link->isOpen();
    int exclusive = -1;
    if (::geteuid() == 0) {  // only root can look past the exclusive mode
        const int look = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (look >= 0) {
            ::ioctl(look, TIOCGEXCL, &exclusive);
            ::close(look);
        }
    }
    holder.release();

    EXPECT_EQ(refusal, pty.slavePath() + " is held by another program: " + holderShown);
    EXPECT_FALSE(openWhileHeld);
    if (::geteuid() == 0) {
        EXPECT_EQ(exclusive, 1) << "the refused open cleared the holder's exclusive mode";
    }
    link->open();  // the lock went with its holder
    EXPECT_TRUE(link->isOpen());
}

// --- why a port cannot be opened ------------------------------------------------------------

TEST_F(SerialLinkTest, APortThatCannotBeOpenedSaysWhy) {
    const std::string regular = folder.write("image.hex", ":00000001FF\r\n");
    const std::string null = folder.nullDevice();
    const std::string nullLink = folder.file("null-link");
    std::filesystem::create_symlink(null, nullLink);
    const std::string nothing = folder.file("no-such-port");
    const std::string dangling = folder.file("dangling");
    std::filesystem::create_symlink(nothing, dangling);
    const struct {
        const char* what;
        std::string device, says;
    } cases[] = {
        {"a regular file", regular, regular + " is not a serial port"},
        {"a device that is no terminal", null, null + " is not a serial port"},
        {"a link to one, by the link's name", nullLink, nullLink + " is not a serial port"},
        {"a folder", folder.path().string(), folder.path().string() + " is not a serial port"},
        {"nothing at all", nothing, nothing + " does not exist"},
        {"a link to nothing, by the link's name", dangling, dangling + " does not exist"},
        {"a path through a regular file", regular + "/port", regular + "/port does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SerialLink refused(systemClock);
        refused.setDevice(c.device);
        EXPECT_EQ(openFailure(refused), c.says);
        EXPECT_FALSE(refused.isOpen());
    }
}

// Another program trying a device that is no terminal holds its lock for that moment: the
// device is still no serial port, not one held by someone else.
TEST_F(SerialLinkTest, ANonTerminalLockedByAnotherProgramIsStillNoSerialPort) {
    const std::string null = folder.nullDevice();
    const int other = ::open(null.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ::flock(other, LOCK_EX | LOCK_NB);
    SerialLink refused(systemClock);
    refused.setDevice(null);
    EXPECT_EQ(openFailure(refused), null + " is not a serial port");
    ::close(other);
}

// Seen as a user without the right (root has every right): the refusal names the group
// that may use the device and how to join it, or says that only its owner may.
TEST_F(SerialLinkTest, APermissionRefusalSaysWhichGroupToJoin) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving the terminal to another owner needs root";
    const group* dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    const gid_t dialoutGid = dialout->gr_gid;
    const std::string device = pty.slavePath();
    const struct {
        const char* what;
        gid_t group;
        mode_t mode;
        std::string says;
    } cases[] = {
        {"open to its group", dialoutGid, 0660,
         "Permission denied: " + device +
             " belongs to group dialout; join it with `usermod -aG dialout $USER` (as root), then log in again"},
        {"open to its owner only", 0, 0600, "Permission denied: " + device + " is open to its owner root only (mode 0600)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chown(device.c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
        ::tolvik::test::AsUnprivilegedUser(folder.path(), [&] {
            SerialLink refused(systemClock);
            refused.setDevice(device);
            EXPECT_EQ(openFailure(refused), c.says);
        });
    }
}

// --- frames as the programmer receives them ---------------------------------------------

TEST_F(SerialLinkTest, FramesReachThePeerByteForByteInTheirPieces) {
    openOn(fakeClock);

    // Whole.
    const std::string record = CommandFrame(kCodeProgramRecord, "0100", '1');
    SendWhole(*link, record);
    EXPECT_EQ(pty.read(kFrameLength, 2000), framed("01010001"));

    // CAN first: the CAN is on the line while the pause runs, the rest after it.
    std::string seenDuringPause;
    fakeClock.onPause = [&](int) { seenDuringPause = pty.readAll(2000); };
    SendCanFirst(*link, fakeClock, CommandFrame(kCodeLockBits, "0003", '2'), kLock3PauseMs);
    EXPECT_EQ(seenDuringPause, std::string(1, CAN));
    EXPECT_EQ(fakeClock.pauses, std::vector<int>{200});
    EXPECT_EQ(pty.read(10, 2000), framed("03000302").substr(1));
    fakeClock.onPause = nullptr;

    // ETX later: ten characters, then ETX with XON when the caller is ready.
    SendEtxLater(*link, CommandFrame(kCodeRead, "0000", '3'));
    EXPECT_EQ(pty.readAll(2000), (std::string{CAN, STX} + "06000003"));
    link->SendText(std::string{ETX, XON});
    EXPECT_EQ(pty.read(2, 2000), (std::string{ETX, XON}));

    // The address of a record keeps its file's case; the blank check's is upper case.
    SendWhole(*link, CommandFrame(kCodeVerifyRecord, "1a00", '2'));
    EXPECT_EQ(pty.read(kFrameLength, 2000), framed("0C1a0002"));
    SendWhole(*link, CommandFrame(kCodeBlankCheck, HexParameter(0x7FF), '1'));
    EXPECT_EQ(pty.read(kFrameLength, 2000), framed("0A07FF01"));

    link->SendText("");
    link->SendText(std::string(1, ENQ));
    EXPECT_EQ(pty.readAll(2000), std::string(1, ENQ)) << "an empty text sends nothing";
}

}  // namespace
}  // namespace tolvik
