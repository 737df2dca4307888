// Events between pages and the program, and the links handed to the user, on the real Linux
// backend under Xvfb: a page relays its own events to the other pages but cannot send one of the
// program's (a sign-in link of its choosing, a view to open), and the sign-in link no browser
// opened is on the clipboard and the primary selection, as another program pastes it.

#include "e2e_support.hpp"
#include "platform/fake/fake_services.hpp"
#include "platform/fake/fake_tray.hpp"
#include "platform/linux/linux_shell.hpp"
#include "support/asset_table_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include "account/account_commands.hpp"
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/permissions.hpp"
#include "app/router.hpp"
#include "common/http.hpp"
#include "common/runtime.hpp"
#include "platform/program_events.hpp"
#include "shell/app_context.hpp"
#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The main page listens as the program's own page does, for the program's events and for the
// overlay's, and reports what it hears.
constexpr const char* main_script = R"(
const bridge = window.__NORVEL__;
for (const name of ['google-sign-in-link', 'navigate-view', 'overlay-data']) {
  await bridge.event.listen(name, (event) => bridge.core.invoke('heard', { event: name, payload: event.payload }));
}
await bridge.core.invoke('heard', { event: 'ready', payload: null });
)";

// The overlay page tries the program's events, then sends one of its own.
constexpr const char* overlay_script = R"(
const bridge = window.__NORVEL__;
const attempt = async (event, send) => {
  try {
    await send();
    return { event, ok: true };
  } catch (error) {
    return { event, ok: false, error: String(error?.message ?? error) };
  }
};
const outcomes = [
  await attempt('google-sign-in-link', () => bridge.event.emit('google-sign-in-link', { url: 'https://evil.example/phish' })),
  await attempt('navigate-view', () => bridge.event.emitTo('main', 'navigate-view', 'settings')),
  await attempt('overlay-data', () => bridge.event.emit('overlay-data', { text: 'from the overlay' })),
];
await bridge.core.invoke('tried', { outcomes });
)";

TEST(windows_e2e, a_page_relays_its_own_events_but_not_the_programs) {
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

    std::mutex mutex;
    std::vector<json> heard;  // {"event", "payload"} as the main page heard them
    std::optional<json> outcomes;
    CommandTable table;
    table.add_sync(
        "heard",
        [&](std::string event, json payload) {
            std::lock_guard lock(mutex);
            heard.push_back({{"event", event}, {"payload", payload}});
        },
        "event", "payload");
    table.add_sync(
        "tried",
        [&](json tried) {
            std::lock_guard lock(mutex);
            outcomes = std::move(tried);
        },
        "outcomes");
    const CommandRouter router(std::move(table), build_permission_table());
    shell.set_invoke_handler(
        [&](InvokeRequest request, Reply reply) { router.handle(app, std::move(request), std::move(reply)); });

    test::AssetTableBuilder site;
    site.add("/index.html", "text/html", R"(<!doctype html><script type="module" src="/main.js"></script>)");
    site.add("/main.js", "text/javascript", main_script);
    site.add("/overlay.html", "text/html", R"(<!doctype html><script type="module" src="/overlay.js"></script>)");
    site.add("/overlay.js", "text/javascript", overlay_script);
    const AppContext context = build_app_context(site.table());
    shell.set_asset_handler([&context](const AssetRequest& request) { return serve_app_asset(context, request.path); });

    const auto main_heard = [&](std::string_view event) {
        std::lock_guard lock(mutex);
        return std::ranges::any_of(heard, [event](const json& entry) { return entry["event"] == event; });
    };
    const auto window = [](std::string label, std::string page) {
        WindowOptions options;
        options.label = std::move(label);
        options.page = std::move(page);
        options.title = options.label;
        return options;
    };
    std::atomic<bool> finished = false;
    std::thread worker([&] {
        ASSERT_TRUE(shell.create_window(window("main", "/index.html")));
        ASSERT_TRUE(test::wait_until([&] { return main_heard("ready"); })) << "the main page listens";
        ASSERT_TRUE(shell.create_window(window("overlay", "/overlay.html")));
        // The overlay's own event comes after the refused ones, so by the time it is heard any
        // relayed program event would have been heard too.
        test::wait_until([&] {
            std::lock_guard lock(mutex);
            return outcomes.has_value();
        });
        test::wait_until([&] { return main_heard("overlay-data"); });
        finished = true;
        shell.exit(0);
    });
    std::thread watchdog([&] {
        if (!test::wait_until([&] { return finished.load(); })) shell.exit(99);
    });
    const int code = shell.run();
    worker.join();
    watchdog.join();
    runtime.stop();

    std::lock_guard lock(mutex);
    ASSERT_EQ(code, 0) << "the test ran out of time; heard: " << json(heard).dump();
    const json expected_outcomes = json::array({
        {{"event", "google-sign-in-link"}, {"ok", false}, {"error", program_event_error(google_sign_in_link_event)}},
        {{"event", "navigate-view"}, {"ok", false}, {"error", program_event_error(navigate_view_event)}},
        {{"event", "overlay-data"}, {"ok", true}},
    });
    EXPECT_EQ(outcomes, expected_outcomes);
    const json expected_heard = json::array({
        {{"event", "ready"}, {"payload", nullptr}},
        {{"event", "overlay-data"}, {"payload", {{"text", "from the overlay"}}}},
    });
    EXPECT_EQ(json(heard), expected_heard) << "no page heard the refused events";
}

