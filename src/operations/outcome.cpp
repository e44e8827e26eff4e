/*
 * Judges success from the window's status lines or chip index alone, so ask before another
 * operation replaces them.
 */
#include "operations/outcome.h"

#include "device/chip_table.h"

namespace tolvik {

namespace {

constexpr const char* kPass = "Pass.";

// Lines 1 to `count` read "Pass." and nothing follows them.
bool PassLines(const OperationsWindow& window, int count) {
    for (int line = 1; line <= count; ++line)
        if (window.statusLine(line) != kPass) return false;
    // With count 1, "Pass." followed by a second line fails.
    return window.statusLine(count + 1).empty();
}

}  // namespace

bool ShowsSinglePass(const OperationsWindow& window) { return PassLines(window, 1); }

bool ShowsFusesPassed(const OperationsWindow& window, std::uint8_t family) {
    if (family == kFamilyAT89S) return PassLines(window, 1);
    if (family == kFamilyAT90S) return PassLines(window, 2);
    return false;
}

// A negative index, the generic entry and anything beyond it count as not found.
bool ShowsChipFound(const OperationsWindow& window) {
    const int chip = window.cpuboxIndex();
    return chip >= 0 && chip < kGenericChip;
}

}  // namespace tolvik
