#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the run when a property of a fuzz target fails, so that libFuzzer
// keeps the input as a crash and the replay test fails on it.
#define FUZZ_CHECK(condition, what)                                                                  \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, (what));    \
            std::abort();                                                                            \
        }                                                                                            \
    } while (0)
