#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hexfile/record_source.h"

namespace tolvik {

// One record as program and verify would send it.
struct PlannedRecord {
    std::uint16_t address = 0;  // where its first byte goes
    int length = 0;             // its data bytes
    int line = 0;               // in its file; 0 where the data has no lines
};

// What program and verify put on the line for a firmware when the programmer takes every
// record: the records in the order they go, and the characters both ways. The line carries
// them one after another, since each frame and byte waits for its answer, so their count
// times a character's time is the least a transfer can take.
struct TransferPlan {
    std::vector<PlannedRecord> records;
    std::int64_t bytes = 0;
    // A record: its frame, ten XON, each byte's two characters and two XON, its XOFF and
    // ACK; then the ENQ of a transfer that passed, and for the verify one more XOFF.
    std::int64_t programCharacters = 0;
    std::int64_t verifyCharacters = 0;
    // The programmer's replies the transfer waits for, each a turn of the line: a record's
    // ten XON, the two XON after each of its bytes and its ACK.
    std::int64_t replies = 0;
    // A reading that stops at a line that is no record (the window's lenient reading):
    // its box, and whether the file's end record came before it. The records end there.
    std::string readingStops;
    bool cutShort = false;
};

// Reads `firmware` once, showing nothing.
TransferPlan PlanTransfer(const RecordSource& firmware);

// The characters of a read of `bytes` (read and compare): the frame and the XON that asks
// for the first byte, each byte's two characters and the two XON that ask for the next
// (the last byte's bring one more), the XOFF XOFF that stop the stream and the ENQ.
std::int64_t ReadCharacters(std::int64_t bytes);
// The replies a read of `bytes` waits for: the first byte's, and each next byte's after
// the two XON that ask for it.
std::int64_t ReadReplies(std::int64_t bytes);

// A character's time on the programmer's line: 19200 baud, 8N1, ten bits.
inline constexpr double kCharacterSeconds = 10.0 / 19200;

// What a reply costs beyond its characters' time: the programmer's turn and the way its
// characters come through the medium, which must wake whoever passes them on. Measured
// end to end, full chips' transfers against their line time and replies, with the virtual
// programmer on a pseudo-terminal (whose kernel worker hands on each write): 90 to 135 us
// on a quiet machine, the middle of them near 105 us, and up to 175 us under a heavy load.
// Through ser2net on the same machine a network round trip comes on top, some 75 us. A
// local serial port's driver does no worse than the pseudo-terminal.
inline constexpr double kLocalReplySeconds = 110e-6;
inline constexpr double kNetworkReplySeconds = 185e-6;

}  // namespace tolvik
