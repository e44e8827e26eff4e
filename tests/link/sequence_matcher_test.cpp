// SPDX-License-Identifier: GPL-3.0-or-later
// The match behind the link's wait for text, shared by the serial link and the in-process
// link of the tests: where in a stream of characters a sequence counts as found.
#include "link/sequence_matcher.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvik {
namespace {

// How many characters of `stream` are taken before the match completes; -1 when it never does.
int TakenUntilFound(std::string_view sequence, std::string_view stream) {
    SequenceMatcher matcher(sequence);
    for (std::size_t i = 0; i < stream.size(); ++i)
        if (matcher.take(stream[i]))
            return static_cast<int>(i + 1);
    return -1;
}

TEST(SequenceMatcher, FindsTheSequenceWhereTheProgramHasAlwaysFoundIt) {
    const struct {
        const char* what;
        std::string sequence, stream;
        int taken;
    } cases[] = {
        {"at once", "Y", "Y", 1},
        {"after stray characters", "OK", "A?OK", 4},
        {"letters in either case", "1e51", "x1E51", 5},
        {"control characters as they are", std::string(2, '\x11'), std::string("\x13\x11\x11", 3), 3},
        {"a broken start begins again on the first character", "AB", "AAB", 3},
        // What a broken partial match held is not looked at again: the second "AB" of
        // "ABABAC" went into the broken match, so "ABAC" is not found there.
        {"no second look at a broken part", "ABAC", "ABABAC", -1},
        {"the end of the stream", "OK", "O", -1},
        {"a character outside ASCII's letters is no letter", "\xe4", "\xc4", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TakenUntilFound(c.sequence, c.stream), c.taken);
    }
}

}  // namespace
}  // namespace tolvik
