/*
 * Parses an emulator transcript into byte streams and polls it until a condition holds.
 * ReadTranscript parses the whole file from the start at each call and keeps no state between
 * calls. The waiting functions call it repeatedly and, at their deadline, return what is there
 * rather than fail, so callers must check the result.
 */
#include "support/emulator_transcript.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace tolvik::test {

Transcript ReadTranscript(const std::string& path) {
    Transcript t;
    std::ifstream file(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string line = text.substr(begin, end - begin);
        if (line.starts_with("#")) {
            // The last of these lines decides: a port closed and then opened again leaves
            // portClosed false.
            if (line.find(" port opened") != std::string::npos)
                t.portClosed = false;
            else if (line.find(" port closed") != std::string::npos)
                t.portClosed = true;
            continue;
        }
        // SECONDS DIR HEX... | TEXT
        std::istringstream fields(line);
        // For "0.5 in 41 42 | AB" the fields 41 and 42 append "AB" to received and add the read
        // {0.5, "AB"}; the bar ends the hex loop before the text.
        std::string seconds, direction, hex;
        fields >> seconds >> direction;
        std::string* stream = direction == "in" ? &t.received : direction == "out" ? &t.sent : nullptr;
        if (!stream)
            continue;
        std::string bytes;
        while (fields >> hex && hex != "|")
            bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
        *stream += bytes;
        if (stream == &t.received)
            t.reads.push_back({std::stod(seconds), bytes});
    }
    return t;
}

Transcript TranscriptAfterClose(const std::string& path, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Transcript t = ReadTranscript(path);
        // Tested after the read, so even a timeout of 0 gives one reading.
        if (t.portClosed || std::chrono::steady_clock::now() >= deadline)
            return t;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Transcript TranscriptOnceReceivedEndsWith(const std::string& path, const std::string& tail, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Transcript t = ReadTranscript(path);
        if (t.received.ends_with(tail) || std::chrono::steady_clock::now() >= deadline)
            return t;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Transcript TranscriptAfterReceiving(const std::string& path, std::size_t count, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ReadTranscript(path).received.size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Runs after a timeout too. The file is then read again, so bytes logged during the pause are
    // included.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadTranscript(path);
}

}  // namespace tolvik::test
