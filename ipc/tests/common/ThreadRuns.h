#pragma once

// How often a process's threads have been woken, from the scheduler's own
// count: an idle program on the device should sleep, and a timer or a poll
// shows here however little work each wake-up does. Shared by the tests of
// the programs on the device bus.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace threadruns {

// The times each of the process's threads has run so far, by thread id
// (the third field of /proc/PID/task/TID/schedstat); empty when the
// process is gone.
inline std::map<std::string, long> runs(pid_t pid) {
    std::map<std::string, long> counts;
    std::error_code error;
    for (std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/task", error), end;
         !error && entries != end; entries.increment(error)) {
        std::ifstream file(entries->path() / "schedstat");
        unsigned long long onCpu = 0;
        unsigned long long waiting = 0;
        long count = 0;
        if (file >> onCpu >> waiting >> count) {
            counts[entries->path().filename().string()] = count;
        }
    }
    return counts;
}

// The runs of the process's threads over `stretch`, in which the caller
// does nothing to it: of each thread there at the end, what it ran since
// the start, or since it began; -1 when the process went meanwhile.
inline long runsWhileIdle(pid_t pid, std::chrono::seconds stretch) {
    const std::map<std::string, long> before = runs(pid);
    std::this_thread::sleep_for(stretch);
    const std::map<std::string, long> after = runs(pid);
    if (before.empty() || after.empty()) {
        return -1;
    }
    long total = 0;
    for (const auto& [thread, count] : after) {
        const auto earlier = before.find(thread);
        total += count - (earlier != before.end() ? earlier->second : 0);
    }
    return total;
}

// The most an idle program may run: 30 times a minute in all its threads.
constexpr long kIdleRunsPerMinute = 30;

}  // namespace threadruns
