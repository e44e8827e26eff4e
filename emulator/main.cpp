// SPDX-License-Identifier: GPL-3.0-or-later
// tolvik-emu: the virtual programmer on a pseudo-terminal.
//
// One thread: poll() on the terminal's master side and on a signalfd, a queue of reply
// bursts, and a sender that lets each character leave at its absolute deadline on the
// 19200 8N1 line (10 bits, 520.8 us), so the program sees the real programmer's pace.
// A terminal carries characters in no time at all, so the line's time is added both
// ways: to what we hear and to what we send.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/chip_table.h"
#include "device/code_image.h"
#include "device/messages.h"
#include "device/platform_error.h"
#include "hexfile/hex_loader.h"
#include "hexfile/hex_writer.h"
#include "virtual_programmer.h"

namespace {

using tolvik::emu::VirtualProgrammer;

constexpr std::int64_t kCharNs = 520833;        // 10 bits at 19200 baud
constexpr std::int64_t kSleepAheadNs = 1000000;  // the last stretch is slept with clock_nanosleep
constexpr std::int64_t kSpinAheadNs = 60000;     // and its last 60 us are waited out awake
constexpr int kNoSlaveNapMs = 5;                 // while no program holds the terminal

std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

timespec ToTimespec(std::int64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    return ts;
}

const char* kUsage =
    "usage: tolvik-emu --chip NAME [--link PATH] [--no-pace] [--latency MS]\n"
    "                  [--load FILE.hex] [--dump FILE.hex] [--transcript FILE]\n"
    "                  [--fault KIND]... [--any-algorithm]\n"
    "       tolvik-emu -h|--help | -V|--version\n";

// The chips of the list that the programmer can hold (the generic entry is none), as
// help lines under --chip: indented, wrapped within 80 columns, ending in a full stop.
std::string ChipNamesHelp() {
    const std::string indent(21, ' ');
    std::string text;
    std::string line = indent;
    for (const tolvik::ChipEntry& chip : tolvik::BuiltInChips().chips) {
        if (!chip.signature) continue;
        if (line.size() > indent.size() && line.size() + 1 + chip.name.size() + 1 > 80) {
            text += line + "\n";
            line = indent;
        }
        if (line.size() > indent.size()) line += ' ';
        line += chip.name;
    }
    return text + line + ".\n";
}

void PrintHelp() {
    std::cout << kUsage
              << "\n"
                 "The virtual programmer. It opens a pseudo-terminal, prints the terminal's\n"
                 "device path as its first line, and answers the program's command frames over\n"
                 "the chip it holds, until it gets SIGTERM or SIGINT. Point the program's COM1\n"
                 "at it with TOLVIK_COM1=<device or --link path>.\n"
                 "\n"
                 "  --chip NAME        the chip in the socket, by its list name (any case):\n"
              << ChipNamesHelp()
              << "                     The generic ATXXXXXX is no chip and is refused.\n"
                 "                     Memory starts erased (FF), lock level 0, SPI fuse\n"
                 "                     enabled, FSTRT/RCEN disabled.\n"
                 "  --link PATH        also make PATH a symlink to the terminal; an old symlink\n"
                 "                     there is replaced, anything else is refused. Removed at exit.\n"
                 "  --no-pace          answer at once. By default both directions take the line's\n"
                 "                     time, 520.8 us per character at 19200 8N1: a request is\n"
                 "                     heard when its last character would be in, and each reply\n"
                 "                     character leaves one character time after the one before\n"
                 "  --latency MS       hold each reply burst back MS milliseconds first (a USB\n"
                 "                     adapter's latency timer is 16 ms, or 1 ms in low latency)\n"
                 "  --load FILE.hex    fill the memory from an Intel HEX file before start;\n"
                 "                     bytes it does not cover stay FF, bytes past the chip\n"
                 "                     are left out\n"
                 "  --dump FILE.hex    write the whole memory as an Intel HEX file at exit\n"
                 "  --transcript FILE  record every byte in and out (format below)\n"
                 "  --any-algorithm    answer frames of every algorithm digit as the chip's own.\n"
                 "                     Without it the chip answers only its family's digit\n"
                 "                     (AT89CX051 1, AT89C5X 2, AT89S 3, AT90S 4), as the real\n"
                 "                     programmer would: under another digit a read gives FF\n"
                 "                     for every byte, an erase answers NAK, and program, verify,\n"
                 "                     blank check, lock and fuse get no reply. The signature\n"
                 "                     (0B) is answered under the chip's own digit only, FFFF\n"
                 "                     under the others, whichever option is given.\n"
                 "  --version, -V      print the version and exit\n"
                 "  --fault KIND       misbehave on purpose; may be given more than once:\n"
              << tolvik::emu::FaultHelp()
              << "\n"
                 "Transcript: one line per burst, flushed as it happens:\n"
                 "  SECONDS DIR HEX... | TEXT\n"
                 "SECONDS since start (microseconds), DIR \"in\" (from the program, one line per\n"
                 "read) or \"out\" (to the program, one line per reply burst, stamped when its first\n"
                 "character left), the bytes in hex, and the bytes as text with control characters\n"
                 "by name, e.g. \"0.104211 in  18 | <CAN>\". Event lines read \"# SECONDS EVENT\":\n"
                 "the program opening or closing the port, a hang-up, replies lost with the line,\n"
                 "the stop. ENQ and other characters outside a frame are taken silently.\n";
}

class StderrMessages : public tolvik::Messages {
public:
    void showMessage(const std::string& text) override {
        std::cerr << "tolvik-emu: " << text << "\n";
        if (text == "File Not Found ") notFound = true;
    }
    bool askYesNo(const std::string&) override { return true; }
    bool notFound = false;
};

struct Options {
    std::string chip;
    std::string link;
    bool pace = true;
    double latencyMs = 0;
    std::string load;
    std::string dump;
    std::string transcript;
    tolvik::emu::Faults faults;
    tolvik::emu::AlgorithmPolicy policy = tolvik::emu::AlgorithmPolicy::Faithful;
};

[[noreturn]] void Fail(const std::string& text) {
    std::cerr << "tolvik-emu: " << text << "\n";
    std::exit(2);
}

Options ParseArguments(int argc, char** argv) {
    Options o;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) Fail(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            PrintHelp();
            std::exit(0);
        } else if (a == "--version" || a == "-V") {
            std::cout << "tolvik-emu " << TOLVIK_VERSION << "\n";
            std::exit(0);
        } else if (a == "--chip") {
            o.chip = value(i);
        } else if (a == "--link") {
            o.link = value(i);
        } else if (a == "--no-pace") {
            o.pace = false;
        } else if (a == "--latency") {
            std::string v = value(i);
            char* end = nullptr;
            o.latencyMs = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !(o.latencyMs >= 0) || o.latencyMs > 60000)
                Fail("--latency needs milliseconds from 0 to 60000");
        } else if (a == "--load") {
            o.load = value(i);
        } else if (a == "--dump") {
            o.dump = value(i);
        } else if (a == "--transcript") {
            o.transcript = value(i);
        } else if (a == "--any-algorithm") {
            o.policy = tolvik::emu::AlgorithmPolicy::AnyDigit;
        } else if (a == "--fault") {
            std::string error;
            if (!tolvik::emu::ParseFault(value(i), o.faults, error)) Fail(error);
        } else {
            std::cerr << kUsage;
            Fail("unknown argument " + a);
        }
    }
    if (o.chip.empty()) {
        std::cerr << kUsage;
        Fail("--chip is needed");
    }
    return o;
}

