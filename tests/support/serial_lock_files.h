#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tolvik::test {

// The serial layer's lock files (/var/lock/LCK..NAME, named after the device, the holder's
// pid on their first line) that carry `pid`.
inline std::vector<std::string> SerialLayerLockFilesOf(pid_t pid) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/var/lock", ignored)) {
        if (!entry.path().filename().string().starts_with("LCK..")) continue;
        std::ifstream in(entry.path());
        std::string holder;
        std::getline(in, holder);
        if (holder == std::to_string(pid)) found.push_back(entry.path().string());
    }
    return found;
}

// The serial layer's lock file of `device`, found or not: /dev/pts/3 has /var/lock/LCK..pts_3.
inline std::string SerialLayerLockFileOf(std::string device) {
    if (device.starts_with("/dev/")) device.erase(0, 5);
    for (char& c : device)
        if (c == '/') c = '_';
    return "/var/lock/LCK.." + device;
}

// The pid on the first line of the lock file `file`; -1 when there is no such file.
inline pid_t HolderInLockFile(const std::string& file) {
    std::ifstream in(file);
    long pid = -1;
    return in >> pid ? pid_t(pid) : -1;
}

}  // namespace tolvik::test
