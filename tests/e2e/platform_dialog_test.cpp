// The open-file dialog on the real backend: it runs on the main thread while the caller waits, a
// cancel gives no path and a typed path comes back as chosen.

#include "platform/linux/linux_services.hpp"
#include "platform/linux/linux_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include "common/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norvel {
namespace {

using namespace std::chrono_literals;

// What a finished xdotool call said, for a failure message.
std::string described(const std::expected<ProcessOutput, ProcessError>& result) {
    if (!result) return result.error().message;
    std::string said = result->exit_code ? "exit code " + std::to_string(*result->exit_code)
                                         : "signal " + std::to_string(result->signal);
    return said + ": " + result->stderr_bytes;
}

// Waits until the test's deadline for a shown window with this title other than `answered` (a
// dialog answered before may still be on screen while it closes), then types the keys into it.
// Returns the window, or what went wrong when no window came or a key could not be sent.
std::expected<std::string, std::string> answer_dialog(const std::string& title, const std::vector<std::string>& keys,
                                                      const std::string& answered = "") {
    std::string window;
    const auto deadline = test::test_deadline();
    while (window.empty()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::unexpected("no window named " + title + " came");
        ProcessCommand find{"xdotool", {"search", "--onlyvisible", "--name", title}, {}, {}};
        if (auto found = run_process(find, 60s); found && found->success()) {
            std::istringstream ids(found->stdout_bytes);
            for (std::string id; window.empty() && std::getline(ids, id);) {
                if (!id.empty() && id != answered) window = id;
            }
        }
        if (window.empty()) std::this_thread::sleep_for(50ms);  // polling interval of the deadline wait
    }
    ProcessCommand focus{"xdotool", {"windowfocus", "--sync", window}, {}, {}};
    (void)run_process(focus, 60s);
    for (const auto& key : keys) {
        bool typing = key.rfind("type:", 0) == 0;
        ProcessCommand send{"xdotool",
                            typing ? std::vector<std::string>{"type", "--window", window, key.substr(5)}
                                   : std::vector<std::string>{"key", "--window", window, key},
                            {},
                            {}};
        auto sent = run_process(send, 60s);
        if (!sent || !sent->success()) return std::unexpected("xdotool " + send.args[0] + " " + key + " to window " + window + ": " + described(sent));
    }
    return window;
}

TEST(linux_dialogs, pick_file_cancel_and_choice) {
    test::TempDir dir;
    auto chosen = dir.write_file("Tool.EXE", "x");
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;
    LinuxFileDialog dialog(shell);
    FileDialogOptions options{"Choose desktop app", {{"Applications", {"exe", "lnk"}}}, dir.path().string()};

    std::optional<std::expected<std::optional<std::string>, std::string>> cancelled;
    std::optional<std::expected<std::optional<std::string>, std::string>> picked;
    bool typed_cancel = false;
    bool typed_choice = false;
    // An open dialog holds the main thread in its own loop; if it cannot be answered, nothing
    // would end the test, so the process ends instead.
    auto or_abort = [](std::expected<std::string, std::string> answered) {
        if (!answered) {
            std::fprintf(stderr, "the file dialog could not be answered: %s\n", answered.error().c_str());
            std::_Exit(1);
        }
        return *answered;
    };
    std::thread caller([&] {
        std::string first;
        std::thread keys([&] {
            first = or_abort(answer_dialog("Choose desktop app", {"Escape"}));
            typed_cancel = true;
        });
        cancelled = dialog.pick_file(options);
        keys.join();
        std::thread more([&] {
            (void)or_abort(answer_dialog("Choose desktop app", {"ctrl+l", "type:" + chosen.string(), "Return"}, first));
            typed_choice = true;
        });
        picked = dialog.pick_file(options);
        more.join();
        shell.exit(0);
    });
    EXPECT_EQ(shell.run(), 0);
    caller.join();

    EXPECT_TRUE(typed_cancel);
    ASSERT_TRUE(cancelled && *cancelled) << (cancelled ? (*cancelled).error() : "");
    EXPECT_EQ(**cancelled, std::nullopt);
    EXPECT_TRUE(typed_choice);
    ASSERT_TRUE(picked && *picked) << (picked ? (*picked).error() : "");
    EXPECT_EQ(**picked, chosen.string());
}

}  // namespace
}  // namespace norvel
