// The Linux tray, notifications, secrets and appearance, on a private session bus with an
// unlocked test keyring (linux_services.*), and with no reachable session bus (linux_no_bus.*).

#include "common/log.hpp"
#include "e2e/bus_service.hpp"
#include "e2e/notification_server.hpp"
#include "platform/linux/linux_services.hpp"
#include "platform/linux/linux_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace norvel {
namespace {

// Exercises the Linux credential store, notifier and appearance source through their std::expected
// results. The linux_services tests rely on the session bus, and the notification server lives
// inside the one test that wants answers, so that the test after it can see what a notifier
// reports when nobody takes its message. make_shell gives the appearance test a shell over a
// temporary directory; it records a failure and returns null, so its caller has to assert on the
// pointer. The linux_no_bus test repeats the calls and looks at how each error starts and at what
// must stay out of it.
std::unique_ptr<LinuxShell> make_shell(const test::TempDir& dir) {
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    EXPECT_TRUE(created) << created.error();
    return created ? std::move(*created) : nullptr;
}

TEST(linux_services, credentials_round_trip_byte_for_byte) {
    LinuxCredentialStore store;
    const std::string target = "Nor Vel test target";
    // Clears what an earlier run may have left, so that the read below really starts from no
    // entry.
    ASSERT_TRUE(store.remove(target));
    // Two layers: the outer expected says whether the service could be asked, the inner optional
    // whether an entry exists. Nothing stored is therefore a success holding nullopt.
    auto missing = store.read(target);
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_FALSE(missing->has_value());

    // The bytes c3 a9 are one accented letter in UTF-8; with the spaces and quotes they would show
    // any re-encoding or quoting on the way.
    const std::string secret = "tok\xc3\xa9n with spaces and \"quotes\"";
    ASSERT_TRUE(store.write(target, "a@example.com", secret));
    EXPECT_EQ(store.read(target).value(), secret);
    // The account differs from the first write while the target stays the same: the target alone
    // decides which entry is replaced.
    ASSERT_TRUE(store.write(target, "b@example.com", "second")) << "a write replaces the entry";
    EXPECT_EQ(store.read(target).value(), "second");
    ASSERT_TRUE(store.write(target, "b@example.com", ""));
    EXPECT_EQ(store.read(target).value(), "") << "an empty secret is a stored secret";
    ASSERT_TRUE(store.remove(target));
    EXPECT_EQ(store.read(target).value(), std::nullopt);
    EXPECT_TRUE(store.remove(target)) << "removing nothing succeeds";
}

TEST(linux_services, notifications_show_plain_text_and_a_tag_replaces_its_predecessor) {
    test::NotificationServer server;
    ASSERT_TRUE(server.ready());
    LinuxNotifier notifier;
    ASSERT_TRUE(notifier.show("Usage <alert>", "<b>bold</b> & more", ""));
    // A burst: its later notifications take the place of the first on the desktop.
    ASSERT_TRUE(notifier.show("First Light pin unlocked", "a", "norvel.coalesced.pins.pin_unlock.1"));
    ASSERT_TRUE(notifier.show("2 pins unlocked", "a\nb", "norvel.coalesced.pins.pin_unlock.1"));
    ASSERT_TRUE(notifier.show("3 pins unlocked", "a\nb\nc", "norvel.coalesced.pins.pin_unlock.1"));
    ASSERT_TRUE(notifier.show("Codex weekly limit 95% used", "", "norvel.coalesced.quota.quota_alert.1"));
    auto shown = server.shown();
    ASSERT_EQ(shown.size(), 5u) << "show() returns once the server has answered";
    EXPECT_EQ(shown[0].summary, "Usage <alert>");
    EXPECT_EQ(shown[0].body, "&lt;b&gt;bold&lt;/b&gt; &amp; more") << "a markup server gets escaped text";
    // Each pair is (replaces_id, id), and 0 asks for a new notification. The untagged one gets id
    // 1, the first of the pins tag gets 2, the next two replace 2 and keep it, and the quota tag
    // starts afresh with 3.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ids;
    for (const auto& one : shown) ids.emplace_back(one.replaces_id, one.id);
    EXPECT_EQ(ids, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {0, 2}, {2, 2}, {2, 2}, {0, 3}}));
}

TEST(linux_services, a_notification_nobody_takes_fails) {
    LogCapture log;
    LinuxNotifier notifier;
    auto shown = notifier.show("title", "body", "");
    ASSERT_FALSE(shown) << "no notification server on this bus: the page must hear of it";
    EXPECT_EQ(shown.error().rfind("cannot show a notification: ", 0), 0u) << shown.error();
    EXPECT_TRUE(log.contains("cannot show a notification: "));
}

TEST(linux_services, appearance_follows_the_theme) {
    test::TempDir dir;
    auto shell = make_shell(dir);
    ASSERT_TRUE(shell);
    LinuxAppearanceSource source(*shell);
    auto light = source.read();
    ASSERT_TRUE(light) << light.error();
    ASSERT_TRUE(light->accent.has_value());
    ASSERT_TRUE(light->background.has_value());
    // The weights add up to 1000, so a grey of 128 gives 128000: the limit used below is the
    // middle of the range.
    auto luma = [](Rgb c) { return 299 * c.red + 587 * c.green + 114 * c.blue; };
    EXPECT_GE(luma(*light->background), 128000) << "the default theme is light";
    EXPECT_FALSE(light->accent_dark1.has_value());

    int changes = 0;
    ASSERT_TRUE(source.subscribe([&] { ++changes; }));
    // GObject sends property notifications before g_object_set returns, so the count can be
    // checked at once, with no main loop running.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_GE(changes, 1);
    auto dark = source.read();
    ASSERT_TRUE(dark && dark->background);
    EXPECT_LT(luma(*dark->background), 128000);
    // The settings object is shared by the whole process; the light theme is put back for whatever
    // runs next.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

TEST(linux_no_bus, services_fail_clearly) {
    LinuxCredentialStore store;
    auto read = store.read("Nor Vel test target");
    // Without a bus even a read is an error and not nullopt, so a caller can tell "nothing stored"
    // from "could not ask".
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().rfind("secret service: ", 0), 0u) << read.error();
    auto written = store.write("Nor Vel test target", "a@example.com", "very-secret-token");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().find("very-secret-token"), std::string::npos) << "a secret never shows in an error";
    EXPECT_FALSE(store.remove("Nor Vel test target"));

    LinuxNotifier notifier;
    auto shown = notifier.show("title", "body", "");
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().rfind("cannot show a notification: ", 0), 0u) << shown.error();

}

}  // namespace
}  // namespace norvel
