/*
 * Compares a case's text with its recorded file, or replaces that file when recording, and finds
 * recorded files that no longer have a case. Each run reads the recording switch from the
 * environment. A comparison that fails leaves this build's text under a second folder with the
 * same relative name, and one that passes deletes it there, so what lies in that folder belongs to
 * cases that failed when they last ran.
 */
#include "golden/golden_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tolvik::test {

namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = TOLVIK_GOLDEN_DIR;
const fs::path kActualDir = TOLVIK_GOLDEN_ACTUAL_DIR;
constexpr int kDiffLinesShown = 400;

// A file that cannot be opened reads as an empty string, so callers that must tell missing from
// empty check for existence first.
std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The flush pushes buffered text out while its failure can still be reported; the destructor
    // would swallow it.
    if (!out.flush()) ADD_FAILURE() << "cannot write " << path;
}

// `diff -u` of the golden file and the actual text, at most kDiffLinesShown lines of it.
std::string Diff(const std::string& name, const fs::path& golden, const fs::path& actual) {
    const std::string command = "diff -u --label 'golden " + name + "' --label 'this build' '" + golden.string() +
                                "' '" + actual.string() + "' 2>&1";
    std::string text;
    int lines = 0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            // Reading goes on past the limit without storing, so that diff can finish and the
            // count of left-out lines below is right.
            if (++lines <= kDiffLinesShown) text += buffer;
        }
        ::pclose(pipe);
    }
    if (lines > kDiffLinesShown) text += "... " + std::to_string(lines - kDiffLinesShown) + " more lines of diff\n";
    return text;
}

}  // namespace

bool RecordingGolden() {
    const char* value = std::getenv("TOLVIK_RECORD_GOLDEN");
    return value && std::string(value) == "1";
}

void ExpectMatchesGolden(const std::string& name, const std::string& actual) {
    const fs::path golden = kGoldenDir / name;
    const fs::path left = kActualDir / name;
    if (RecordingGolden()) {
        WriteText(golden, actual);
        fs::remove(left);
        return;
    }
    // Checked apart from the comparison: a missing file would read as empty and match an empty
    // `actual`.
    if (!fs::exists(golden)) {
        WriteText(left, actual);
        ADD_FAILURE() << "no golden file tests/golden/" << name << " (this build's is " << left.string()
                      << "); record with TOLVIK_RECORD_GOLDEN=1";
        return;
    }
    if (FileText(golden) == actual) {
        fs::remove(left);
        return;
    }
    // This has to be written before Diff() runs, which reads it from disk.
    WriteText(left, actual);
    ADD_FAILURE() << "case " << name << " differs from its golden file (this build's is " << left.string() << "):\n"
                  << Diff(name, golden, left);
}

std::vector<std::string> GoldenFilesWithoutCase(const std::string& folder, const std::vector<std::string>& cases) {
    std::vector<std::string> stale;
    if (!fs::exists(kGoldenDir / folder)) return stale;
    for (const auto& entry : fs::directory_iterator(kGoldenDir / folder)) {
        const std::string file = entry.path().filename().string();
        if (!file.ends_with(".txt")) continue;
        // Cutting the four characters of ".txt" turns "read_x.txt" into the case name "read_x".
        if (std::find(cases.begin(), cases.end(), file.substr(0, file.size() - 4)) != cases.end()) continue;
        if (RecordingGolden())
            fs::remove(entry.path());
        else
            stale.push_back(folder + "/" + file);
    }
    // Directory entries come in no fixed order; sorting keeps the failure text the same from run
    // to run.
    std::sort(stale.begin(), stale.end());
    return stale;
}

}  // namespace tolvik::test
