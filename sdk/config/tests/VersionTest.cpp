#include "core/Version.h"
#include "core/VersionNumber.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace psdk {
namespace core {
namespace {

TEST(VersionTest, LibraryAndKitVersions)
{
    EXPECT_EQ(Version::GetVersionString(), "2019.10.30.1");
    EXPECT_EQ(VersionNumber(Version::GetVersionMajor(), Version::GetVersionMinor(), Version::GetVersionPatch(),
                            Version::GetVersionTweak())
                  .ToString(),
              Version::GetVersionString());
    EXPECT_EQ(Version::GetNativeVersionString(), "2019.1.0.0");
    EXPECT_EQ(VersionNumber(Version::GetNativeVersionMajor(), Version::GetNativeVersionMinor(),
                            Version::GetNativeVersionPatch(), Version::GetNativeVersionTweak())
                  .ToString(),
              "2019.1.0.0");
}

TEST(VersionNumberTest, ParsesTheLeadingFourNumbers)
{
    struct Case {
        const char* text;
        VersionNumber expected;
        const char* printed;
    };
    const Case cases[] = {
        {"2019.10.30.1", {2019, 10, 30, 1}, "2019.10.30.1"},
        {"1.2", {1, 2, 0, 0}, "1.2.0.0"},
        {"", {0, 0, 0, 0}, "0.0.0.0"},
        {"1.2.3.4.5", {1, 2, 3, 4}, "1.2.3.4"},
        {"x.2", {0, 2, 0, 0}, "0.2.0.0"},
        {"1..3", {1, 0, 3, 0}, "1.0.3.0"},
        {"7.", {7, 0, 0, 0}, "7.0.0.0"},
        {"-3.2b.1", {-3, 2, 1, 0}, "-3.2.1.0"},
        {"99999999999.1", {2147483647, 1, 0, 0}, "2147483647.1.0.0"},
    };
    for (const Case& c : cases) {
        const VersionNumber version(c.text);
        EXPECT_EQ(version, c.expected) << c.text;
        EXPECT_EQ(version.ToString(), c.printed) << c.text;
        std::ostringstream stream;
        stream << version;
        EXPECT_EQ(stream.str(), c.printed) << c.text;
    }
    EXPECT_TRUE(VersionNumber("").IsZero());
    EXPECT_FALSE(VersionNumber("0.0.0.1").IsZero());
}

TEST(VersionNumberTest, ParseKeepsNumbersWithoutAPiece)
{
    VersionNumber version(5, 6, 7, 8);
    version.Parse("1.2");
    EXPECT_EQ(version, VersionNumber(1, 2, 7, 8));
    version.Parse("");
    EXPECT_EQ(version, VersionNumber(1, 2, 7, 8));
}

TEST(VersionNumberTest, ComparesFromTheLeftAsSignedNumbers)
{
    struct Case {
        VersionNumber a;
        VersionNumber b;
        int order; // -1 a < b, 0 equal, 1 a > b
    };
    const Case cases[] = {
        {{2019, 10, 30, 1}, {2019, 9, 99, 99}, 1},
        {{1, 0, 0, 0}, {1, 0, 0, 0}, 0},
        {{1, 0, 0, 0}, {1, 0, 0, 1}, -1},
        {{-1, 5, 5, 5}, {0, 0, 0, 0}, -1},
        {{2, 0, 0, 0}, {1, 99, 99, 99}, 1},
        {{1, 2, 3, 4}, {1, 2, 4, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.ToString() + " vs " + c.b.ToString());
        EXPECT_EQ(c.a == c.b, c.order == 0);
        EXPECT_EQ(c.a != c.b, c.order != 0);
        EXPECT_EQ(c.a > c.b, c.order > 0);
        EXPECT_EQ(c.a >= c.b, c.order >= 0);
        EXPECT_EQ(c.a < c.b, c.order < 0);
        EXPECT_EQ(c.a <= c.b, c.order <= 0);
        EXPECT_EQ(c.b > c.a, c.order < 0);
    }
}

} // namespace
} // namespace core
} // namespace psdk
