#pragma once

#include <cstdint>
#include <string>

#include "device/chip_table.h"
#include "device/code_image.h"

namespace tolvik {

// The variables that the window's handlers share. One instance lives as long as the
// main window; everything here is touched only on the window's thread.
struct ProgrammerState {
    Family DeviceFamily = Family::None;  // until a chip is chosen or detected
    std::int32_t EndAddress = 0;        // last address of a read or a blank check
    MemoryImage CodeImage;              // zero at start, never cleared
    std::uint16_t LoadedByteCount = 0;  // data bytes stored by the last load
    std::string LastPacket;             // the last packet the collector delivered
    // Packets delivered so far. The collector disables itself both on a delivery and when
    // its timeout runs out; the read tells the two apart by this count.
    std::uint64_t PacketsDelivered = 0;
    bool CancelRequested = false;       // set whenever the progress dialog closes

    // An operation is exchanging with the programmer (ExchangeGuard); while it does, other
    // operations and a change of the port are refused.
    bool Exchanging = false;
    // The auto sequence has let its next step run inside its own exchange.
    bool StepGranted = false;
    // The command line's Ctrl-C: from then on no operation starts, nor a step of the one
    // running, so that a sequence stops at the step that was cancelled.
    bool StopRequested = false;
};

}  // namespace tolvik
