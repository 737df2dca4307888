/*
 * Checks the shell's start-up: how the autostart argument is matched, how the context builder
 * reports its result, and how run_app calls the hooks it is given. run_app keeps the test's thread
 * until the shell ends, so the hooks test acts as the page from a second thread, which also calls
 * exit. The failing-step test needs no such thread, because the error itself makes run_app return.
 */
#include "shell/startup.hpp"

#include "shell/app_context.hpp"
#include "shell/main_window.hpp"
#include "support/app_fixture.hpp"
#include "support/fake_platform.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;

TEST(startup, autostart_argument_is_matched_whole) {
    using Args = std::vector<std::string>;
    EXPECT_TRUE(has_autostart_argument(Args{"/usr/bin/norvel", "--autostart"}));
    EXPECT_TRUE(has_autostart_argument(Args{"--autostart"})) << "the program path counts too";
    // The comparison is of whole strings and case-sensitive, so another case, an appended value or
    // a single dash does not count.
    EXPECT_FALSE(has_autostart_argument(Args{"/usr/bin/norvel", "--AUTOSTART"}));
    EXPECT_FALSE(has_autostart_argument(Args{"/usr/bin/norvel", "--autostart=1"}));
    EXPECT_FALSE(has_autostart_argument(Args{"/usr/bin/norvel", "-autostart"}));
    // An empty list is valid input, so the search may not take a program path at index 0 for
    // granted.
    EXPECT_FALSE(has_autostart_argument(Args{}));
}

TEST(startup, context_is_built_on_its_own_thread) {
    const auto caller = std::this_thread::get_id();
    auto built = build_context_on_large_stack([caller] {
        // Throwing turns a build on the wrong thread into an error value, which the ASSERT below
        // prints.
        if (std::this_thread::get_id() == caller) throw std::runtime_error("built on the caller's thread");
        AppContext context;
        context.product_name = "Nor Vel";
        return context;
    });
    ASSERT_TRUE(built.has_value()) << built.error().message;
    EXPECT_EQ(built->product_name, "Nor Vel");

    // An exception that left a thread's function would end the process, so it has to come back as
    // an error: a fixed prefix, then the what() text.
    auto failed = build_context_on_large_stack([]() -> AppContext { throw std::runtime_error("bad table"); });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "the generated application context failed during creation: bad table");
}

// The shell alone, with hooks of the test's own: each runs at its place in setup, and the command
// table handed in is the one the pages reach.
TEST(startup, features_join_through_the_hooks) {
    test::FakePlatform fakes;
    FakeShell& shell = fakes.shell;
    fakes.options.navigation_delay = 1ms;
    fakes.options.settings.start_view = "dashboard";

    // Hooks may run on another thread than the test's, so note() locks around seen.
    std::mutex mutex;
    std::vector<std::string> seen;
    const auto note = [&](std::string what) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(what));
    };
    std::atomic<bool> daemon_checked{false};
    StartupHooks hooks;
    hooks.ensure_daemon_logon_launch = [&] { daemon_checked = true; };
    hooks.launched_by_startup_task = [] { return true; };
    hooks.setup_steps.emplace_back([&](App& app) -> std::expected<void, std::string> {
        note(app.state() ? "step with state" : "step without state");
        return {};
    });
    hooks.background_loops.emplace_back([&](App&, const SharedState&) { note("loop"); });
    CommandTable commands;
    commands.add_sync("feature_ping", [] { return std::string("pong"); });

    std::thread watcher([&] {
        // EXPECT and not ASSERT: a failed ASSERT would return from the lambda before shell.exit,
        // and run_app would go on blocking.
        EXPECT_TRUE(test::wait_until([&] { return daemon_checked.load(); }));
        EXPECT_EQ(test::only_reply(*shell.invoke("main", "feature_ping")).value_json, "\"pong\"");
        EXPECT_FALSE(test::only_reply(*shell.invoke("main", "get_snapshot")).ok) << "only the table handed in";
        shell.exit(0);
    });
    const int code = run_app(fakes.platform(), fakes.runtime, fakes.context, fakes.options, std::move(commands),
                             std::move(hooks));
    watcher.join();
    EXPECT_EQ(code, 0);
    // The exact list shows that the state was registered before the step, that the step came
    // before the loop, and that each ran once.
    EXPECT_EQ(seen, (std::vector<std::string>{"step with state", "loop"}));
    EXPECT_FALSE(fakes.tray.created()) << "the shell builds no tray icon of its own";
    EXPECT_FALSE(shell.window("main")->visible) << "started by the start-up task: stays in the tray";
}

TEST(startup, a_failing_setup_step_ends_start_up) {
    test::FakePlatform fakes;
    StartupHooks hooks;
    bool later_step_ran = false;
    hooks.setup_steps.emplace_back([](App&) -> std::expected<void, std::string> {
        return std::unexpected("tray library refused");
    });
    hooks.setup_steps.emplace_back([&](App&) -> std::expected<void, std::string> {
        later_step_ran = true;
        return {};
    });
    testing::internal::CaptureStderr();
    // Nothing here calls shell.exit, so run_app returns only because the first step failed.
    const int code = run_app(fakes.platform(), fakes.runtime, fakes.context, fakes.options, CommandTable{},
                             std::move(hooks));
    // The whole captured text is compared, so any further output to stderr during start-up fails
    // the test too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to setup app: error encountered during setup hook: tray library refused\n");
    EXPECT_EQ(code, 101);
    EXPECT_FALSE(later_step_ran);
}

}  // namespace
}  // namespace norvel
