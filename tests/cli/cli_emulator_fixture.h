#pragma once

// Tests of the tolvik-cli binary against virtual programmers of their own: a folder for
// the test's files, the programmers it starts (each with a transcript and, once stopped,
// a dump of its memory named after it), and what they heard.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "support/emulator_process.h"
#include "support/emulator_transcript.h"
#include "support/temp_folder.h"

namespace tolvik::test {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CliEmulatorTest : public ::testing::Test {
protected:
    // scripts/install-deps installs every tool the tests use, so a missing one fails.
    static void RequireTools(std::initializer_list<const char*> tools) {
        for (const char* tool : tools)
            ASSERT_EQ(std::system((std::string("command -v ") + tool + " >/dev/null").c_str()), 0)
                << tool << " is missing: run scripts/install-deps";
    }

    void TearDown() override {
        m_emulators.clear();
    }

    std::string path(const std::string& name) const { return m_folder.file(name); }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }

    // A virtual `chip` that answers at once; its device.
    std::string start(const std::string& name, const std::string& chip = "AT89C2051") {
        m_emulators.push_back(std::make_unique<EmulatorProcess>(
            TOLVIK_EMU_PATH, std::vector<std::string>{"--chip", chip, "--no-pace", "--transcript",
                                                      path(name + ".transcript"), "--dump", path(name + ".dump.hex")}));
        EXPECT_FALSE(m_emulators.back()->device().empty()) << "tolvik-emu printed no device";
        return m_emulators.back()->device();
    }
    // Stops the programmer started last: its dump is written then.
    void stopLast() { m_emulators.back()->stop(); }

    // The memory of a stopped programmer, as its dump gives it.
    std::string memory(const std::string& name) const { return ReadFile(path(name + ".dump.hex")); }
    // Every character a programmer heard.
    std::string heard(const std::string& name) const { return ReadTranscript(path(name + ".transcript")).received; }

    TempFolder m_folder;
    std::vector<std::unique_ptr<EmulatorProcess>> m_emulators;
};

}  // namespace tolvik::test
