#include "link/packet_receiver.h"

#include <utility>

namespace tolvik {

PacketReceiver::PacketReceiver(Clock& clock, std::function<void()> inputMayMove)
    : m_clock(clock), m_inputMayMove(std::move(inputMayMove)) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        checkTimeout();
        if (m_state == State::Collecting)
            armTimer();
    });
}

void PacketReceiver::take(std::deque<char>& input, Delivery how) {
    checkTimeout();
    if (input.empty() || m_state == State::Delivering)
        return;
    if (m_state == State::Disabled) {
        input.clear();
        return;
    }
    while (!input.empty() && static_cast<int>(m_packet.size()) < m_target) {
        m_packet.push_back(input.front());
        input.pop_front();
    }
    if (static_cast<int>(m_packet.size()) < m_target)
        return;
    // Complete: what came in the same hand-over after the packet's last character is
    // not part of any packet.
    input.clear();
    m_state = State::Delivering;
    m_finished = std::move(m_packet);
    m_packet.clear();
    if (how == Delivery::Now) {
        deliverFinished();
        return;
    }
    // Inside readyRead Qt emits no further readyRead while a slot of it runs: a handler
    // that pumps or waits there would hear nothing. So the packet is delivered from the
    // event loop, the next time the window's thread pumps, unless a direct read of the
    // descriptor (the read's own wait) comes first.
    QMetaObject::invokeMethod(this, [this] { deliverFinished(); }, Qt::QueuedConnection);
}

void PacketReceiver::deliverFinished() {
    if (!m_finished)
        return;
    const std::string packet = std::move(*m_finished);
    m_finished.reset();
    m_state = State::Disabled;
    if (m_handler)
        m_handler(packet);
    // Whoever waits for the packet (the read, the search) looks again now.
    m_clock.wake();
    m_inputMayMove();
}

// Enabling a collector that is collecting, or whose finished packet waits for its
// delivery, changes nothing. Disabling drops the packet in progress, and one on its way
// too: an operation that arms the collector afresh must not be handed a packet that was
// finished before it began.
void PacketReceiver::setEnabled(bool on) {
    checkTimeout();
    if (m_state == State::Delivering) {
        if (on)
            return;
        m_finished.reset();
        m_state = State::Disabled;
        // What the finished packet held back in the input goes as a disabled
        // collector's input does.
        m_inputMayMove();
        return;
    }
    if (on == (m_state == State::Collecting))
        return;
    m_packet.clear();
    if (on) {
        m_state = State::Collecting;
        m_target = m_packetSize;
        m_startTick = m_clock.tickCount();
        armTimer();
        m_inputMayMove();
    } else {
        m_state = State::Disabled;
    }
}

// A collector counts as enabled until it has delivered its packet or dropped it, so that
// whoever polls it sees the packet in LastPacket once it reads false.
bool PacketReceiver::enabled() const {
    const_cast<PacketReceiver*>(this)->checkTimeout();
    return m_state != State::Disabled;
}

void PacketReceiver::checkTimeout() {
    if (m_state == State::Collecting && m_clock.tickCount() > m_startTick + kTimeOutTicks) {
        m_state = State::Disabled;
        m_packet.clear();
    }
}

// The timer is left running when a packet ends: a read arms a packet for every byte, and
// stopping and starting a timer each time costs more than the byte's own work. A timer
// still running from an earlier packet fires at that packet's deadline, which is never
// later than this one's (packets begin one after another); its timeout looks at the
// packet in progress and arms again for what is left, or lets the timer rest.
void PacketReceiver::armTimer() {
    if (m_timer.isActive())
        return;
    const std::int64_t deadlineMs = (m_startTick + kTimeOutTicks + 1) * kTickMs;
    const std::int64_t remaining = deadlineMs - m_clock.milliseconds();
    m_timer.start(static_cast<int>(remaining > 1 ? remaining : 1));
}

}  // namespace tolvik
