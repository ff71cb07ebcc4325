// The delays of failed authentications, on a clock the test moves.
#include "FailureDelay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace glassdeck {
namespace {

using namespace std::chrono_literals;
using Clock = FailureDelay::Clock;

std::string address(int n) { return "127.1." + std::to_string(n / 256) + "." + std::to_string(n % 256); }

// 600 addresses taking turns at 150 guesses a second, more than the
// per-address table keeps: the answers leave in turn at the shared pace,
// so the peer learns no faster than with one address.
TEST(FailureDelay, ManyAddressesTogetherAreAnsweredAtTheSharedPace) {
  FailureDelay delays;
  const Clock::time_point start{};
  Clock::time_point previous = start;
  for (int i = 0; i < 600; ++i) {
    const Clock::time_point now = start + i * 1000ms / 150;
    bool first = false;
    const auto wait = delays.failed(address(i), now, &first);
    ASSERT_TRUE(first) << i;
    ASSERT_LE(wait, FailureDelay::kAnyBacklog) << i;
    const Clock::time_point release = now + wait;
    // Until the shared wait reaches its bound.
    if (release - start < FailureDelay::kAnyBacklog) {
      const auto apart = std::chrono::duration_cast<std::chrono::milliseconds>(release - previous);
      ASSERT_GE(apart, FailureDelay::kAnyStep) << "failure " << i << " is answered " << apart.count()
                                               << " ms after the one before";
    }
    previous = release;
  }
}

// The shared pace adds nothing for one address: its own growing wait
// stays as it was, and after the crowd has gone an address waits one step.
TEST(FailureDelay, OneAddressKeepsItsOwnWaitsAndTheCrowdIsForgotten) {
  FailureDelay delays;
  const Clock::time_point start{};
  bool first = false;
  const std::chrono::milliseconds expected[] = {200ms, 600ms, 1200ms, 2000ms, 3000ms, 4000ms};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(delays.failed("127.0.0.1", start, &first), expected[i]) << i;
  }
  for (int i = 0; i < 50; ++i) delays.failed(address(i), start, &first);
  const Clock::time_point later = start + FailureDelay::kAnyBacklog + 1s;
  EXPECT_EQ(delays.failed("127.0.0.2", later, &first), FailureDelay::kStep);
}

}  // namespace
}  // namespace glassdeck
