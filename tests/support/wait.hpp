#pragma once

#include <chrono>
#include <thread>

namespace norvel::test {

// Polls `condition` every 10 ms until it holds (true) or `limit` passes (false): a deadline wait
// for things that happen in another process or thread.
template <typename F>
bool wait_until(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace norvel::test
