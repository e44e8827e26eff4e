// SPDX-License-Identifier: GPL-3.0-or-later
// Every device operation against a programmer that answers arbitrary bytes. The link is
// the tests' in-process one, with the serial link's rules for waits and packets: what the
// program sends goes nowhere, and what it receives comes from the input, one burst each
// time the program lets the event loop run or pauses. The clock is
// the program's time alone, so a programmer that says nothing more lets every wait run
// out at once instead of after its seconds.
//
// Input: one byte picks the operation, one the chip, one the radio buttons; then bursts,
// each a length byte (low five bits; 0 is a moment of silence) and that many characters.
//
// Whatever comes, the operation must end, hand the port back (no exchange left running),
// close the progress dialog it opened and give its buttons back, so the window stays usable.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "device/chip_table.h"
#include "fuzz_check.h"
#include "link/clock.h"
#include "link/link.h"
#include "operations/operation_table.h"
#include "support/fake_window.h"
#include "support/in_process_link.h"

namespace {

using tolvik::OperationId;
using tolvik::OperationContext;

class Arrivals {
public:
    explicit Arrivals(std::string_view data) : m_data(data) {}
    bool exhausted() const { return m_data.empty(); }

    // The next burst's characters; empty for silence or when nothing is left.
    std::string_view next() {
        if (m_data.empty()) return {};
        const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(m_data[0]) & 0x1F, m_data.size() - 1);
        const std::string_view burst = m_data.substr(1, length);
        m_data.remove_prefix(1 + length);
        return burst;
    }

private:
    std::string_view m_data;
};

// Time moves only here: a burst arrives whenever the program sleeps or pauses; when the
// input is used up, each sleep takes its whole length.
class InputClock : public tolvik::Clock {
public:
    std::function<bool()> arrive;     // true when characters came
    std::function<bool()> exhausted;  // true when nothing is left to come
    std::function<void()> pumped;     // a pass of the events

    std::int64_t milliseconds() override { return m_now; }
    void pause(int ms) override {
        if (arrive) arrive();
        m_now += std::max(ms, 0);
    }
    bool runEvents(int ms) override {
        const bool came = arrive && arrive();
        m_now += came ? std::min(std::max(ms, 0), 1) : std::max(ms, 0);
        if (ms <= 0 && !came) ++m_now;  // a wait that asks for no time still lets time go
        // Once nothing more can come, a sleep may as well last a second: the waits end by
        // their deadlines all the same, in far fewer passes (a read waits out the packet
        // receiver's two minutes in 20 ms slices).
        if (!came && exhausted && exhausted()) m_now += 1000;
        return true;
    }
    void wake() override {}
    bool quitting() const override { return false; }
    void pumpEvents() override {
        if (pumped) pumped();
    }

private:
    std::int64_t m_now = 1000000;
};

// A HEX file of two records for program and verify, and a folder for the read's save;
// removed when the run ends.
class ScratchFolder {
public:
    ScratchFolder()
        : m_path(Base() / ("tolvik-operations-fuzz-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_path);
        std::ofstream(m_path / "in.hex", std::ios::binary)
            << ":10000000020003787F7679E4F6D8FDF5A0F5B0F5D4\r\n:03001000C0E0221A\r\n:00000001FF\r\n";
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string file(const char* name) const { return (m_path / name).string(); }

private:
    // The read's save syncs its file: in memory that costs nothing, on a disk most of a run.
    static std::filesystem::path Base() {
        std::error_code ignored;
        if (std::filesystem::is_directory("/dev/shm", ignored) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
        return std::filesystem::temp_directory_path();
    }

    std::filesystem::path m_path;
};

const ScratchFolder& Scratch() {
    static const ScratchFolder folder;
    return folder;
}

constexpr OperationId kOperations[] = {
    OperationId::Program,  OperationId::Verify, OperationId::Read,  OperationId::Erase,
    OperationId::BlankCheck, OperationId::Lock1,  OperationId::Lock2, OperationId::Lock3,
    OperationId::CpuSearch, OperationId::FuseProgramming, OperationId::Auto,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const OperationId operation = kOperations[data[0] % std::size(kOperations)];
    const int chip = data[1] % tolvik::kChipCount;
    const std::uint8_t radios = data[2];
    Arrivals arrivals(std::string_view(reinterpret_cast<const char*>(data) + 3, size - 3));

    InputClock clock;
    tolvik::test::InProcessLink link(&clock);
    clock.arrive = [&] {
        const std::string_view burst = arrivals.next();
        link.arrive(burst);
        return !burst.empty();
    };
    clock.exhausted = [&] { return arrivals.exhausted(); };
    tolvik::test::FakeWindow window;
    tolvik::ProgrammerState state;
    OperationContext context{window, link, clock, state};
    // As the window's own packet handler does.
    link.setPacketHandler([&](const std::string& packet) {
        state.LastPacket = packet;
        ++state.PacketsDelivered;
        link.packets().setEnabled(false);
        window.pumpEvents();
    });
    window.onPump = [&] { link.pumped(); };
    clock.pumped = [&] { window.pumpEvents(); };

    // The choices a user makes first: port, chip (with its family and algorithm), file.
    window.port = "COM1";
    window.cpubox = chip;
    state.DeviceFamily = tolvik::BuiltInChips().at(chip)->family;
    const auto algorithm = tolvik::BuiltInChips().algorithmOfFamily(state.DeviceFamily);
    window.algo = algorithm ? tolvik::AlgorithmPosition(*algorithm) : 0;
    window.file = Scratch().file("in.hex");
    window.fuses = tolvik::FuseChoice{(radios & 1) != 0, (radios & 2) != 0};
    window.saveAnswers.assign(4, Scratch().file("read.hex"));
    window.answers.assign(4, true);

    window.run(tolvik::OperationOf(operation).run, context);

    FUZZ_CHECK(!state.Exchanging);
    FUZZ_CHECK(!state.StepGranted);
    FUZZ_CHECK(!window.progressShown);
    for (OperationId operation : {OperationId::Program, OperationId::Verify, OperationId::BlankCheck,
                           OperationId::Erase, OperationId::Auto})
        FUZZ_CHECK(window.isOffered(operation));
    return 0;
}
