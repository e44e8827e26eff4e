#pragma once

#include <cstddef>
#include <string_view>

namespace tolvik {

// Looks for a sequence in received characters, taken one at a time, ASCII letters in
// either case: the programmer's replies are matched case-blind, and the comparison must
// not change with the locale the application runs under.
//
// A character that breaks a partial match starts the match again only when it is the
// sequence's first character; what the broken part held is not looked at again. The
// programmer's replies are short and never overlap themselves, and this is how the
// program has always matched them.
class SequenceMatcher {
public:
    // `sequence` must outlive the matcher and not be empty.
    explicit SequenceMatcher(std::string_view sequence)
        : m_sequence(sequence), m_restart(upper(sequence.front())) {}

    // True when `c` completes the sequence.
    bool take(char c) {
        const char u = upper(c);
        ++m_matched;
        if (u == upper(m_sequence[m_matched - 1]))
            return m_matched == m_sequence.size();
        m_matched = (u == m_restart) ? 1 : 0;
        return false;
    }

private:
    static char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

    std::string_view m_sequence;
    char m_restart;
    std::size_t m_matched = 0;
};

}  // namespace tolvik
