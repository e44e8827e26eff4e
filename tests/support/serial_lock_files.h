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

}  // namespace tolvik::test