class Transcript {
public:
    explicit Transcript(const std::string& path, std::int64_t startNs) : m_start(startNs) {
        if (path.empty()) return;
        m_file = std::fopen(path.c_str(), "w");
        if (!m_file) Fail("cannot write the transcript " + path + ": " + std::strerror(errno));
    }
    ~Transcript() {
        if (m_file) std::fclose(m_file);
    }
    void bytes(std::int64_t atNs, bool incoming, std::string_view data) {
        if (!m_file || data.empty()) return;
        std::string line = tolvik::emu::TranscriptLine(static_cast<double>(atNs - m_start) / 1e9, incoming, data);
        std::fprintf(m_file, "%s\n", line.c_str());
        std::fflush(m_file);
    }
    void event(std::int64_t atNs, const std::string& text) {
        if (!m_file) return;
        std::fprintf(m_file, "# %.6f %s\n", static_cast<double>(atNs - m_start) / 1e9, text.c_str());
        std::fflush(m_file);
    }

private:
    std::FILE* m_file = nullptr;
    std::int64_t m_start;
};

// A reply burst: its characters leave one per character time, the first not before
// `readyNs` (the moment its request was heard, plus the latency).
struct Burst {
    std::string bytes;
    std::int64_t readyNs = 0;
    std::size_t sent = 0;
    std::int64_t firstSentNs = 0;
};

// The line settings the program made, as the master sees them, for the transcript. A
// port left with software flow control or canonical input would swallow or hold back
// the protocol's own XON, XOFF and control characters.
std::string LineSettings(int master) {
    termios t{};
    if (tcgetattr(master, &t) != 0) return "settings unknown";
    std::string text;
    speed_t speed = cfgetospeed(&t);
    text += speed == B19200 ? "19200" : speed == B9600 ? "9600" : speed == B38400 ? "38400" : "other speed";
    tcflag_t size = t.c_cflag & CSIZE;
    text += size == CS8 ? " 8" : size == CS7 ? " 7" : " ?";
    text += (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? "O" : "E") : "N";
    text += (t.c_cflag & CSTOPB) ? "2" : "1";
    if (t.c_iflag & (IXON | IXOFF)) text += ", XON/XOFF flow control on";
    if (t.c_lflag & (ICANON | ECHO)) text += ", not raw";
    return text;
}

