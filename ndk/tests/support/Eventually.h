#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Polls `done` until it holds or ten seconds have passed: for what another
// thread or process makes true in its own time (a worker's write, a timed
// try), never as a measure of speed.
inline bool Eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
