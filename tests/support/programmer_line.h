#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "operations/operation_context.h"
#include "operations/packet_delivery.h"
#include "support/in_process_link.h"
#include "virtual_programmer.h"

namespace tolvik::test {

// The virtual programmer's core on a line in memory (see InProcessLink for the line's
// rules): every character sent reaches the programmer, and its replies are in the input
// by the time the send returns. Tests set the collector up as an earlier operation left
// it with leave(), and can swap the chip in the socket, spoil single reply characters or
// hold the replies back.
class ProgrammerLine : public InProcessLink {
public:
    explicit ProgrammerLine(std::unique_ptr<emu::VirtualProgrammer> programmer, Clock* clock = nullptr)
        : InProcessLink(clock), m_programmer(std::move(programmer)) {
        answer = [this](char c) {
            std::string reply = m_programmer->receive(c);
            for (char& r : reply) {
                const auto it = spoil.find(++m_replied);
                if (it != spoil.end())
                    r = it->second;
            }
            if (holdReplies) {
                m_held += reply;
                return std::string();
            }
            return reply;
        };
    }

    // While set, the programmer's replies are kept back, as from a programmer slow to
    // answer; releaseReplies() lets what was kept come (arrivePending) at the moment the
    // test chooses.
    bool holdReplies = false;
    void releaseReplies() {
        arrivePending(m_held);
        m_held.clear();
    }

    // Replaces the programmer (another chip, other faults); the collector stays as it is.
    void plug(std::unique_ptr<emu::VirtualProgrammer> programmer) { m_programmer = std::move(programmer); }

    // Reply character number n (from 1, counted over the line's life) arrives as `c`.
    std::map<std::uint64_t, char> spoil;

    // The collector as an earlier operation left it: collecting `size` characters and
    // holding `held` of them; a full packet waits for its delivery.
    void leave(int size, std::string_view held) { leaveCollecting(size, held); }

    // Delivers finished packets as the window does; the window's pump must call pumped().
    void attach(OperationContext& context) {
        setPacketHandler([&context](const std::string& packet) { DeliverPacket(context, packet); });
    }

private:
    std::unique_ptr<emu::VirtualProgrammer> m_programmer;
    std::uint64_t m_replied = 0;
    std::string m_held;  // replies kept back while holdReplies is set
};

}  // namespace tolvik::test
