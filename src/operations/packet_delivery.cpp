#include "operations/packet_delivery.h"

namespace tolvik {

void DeliverPacket(OperationContext& context, const std::string& packet) {
    context.state.LastPacket = packet;
    ++context.state.PacketsDelivered;
    context.link.packets().setEnabled(false);  // the collector has already stopped itself
    context.clock.pumpEvents();
}

}  // namespace tolvik
