#pragma once

#include <stdexcept>

#include "link/clock.h"
#include "link/link.h"

namespace tolvik::test {

// A link for tests whose code must not reach the programmer: every call fails the test
// by throwing.
class UnusedLink : public Link, public PacketCollector {
public:
    void SendText(std::string_view) override { fail(); }
    bool WaitForText(std::string_view, int) override { fail(); }
    void FlushInput() override { fail(); }
    void FlushOutput() override { fail(); }
    void YieldToPort() override { fail(); }
    PacketCollector& packets() override { return *this; }
    void setPacketHandler(PacketHandler) override {}
    void setPacketSize(int) override { fail(); }
    int packetSize() const override { fail(); }
    void setEnabled(bool) override { fail(); }
    bool enabled() const override { fail(); }

private:
    [[noreturn]] static void fail() { throw std::logic_error("the link was used"); }
};

}  // namespace tolvik::test
