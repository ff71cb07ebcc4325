#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

// A row that needs root (a mount, a file given to another user, a
// namespace of its own, fanotify) runs as root, as scripts/test runs the
// tests, and skips as any other user, saying why. One condition for every
// such row: a skip that no longer looks at the user would pass every run
// of the tests, the rows only listed as not run.
namespace pagora_testing {

// Why a row that needs `need` does not run as the user `euid`; empty when
// it runs.
inline std::string WhyNotRun(uid_t euid, const std::string& need)
{
    if (euid == 0) {
        return "";
    }
    return "as uid " + std::to_string(euid) + ", a user other than root: " + need;
}

}  // namespace pagora_testing

// Skips the row, saying why, unless the test runs as root.
#define PAGORA_SKIP_UNLESS_ROOT(need)                                                         \
    do {                                                                                      \
        const std::string pagora_why_not_run_ = ::pagora_testing::WhyNotRun(::geteuid(), need); \
        if (!pagora_why_not_run_.empty()) {                                                   \
            GTEST_SKIP() << pagora_why_not_run_;                                              \
        }                                                                                     \
    } while (false)
