// SPDX-License-Identifier: GPL-3.0-or-later
// Host cost of one protocol exchange (two characters out, two back) through the link,
// with a peer that answers at once. On the wire at 19200 baud the same exchange takes
// 2.08 ms, so what is measured here must stay small against that.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "link/serial_link.h"
#include "link/system_clock.h"
#include "support/pty_pair.h"

namespace {

// Echoes every character from the master side back at once, until stopped.
class EchoPeer {
public:
    explicit EchoPeer(int masterFd) : m_fd(masterFd), m_thread([this] { run(); }) {}
    ~EchoPeer() {
        m_stop = true;
        m_thread.join();
    }

private:
    void run() {
        char buf[256];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN))
                continue;
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0)
                (void)!::write(m_fd, buf, static_cast<std::size_t>(n));
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_SerialLinkExchange(benchmark::State& state) {
    tolvik::test::PtyPair pty;
    tolvik::SystemClock clock;
    tolvik::SerialLink link(clock);
    link.setDevice(pty.slavePath());
    link.open();
    EchoPeer peer(pty.masterFd());
    const std::string out{0x11, 0x11};
    for (auto _ : state) {
        link.SendText(out);
        if (!link.WaitForText(out, 50)) {
            state.SkipWithError("no echo within 50 ticks");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerialLinkExchange)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same exchange on the bare slave descriptor: what the pty and the peer cost alone.
void BM_BarePtyExchange(benchmark::State& state) {
    tolvik::test::PtyPair pty;
    EchoPeer peer(pty.masterFd());
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    const char out[2] = {0x11, 0x11};
    for (auto _ : state) {
        (void)!::write(fd, out, 2);
        int got = 0;
        char in[2];
        while (got < 2) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1000);
            const ssize_t n = ::read(fd, in, 2 - got);
            if (n > 0)
                got += static_cast<int>(n);
        }
    }
    ::close(fd);
}
BENCHMARK(BM_BarePtyExchange)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
