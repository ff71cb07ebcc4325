#include "fetchwell/BusWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;

struct Row {
    const char* name;
    std::vector<bool> answers;  // the bus's answers in turn; it answers after the last
    int lostAt;                 // the answer after which the bus is given up; 0: never
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class BusWatchTest : public ::testing::TestWithParam<Row> {};

// Two misses in a row, and only those, give the bus up: once, and nothing
// is asked after that.
TEST_P(BusWatchTest, TwoMissesInARowAndOnlyThoseGiveTheBusUp) {
    const Row& row = GetParam();
    std::atomic<int> asked{0};
    std::atomic<int> lost{0};
    {
        fetchwell::BusWatch watch(
            [&] {
                const std::size_t answer = static_cast<std::size_t>(asked++);
                return answer >= row.answers.size() || row.answers[answer];
            },
            2ms, 2, [&] { ++lost; });
        if (row.lostAt == 0) {
            ASSERT_TRUE(fetchwelltest::Eventually([&] { return asked.load() > static_cast<int>(row.answers.size()) + 2; }));
        } else {
            ASSERT_TRUE(fetchwelltest::Eventually([&] { return lost.load() != 0; }));
            std::this_thread::sleep_for(20ms);
        }
    }
    if (row.lostAt == 0) {
        EXPECT_EQ(lost.load(), 0);
    } else {
        EXPECT_EQ(lost.load(), 1);
        EXPECT_EQ(asked.load(), row.lostAt);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BusWatchTest,
                         ::testing::Values(Row{"Answering", {true, true, true, true}, 0},
                                           Row{"SingleMissesBetweenAnswers", {false, true, false, true, false}, 0},
                                           Row{"TwoMissesAfterAnswers", {true, true, false, false}, 4},
                                           Row{"TwoMissesFromTheStart", {false, false}, 2},
                                           Row{"AMissThenAnAnswerThenTwoMisses", {false, true, false, false}, 4}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
