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

std::unique_ptr<LinuxShell> make_shell(const test::TempDir& dir) {
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    EXPECT_TRUE(created) << created.error();
    return created ? std::move(*created) : nullptr;
}

TEST(linux_services, credentials_round_trip_byte_for_byte) {
    LinuxCredentialStore store;
    const std::string target = "Nor Vel test target";
    ASSERT_TRUE(store.remove(target));
    auto missing = store.read(target);
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_FALSE(missing->has_value());

    const std::string secret = "tok\xc3\xa9n with spaces and \"quotes\"";
    ASSERT_TRUE(store.write(target, "a@example.com", secret));
    EXPECT_EQ(store.read(target).value(), secret);
    ASSERT_TRUE(store.write(target, "b@example.com", "second")) << "a write replaces the entry";
    EXPECT_EQ(store.read(target).value(), "second");
    ASSERT_TRUE(store.write(target, "b@example.com", ""));
    EXPECT_EQ(store.read(target).value(), "") << "an empty secret is a stored secret";
    ASSERT_TRUE(store.remove(target));
    EXPECT_EQ(store.read(target).value(), std::nullopt);
    EXPECT_TRUE(store.remove(target)) << "removing nothing succeeds";
}

// Runs the main loop's pending work until `done`, at most until the test's deadline.
bool pump_until(const std::function<bool()>& done) {
    const auto deadline = test::test_deadline();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(linux_services, notifications_show_plain_text_without_waiting) {
    test::NotificationServer server;
    ASSERT_TRUE(server.ready());
    test::TempDir dir;
    auto shell = make_shell(dir);
    ASSERT_TRUE(shell);
    LinuxNotifier notifier(*shell);
    ASSERT_TRUE(notifier.show("Usage <alert>", "<b>bold</b> & more"));
    EXPECT_TRUE(server.shown().empty()) << "show() returns before the server has answered";
    ASSERT_TRUE(pump_until([&] { return !server.shown().empty(); })) << "the notification server was never asked";
    auto shown = server.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Usage <alert>");
    EXPECT_EQ(shown[0].second, "&lt;b&gt;bold&lt;/b&gt; &amp; more") << "a markup server gets escaped text";
}

TEST(linux_services, a_notification_nobody_takes_is_logged) {
    test::TempDir dir;
    auto shell = make_shell(dir);
    ASSERT_TRUE(shell);
    LogCapture log;
    LinuxNotifier notifier(*shell);
    ASSERT_TRUE(notifier.show("title", "body")) << "no server is known before the bus answers";
    EXPECT_TRUE(pump_until([&] { return log.contains("cannot show a notification: "); }))
        << "no log line about the notification; the log holds " << log.lines().size() << " lines";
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
    auto luma = [](Rgb c) { return 299 * c.red + 587 * c.green + 114 * c.blue; };
    EXPECT_GE(luma(*light->background), 128000) << "the default theme is light";
    EXPECT_FALSE(light->accent_dark1.has_value());

    int changes = 0;
    ASSERT_TRUE(source.subscribe([&] { ++changes; }));
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_GE(changes, 1);
    auto dark = source.read();
    ASSERT_TRUE(dark && dark->background);
    EXPECT_LT(luma(*dark->background), 128000);
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

TEST(linux_no_bus, services_fail_clearly) {
    LinuxCredentialStore store;
    auto read = store.read("Nor Vel test target");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().rfind("secret service: ", 0), 0u) << read.error();
    auto written = store.write("Nor Vel test target", "a@example.com", "very-secret-token");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().find("very-secret-token"), std::string::npos) << "a secret never shows in an error";
    EXPECT_FALSE(store.remove("Nor Vel test target"));

    test::TempDir dir;
    auto shell = make_shell(dir);
    ASSERT_TRUE(shell);
    LinuxNotifier notifier(*shell);
    auto shown = notifier.show("title", "body");
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().rfind("cannot show a notification: ", 0), 0u) << shown.error();

}

}  // namespace
}  // namespace norvel
