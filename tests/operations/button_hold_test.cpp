// SPDX-License-Identifier: GPL-3.0-or-later
// An error of the port that ends an operation half way (an unplugged adapter) must not
// leave the operation's own button dead: once the port is chosen again, the same button
// has to start the operation again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "device/chip_table.h"
#include "device/platform_error.h"
#include "operations/auto_sequence.h"
#include "operations/erase_blank_lock.h"
#include "operations/transfer.h"
#include "support/fake_clock.h"
#include "support/fake_window.h"
#include "support/quiet_link.h"
#include "support/temp_folder.h"

namespace tolvik {
namespace {

// Takes what is sent; the first wait finds the line gone.
class LostLineLink : public test::QuietLink {
public:
    bool WaitForText(std::string_view, int) override { throw PlatformError("Serial port /dev/ttyUSB0 lost"); }
};

struct Case {
    const char* name;
    std::function<OperationResult(OperationContext&, const OperationRequest&)> run;
    OperationId button;
};

class ButtonAfterALostLine : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        std::ofstream(m_file) << ":0400000001020304F2\r\n:00000001FF\r\n";
        window.file = m_file;
        window.port = "COM1";
        window.cpubox = kAT89C2051;
        window.algo = 0;
        state.DeviceFamily = Family::AT89CX051;
    }

    // A folder per case: CTest runs the cases side by side, and one case's end must not
    // take the file from under another's program.
    test::TempFolder m_folder;
    const std::string m_file = m_folder.file("button-hold.hex");
    test::FakeWindow window;
    LostLineLink link;
    test::FakeClock clock;
    ProgrammerState state;
    OperationContext context{window, link, clock, state};
    test::PumpsSeenBy pumps{window, clock};
};

TEST_P(ButtonAfterALostLine, IsGivenBack) {
    const Case& c = GetParam();
    EXPECT_THROW(window.run(c.run, context), PlatformError);
    EXPECT_TRUE(window.isOffered(c.button));
    EXPECT_FALSE(state.Exchanging);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ButtonAfterALostLine,
    ::testing::Values(Case{"Program", RunProgram, OperationId::Program},
                      Case{"Verify", RunVerify, OperationId::Verify},
                      Case{"Erase", RunErase, OperationId::Erase},
                      Case{"BlankCheck", RunBlankCheck, OperationId::BlankCheck},
                      Case{"Auto", [](OperationContext& c, const OperationRequest& r) { return RunAutoSequence(c, r); },
                           OperationId::Auto}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvik
