// The live feed end to end: the program's start-up on the real Linux backend polls a fake
// connector, and "snapshot-updated" reaches a page loaded in a real webview with the connector's
// snapshot in it, through the page bridge's event listener.

#include "assembly/assembly.hpp"
#include "common/runtime.hpp"
#include "platform/fake/fake_services.hpp"
#include "platform/fake/fake_tray.hpp"
#include "platform/linux/linux_shell.hpp"
#include "shell/app_context.hpp"
#include "support/asset_table_builder.hpp"
#include "support/fake_connector.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "tray/tray_setup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;

// The page listens as the web front-end does and hands the first connector snapshot it receives
// back through a command of the test's own.
constexpr const char* feed_script = R"(
const bridge = window.__NORVEL__;
let reported = false;
await bridge.event.listen('snapshot-updated', (event) => {
  if (reported || !event.payload || event.payload.source !== 'connector') return;
  reported = true;
  bridge.core.invoke('feed_seen', { snapshot: event.payload });
});
)";

TEST(program_feed, snapshot_updates_reach_a_real_page) {
    test::FakeConnector connector;
    connector.set_snapshot(test::read_text_file(test::fixture_path("connector-snapshot.json")));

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
    FakeSingleInstance instance;
    Runtime runtime;

    test::AssetTableBuilder site;
    site.add("/index.html", "text/html", R"(<!doctype html><script type="module" src="/feed.js"></script>)");
    site.add("/feed.js", "text/javascript", feed_script);
    const AppContext context = build_app_context(site.table());

    StartupOptions options;
    options.args = {"/usr/bin/norvel", "--autostart"};  // the page loads in the hidden window all the same
    options.settings.connector_url = connector.base_url();
    options.poller.period = 200ms;
    options.read_gpu = [] { return std::optional<double>(); };

    std::mutex mutex;
    std::optional<nlohmann::json> seen;
    CommandTable commands = build_command_table();
    commands.add_sync(
        "feed_seen",
        [&](App& app, nlohmann::json snapshot) {
            {
                std::lock_guard lock(mutex);
                seen = std::move(snapshot);
            }
            app.exit(0);
        },
        "app", "snapshot");
    PetIconRenderer pet_icons({});
    StartupHooks hooks;
    add_tray_startup(hooks, pet_icons);

    std::thread watchdog([&] {
        const bool arrived = test::wait_until([&] {
            std::lock_guard lock(mutex);
            return seen.has_value();
        });
        if (!arrived) shell.exit(99);
    });
    const int code = run_app({shell, tray, notifier, appearance, url_opener, instance, credentials, file_dialog}, runtime, context,
                             options,
                             std::move(commands), std::move(hooks));
    watchdog.join();
    ASSERT_EQ(code, 0) << "no snapshot reached the page";

    std::lock_guard lock(mutex);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ((*seen)["connectorVersion"], "26.47.2");
    EXPECT_EQ((*seen)["source"], "connector");
    EXPECT_TRUE((*seen)["providers"].is_array() || (*seen)["providers"].is_object());
    EXPECT_GE(connector.request_count("/v1/snapshot"), 1u);
}

}  // namespace
}  // namespace norvel
