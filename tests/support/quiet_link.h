#pragma once

#include <string>
#include <string_view>

#include "link/link.h"

namespace tolvik::test {

// A link and collector that do nothing: sends go nowhere, waits find nothing, the
// collector keeps its size and enabled state and never delivers. Test fakes derive from
// it and override only what their programmer does.
class QuietLink : public Link, public PacketCollector {
public:
    void SendText(std::string_view) override {}
    bool WaitForText(std::string_view, int) override { return false; }
    void FlushInput() override {}
    void FlushOutput() override {}
    void YieldToPort() override {}
    PacketCollector& packets() override { return *this; }
    void setPacketHandler(PacketHandler) override {}
    void setPacketSize(int size) override { m_size = size; }
    int packetSize() const override { return m_size; }
    void setEnabled(bool on) override { m_enabled = on; }
    bool enabled() const override { return m_enabled; }

protected:
    int m_size = 4;
    bool m_enabled = false;
};

}  // namespace tolvik::test
