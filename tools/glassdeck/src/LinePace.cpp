#include "LinePace.h"

namespace glassdeck {

bool LinePace::allow(Clock::time_point now) {
  // A count still due goes out first, and its line is the last one.
  if (any_ && (counted_ > 0 || now - last_ < every_)) {
    ++counted_;
    return false;
  }
  any_ = true;
  last_ = now;
  return true;
}

unsigned LinePace::takeCount(Clock::time_point now) {
  const unsigned count = counted_;
  if (count == 0) return 0;
  counted_ = 0;
  last_ = now;
  return count;
}

}  // namespace glassdeck
