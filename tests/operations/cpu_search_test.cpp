// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU search's wait for a reply that never comes, on a clock the test controls.
#include "operations/cpu_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/chip_table.h"
#include "support/fake_clock.h"
#include "support/fake_window.h"
#include "support/programmer_line.h"

namespace tolvik {
namespace {

// Each digit waits at most the bound for its reply, and does so by sleeping in the event
// loop once, not by polling: four 10 ms pauses and 100 ms per digit.
TEST(CpuSearchWait, ASilentProgrammerCostsEachDigitItsPausesAndTheBoundAsOneSleep) {
    test::FakeWindow window;
    window.port = "COM1";
    // A programmer that hears everything and never answers: the collector stays enabled.
    emu::Faults deaf;
    deaf.silent = true;
    test::ProgrammerLine link{std::make_unique<emu::VirtualProgrammer>(kAT89C2051, deaf)};
    test::FakeClock clock;
    ProgrammerState state;
    OperationContext context{window, link, clock, state};
    test::PumpsSeenBy pumps{window, clock};

    window.run(RunCpuSearch, context);
    EXPECT_EQ(clock.now, 4 * (4 * 10 + 100));
    EXPECT_EQ(clock.runEventsCalls, 4);
    EXPECT_EQ(clock.pauses, std::vector<int>(16, 10));
    EXPECT_EQ(window.cpubox, -1);
    EXPECT_EQ(state.DeviceFamily, Family::None);
    EXPECT_EQ(window.status(), (std::vector<std::string>{"status:"}));
    EXPECT_EQ(link.sent.size(), 4u * (11 + 1 + 4 + 1));
}

}  // namespace
}  // namespace tolvik
