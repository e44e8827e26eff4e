#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tolvik {

// The packet receiver: once enabled it collects the next packetSize() characters that
// the link hands it and delivers them as one text to the packet handler.
class PacketCollector {
public:
    // Ticks from enabling after which an incomplete packet is dropped (about 120 s).
    static constexpr int kTimeOutTicks = 2184;

    virtual ~PacketCollector() = default;

    // Counts for the next packet begun by enabling; a packet in progress keeps its size.
    virtual void setPacketSize(int size) = 0;
    virtual int packetSize() const = 0;

    // Enabling a disabled collector begins an empty packet and starts its timeout;
    // enabling an enabled one does nothing. Disabling drops the packet in progress, and a
    // finished one that has not been delivered yet.
    virtual void setEnabled(bool on) = 0;
    virtual bool enabled() const = 0;

    // Begins a new, empty packet of `size` characters, whatever the collector held before.
    // Enabling alone would keep what an earlier operation left collecting: a read cancelled
    // half way through a byte, a reply that came short. Every operation arms it this way.
    void startPacket(int size) {
        setEnabled(false);
        setPacketSize(size);
        setEnabled(true);
    }
};

// The only road to the programmer. All calls come from the window's thread. Every call
// on a port that is not open throws PlatformError.
class Link {
public:
    using PacketHandler = std::function<void(const std::string& packet)>;

    virtual ~Link() = default;

    // Queues the whole text and returns at once. An empty text sends nothing.
    virtual void SendText(std::string_view text) = 0;

    // Takes received characters until `sequence` has come as consecutive characters
    // (true) or `timeoutTicks` have run out (false). Keeps the window live meanwhile.
    // Characters before the match are gone; those after it stay for the next reader.
    virtual bool WaitForText(std::string_view sequence, int timeoutTicks) = 0;

    // Discards every received character not yet taken.
    virtual void FlushInput() = 0;

    // Discards what SendText queued and has not yet gone out.
    virtual void FlushOutput() = 0;

    // Lets the serial side run once: a finished packet still waiting for its delivery is
    // delivered now. Pumps no events.
    virtual void YieldToPort() = 0;

    virtual PacketCollector& packets() = 0;

    // The delivery handler of finished packets; it runs on the window's thread, never
    // inside a call that gives the collector its orders: from the clock's wait (runEvents)
    // as soon as the packet's last character has come, from YieldToPort, or else the next
    // time that thread pumps events.
    virtual void setPacketHandler(PacketHandler handler) = 0;
};

}  // namespace tolvik
