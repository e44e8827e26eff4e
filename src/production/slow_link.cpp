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
std::optional<int> LatencyTimerOf(const std::string& device, const std::string& sysfs) {
    const std::string name = std::filesystem::path(device).filename().string();
    std::ifstream in(sysfs + "/class/tty/" + name + "/device/latency_timer");
    int ms = 0;
    if (in >> ms) return ms;
    return std::nullopt;
}

std::string Ms(double ms) { return std::to_string(int(std::lround(ms))) + " ms"; }

}  // namespace

// The characters sent go out while the pauses run; the reply's four come on top.
double SignatureCheckFloorMs() { return 4.0 * kSignaturePauseMs + 4 * kCharacterMs; }

std::optional<std::string> SlowLinkNote(const std::string& port, const std::string& device, double excessMs,
                                        const std::string& sysfs) {
    const std::string late = "the programmer's replies come late: the signature check took " + Ms(excessMs) +
                             " more than the line needs (" + Ms(SignatureCheckFloorMs()) + ")";
    if (IsNetworkPort(port)) {
        // A server that waits for more characters before it sends any holds every reply
        // back; below this a busy machine's own delays could be taken for it.
        if (excessMs < 30) return std::nullopt;
        return late + "; a ser2net port with its default chardelay holds every reply back: give it "
                      "\"chardelay: false\" (README, Programmers on the network)";
    }
    // An adapter at 1 ms is as quick as it gets: what is left is the machine's.
    const auto timer = LatencyTimerOf(device, sysfs);
    if (!timer || *timer <= 1 || excessMs < 6) return std::nullopt;
    return late + "; the USB adapter's latency timer holds every reply back (" + std::to_string(*timer) +
           " ms now): set it to 1 in " + sysfs + "/class/tty/" + std::filesystem::path(device).filename().string() +
           "/device/latency_timer, or name the adapter in the udev rule (README, A USB adapter)";
}

}  // namespace tolvik::production
