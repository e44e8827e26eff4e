#pragma once

#include <string>

#include "operations/operation_context.h"

namespace tolvik {

// What happens when the collector delivers a finished packet (ApdDataPacket1StringPacket):
// the read, the CPU search and the fuse status take their replies from LastPacket.
// Every front end installs it as the link's packet handler.
void DeliverPacket(OperationContext& context, const std::string& packet);

}  // namespace tolvik
