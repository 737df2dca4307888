// The Linux tray, notifications, secrets and appearance, on a private session bus with an
// unlocked test keyring (linux_services.*), and with no reachable session bus (linux_no_bus.*).

#include "platform/linux/linux_services.hpp"
#include "platform/linux/linux_shell.hpp"
#include "support/temp_dir.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<LinuxShell> make_shell(const test::TempDir& dir) {
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    EXPECT_TRUE(created) << created.error();
    return created ? std::move(*created) : nullptr;
}

// A notification server on the session bus, served from its own thread, that records what it is
// asked to show and claims to read body markup.
class NotificationServer {
public:
    NotificationServer() : m_thread([this] { serve(); }) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 10s, [&] { return m_state != State::starting; });
    }
    ~NotificationServer() {
        if (m_loop) g_main_loop_quit(m_loop);
        m_thread.join();
    }
    [[nodiscard]] bool ready() {
        std::lock_guard lock(m_mutex);
        return m_state == State::owned;
    }
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> shown() {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    enum class State { starting, owned, failed };

    static constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

    void set_state(State state) {
        std::lock_guard lock(m_mutex);
        m_state = state;
        m_changed.notify_all();
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<NotificationServer*>(data);
        if (g_strcmp0(method, "GetCapabilities") == 0) {
            const gchar* caps[] = {"body", "body-markup", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (g_strcmp0(method, "Notify") == 0) {
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            {
                std::lock_guard lock(self->m_mutex);
                self->m_shown.emplace_back(summary, body);
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
        } else if (g_strcmp0(method, "GetServerInformation") == 0) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "norvel", "1", "1.2"));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    void serve() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        m_loop = g_main_loop_new(context, FALSE);
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(introspection, nullptr) : nullptr;
        static const GDBusInterfaceVTable vtable{&NotificationServer::on_call, nullptr, nullptr, {}};
        guint registration = 0;
        if (node) {
            registration = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                                             node->interfaces[0], &vtable, this, nullptr, nullptr);
        }
        bool owned = false;
        if (registration) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            guint32 result = 0;
            if (reply) {
                g_variant_get(reply, "(u)", &result);
                g_variant_unref(reply);
            }
            owned = result == 1;
        }
        set_state(owned ? State::owned : State::failed);
        if (owned) g_main_loop_run(m_loop);
        if (registration) g_dbus_connection_unregister_object(bus, registration);
        if (node) g_dbus_node_info_unref(node);
        if (bus) g_object_unref(bus);
        if (error) g_error_free(error);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::starting;
    std::vector<std::pair<std::string, std::string>> m_shown;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
};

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

TEST(linux_services, notifications_show_plain_text) {
    NotificationServer server;
    ASSERT_TRUE(server.ready());
    LinuxNotifier notifier;
    ASSERT_TRUE(notifier.show("Usage <alert>", "<b>bold</b> & more"));
    auto shown = server.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Usage <alert>");
    EXPECT_EQ(shown[0].second, "&lt;b&gt;bold&lt;/b&gt; &amp; more") << "a markup server gets escaped text";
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

    LinuxNotifier notifier;
    auto shown = notifier.show("title", "body");
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().rfind("cannot show a notification: ", 0), 0u) << shown.error();

}

}  // namespace
}  // namespace norvel
