#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tolvik::test {

// What a tolvik-emu --transcript file holds, as byte streams: everything the program sent
// ("in" lines) and everything the virtual programmer answered ("out" lines), in order.
struct Transcript {
    std::string received;  // from the program
    std::string sent;      // to the program
    // Each read of the virtual programmer, with its time in seconds since its start.
    struct Read {
        double seconds;
        std::string bytes;
    };
    std::vector<Read> reads;
    bool portClosed = false;  // the program has closed the port since it last opened it
};

// The transcript as it stands. A last line the emulator is still writing is left for the
// next read: half a line would give half a byte.
Transcript ReadTranscript(const std::string& path);

// Waits up to `timeoutMs` for the transcript to record that the program closed the port
// (by then the virtual programmer has read all that was sent) and returns it as it stands.
Transcript TranscriptAfterClose(const std::string& path, int timeoutMs = 5000);

// With the port still open: waits up to `timeoutMs` until the virtual programmer has read
// at least `count` characters, then a little longer, so that a stray extra shows too.
Transcript TranscriptAfterReceiving(const std::string& path, std::size_t count, int timeoutMs = 5000);

// Waits up to `timeoutMs` until what the virtual programmer has read ends with `tail`, and
// returns the transcript as it stands then.
Transcript TranscriptOnceReceivedEndsWith(const std::string& path, const std::string& tail, int timeoutMs = 5000);

}  // namespace tolvik::test
