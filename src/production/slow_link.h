#pragma once

#include <optional>
#include <string>

namespace tolvik::production {

// A link whose replies come late: the signature check's exchange took `excessMs` more than
// its fixed pauses and the line's characters need. One line that says how slow and the
// likely cause, where there is one to name: a USB adapter whose latency timer is above
// 1 ms (read from `sysfs`, /sys by default), or a network port's server that holds replies
// back (ser2net's chardelay), each only when the delay is above what a busy machine makes
// of a quick link. Nothing for a quick link, and nothing for other ports (a port of the
// machine's own, a pseudo-terminal), whose delays only a loaded machine makes.
//   port:   as given ("/dev/ttyUSB0", "tcp://host:port")
//   device: the device it stands for, links followed
std::optional<std::string> SlowLinkNote(const std::string& port, const std::string& device, double excessMs,
                                        const std::string& sysfs = "/sys");

// The signature check's own time on a quick line: its four fixed pauses, during which what
// it sends goes out, and the reply's four characters at 19200 baud.
double SignatureCheckFloorMs();

}  // namespace tolvik::production
