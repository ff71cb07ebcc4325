#include "FailureDelay.h"

#include <algorithm>

namespace glassdeck {

constexpr std::chrono::milliseconds FailureDelay::kStep;
constexpr std::chrono::milliseconds FailureDelay::kCap;
constexpr std::chrono::seconds FailureDelay::kForgetAfter;
constexpr std::size_t FailureDelay::kMaxAddresses;
constexpr std::chrono::milliseconds FailureDelay::kAnyStep;
constexpr std::chrono::seconds FailureDelay::kAnyBacklog;

void FailureDelay::forgetQuiet(Clock::time_point now) {
  for (auto it = records_.begin(); it != records_.end();) {
    it = now - it->second.releaseAt > kForgetAfter ? records_.erase(it) : std::next(it);
  }
  // Many addresses at once: the one whose last answer left first goes.
  while (records_.size() >= kMaxAddresses) {
    auto oldest = std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
      return a.second.releaseAt < b.second.releaseAt;
    });
    records_.erase(oldest);
  }
}

std::chrono::milliseconds FailureDelay::failed(const std::string& address, Clock::time_point now,
                                               bool* firstOfBurst) {
  auto found = records_.find(address);
  if (found != records_.end() && now - found->second.releaseAt > kForgetAfter) {
    records_.erase(found);
    found = records_.end();
  }
  *firstOfBurst = found == records_.end();
  if (*firstOfBurst) {
    forgetQuiet(now);
    found = records_.emplace(address, Record{0, now}).first;
  }
  Record& record = found->second;
  ++record.failures;
  const auto delay = std::min<std::chrono::milliseconds>(kStep * record.failures, kCap);
  const Clock::time_point own = std::max(record.releaseAt, now) + delay;
  // The shared pace, bounded: past that, answers would only wait until the
  // server closes the connection for its idleness.
  const Clock::time_point shared = std::min(std::max(anyReleaseAt_, now) + kAnyStep, now + kAnyBacklog);
  const Clock::time_point release = std::max(own, shared);
  record.releaseAt = release;
  anyReleaseAt_ = std::max(anyReleaseAt_, release);
  return std::chrono::duration_cast<std::chrono::milliseconds>(release - now);
}

}  // namespace glassdeck
