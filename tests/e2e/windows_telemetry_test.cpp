// Telemetry end to end: the program's real pages on the real Linux backend queue their start-up
// events, hand them to the native sender, and a fake telemetry ingest on 127.0.0.1 receives them
// with the ingest key, the anonymous id and the real system named in every event.

#include "assembly/assembly.hpp"
#include "common/runtime.hpp"
#include "platform/fake/fake_services.hpp"
#include "platform/fake/fake_tray.hpp"
#include "platform/linux/linux_shell.hpp"
#include "shell/app_context.hpp"
#include "shell/assets.hpp"
#include "support/fake_connector.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#if NORVEL_HAVE_ASSET_TABLE

namespace norvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The events of every batch the ingest received, in order.
std::vector<json> received_events(const test::FakeConnector& ingest) {
    std::vector<json> events;
    for (const auto& request : ingest.requests()) {
        if (request.path != "/api/event") continue;
        // With exceptions turned off, a body that is not JSON parses to a discarded value, which
        // is not an object, so the check below skips it just as it skips a batch without events.
        const json payload = json::parse(request.body, nullptr, false);
        if (!payload.is_object() || !payload.contains("events")) continue;
        for (const auto& event : payload["events"]) events.push_back(event);
    }
    return events;
}

// Parses all requests received so far on each call, so it can be polled while the program is still
// sending.
bool has_event(const test::FakeConnector& ingest, std::string_view name) {
    for (const auto& event : received_events(ingest))
        if (event.value("event", "") == name) return true;
    return false;
}

TEST(program_telemetry, start_up_events_reach_the_ingest) {
    test::FakeConnector connector;
    connector.set_snapshot(test::read_text_file(test::fixture_path("connector-snapshot.json")));
    test::FakeConnector ingest;
    ingest.set_reply("/api/event", {200, "{}"});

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

    const AppContext context = build_app_context(embedded_asset_table());

    StartupOptions options;
    options.args = {"/usr/bin/norvel", "--autostart"};
    options.settings.connector_url = connector.base_url();
    options.settings.telemetry_ingest_key = "test-ingest-key";
    // Batches go to the local ingest, whose address is known only once the fake exists.
    options.settings.services.telemetry_origin = ingest.base_url();
    options.settings.folders.local_app_data = dir.path() / "local";
    options.settings.profile_folder = dir.path() / "profile";
    options.poller.period = 500ms;
    // An empty optional stands for no GPU reading, so the test does not depend on the machine's
    // hardware.
    options.read_gpu = [] { return std::optional<double>(); };

    // run_program holds this thread until the shell exits, so the wait runs on a second one. It
    // exits with 0 whether or not both events came: a missing event is reported by the assertions
    // below, not by an exit code.
    std::thread watchdog([&] {
        (void)test::wait_until([&] { return has_event(ingest, "app_launched") && has_event(ingest, "session_ping"); });
        shell.exit(0);
    });
    run_program({shell, tray, notifier, appearance, url_opener, instance, credentials, file_dialog}, runtime, context,
                std::move(options));
    watchdog.join();

    const auto events = received_events(ingest);
    ASSERT_TRUE(has_event(ingest, "app_launched")) << "no app_launched among " << events.size() << " events";
    ASSERT_TRUE(has_event(ingest, "session_ping"));
    // A batch without an anon_id adds an empty string to the set. One entry that is not empty
    // therefore means that every batch carried the same id; an id in one batch and none in another
    // would give two entries.
    std::set<std::string> anon_ids;
    for (const auto& request : ingest.requests()) {
        if (request.path != "/api/event") continue;
        EXPECT_EQ(request.header("Authorization"), "Bearer test-ingest-key");
        // Unlike received_events, this parse throws on a malformed body, which fails the test
        // instead of passing over the batch.
        anon_ids.insert(json::parse(request.body).value("anon_id", ""));
    }
    EXPECT_EQ(anon_ids.size(), 1u) << "one anonymous id for the install";
    // The set has at least one entry to dereference, because the assertions above already found
    // events from this path.
    EXPECT_FALSE(anon_ids.begin()->empty());
    for (const auto& event : events) {
        const auto& props = event["props"];
        EXPECT_EQ(props.value("platform", ""), "linux") << event.dump();
        // The platform is checked on every event, these three properties on the launch event
        // alone.
        if (event["event"] == "app_launched") {
            EXPECT_EQ(props.value("os", ""), "linux");
            EXPECT_EQ(props.value("runtime", ""), "webkitgtk");
            // The version is spelled out, so it has to change together with the one the program
            // reports.
            EXPECT_EQ(props.value("app_version", ""), "26.47.5");
        }
    }
}

}  // namespace
}  // namespace norvel

#endif  // NORVEL_HAVE_ASSET_TABLE
