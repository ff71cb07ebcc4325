#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace glassdeck {

// How long to hold the answer to a failed authentication. Per client
// address, each failure waits longer than the one before, up to a cap, and
// the answers to one address leave one at a time however many connections it
// opens; an address quiet for a while starts afresh. Over all addresses
// together, failed answers leave in turn, each at least kAnyStep after the
// one before, so that a peer with many addresses learns no faster than one
// with a single address. The wait that pace makes is kept within
// kAnyBacklog; beyond it the server's bound on the connections it holds does
// the limiting. Holds a bounded number of addresses. Not thread-safe.
class FailureDelay {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kStep{200};
  static constexpr std::chrono::milliseconds kCap{1000};
  static constexpr std::chrono::seconds kForgetAfter{60};
  static constexpr std::size_t kMaxAddresses = 256;
  static constexpr std::chrono::milliseconds kAnyStep{200};
  static constexpr std::chrono::seconds kAnyBacklog{30};

  // Records a failure of `address` at `now`; returns how long from `now` its
  // answer waits. *firstOfBurst tells whether the address had no failure
  // on record. Never fails.
  std::chrono::milliseconds failed(const std::string& address, Clock::time_point now, bool* firstOfBurst);

 private:
  struct Record {
    unsigned failures = 0;
    Clock::time_point releaseAt;
  };
  void forgetQuiet(Clock::time_point now);

  std::unordered_map<std::string, Record> records_;
  // When the latest failed answer of any address leaves.
  Clock::time_point anyReleaseAt_;
};

}  // namespace glassdeck
