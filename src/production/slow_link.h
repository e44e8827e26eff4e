#pragma once

#include <optional>
#include <string>

namespace tolvik::production {

// A link whose replies come late: the signature check's exchange took `excessMs` more than
// its fixed pauses and the line's characters need. When that is well above what the line
// and the machine account for, one line that says how slow and the likely cause: a USB
// adapter's latency timer, a network server that holds replies back (ser2net's chardelay),
// or something else in between. Nothing for a link that is as quick as its line.
//   port:   as given ("/dev/ttyUSB0", "tcp://host:port")
//   device: the device it stands for, links followed
std::optional<std::string> SlowLinkNote(const std::string& port, const std::string& device, double excessMs);

// The signature check's own time on a quick line: its four fixed pauses, during which what
// it sends goes out, and the reply's four characters at 19200 baud.
double SignatureCheckFloorMs();

}  // namespace tolvik::production
