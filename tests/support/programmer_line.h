#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "link/link.h"
#include "operations/operation_context.h"
#include "operations/packet_delivery.h"
#include "virtual_programmer.h"

namespace tolvik::test {

// The virtual programmer's core on a line in memory, with a packet collector that keeps
// the link's rules: what the programmer answers lands in the input at once and is taken
// by a wait for text or handed to the collector at the next yield or pump; enabling an
// enabled collector keeps its packet, size and all; a finished packet is delivered at the
// next pump, and disabling before that drops it. Tests set the collector up as an earlier operation left it with
// leave(), and can swap the chip in the socket or spoil single reply characters.
class ProgrammerLine : public Link, public PacketCollector {
public:
    explicit ProgrammerLine(std::unique_ptr<emu::VirtualProgrammer> programmer)
        : m_programmer(std::move(programmer)) {}

    // Replaces the programmer (another chip, other faults); the collector stays as it is.
    void plug(std::unique_ptr<emu::VirtualProgrammer> programmer) { m_programmer = std::move(programmer); }

    // Reply character number n (from 1, counted over the line's life) arrives as `c`.
    std::map<std::uint64_t, char> spoil;

    // The collector as an earlier operation left it: collecting `size` characters and
    // holding `held` of them; a full packet waits for its delivery.
    void leave(int size, std::string_view held) {
        m_collecting = true;
        m_target = size;
        m_packet = std::string(held);
        if (static_cast<int>(m_packet.size()) >= m_target) {
            m_collecting = false;
            m_delivering = true;
        }
    }

    // Installs the delivery; the window's pump must call pumped().
    void attach(OperationContext& context) { m_context = &context; }
    void pumped() {
        if (m_delivering) {
            m_delivering = false;
            const std::string packet = std::move(m_packet);
            m_packet.clear();
            if (m_context) DeliverPacket(*m_context, packet);
        }
        handOver();
    }

    std::string sent;

    void SendText(std::string_view text) override {
        sent += text;
        for (char c : text) {
            for (char r : m_programmer->receive(c)) {
                const auto it = spoil.find(++m_replied);
                m_input.push_back(it == spoil.end() ? r : it->second);
            }
        }
    }
    // The replies are in by the time a send returns, so the wait looks only at what came:
    // the sequence found takes everything up to its end, and a sequence that is not there
    // takes everything, as a wait that runs out does.
    bool WaitForText(std::string_view sequence, int) override {
        const std::string received(m_input.begin(), m_input.end());
        const std::size_t at = received.find(sequence);
        if (sequence.empty() || at == std::string::npos) {
            m_input.clear();
            return false;
        }
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(at + sequence.size()));
        return true;
    }
    void FlushInput() override { m_input.clear(); }
    void FlushOutput() override {}
    void YieldToPort() override { handOver(); }
    PacketCollector& packets() override { return *this; }
    void setPacketHandler(PacketHandler) override {}

    void setPacketSize(int size) override { m_size = size; }
    int packetSize() const override { return m_size; }
    void setEnabled(bool on) override {
        if (m_delivering) {
            if (on) return;
            m_delivering = false;
            m_packet.clear();
            return;
        }
        if (on == m_collecting) return;
        m_packet.clear();
        m_collecting = on;
        m_target = m_size;
    }
    bool enabled() const override { return m_collecting || m_delivering; }

private:
    void handOver() {
        if (m_delivering) return;
        if (!m_collecting) {
            m_input.clear();
            return;
        }
        while (!m_input.empty() && static_cast<int>(m_packet.size()) < m_target) {
            m_packet.push_back(m_input.front());
            m_input.pop_front();
        }
        if (static_cast<int>(m_packet.size()) < m_target) return;
        m_input.clear();
        m_collecting = false;
        m_delivering = true;
    }

    std::unique_ptr<emu::VirtualProgrammer> m_programmer;
    OperationContext* m_context = nullptr;
    std::deque<char> m_input;
    std::uint64_t m_replied = 0;
    int m_size = 4;
    int m_target = 4;
    bool m_collecting = false;
    bool m_delivering = false;
    std::string m_packet;
};

}  // namespace tolvik::test
