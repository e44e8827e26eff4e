#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "link/clock.h"
#include "link/link.h"
#include "link/sequence_matcher.h"

namespace tolvik::test {

// A link in memory that keeps the serial link's rules, for unit tests and fuzzers. What
// the programmer side sends lands in the input: the answer to each character sent
// (`answer`) at once, anything else whenever the test calls arrive(). A wait takes the
// input until its sequence has come, matched as the serial link matches it; outside a
// wait an enabled collector takes it until its packet is full, and the packet is delivered
// to the handler at the next pump (pumped()); a disabled collector lets the input
// go. Enabling an enabled collector keeps its packet, size and all; disabling drops a
// finished packet that has not been delivered yet.
//
// Without a clock a wait looks only at what has come and then gives up, taking everything,
// as a wait that runs out does. With one it sleeps in the clock's runEvents until its
// ticks have run out (arrivals come from there), and an incomplete packet is dropped once
// the collector's timeout has passed.
class InProcessLink : public Link, public PacketCollector {
public:
    explicit InProcessLink(Clock* clock = nullptr) : m_clock(clock) {}

    // The programmer's reply burst to one character sent; none when unset.
    std::function<std::string(char)> answer;

    // Every call the operation makes on the link and its collector, in words ("send ...",
    // "flush", "size 2", "enable", "disable", "yield"), when set.
    std::function<void(const std::string&)> trace;

    // Everything sent, in order.
    std::string sent;

    // Characters that come from the line now.
    void arrive(std::string_view characters) {
        m_input.insert(m_input.end(), characters.begin(), characters.end());
        handOver();
    }

    // Characters that come from the line now but, as the replies to what is sent do, wait
    // in the input for the serial side's next turn (a yield, a pump, a wait) to be taken.
    void arrivePending(std::string_view characters) {
        m_input.insert(m_input.end(), characters.begin(), characters.end());
    }

    // With `handOverOnArrival` every reply is handed over as it comes, in the middle of the
    // send, as a serial layer that runs in the background does: to a disabled collector
    // it is lost.
    bool handOverOnArrival = false;

    // The window's thread pumps: a finished packet is delivered, then the input is handed
    // over. With `deliverAtOnce` a packet finished by that hand-over is delivered in the
    // same pump, as the serial link does when the characters come during its own wait.
    bool deliverAtOnce = false;
    void pumped() {
        deliverFinished();
        handOver();
        if (deliverAtOnce)
            deliverFinished();
    }

    void SendText(std::string_view text) override {
        note("send ", text);
        sent += text;
        if (!answer)
            return;
        for (char c : text) {
            const std::string reply = answer(c);
            m_input.insert(m_input.end(), reply.begin(), reply.end());
            if (handOverOnArrival && !reply.empty())
                handOver();
        }
    }

    bool WaitForText(std::string_view sequence, int timeoutTicks) override {
        if (sequence.empty())
            return false;
        ++m_busy;
        const bool found = m_clock ? WaitForSequence(m_input, sequence, timeoutTicks, *m_clock, [](bool) { return true; })
                                   : untimedWait(sequence);
        --m_busy;
        return found;
    }

    void FlushInput() override {
        note("flush");
        m_input.clear();
    }
    void FlushOutput() override {}
    // The serial side runs once: what has come is handed over (delivery waits for a pump).
    void YieldToPort() override {
        note("yield");
        handOver();
    }
    PacketCollector& packets() override { return *this; }
    void setPacketHandler(PacketHandler handler) override { m_handler = std::move(handler); }

    void setPacketSize(int size) override {
        note("size ", std::to_string(size));
        m_size = size;
    }
    int packetSize() const override { return m_size; }
    void setEnabled(bool on) override {
        note(on ? "enable" : "disable");
        expire();
        if (m_delivering) {
            if (on)
                return;
            m_delivering = false;
            m_packet.clear();
            return;
        }
        if (on == m_collecting)
            return;
        m_packet.clear();
        m_collecting = on;
        m_target = m_size;
        m_startTick = m_clock ? m_clock->tickCount() : 0;
    }
    bool enabled() const override {
        const_cast<InProcessLink*>(this)->expire();
        return m_collecting || m_delivering;
    }

protected:
    // The collector as an earlier operation left it: collecting `size` characters and
    // holding `held` of them; a full packet waits for its delivery.
    void leaveCollecting(int size, std::string_view held) {
        m_collecting = true;
        m_target = size;
        m_startTick = m_clock ? m_clock->tickCount() : 0;
        m_packet = std::string(held);
        if (static_cast<int>(m_packet.size()) >= m_target) {
            m_collecting = false;
            m_delivering = true;
        }
    }

private:
    void note(const char* what, std::string_view detail = {}) {
        if (!trace)
            return;
        std::string shown = what;
        for (char c : detail)
            shown += Named(c);
        trace(shown);
    }
    static std::string Named(char c) {
        switch (c) {
        case 0x02: return "<STX>";
        case 0x03: return "<ETX>";
        case 0x05: return "<ENQ>";
        case 0x11: return "<XON>";
        case 0x13: return "<XOFF>";
        case 0x18: return "<CAN>";
        default: return std::string(1, c);
        }
    }

    bool untimedWait(std::string_view sequence) {
        SequenceMatcher matcher(sequence);
        while (!m_input.empty()) {
            const char c = m_input.front();
            m_input.pop_front();
            if (matcher.take(c))
                return true;
        }
        return false;
    }

    void expire() {
        if (m_clock && m_collecting && m_clock->tickCount() > m_startTick + kTimeOutTicks) {
            m_collecting = false;
            m_packet.clear();
        }
    }

    void deliverFinished() {
        if (!m_delivering)
            return;
        m_delivering = false;
        const std::string packet = std::move(m_packet);
        m_packet.clear();
        if (m_handler)
            m_handler(packet);
    }

    void handOver() {
        expire();
        if (m_busy > 0 || m_delivering)
            return;
        if (!m_collecting) {
            m_input.clear();
            return;
        }
        while (!m_input.empty() && static_cast<int>(m_packet.size()) < m_target) {
            m_packet.push_back(m_input.front());
            m_input.pop_front();
        }
        if (static_cast<int>(m_packet.size()) < m_target)
            return;
        // What came with the packet's last character belongs to no packet.
        m_input.clear();
        m_collecting = false;
        m_delivering = true;
    }

    Clock* m_clock;
    PacketHandler m_handler;
    std::deque<char> m_input;
    int m_busy = 0;
    int m_size = 4;
    int m_target = 4;
    bool m_collecting = false;
    bool m_delivering = false;
    std::int64_t m_startTick = 0;
    std::string m_packet;
};

}  // namespace tolvik::test
