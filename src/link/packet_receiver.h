#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "link/clock.h"
#include "link/link.h"

namespace tolvik {

// The packet collector of the serial link: takes received characters that no wait takes,
// counts them into packets and delivers each finished one to the packet handler.
class PacketReceiver : public QObject, public PacketCollector {
public:
    // `inputMayMove` runs whenever characters held back in the link's input could now be
    // taken: after a delivery, on enabling, and when a finished packet is dropped.
    PacketReceiver(Clock& clock, std::function<void()> inputMayMove);

    void setHandler(Link::PacketHandler handler) { m_handler = std::move(handler); }

    // How a finished packet reaches the handler.
    enum class Delivery {
        Now,     // before take() returns
        Queued,  // from the event loop, or the next deliverFinished(), whichever comes first
    };

    // Takes characters from the front of `input`: a disabled collector lets them all go;
    // a collecting one takes them until its packet is full, and then drops what came with
    // the packet's last character. While a finished packet waits for its delivery, nothing
    // is taken: what arrives meanwhile stays in the input until the handler has run.
    void take(std::deque<char>& input, Delivery how);

    // Delivers a finished packet that still waits for its delivery; does nothing otherwise.
    void deliverFinished();

    void setPacketSize(int size) override { m_packetSize = size; }
    int packetSize() const override { return m_packetSize; }
    void setEnabled(bool on) override;
    bool enabled() const override;

private:
    void checkTimeout();
    void armTimer();

    Clock& m_clock;
    std::function<void()> m_inputMayMove;
    Link::PacketHandler m_handler;

    int m_packetSize = 4;
    int m_target = 4;  // the size the packet in progress was begun with
    enum class State { Disabled, Collecting, Delivering };
    State m_state = State::Disabled;
    std::string m_packet;
    std::optional<std::string> m_finished;  // complete, not yet given to the handler
    std::int64_t m_startTick = 0;
    QTimer m_timer;
};

}  // namespace tolvik
