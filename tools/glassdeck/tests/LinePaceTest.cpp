// The pace of console lines about new guessing addresses, on a clock the
// test moves.
#include "LinePace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace glassdeck {
namespace {

using namespace std::chrono_literals;
using Clock = LinePace::Clock;

// Events at the given times, the count taken whenever it is due before the
// next: which got a line of their own, and the counts.
struct PaceCase {
  const char* name;
  std::vector<std::chrono::milliseconds> events;
  std::vector<bool> ownLine;
  std::vector<unsigned> counts;
};

TEST(LinePace, OneLineASecondAtMostAndTheRestCounted) {
  const PaceCase cases[] = {
      {"one", {0ms}, {true}, {}},
      {"a second apart", {0ms, 1000ms, 2500ms}, {true, true, true}, {}},
      {"a burst", {0ms, 10ms, 20ms, 999ms}, {true, false, false, false}, {3}},
      // A count's line paces like any other.
      {"a burst then more", {0ms, 10ms, 1500ms, 3100ms}, {true, false, false, true}, {1, 1}},
      // 963 addresses in three seconds: a line, then a count a second.
      {"a flood", {}, {}, {}},
  };
  for (const PaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::chrono::milliseconds> events = c.events;
    std::vector<bool> ownLine = c.ownLine;
    std::vector<unsigned> counts = c.counts;
    if (events.empty()) {
      for (int i = 0; i < 963; ++i) {
        events.push_back(std::chrono::milliseconds(i * 3000 / 963));
        ownLine.push_back(i == 0);
      }
      counts = {320, 321, 321};
    }
    LinePace pace(1s);
    const Clock::time_point start{};
    std::vector<bool> gotLine;
    std::vector<unsigned> gotCounts;
    auto takeDueCounts = [&](Clock::time_point until) {
      while (pace.counted() > 0 && pace.countDueAt() <= until) {
        gotCounts.push_back(pace.takeCount(pace.countDueAt()));
      }
    };
    for (const auto at : events) {
      takeDueCounts(start + at);
      gotLine.push_back(pace.allow(start + at));
    }
    takeDueCounts(start + events.back() + 1h);
    EXPECT_EQ(gotLine, ownLine);
    EXPECT_EQ(gotCounts, counts);
  }
}

TEST(LinePace, NoCountLineWhenNothingWasCounted) {
  LinePace pace(1s);
  const Clock::time_point start{};
  EXPECT_TRUE(pace.allow(start));
  EXPECT_EQ(pace.takeCount(start + 1s), 0u);
  // Taking nothing left the last line where it was.
  EXPECT_TRUE(pace.allow(start + 1s));
}

}  // namespace
}  // namespace glassdeck
