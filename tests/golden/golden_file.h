#pragma once

#include <string>
#include <vector>

namespace tolvik::test {

// The golden files: what this program did for each case when they were recorded, one file
// a case under tests/golden (`name` is its path there, "cli/program_plain_hex.txt").

// True when TOLVIK_RECORD_GOLDEN=1: the cases write their golden files anew instead of
// comparing. Only for a change of behaviour that is meant.
bool RecordingGolden();

// Compares `actual` with the golden file `name`. On a difference the test fails with a
// unified diff naming the case, and `actual` is left in the build's golden-actual folder.
// When recording, writes `actual` as the golden file instead.
void ExpectMatchesGolden(const std::string& name, const std::string& actual);

// The golden files in `folder` (as "folder/NAME.txt") for which `cases` (names without
// ".txt") has no case: left behind by a case that is gone. When recording they are
// removed, and none is left.
std::vector<std::string> GoldenFilesWithoutCase(const std::string& folder, const std::vector<std::string>& cases);

}  // namespace tolvik::test
