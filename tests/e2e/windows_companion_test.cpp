// The program's own overlay and news-toast pages (the embedded asset table, under their real
// policies) in their windows on the real Linux backend under Xvfb: the overlay bar lays out the
// quota text a page sends it as "overlay-data" and asks for a window to fit it; the news-toast page
// pulls the toasts waiting for it and hides its window once the toast has left. The screenshot is
// kept as windows_companion.png in the build tree.

#ifdef NORVEL_HAVE_ASSET_TABLE

#include "e2e_support.hpp"
#include "platform/fake/fake_services.hpp"
#include "platform/fake/fake_tray.hpp"
#include "platform/linux/linux_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/permissions.hpp"
#include "app/router.hpp"
#include "app/state.hpp"
#include "common/process.hpp"
#include "common/runtime.hpp"
#include "shell/app_context.hpp"
#include "shell/assets.hpp"
#include "shell/news_toast.hpp"
#include "shell/overlay_window.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The width of the mapped top-level window titled `title`, or 0 when none is mapped.
int mapped_width(const std::string& title) {
    const std::string ids = test::output_of("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
    std::smatch match;
    if (!std::regex_search(ids, match, std::regex("^([0-9]+)"))) return 0;
    const std::string info = test::output_of("xwininfo", {"-id", match[1]});
    if (!std::regex_search(info, match, std::regex("Width: *([0-9]+)"))) return 0;
    return std::stoi(match[1]);
}

json quota_payload(bool show_usage) {
    const json groups = json::array({{{"id", "codex"}, {"text", "co work 59% / home 41%"}}, {{"id", "claude"}, {"text", "cl 72%"}}});
    return {{"menuBar", {{"groups", groups}, {"text", "co work 59% / home 41%"}, {"tooltip", "co work 59% / home 41%  cl 72%"}}},
            {"showUsage", show_usage},
            {"theme", "dark"},
            {"pack", "classic"},
            {"stage", "running"}};
}

TEST(windows_e2e, companion_pages_draw_what_they_are_sent) {
    test::TempDir dir;
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;

    FakeTray tray;
    FakeNotifier notifier;
    FakeAppearanceSource appearance;
    FakeUrlOpener url_opener;
    FakeCredentialStore credentials;
    FakeFileDialog file_dialog;
    Runtime runtime{2, 2};
    App app{{shell, tray, notifier, appearance, url_opener, credentials, file_dialog}, runtime};
    SharedState state = build_initial_shared_state();
    app.register_state(state);

    CommandTable table;
    add_overlay_commands(table);
    add_news_toast_commands(table);
    const CommandRouter router(std::move(table), build_permission_table());
    const AppContext context = build_app_context(embedded_asset_table());
    shell.set_asset_handler([&context](const AssetRequest& request) { return serve_app_asset(context, request.path); });

    std::mutex mutex;
    std::vector<std::string> page_calls;  // "<window>:<command>" in order
    shell.set_invoke_handler([&](InvokeRequest request, Reply reply) {
        {
            std::lock_guard lock(mutex);
            page_calls.push_back(request.window_label + ":" + request.cmd);
        }
        router.handle(app, std::move(request), std::move(reply));
    });
    const auto called = [&](const std::string& call) {
        std::lock_guard lock(mutex);
        return std::count(page_calls.begin(), page_calls.end(), call);
    };
    // A command called as the main page would call it, on the main thread; its reply is not awaited.
    const auto call = [&](std::string command, json args) {
        ASSERT_TRUE(shell.post([&app, &router, command = std::move(command), args = std::move(args)] {
            router.handle(app, InvokeRequest{"main", 0, command, args}, Reply([](bool, std::string) {}));
        }));
    };
    const auto emit = [&](std::string event, json payload) {
        ASSERT_TRUE(shell.post([&app, event = std::move(event), payload = std::move(payload)] { app.emit(event, payload.dump()); }));
    };

    int with_text = 0, without_text = 0, toast_hidden_width = -1;
    std::size_t pulls = 0, hides_while_shown = 0;
    std::atomic<bool> finished = false;
    std::thread worker([&] {
        call("set_overlay", {{"enabled", true}, {"position", "top"}, {"customX", nullptr}, {"customY", nullptr}});
        test::wait_until([&] { return app.page_listens(overlay_window_label, "overlay-data"); });
        emit("overlay-data", quota_payload(true));
        // The page reports its size; the window follows it. The bar rotates through its texts
        // every few seconds and its width with them, so each width is kept as it was seen.
        test::wait_until([&] { return (with_text = mapped_width("Nor Vel Overlay")) > 240; });

        call("show_news_toast", {{"title", "New AI news"}, {"body", "Agents learn to share the quota"}, {"source", "Discover"},
                                 {"theme", "dark"}, {"pack", "classic"}});
        // The page takes the toast waiting for it, then asks again and hears that none is left.
        test::wait_until([&] { return called("newstoast:take_pending_news_toast") >= 2; });
        pulls = called("newstoast:take_pending_news_toast");
        std::this_thread::sleep_for(1500ms);  // the toast slides in before the picture
        (void)test::output_of("import", {"-window", "root", (test::artefact_dir() / "windows_companion.png").string()});
        hides_while_shown = called("newstoast:hide_news_toast");
        // Seven seconds on screen, then it leaves and the page hides its window.
        test::wait_until([&] { return called("newstoast:hide_news_toast") > 0 && (toast_hidden_width = mapped_width("Nor Vel News")) == 0; });

        emit("overlay-data", quota_payload(false));
        test::wait_until([&] { return (without_text = mapped_width("Nor Vel Overlay")) < with_text; });
        finished = true;
        shell.exit(0);
    });
    std::thread watchdog([&] {
        if (!test::wait_until([&] { return finished.load(); })) shell.exit(99);
    });
    std::filesystem::create_directories(test::artefact_dir());
    const int code = shell.run();
    worker.join();
    watchdog.join();
    runtime.stop();
    ASSERT_EQ(code, 0) << "the test ran out of time; page calls: " << ::testing::PrintToString(page_calls);

    EXPECT_GT(with_text, 240) << "the bar makes room for the quota text";
    EXPECT_GT(with_text, without_text) << "without usage the bar shrinks again";
    EXPECT_GE(without_text, 180) << "the narrowest overlay";
    EXPECT_EQ(pulls, 2U) << "the toast page pulls its pending toast, then asks once more";
    EXPECT_EQ(hides_while_shown, 0U) << "not hidden while the toast shows";
    EXPECT_EQ(called("newstoast:hide_news_toast"), 1) << "hidden once, after the toast left";
    EXPECT_EQ(toast_hidden_width, 0) << "the news window is no longer mapped";
    EXPECT_GE(called("overlay:resize_overlay"), 1);
}

}  // namespace
}  // namespace norvel

#endif
