#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace norvel::test {

// How long one test may wait, all its waits together, for what happens in another process or
// thread: generous enough for a loaded two-core machine running the sanitizer build. A test that
// passes never waits this long; one that fails reports what it waited for when the time is up.
inline constexpr std::chrono::seconds test_patience{180};

// When the running test's waits give up: test_patience after the test started (after now when no
// test runs).
inline std::chrono::steady_clock::time_point test_deadline() {
    const auto now = std::chrono::steady_clock::now();
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return now + test_patience;
    const std::chrono::system_clock::time_point started{std::chrono::milliseconds(test->result()->start_timestamp())};
    const auto left = started + test_patience - std::chrono::system_clock::now();
    return now + std::max(std::chrono::duration_cast<std::chrono::steady_clock::duration>(left),
                          std::chrono::steady_clock::duration::zero());
}

// Polls `condition` every 10 ms until it holds (true) or the running test's deadline passes
// (false): the wait for things that happen in another process or thread.
template <typename F>
bool wait_until(F condition) {
    const auto deadline = test_deadline();
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The same within `window` only: for watching that something does not happen, or not yet.
template <typename F>
bool holds_within(F condition, std::chrono::milliseconds window) {
    const auto deadline = std::chrono::steady_clock::now() + window;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace norvel::test
