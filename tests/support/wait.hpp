#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

namespace norvel::test {

// How much longer than usual tests may take on this machine: NORVEL_TEST_TIME_SCALE, a whole number
// from 1 that the build hands every test with its timeout (tests/isolation.cmake); 1 without it.
inline int test_time_scale() {
    const char* value = std::getenv("NORVEL_TEST_TIME_SCALE");
    if (value == nullptr) return 1;
    try {
        return std::clamp(std::stoi(value), 1, 100);
    } catch (const std::exception&) {
        return 1;
    }
}

// How long one test may wait, all its waits together, for what happens in another process or
// thread: generous enough for a loaded two-core machine running the sanitizer build, and longer by
// the time scale. A test that passes never waits this long; one that fails reports what it waited
// for when the time is up.
inline std::chrono::seconds test_patience() { return std::chrono::seconds(180) * test_time_scale(); }

// When the running test's waits give up: test_patience after the test started (after now when no
// test runs).
inline std::chrono::steady_clock::time_point test_deadline() {
    const auto now = std::chrono::steady_clock::now();
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return now + test_patience();
    const std::chrono::system_clock::time_point started{std::chrono::milliseconds(test->result()->start_timestamp())};
    const auto left = started + test_patience() - std::chrono::system_clock::now();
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