void MakeLink(const std::string& link, const std::string& device) {
    struct stat st{};
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) Fail(link + " exists and is not a symlink; not replacing it");
        if (unlink(link.c_str()) != 0) Fail("cannot remove the old symlink " + link + ": " + std::strerror(errno));
    }
    if (symlink(device.c_str(), link.c_str()) != 0)
        Fail("cannot make the symlink " + link + ": " + std::strerror(errno));
}

void RemoveLink(const std::string& link, const std::string& device) {
    // Only our own: another programmer may have taken the name over meanwhile.
    char target[4096];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n < 0) return;
    target[n] = '\0';
    if (device == target) unlink(link.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseArguments(argc, argv);
    const tolvik::ChipTable& chips = tolvik::BuiltInChips();
    const tolvik::ChipEntry* chip = chips.chipByName(options.chip);
    if (!chip) Fail("unknown chip " + options.chip + " (see --help)");
    if (chips.positionOf(chip) == tolvik::kGenericChip)
        Fail("ATXXXXXX is the program's generic entry, not a chip; pick a real one");
    VirtualProgrammer programmer(chips.positionOf(chip), options.faults, options.policy);

    if (!options.load.empty()) {
        // The loader writes only what the file covers; the rest stays erased.
        auto image = std::make_unique<tolvik::MemoryImage>();
        for (std::size_t a = 0; a < 65536; ++a) (*image)[static_cast<std::uint16_t>(a)] = 0xFF;
        std::uint16_t count = 0;
        StderrMessages messages;
        tolvik::Getfilehex(options.load, *image, count, messages);
        if (messages.notFound) Fail("cannot load " + options.load);
        auto& memory = programmer.memory();
        for (std::size_t a = 0; a < memory.size(); ++a) memory[a] = (*image)[static_cast<std::uint16_t>(a)];
    }

    // SIGTERM and SIGINT arrive through a descriptor, so that poll() sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) Fail(std::string("signalfd: ") + std::strerror(errno));
    signal(SIGPIPE, SIG_IGN);

    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        Fail(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    const char* slaveName = ptsname(master);
    if (!slaveName) Fail(std::string("ptsname: ") + std::strerror(errno));
    std::string device = slaveName;
    // Raw from the start: until the program sets the line up, the terminal must not echo
    // our replies back to us or cook them.
    termios tio{};
    if (tcgetattr(master, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B19200);
        cfsetospeed(&tio, B19200);
        tcsetattr(master, TCSANOW, &tio);
    }

    // Late wake-ups shrink from about 90 us to about 45 us; a character is 520 us.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    if (!options.link.empty()) MakeLink(options.link, device);

    const std::int64_t startNs = NowNs();
    Transcript transcript(options.transcript, startNs);
    std::cout << device << std::endl;

    const std::int64_t latencyNs = static_cast<std::int64_t>(options.latencyMs * 1e6);
    std::deque<Burst> queue;
    std::int64_t lineFreeNs = 0;       // the nominal end of the last character sent
    std::int64_t rxLineFreeNs = 0;     // the nominal end of the last character heard
    std::int64_t nextDeadlineNs = 0;   // of the queue's front character
    std::uint64_t received = 0;
    bool slaveOpen = false;
    bool hungUp = false;
    bool stop = false;

    auto dropQueue = [&](const char* why) {
        std::string lost;
        for (auto& b : queue) {
            if (&b == &queue.front() && b.sent > 0)
                transcript.bytes(b.firstSentNs, false, std::string_view(b.bytes).substr(0, b.sent));
            lost += b.bytes.substr(b.sent);
        }
        if (!lost.empty())
            transcript.event(NowNs(), std::string(why) + ", not sent: " + tolvik::emu::DescribeBytes(lost));
        queue.clear();
    };
    auto deadlineOfFront = [&]() {
        Burst& b = queue.front();
        if (b.sent == 0) {
            std::int64_t start = options.pace ? std::max(b.readyNs, lineFreeNs) : b.readyNs;
            return options.pace ? start + kCharNs : start;
        }
        return options.pace ? lineFreeNs + kCharNs : b.readyNs;
    };

    while (!stop) {
        std::int64_t now = NowNs();
        if (!queue.empty()) nextDeadlineNs = deadlineOfFront();

        // Sleep in poll() until input, a signal, or shortly before the next character is due.
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {hungUp ? -1 : master, POLLIN, 0}};
        timespec timeout{};
        const timespec* timeoutPtr = nullptr;
        if (!queue.empty()) {
            timeout = ToTimespec(std::max<std::int64_t>(0, nextDeadlineNs - now - kSleepAheadNs));
            timeoutPtr = &timeout;
        }
        if (ppoll(fds, 2, timeoutPtr, nullptr) < 0 && errno != EINTR)
            Fail(std::string("poll: ") + std::strerror(errno));
        bool noSlave = (fds[1].revents & POLLHUP) && !(fds[1].revents & POLLIN);

        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            while (read(signalFd, &info, sizeof info) == sizeof info) stop = true;
            if (stop) break;
        }

        if (!hungUp && (fds[1].revents & POLLIN)) {
            char buffer[4096];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                if (!slaveOpen) {
                    slaveOpen = true;
                    transcript.event(NowNs(), "port opened, " + LineSettings(master));
                }
                std::int64_t readNs = NowNs();
                std::size_t take = static_cast<std::size_t>(n);
                const auto& hangup = options.faults.hangupAfter;
                if (hangup && received + take >= *hangup) take = static_cast<std::size_t>(*hangup - received);
                transcript.bytes(readNs, true, std::string_view(buffer, take));
                for (std::size_t i = 0; i < take; ++i) {
                    // The terminal hands over at once what a real line would still be
                    // carrying: a character counts as heard once its ten bits are in.
                    std::int64_t heardNs = readNs;
                    if (options.pace) heardNs = rxLineFreeNs = std::max(readNs, rxLineFreeNs) + kCharNs;
                    std::string answer = programmer.receive(buffer[i]);
                    if (!answer.empty()) queue.push_back({std::move(answer), heardNs + latencyNs, 0, 0});
                }
                received += take;
                if (hangup && received >= *hangup) {
                    // The adapter is gone: the program's port hangs up, and nothing more
                    // is heard from us until we are stopped.
                    dropQueue("hang-up");
                    close(master);
                    hungUp = true;
                    transcript.event(NowNs(), "hang-up after " + std::to_string(received) + " received characters");
                    continue;
                }
            } else if (n < 0 && errno == EIO) {
                noSlave = true;
            }
        }

        if (!hungUp && noSlave) {
            // No program holds the terminal (it has not opened it yet, or it closed it).
            // The master reports this over and over: nap instead of spinning, and start
            // the next session with a clean line.
            if (slaveOpen) {
                slaveOpen = false;
                dropQueue("port closed");
                programmer.lineReset();
                transcript.event(NowNs(), "port closed");
            }
            pollfd sig{signalFd, POLLIN, 0};
            poll(&sig, 1, kNoSlaveNapMs);
            continue;
        }

        // Send what is due within the sleep-ahead margin, each character at its deadline.
        while (!queue.empty() && !hungUp) {
            std::int64_t deadline = deadlineOfFront();
            if (deadline - NowNs() > kSleepAheadNs) break;
            // A sleeping thread wakes some tens of microseconds late, and each late reply
            // is charged to the program's time against the line. The programmer's own
            // processor answers on the bit, so the last stretch is waited out awake.
            timespec at = ToTimespec(options.pace ? deadline - kSpinAheadNs : deadline);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            while (options.pace && NowNs() < deadline) {
            }
            Burst& b = queue.front();
            ssize_t w = write(master, &b.bytes[b.sent], 1);
            if (w != 1) {
                if (w < 0 && errno == EAGAIN) break;  // the terminal is full: try again later
                dropQueue("port closed");
                break;
            }
            if (b.sent == 0) b.firstSentNs = NowNs();
            lineFreeNs = deadline;
            if (++b.sent == b.bytes.size()) {
                transcript.bytes(b.firstSentNs, false, b.bytes);
                queue.pop_front();
            }
            // Between characters, take what has come in, so a reply is never held back
            // behind the end of a long burst.
            pollfd in{master, POLLIN, 0};
            if (poll(&in, 1, 0) > 0 && (in.revents & POLLIN)) break;
        }
    }

    int status = 0;
    if (!options.dump.empty()) {
        auto image = std::make_unique<tolvik::MemoryImage>();
        const auto& memory = programmer.memory();
        for (std::size_t a = 0; a < memory.size(); ++a) (*image)[static_cast<std::uint16_t>(a)] = memory[a];
        try {
            tolvik::WriteHexFile(options.dump, *image, static_cast<std::uint16_t>(memory.size() - 1));
        } catch (const tolvik::PlatformError& e) {
            std::cerr << "tolvik-emu: cannot write the dump " << options.dump << ": " << e.what() << "\n";
            status = 1;
        }
    }
    transcript.event(NowNs(), "stopped");
    if (!options.link.empty()) RemoveLink(options.link, device);
    if (!hungUp) close(master);
    return status;
}