// What another program pastes from `selection` ("CLIPBOARD" or "PRIMARY").
std::string pasted_from(const std::string& selection) {
    const char* reader = std::getenv("NORVEL_READ_SELECTION");
    if (reader == nullptr) return "error: NORVEL_READ_SELECTION is not set";
    return test::output_of(reader, {selection});
}

TEST(windows_e2e, a_sign_in_link_no_browser_opened_is_on_the_clipboard_and_the_primary_selection) {
    test::TempDir dir;
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;

    FakeTray tray;
    FakeNotifier notifier;
    FakeAppearanceSource appearance;
    FakeUrlOpener url_opener;
    url_opener.set_watched_failure("no browser could be opened: xdg-open exited with status 3");
    FakeCredentialStore credentials;
    FakeFileDialog file_dialog;
    Runtime runtime{2, 2};
    Settings settings;
    settings.profile_folder = dir.path() / "home";
    settings.folders.local_app_data = dir.path() / "local";
    settings.folders.roaming_app_data = dir.path() / "roaming";
    App app{{shell, tray, notifier, appearance, url_opener, credentials, file_dialog}, runtime, settings};

    CommandTable table;
    add_account_commands(table);
    const CommandRouter router(std::move(table), build_permission_table());

    std::mutex mutex;
    std::optional<std::string> link;
    std::optional<std::pair<bool, std::string>> ended;
    std::string clipboard;
    std::string primary;
    std::atomic<bool> finished = false;
    std::thread worker([&] {
        // The sign-in as the Account card starts it; its link event goes to pages, none here, so the
        // link is read from the opener the program handed it to.
        ASSERT_TRUE(shell.post([&] {
            const json args{{"baseUrl", "http://127.0.0.1:9"},
                            {"clientId", "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com"}};
            router.handle(app, InvokeRequest{"main", 1, "sign_in_with_google", args},
                          Reply([&](bool ok, std::string value) {
                              std::lock_guard lock(mutex);
                              ended.emplace(ok, std::move(value));
                          }));
        }));
        ASSERT_TRUE(test::wait_until([&] { return !url_opener.opened().empty(); }));
        const std::string url = url_opener.opened().front();
        {
            std::lock_guard lock(mutex);
            link = url;
        }
        // The copy is posted to the main thread once the opener has failed.
        test::wait_until([&] { return pasted_from("PRIMARY") == url; });
        clipboard = pasted_from("CLIPBOARD");
        primary = pasted_from("PRIMARY");

        // The user cancels at Google: the browser comes back with an error and the sign-in ends.
        const auto query = form_urldecode(parse_http_url(url)->query.value_or(""));
        const auto redirect = parse_http_url(query.at("redirect_uri"));
        auto browser = HttpClient::loopback(10s);
        (void)browser->get("http://127.0.0.1:" + std::to_string(redirect->port) +
                           "/oauth2redirect?state=" + query.at("state") + "&error=access_denied");
        test::wait_until([&] {
            std::lock_guard lock(mutex);
            return ended.has_value();
        });
        finished = true;
        shell.exit(0);
    });
    std::thread watchdog([&] {
        if (!test::wait_until([&] { return finished.load(); })) shell.exit(99);
    });
    const int code = shell.run();
    worker.join();
    watchdog.join();
    runtime.stop();

    std::lock_guard lock(mutex);
    ASSERT_EQ(code, 0) << "the test ran out of time";
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->starts_with("https://accounts.google.com/o/oauth2/v2/auth?")) << *link;
    EXPECT_EQ(clipboard, *link);
    EXPECT_EQ(primary, *link) << "a middle click pastes the link too";
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, std::make_pair(false, json("google sign-in failed: access_denied").dump()));
}

}  // namespace
}  // namespace norvel
