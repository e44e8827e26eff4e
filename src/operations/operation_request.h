#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/chip_table.h"
#include "hexfile/record_source.h"

namespace tolvik {

// The fuse settings chosen: "Ena" or "Dis" for SPI, and for the second fuse (FSTRT or
// RCEN) of an AT90S part.
struct FuseChoice {
    bool spiEnabled = true;
    bool secondEnabled = true;
};

// Where the read saves the chip: the front end's answer to "which file?", asked once the
// whole chip has been read (the window's save dialog), or nothing when the user cancelled.
using SaveTarget = std::function<std::optional<std::string>()>;

// What an operation is asked to do, in the domain's words. The window builds one from its
// controls at each click; the command line from its options. An operation reads nothing
// else of its front end: what it shows on the way goes to the OperationObserver, how it
// ended comes back as its OperationResult.
struct OperationRequest {
    std::string port;                    // the port chosen; empty: none
    const ChipEntry* chip = nullptr;     // the chip chosen, a row of the context's chip table
    std::optional<Algorithm> algorithm;  // the algorithm entry selected
    FuseChoice fuses;
    // The lock level the auto sequence ends with: 3 where the chip's family has it, else 2.
    int lockLevel = 2;
    SaveTarget save;
    // The firmware for program, verify and auto; nullptr when no file has been loaded.
    std::shared_ptr<const RecordSource> firmware;
    // The gauge's maximum for program and verify: the data bytes of the last load in the
    // window (repeats included), of the file being sent on the command line.
    std::uint16_t loadedByteCount = 0;
    // The last address a blank check of the generic entry covers, which has no end of its
    // own: the End Buffer choice, or what a read or an earlier blank check left. Nothing
    // keeps what the programmer state holds.
    std::optional<std::int32_t> endAddress;
    // The verify reads the chip back and compares it with the file instead of asking the
    // programmer to (the command line's --verify-by read); the window never does.
    bool verifyByRead = false;
};

}  // namespace tolvik
