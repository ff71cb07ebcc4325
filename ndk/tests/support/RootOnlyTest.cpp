#include "RootOnly.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RootOnlyTest, ARowThatNeedsRootRunsAsRootAndSkipsAsAnyOtherUserSayingWhy)
{
    struct Case {
        uid_t euid;
        std::string why;
    };
    const Case cases[] = {
        {0, ""},
        {1000, "as uid 1000, a user other than root: mounting needs root"},
        {9000, "as uid 9000, a user other than root: mounting needs root"},
        {65534, "as uid 65534, a user other than root: mounting needs root"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pagora_testing::WhyNotRun(c.euid, "mounting needs root"), c.why) << "as uid " << c.euid;
    }
}

}  // namespace
