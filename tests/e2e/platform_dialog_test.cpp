// The open-file dialog on the real backend: it runs on the main thread while the caller waits, a
// cancel gives no path and a typed path comes back as chosen.

#include "platform/linux/linux_services.hpp"
#include "platform/linux/linux_shell.hpp"
#include "support/temp_dir.hpp"

#include "common/process.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;

// Waits (up to its own timeout) for a window with this title, then types the keys into it.
bool answer_dialog(const std::string& title, const std::vector<std::string>& keys) {
    ProcessCommand find{"xdotool", {"search", "--sync", "--onlyvisible", "--name", title}, {}, {}};
    auto found = run_process(find, 20s);
    if (!found || !found->success()) return false;
    std::string window = found->stdout_bytes.substr(0, found->stdout_bytes.find('\n'));
    ProcessCommand focus{"xdotool", {"windowfocus", "--sync", window}, {}, {}};
    (void)run_process(focus, 10s);
    for (const auto& key : keys) {
        bool typing = key.rfind("type:", 0) == 0;
        ProcessCommand send{"xdotool",
                            typing ? std::vector<std::string>{"type", "--window", window, key.substr(5)}
                                   : std::vector<std::string>{"key", "--window", window, key},
                            {},
                            {}};
        if (!run_process(send, 10s)) return false;
    }
    return true;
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
    auto or_abort = [](bool answered) {
        if (!answered) {
            std::fprintf(stderr, "the file dialog could not be answered\n");
            std::_Exit(1);
        }
        return answered;
    };
    std::thread caller([&] {
        std::thread keys([&] { typed_cancel = or_abort(answer_dialog("Choose desktop app", {"Escape"})); });
        cancelled = dialog.pick_file(options);
        keys.join();
        std::thread more([&] {
            typed_choice =
                or_abort(answer_dialog("Choose desktop app", {"ctrl+l", "type:" + chosen.string(), "Return"}));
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
