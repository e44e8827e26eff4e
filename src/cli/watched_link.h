#pragma once

#include <string>

#include "link/link.h"

namespace tolvik::cli {

// The link with an eye on its waits: what the last wait that went unanswered was waiting
// for. The transfer's status line gives only the count of acknowledged bytes; this tells
// a byte that was not acknowledged from a record the programmer did not get ready for or
// did not close, which share a count where one record ends and the next begins.
class WatchedLink : public Link {
public:
    enum class Unanswered {
        Nothing,   // every wait so far was answered
        Frame,     // a command frame: the programmer did not get ready
        DataByte,  // the two digits of a data byte
        Closing,   // the XOFF that closes a record
    };

    explicit WatchedLink(Link& link) : m_link(link) {}

    Unanswered lastUnanswered() const { return m_unanswered; }

    void SendText(std::string_view text) override;
    bool WaitForText(std::string_view sequence, int timeoutTicks) override;
    void FlushInput() override { m_link.FlushInput(); }
    void FlushOutput() override { m_link.FlushOutput(); }
    void YieldToPort() override { m_link.YieldToPort(); }
    PacketCollector& packets() override { return m_link.packets(); }
    void setPacketHandler(PacketHandler handler) override { m_link.setPacketHandler(std::move(handler)); }

private:
    Link& m_link;
    Unanswered m_lastSent = Unanswered::Nothing;
    Unanswered m_unanswered = Unanswered::Nothing;
};

}  // namespace tolvik::cli
