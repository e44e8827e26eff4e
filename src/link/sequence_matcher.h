#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "link/clock.h"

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

// The wait for text over `input`: takes every character that has come, one at a time,
// with the timeout checked after each, until `sequence` has come (true) or `timeoutTicks`
// have run out (false). Once the input is empty it sleeps in the clock's runEvents until a
// character, a wake-up or the deadline, and then asks `afterSleep` with what runEvents
// returned whether to go on. Characters after the match stay in the input.
template <typename AfterSleep>
bool WaitForSequence(std::deque<char>& input, std::string_view sequence, int timeoutTicks, Clock& clock,
                     AfterSleep afterSleep) {
    const std::int64_t startTick = clock.tickCount();
    const auto runOut = [&] { return clock.tickCount() > startTick + timeoutTicks; };
    SequenceMatcher matcher(sequence);
    for (;;) {
        while (!input.empty()) {
            const char c = input.front();
            input.pop_front();
            if (matcher.take(c))
                return true;
            if (runOut())
                return false;
        }
        if (runOut())
            return false;
        const std::int64_t deadlineMs = (startTick + timeoutTicks + 1) * kTickMs;
        const std::int64_t remaining = deadlineMs - clock.milliseconds();
        if (!afterSleep(clock.runEvents(static_cast<int>(remaining > 0 ? remaining : 0))))
            return false;
    }
}

}  // namespace tolvik
