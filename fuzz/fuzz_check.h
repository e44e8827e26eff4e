#pragma once

#include <cstdio>
#include <cstdlib>

// A broken expectation inside a fuzz target: say which, then abort so that the fuzzer
// keeps the input (and the replay test fails on it).
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__,    \
                         #condition);                                                      \
            std::abort();                                                                  \
        }                                                                                  \
    } while (false)
