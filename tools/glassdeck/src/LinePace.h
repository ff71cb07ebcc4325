#pragma once

#include <chrono>

namespace glassdeck {

// Paces the console lines about one kind of event, so that a flood of them
// (a guesser with hundreds of addresses) cannot flood the console: an event
// gets a line of its own when none went out for `every`; the ones within
// that time are counted, and the count is due as one line once `every` has
// passed since the last line. Not thread-safe.
class LinePace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LinePace(std::chrono::milliseconds every) : every_(every) {}

  // Records an event at `now`. True when its line may go out now (the
  // caller prints it); false when it was counted instead.
  bool allow(Clock::time_point now);

  // When the count is due; meaningful while counted() is not 0.
  Clock::time_point countDueAt() const { return last_ + every_; }

  // The events counted since the last line.
  unsigned counted() const { return counted_; }

  // Takes the count for its line going out at `now` (0: no line is due,
  // and nothing changes).
  unsigned takeCount(Clock::time_point now);

 private:
  std::chrono::milliseconds every_;
  bool any_ = false;
  Clock::time_point last_{};
  unsigned counted_ = 0;
};

}  // namespace glassdeck
