#include "production/slow_link.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "link/protocol.h"

namespace tolvik::production {

namespace {

constexpr double kCharacterMs = 10.0 * 1000.0 / 19200.0;  // 8N1: ten bits a character

bool IsNetworkPort(const std::string& port) { return port.rfind("tcp://", 0) == 0 || port.rfind("rfc2217://", 0) == 0; }

// The latency timer of the USB serial adapter behind `device`, in ms, where it has one.
std::optional<int> LatencyTimerOf(const std::string& device) {
    const std::string name = std::filesystem::path(device).filename().string();
    std::ifstream in("/sys/class/tty/" + name + "/device/latency_timer");
    int ms = 0;
    if (in >> ms) return ms;
    return std::nullopt;
}

std::string Ms(double ms) { return std::to_string(int(std::lround(ms))) + " ms"; }

}  // namespace

// The characters sent go out while the pauses run; the reply's four come on top.
double SignatureCheckFloorMs() { return 4.0 * kSignaturePauseMs + 4 * kCharacterMs; }

std::optional<std::string> SlowLinkNote(const std::string& port, const std::string& device, double excessMs) {
    const std::string late = "the programmer's replies come late: the signature check took " + Ms(excessMs) +
                             " more than the line needs (" + Ms(SignatureCheckFloorMs()) + ")";
    if (IsNetworkPort(port)) {
        // A network server that waits for more characters before it sends any holds every
        // reply back; a round trip of a network of its own is a few ms.
        if (excessMs < 10) return std::nullopt;
        return late + "; a ser2net port with its default chardelay holds every reply back: give it "
                      "\"chardelay: false\" (README, Programmers on the network)";
    }
    if (const auto timer = LatencyTimerOf(device)) {
        if (excessMs < 6) return std::nullopt;
        return late + "; the USB adapter's latency timer holds every reply back (" + std::to_string(*timer) +
               " ms now): set it to 1 in /sys/class/tty/" + std::filesystem::path(device).filename().string() +
               "/device/latency_timer or with the udev rule (README, Choosing the port)";
    }
    // A port of the machine's own, or a pseudo-terminal: only a delay a busy machine does
    // not make is worth a word.
    if (excessMs < 40) return std::nullopt;
    return late + "; something between here and the programmer holds replies back (an adapter, a "
                  "converter, a busy machine)";
}

}  // namespace tolvik::production
