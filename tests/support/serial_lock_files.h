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

// Removes the lock files of a program that was killed, or crashed, while it held a port. The
// serial layer takes such a file for stale only while no program of the same name has its pid:
// this machine has 32768 pids, and a suite that starts thousands of programs a minute gives
// the dead one's pid to another tolvik-cli soon enough, while the kernel gives the dead one's
// pseudo-terminal number to another test's programmer. That test's port is then "held by
// another program". A program that ends on its own removes its files itself.
inline void RemoveSerialLayerLockFilesOf(pid_t pid) {
    std::error_code ignored;
    for (const std::string& file : SerialLayerLockFilesOf(pid)) std::filesystem::remove(file, ignored);
}

}  // namespace tolvik::test
