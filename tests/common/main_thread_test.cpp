/*
 * Checks that a blocking call is logged as an error only when it happens on the marked thread, and
 * that the call itself still runs. The same command runs first on a second thread, then on the
 * marked one, with one log capture spanning both.
 */
#include "common/main_thread.hpp"

#include "common/log.hpp"
#include "common/process.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace norvel {
namespace {

// A routine that waits reports itself; the report is a log line only on the marked thread.
TEST(main_thread, a_wait_on_the_main_thread_is_logged) {
    LogCapture log;
    mark_main_thread();
    EXPECT_TRUE(is_main_thread());
    std::thread other([] {
        EXPECT_FALSE(is_main_thread());
        ProcessCommand command{"true", {}, {}, {}};
        EXPECT_TRUE(run_process(command, k_probe_timeout).has_value());
    });
    // Joining first means the log is checked after the other thread's call has ended.
    other.join();
    EXPECT_TRUE(log.lines().empty()) << "waiting elsewhere is fine";

    ProcessCommand command{"true", {}, {}, {}};
    EXPECT_TRUE(run_process(command, k_probe_timeout).has_value()) << "the call still works";
    note_blocking_call("HTTP request");
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.lines()[0].starts_with("error: blocking call on the main thread: child process ")) << log.lines()[0];
    EXPECT_EQ(log.lines()[1], "error: blocking call on the main thread: HTTP request");
}

}  // namespace
}  // namespace norvel
