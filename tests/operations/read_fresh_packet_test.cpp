// A read must begin with an empty packet: a read cancelled while a byte was half way in
// leaves the collector collecting with that half byte, and a new read that took it over
// would pair every byte's second digit with the next byte's first.
#include "operations/read_device.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTest>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "device/chip_table.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "link/system_clock.h"
#include "operations/packet_delivery.h"
#include "support/fake_window.h"
#include "support/pty_pair.h"

namespace tolvik {
namespace {

// Plays the programmer's read stream on the pty's master side: the XON after ETX asks
// for the first byte, then every second XON for the next one.
class ReadStreamPeer {
public:
    ReadStreamPeer(test::PtyPair& pty, std::string digits) : m_pty(pty), m_digits(std::move(digits)) {
        m_notifier = std::make_unique<QSocketNotifier>(pty.masterFd(), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { onInput(); });
    }

private:
    void onInput() {
        char buffer[64];
        const ssize_t n = ::read(m_pty.masterFd(), buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == ETX) {
                m_streaming = true;
                m_xons = 1;  // the first byte needs one XON only
            } else if (c == XON && m_streaming && ++m_xons == 2) {
                m_xons = 0;
                sendByte();
            }
        }
    }
    void sendByte() {
        if (m_next + 2 > m_digits.size()) return;
        m_pty.write(m_digits.substr(m_next, 2));
        m_next += 2;
    }

    test::PtyPair& m_pty;
    std::string m_digits;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_streaming = false;
    int m_xons = 0;
    std::size_t m_next = 0;
};

TEST(ReadFreshPacket, AHalfByteLeftByAnEarlierReadIsNotTakenIntoTheFirstByte) {
    test::PtyPair pty;
    ::setenv("TOLVIK_COM1", pty.slavePath().c_str(), 1);
    SystemClock clock;
    SerialLink link(clock);
    test::FakeWindow window;
    ProgrammerState state;
    OperationContext context{window, link, clock, state};
    link.setPacketHandler([&](const std::string& packet) { DeliverPacket(context, packet); });
    window.onPump = [] { QCoreApplication::processEvents(); };
    window.port = "COM1";
    window.algo = 0;
    window.cpubox = kGenericChip;  // addresses 0 and 1
    state.DeviceFamily = 5;
    bool saved = false;
    window.onSaveDialog = [&] { saved = true; };
    link.setComNumber(1);
    link.open();

    // What a cancelled read can leave behind: the collector still collecting, one digit in.
    link.packets().setPacketSize(2);
    link.packets().setEnabled(true);
    pty.write("7");
    ASSERT_TRUE(pty.slaveHasInput(2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pty.slaveHasInput(); }, 2000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(link.packets().enabled());

    ReadStreamPeer peer(pty, "1234");
    RunRead(context);

    EXPECT_EQ(state.CodeImage[0], 0x12);
    EXPECT_EQ(state.CodeImage[1], 0x34);
    EXPECT_TRUE(saved);
    link.close();
    ::unsetenv("TOLVIK_COM1");
}

}  // namespace
}  // namespace tolvik
