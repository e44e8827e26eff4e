#pragma once

#include <cstdint>
#include <string>

namespace tolvik::production {

// Who holds an SQLite reservation: the machine, the process and when that process started.
// A pid alone is given again once its process is gone; with the start time (field 22 of
// /proc/PID/stat, in clock ticks since boot) and the boot's own id it names one process
// for good.
struct ProcessIdentity {
    std::string host;
    std::int64_t pid = 0;
    std::string start;  // "BOOT-ID:TICKS"
};

// This process. Found anew each time: a child forked without exec is another process.
ProcessIdentity ThisProcess();

// This machine's name.
std::string HostName();

// Whether process `pid` of this machine still runs as the process that started at `start`.
// A process that has ended but not yet been waited for (a zombie) no longer runs.
bool ProcessRuns(std::int64_t pid, const std::string& start);

}  // namespace tolvik::production
