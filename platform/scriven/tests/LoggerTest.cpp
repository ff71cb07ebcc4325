#include "PagoraUtils/Logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using PagoraUtils::Logger;
using PagoraUtils::LogLine;

namespace {

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "scriven.XXXXXX";
        ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
        dir_ = tmpl;
        Logger::setOptionsMask(0);
    }
    void TearDown() override {
        Logger::setTestSink({});
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir_;
};

TEST_F(LoggerTest, WritesEachSeverityToTheFile) {
    std::string path = dir_ + "/log.txt";
    ASSERT_TRUE(Logger::setFilePath(path));
    Logger::logInfo("hello", "Tag", 12, 2);
    Logger::logWarn("careful", "Tag", 13, 3);
    Logger::logError("broken", "Other", 14, 10);
    Logger::logCritical("down", "Other", 15, 10);
    Logger::flush();
    EXPECT_EQ(read(path),
              "INFO Tag:12 (2) hello\n"
              "WARN Tag:13 (3) careful\n"
              "ERROR Other:14 (10) broken\n"
              "CRITICAL Other:15 (10) down\n");
}

TEST_F(LoggerTest, RefusesASymbolicLinkAndKeepsThePreviousFile) {
    std::string real = dir_ + "/real.txt";
    std::string target = dir_ + "/target.txt";
    std::string link = dir_ + "/link.txt";
    ASSERT_TRUE(Logger::setFilePath(real));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(Logger::setFilePath(link));
    Logger::logInfo("still here", "T", 1, 2);
    EXPECT_EQ(read(real), "INFO T:1 (2) still here\n");
    EXPECT_EQ(access(target.c_str(), F_OK), -1);
}

TEST_F(LoggerTest, SinkSeesEveryLine) {
    std::vector<LogLine> seen;
    Logger::setTestSink([&](const LogLine& l) { seen.push_back(l); });
    Logger::logError("oops", "SoupIpcServer", 99, 12);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].severity, "ERROR");
    EXPECT_EQ(seen[0].message, "oops");
    EXPECT_EQ(seen[0].tag, "SoupIpcServer");
    EXPECT_EQ(seen[0].line, 99);
    EXPECT_EQ(seen[0].level, 12);
}

TEST_F(LoggerTest, FuncTimerLogsItsNameWhenTheScopeEnds) {
    std::vector<LogLine> seen;
    Logger::setTestSink([&](const LogLine& l) { seen.push_back(l); });
    { PagoraUtils::Benchmark::FuncTimer timer("AaMenuDataProvider", "getData"); }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].tag, "AaMenuDataProvider");
    EXPECT_EQ(seen[0].message.rfind("getData took ", 0), 0u) << seen[0].message;
}

TEST_F(LoggerTest, LinesFromManyThreadsStayWhole) {
    std::string path = dir_ + "/threads.txt";
    ASSERT_TRUE(Logger::setFilePath(path));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) Logger::logInfo(std::string(50, static_cast<char>('a' + t)), "T", i, 2);
        });
    }
    for (auto& th : threads) th.join();
    std::istringstream in(read(path));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        auto pos = line.rfind(") ");
        ASSERT_NE(pos, std::string::npos);
        std::string msg = line.substr(pos + 2);
        ASSERT_EQ(msg, std::string(50, msg[0])) << line;
    }
    EXPECT_EQ(count, 1600);
}

// A batch's lines reach the file when its outermost scope ends, as the same
// text in the same order; another thread's lines are not held meanwhile.
TEST_F(LoggerTest, ABatchWritesItsLinesTogetherWhenItEnds) {
    std::string path = dir_ + "/batch.txt";
    ASSERT_TRUE(Logger::setFilePath(path));
    std::vector<std::string> sinkSaw;
    Logger::setTestSink([&](const LogLine& l) { sinkSaw.push_back(l.message); });
    {
        Logger::LineBatch outer;
        Logger::logInfo("one", "T", 1, 2);
        {
            Logger::LineBatch inner;
            Logger::logWarn("two", "T", 2, 2);
        }
        EXPECT_EQ(read(path), "") << "held until the outer scope ends";
        std::thread([] { Logger::logError("other", "U", 3, 10); }).join();
        EXPECT_EQ(read(path), "ERROR U:3 (10) other\n");
        Logger::logCritical("three", "T", 4, 10);
        EXPECT_EQ(sinkSaw, (std::vector<std::string>{"one", "two", "other", "three"})) << "the sink is not held";
    }
    EXPECT_EQ(read(path),
              "ERROR U:3 (10) other\n"
              "INFO T:1 (2) one\n"
              "WARN T:2 (2) two\n"
              "CRITICAL T:4 (10) three\n");
}

// What must not wait for the scope's end: lines asked to reach the disk at
// once, and a batch grown past its bound.
TEST_F(LoggerTest, ABatchWritesAtOnceWhenAskedToFlushOrWhenItGrowsLarge) {
    struct Case {
        const char* name;
        unsigned mask;
        int lines;
    };
    const Case cases[] = {{"flush each line", Logger::kFlushEachLine, 1}, {"past 64 KiB", 0, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_ + "/" + c.name;
        ASSERT_TRUE(Logger::setFilePath(path));
        Logger::setOptionsMask(c.mask);
        Logger::LineBatch batch;
        for (int i = 0; i < c.lines; ++i) Logger::logInfo(std::string(1024, 'x'), "T", i, 2);
        EXPECT_NE(read(path), "");
    }
}

TEST_F(LoggerTest, TimestampOptionPrefixesTheLine) {
    std::string path = dir_ + "/ts.txt";
    ASSERT_TRUE(Logger::setFilePath(path));
    Logger::setOptionsMask(Logger::kTimestamp);
    Logger::logInfo("x", "T", 1, 2);
    std::string text = read(path);
    // "YYYY-MM-DD hh:mm:ss.mmm INFO T:1 (2) x"
    ASSERT_GE(text.size(), 24u);
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[19], '.');
    EXPECT_EQ(text.substr(24), "INFO T:1 (2) x\n");
}

// The date and time are formatted once per second: each line must still
// carry the second it was written in, also after the second turns.
TEST_F(LoggerTest, TimestampFollowsTheClockFromOneSecondToTheNext) {
    std::string path = dir_ + "/seconds.txt";
    ASSERT_TRUE(Logger::setFilePath(path));
    Logger::setOptionsMask(Logger::kTimestamp);
    auto local = [](std::time_t t) {
        struct tm tm;
        localtime_r(&t, &tm);
        char text[32];
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
        return std::string(text);
    };
    std::vector<std::pair<std::string, std::string>> bounds;
    for (int round = 0; round < 2; ++round) {
        const std::time_t before = std::time(nullptr);
        Logger::logInfo("a", "T", 1, 2);
        Logger::logInfo("b", "T", 1, 2);
        const std::time_t after = std::time(nullptr);
        bounds.emplace_back(local(before), local(after));
        // The next round's lines fall in a later second.
        while (std::time(nullptr) <= after) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::istringstream lines(read(path));
    std::string line;
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
        const std::string second = line.substr(0, 19);
        const auto& range = bounds[i / 2];
        EXPECT_TRUE(second == range.first || second == range.second) << line;
        EXPECT_EQ(line.substr(23), std::string(" INFO T:1 (2) ") + (i % 2 == 0 ? "a" : "b")) << line;
        for (size_t digit = 20; digit < 23; ++digit) {
            EXPECT_TRUE(line[digit] >= '0' && line[digit] <= '9') << line;
        }
    }
    EXPECT_NE(bounds[0].second, bounds[1].first);
}

}  // namespace
