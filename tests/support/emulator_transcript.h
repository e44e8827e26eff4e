#pragma once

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

Transcript ReadTranscript(const std::string& path);

// Waits up to `timeoutMs` for the transcript to record that the program closed the port
// (by then the virtual programmer has read all that was sent) and returns it as it stands.
Transcript TranscriptAfterClose(const std::string& path, int timeoutMs = 5000);

}  // namespace tolvik::test
