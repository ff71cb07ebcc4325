#include "pndk/core/Logger.h"
#include "pndk/core/Version.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pndk {
namespace core {
namespace {

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = Logger::GetLogLevel(); }
    void TearDown() override { Logger::SetLogLevel(saved_); }
    int saved_ = 0;
};

TEST_F(LoggerTest, LevelNamesCarryTheirColour)
{
    const std::pair<int, const char*> names[] = {
        {1, "\033[31mCRITICAL"}, {2, "\033[31mERROR"},   {3, "\033[33mWARN"},  {4, "\033[34mINFO"},
        {5, "\033[0mDEBUG"},     {6, "\033[0mVERBOSE"}, {0, "UNKNOWN"},      {7, "UNKNOWN"},
        {-1, "UNKNOWN"},
    };
    for (const auto& name : names) {
        EXPECT_EQ(LogLevelToName(name.first), name.second) << name.first;
    }
}

TEST_F(LoggerTest, ThresholdDecidesWhatPrints)
{
    EXPECT_EQ(Logger::GetLogLevel(), 2);
    struct Case {
        int threshold;
        int level;
        bool prints;
    };
    const Case cases[] = {{2, 3, false}, {2, 2, true}, {2, 1, true}, {0, 1, false},
                          {2, 0, true},  {2, -4, true}, {6, 6, true}, {5, 6, false}};
    for (const Case& c : cases) {
        Logger::SetLogLevel(c.threshold);
        ::testing::internal::CaptureStdout();
        Logger::Log(c.level, "Tag", "message");
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(!output.empty(), c.prints) << c.threshold << " " << c.level;
        if (c.prints) {
            EXPECT_NE(output.find(LogLevelToName(c.level)), std::string::npos);
        }
    }
}

TEST_F(LoggerTest, LineHasTimeGreenTagColouredLevelAndMessage)
{
    ::testing::internal::CaptureStdout();
    Logger::Log(2, "KeyValueStorageSQLite", "%s has %d%%", "it", 5);
    const std::string output = ::testing::internal::GetCapturedStdout();
    const std::regex shape("\\d{1,2}-\\d{1,2} \\d{1,2}:\\d{2}:\\d{2}\\.\\d{3}:"
                           "\x1b\\[32mKeyValueStorageSQLite:\x1b\\[31mERROR:\x1b\\[0mit has 5%\n");
    EXPECT_TRUE(std::regex_match(output, shape)) << output;
}

TEST_F(LoggerTest, LinesOfConcurrentThreadsStayWhole)
{
    ::testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                Logger::Log(1, "Worker", "thread %d line %d", t, i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::istringstream lines(::testing::internal::GetCapturedStdout());
    const std::regex shape(".*:\x1b\\[32mWorker:\x1b\\[31mCRITICAL:\x1b\\[0mthread \\d line \\d+");
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
        ++count;
    }
    EXPECT_EQ(count, 800);
}

TEST(VersionTest, ReportsTheKitVersion)
{
    EXPECT_EQ(Version::GetVersionString(), "2019.1.0.0");
    EXPECT_EQ(Version::GetVersionMajor(), 2019);
    EXPECT_EQ(Version::GetVersionMinor(), 1);
    EXPECT_EQ(Version::GetVersionPatch(), 0);
    EXPECT_EQ(Version::GetVersionTweak(), 0);
}

} // namespace
} // namespace core
} // namespace pndk
