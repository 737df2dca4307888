/*
 * Stands in for the desktop's notification service. Constructing a NotificationServer sets up its
 * service member, which runs serve: that registers the object, claims the bus name and lets
 * on_call answer calls until the service is stopped. Notify calls append to a record that shown
 * copies out, both under one mutex because they run on different threads. Check ready first, since
 * the bus, the registration or the name can fail.
 */
#pragma once

// A notification server on the session bus, served from its own thread, that records what it is
// asked to show and claims to read body markup. Like a real server it numbers its notifications
// from 1 and answers a notification that replaces an earlier one with that one's id. The platform tests and the stub service of the
// program's end-to-end tests (notify_stub.cpp) play it.

#include "e2e/bus_service.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace norvel::test {

struct Shown {
    std::string summary;
    std::string body;
    std::uint32_t replaces_id = 0;
    std::uint32_t id = 0;  // as answered
};

class NotificationServer {
public:
    [[nodiscard]] bool ready() { return m_service.ready(); }
    // Returns a copy, so the caller can loop over it without the lock. Entries are never removed;
    // a poller keeps its own count of those already handled, as notify_stub.cpp does.
    [[nodiscard]] std::vector<Shown> shown() {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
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

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<NotificationServer*>(data);
        if (g_strcmp0(method, "GetCapabilities") == 0) {
            const gchar* caps[] = {"body", "body-markup", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (g_strcmp0(method, "Notify") == 0) {
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            guint32 replaces_id = 0;
            // The positions follow the Notify signature in introspection. The two texts are
            // borrowed from parameters, and the record below copies them.
            g_variant_get_child(parameters, 1, "u", &replaces_id);
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            guint32 id = 0;
            {
                std::lock_guard lock(self->m_mutex);
                // Two new notifications get 1 and 2; one that replaces 1 is answered with 1 and
                // leaves the counter alone, so the next new one gets 3. The replacement is a
                // further entry in the record, not a change to the first.
                id = replaces_id != 0 ? replaces_id : ++self->m_last_id;
                self->m_shown.push_back({summary, body, replaces_id, id});
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else if (g_strcmp0(method, "GetServerInformation") == 0) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "norvel", "1", "1.2"));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    void serve(BusServiceThread& service) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(introspection, nullptr) : nullptr;
        static const GDBusInterfaceVTable vtable{&NotificationServer::on_call, nullptr, nullptr, {}};
        guint registration = 0;
        if (node) {
            registration = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                                             node->interfaces[0], &vtable, this, nullptr, nullptr);
        }
        // The name is claimed only after the object is registered, so a client that sees the name
        // finds the object behind it. A failed setup still comes through here, with false.
        service.serve_until_stopped(registration && own_bus_name(bus, "org.freedesktop.Notifications"));
        if (registration) g_dbus_connection_unregister_object(bus, registration);
        if (node) g_dbus_node_info_unref(node);
        if (bus) g_object_unref(bus);
        if (error) g_error_free(error);
    }

    std::mutex m_mutex;
    std::vector<Shown> m_shown;
    std::uint32_t m_last_id = 0;
    // Must stay the last member: it is then constructed after the mutex and record that its
    // callback uses, and destroyed before them.
    BusServiceThread m_service{[this](BusServiceThread& service) { serve(service); }};
};

}  // namespace norvel::test
