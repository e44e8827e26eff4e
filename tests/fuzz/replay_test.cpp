// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one fuzz target over the inputs kept for it. A target aborts on a broken
// expectation, so the input's name is written out before each run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> KeptInputs() {
    std::vector<std::filesystem::path> inputs;
    std::stringstream folders(TOLVIK_REPLAY_FOLDERS);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                inputs.push_back(entry.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

TEST(TOLVIK_REPLAY_SUITE, EveryKeptInputRunsClean) {
    const std::vector<std::filesystem::path> inputs = KeptInputs();
    ASSERT_FALSE(inputs.empty()) << "no inputs in " << TOLVIK_REPLAY_FOLDERS;
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::cerr << "input " << path.string() << std::endl;
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0)
            << path;
    }
}

}  // namespace
