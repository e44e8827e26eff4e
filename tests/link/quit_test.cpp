// SPDX-License-Identifier: GPL-3.0-or-later
// Quitting the application is for good: every later nested event loop returns at once.
// So this runs in an executable of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "link/protocol.h"
#include "link/serial_link.h"
#include "link/system_clock.h"
#include "support/pty_pair.h"

namespace tolvik {
namespace {

TEST(SerialLinkQuit, AWaitEndsAtOnceWhenTheProgramIsQuittingAndSoDoesEveryLaterOne) {
    test::PtyPair pty;
    SystemClock clock;
    SerialLink link(clock);
    link.setDevice(pty.slavePath());
    link.open();

    // As when the main window is closed while a wait runs: the request to quit comes
    // from the main loop's own handlers. Had the first wait not ended, the ACK sent right
    // after the request would have made it return true.
    bool first = true, later = true, pumped = true;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            QCoreApplication::quit();
            pty.write(std::string(1, ACK));
        });
        first = link.WaitForText(std::string(1, ACK), kLock3TimeoutTicks);
        ASSERT_TRUE(pty.slaveHasInput(2000));
        later = link.WaitForText(std::string(1, ACK), kLock3TimeoutTicks);
        pumped = clock.runEvents(kLock3TimeoutTicks * kTickMs);
    });
    QCoreApplication::exec();
    EXPECT_FALSE(first);
    EXPECT_FALSE(later);
    EXPECT_FALSE(pumped);
    EXPECT_TRUE(clock.quitting());
}

}  // namespace
}  // namespace tolvik
