#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tolvik::test {

// Runs `command` in the shell; on failure the test fails with the command and its output.
inline bool Shell(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
        if (::pclose(pipe) == 0) return true;
    }
    ADD_FAILURE() << command << "\n" << output;
    return false;
}

}  // namespace tolvik::test
