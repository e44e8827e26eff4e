#include "production/process_identity.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tolvik::production {

namespace {

std::string BootId() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

// The process's state letter and start time, from /proc/PID/stat; false when it is not there.
// The command name (field 2) is in parentheses and may hold spaces and parentheses itself,
// so the fields are counted from the last ')'.
bool ReadStat(std::int64_t pid, char& state, std::string& ticks) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(file, text)) return false;
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Field 3 is the state; field 22 the start time.
    for (int number = 3; number <= 22 && fields >> field; ++number) {
        if (number == 3) state = field.empty() ? '?' : field[0];
        if (number == 22) {
            ticks = field;
            return true;
        }
    }
    return false;
}

std::string StartOf(std::int64_t pid) {
    char state = '?';
    std::string ticks;
    if (!ReadStat(pid, state, ticks)) return {};
    return BootId() + ":" + ticks;
}

}  // namespace

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

ProcessIdentity ThisProcess() {
    const std::int64_t pid = ::getpid();
    return {HostName(), pid, StartOf(pid)};
}

bool ProcessRuns(std::int64_t pid, const std::string& start) {
    if (pid <= 0) return false;
    char state = '?';
    std::string ticks;
    if (!ReadStat(pid, state, ticks)) return false;
    if (state == 'Z' || state == 'X') return false;
    return BootId() + ":" + ticks == start;
}

}  // namespace tolvik::production
