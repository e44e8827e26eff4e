// SPDX-License-Identifier: GPL-3.0-or-later
// How closely tolvik-emu keeps the line's pace (10 bits at 19200 baud: 520.8 us per
// character) and what it costs the host. Run on a quiet machine; numbers, not verdicts.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "virtual_programmer.h"

namespace {

using tolvik::emu::kCan;
using tolvik::emu::kEtx;
using tolvik::emu::kStx;
using tolvik::emu::kXoff;
using tolvik::emu::kXon;

double NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

std::string Frame(const std::string& code, const std::string& parameter, char digit) {
    return std::string{kCan, kStx} + code + parameter + "0" + digit + kEtx;
}

// One emulator per benchmark run, spoken to over its terminal.
class Emulator {
public:
    explicit Emulator(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::string exe = TOLVIK_EMU_PATH;
            std::vector<char*> argv{exe.data()};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string device;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') device += c;
        close(out[0]);
        fd_ = open(device.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        cfsetispeed(&t, B19200);
        cfsetospeed(&t, B19200);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~Emulator() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return fd_ >= 0; }
    void send(const std::string& s) { (void)!write(fd_, s.data(), s.size()); }

    // Reads `count` characters and notes when each arrived.
    bool take(std::size_t count, std::vector<double>& arrivals) {
        arrivals.clear();
        while (arrivals.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) return false;
            char buffer[64];
            ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - arrivals.size()));
            if (n <= 0) return false;
            double t = NowUs();
            for (ssize_t i = 0; i < n; ++i) arrivals.push_back(t);
        }
        return true;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// The ten XON that open a record: the spacing between characters, against 520.8 us.
void BM_PacedCharacterSpacing(benchmark::State& state) {
    Emulator emu({"--chip", "AT89C2051"});
    if (!emu.ok()) {
        state.SkipWithError("no emulator");
        return;
    }
    std::vector<double> arrivals;
    double sum = 0, worst = 0;
    std::size_t gaps = 0;
    for (auto _ : state) {
        emu.send(Frame("01", "0000", '1'));
        if (!emu.take(10, arrivals)) {
            state.SkipWithError("no reply");
            return;
        }
        for (std::size_t i = 1; i < arrivals.size(); ++i) {
            double gap = arrivals[i] - arrivals[i - 1];
            sum += gap;
            worst = std::max(worst, std::fabs(gap - 520.833));
            ++gaps;
        }
        emu.send(std::string{kXoff});
        emu.take(1, arrivals);
    }
    state.counters["us_per_char"] = sum / static_cast<double>(gaps);
    state.counters["worst_dev_us"] = worst;
}
BENCHMARK(BM_PacedCharacterSpacing)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// A record's opening as a whole: the 11-character frame goes in, ten XON come back. On
// the wire that is 21 character times (10.94 ms) from the frame's first character to the
// last XON; a terminal carries the frame at once, so the emulator must add the frame's
// line time itself. A ratio below 1 means it runs faster than the real line would.
void BM_PacedRecordOpening(benchmark::State& state) {
    Emulator emu({"--chip", "AT89C2051"});
    if (!emu.ok()) {
        state.SkipWithError("no emulator");
        return;
    }
    constexpr double kLineUs = 21 * 520.833;
    std::vector<double> arrivals;
    double shortest = 1e12, sum = 0;
    for (auto _ : state) {
        const double sent = NowUs();
        emu.send(Frame("01", "0000", '1'));
        if (!emu.take(10, arrivals)) {
            state.SkipWithError("no reply");
            return;
        }
        const double took = arrivals.back() - sent;
        shortest = std::min(shortest, took);
        sum += took;
        emu.send(std::string{kXoff});
        emu.take(1, arrivals);
    }
    state.counters["ratio_to_line"] = sum / static_cast<double>(state.iterations()) / kLineUs;
    state.counters["fastest_ratio"] = shortest / kLineUs;
}
BENCHMARK(BM_PacedRecordOpening)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// One data byte of a record: two characters out, XON XON back. On the wire that is four
// character times, 2.08 ms; unpaced it is the host's own round trip.
void BM_DataByteRoundTrip(benchmark::State& state) {
    bool paced = state.range(0) != 0;
    std::vector<std::string> args{"--chip", "AT89C55"};
    if (!paced) args.push_back("--no-pace");
    Emulator emu(args);
    if (!emu.ok()) {
        state.SkipWithError("no emulator");
        return;
    }
    std::vector<double> arrivals;
    emu.send(Frame("01", "0000", '2'));
    emu.take(10, arrivals);
    for (auto _ : state) {
        emu.send("5A");
        if (!emu.take(2, arrivals)) {
            state.SkipWithError("no reply");
            return;
        }
    }
    emu.send(std::string{kXoff});
    emu.take(1, arrivals);
    state.SetLabel(paced ? "paced" : "--no-pace");
}
BENCHMARK(BM_DataByteRoundTrip)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The core alone: one whole 16-byte program record, frame to ACK.
void BM_CoreProgramRecord(benchmark::State& state) {
    tolvik::emu::VirtualProgrammer p(5);
    std::string record = Frame("01", "0100", '2');
    for (int i = 0; i < 16; ++i) record += "A5";
    record += kXoff;
    for (auto _ : state) benchmark::DoNotOptimize(p.receiveAll(record));
}
BENCHMARK(BM_CoreProgramRecord);

}  // namespace
