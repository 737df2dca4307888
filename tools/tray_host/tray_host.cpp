/*
 * Serves the watcher object from one thread that runs its own GLib main context, and reads items'
 * properties back over D-Bus. A registration reaches on_call(), which leads to register_item() and
 * three asynchronous reads; later change signals reach on_item_signal(), which starts a single
 * read. Each read ends in on_read(), which updates the counts. The item list and the connection
 * belong to that thread and need no lock, while the counts and the startup result are shared with
 * callers under m_mutex.
 */
#include "tray_host.hpp"

#include <chrono>
#include <cstring>
#include <memory>

namespace norvel::tools {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";

// GDBus checks incoming calls against this description, so on_call() and on_property() are reached
// only for members declared here, with arguments of the declared types.
constexpr const char* watcher_xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

enum class Property { icon, tooltip, title };

// Context of one pending read. read_property() allocates it and on_read() frees it, whatever the
// outcome.
struct Read {
    TrayHost* host;
    Property property;
};

}  // namespace

// One registration. It lives on the heap because its address is the user data of its signal
// subscription and must stay the same while m_items grows.
struct TrayHost::Item {
    TrayHost* host = nullptr;
    std::string service;
    std::string sender;
    std::string path;
    guint subscription = 0;
};

// Starts the thread, then waits until serve() reports success or failure, so ready() and error()
// normally have their final values on return. The wait is limited to ten seconds, after which the
// constructor returns regardless.
TrayHost::TrayHost(IconSeen on_icon)
    : m_on_icon(std::move(on_icon)), m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
    m_thread = std::thread([this] { run(); });
    std::unique_lock lock(m_mutex);
    m_started.wait_for(lock, std::chrono::seconds(10), [&] { return !m_starting; });
}

TrayHost::~TrayHost() {
    // Quit from inside the loop: a quit before the loop runs would be lost.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop, nullptr);
    // The context takes its own reference, so ours can be dropped. If serve() failed and never ran
    // the loop, the source is simply not dispatched and join() returns because the thread has
    // ended.
    g_source_attach(source, m_context);
    g_source_unref(source);
    if (m_thread.joinable()) m_thread.join();
    // Released only after the join, since the thread uses both until run() returns.
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

bool TrayHost::ready() const {
    std::lock_guard lock(m_mutex);
    return m_ready;
}

std::string TrayHost::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

TrayHostCounts TrayHost::counts() const {
    std::lock_guard lock(m_mutex);
    return m_counts;
}

void TrayHost::run() {
    // GDBus delivers method calls, signals and read results to the context that is the thread
    // default when they are set up. Without this push they would go to the global context, which
    // this thread does not run.
    g_main_context_push_thread_default(m_context);
    serve();
    g_main_context_pop_thread_default(m_context);
}

void TrayHost::serve() {
    const auto finish_start = [this](bool ready, std::string error) {
        {
            // The result is stored and m_starting cleared under one lock, so the waiting
            // constructor cannot miss the change or see half of it.
            std::lock_guard lock(m_mutex);
            m_ready = ready;
            m_error = std::move(error);
            m_starting = false;
        }
        m_started.notify_all();
    };

    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
        // A private connection rather than the process-wide shared one, so closing it at the end
        // affects no other user of the bus.
        m_bus = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (!m_bus) {
        finish_start(false, std::string("no session bus: ") + (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
        return;
    }

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    static const GDBusInterfaceVTable vtable{&TrayHost::on_call, &TrayHost::on_property, nullptr, {}};
    // Exported before the name is requested, so a client that sees the name appear already finds
    // the object behind it.
    const guint registration =
        g_dbus_connection_register_object(m_bus, watcher_path, node->interfaces[0], &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", watcher_name, 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    guint32 owned = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &owned);
        g_variant_unref(reply);
    }
    // A reply of 1 means this connection is now the primary owner. If the name is taken, the bus
    // answers with another code because queueing was declined; a failed call leaves 0. Both end up
    // in the error branch.
    if (registration && owned == 1) {
        finish_start(true, {});
        g_main_loop_run(m_loop);
    } else {
        finish_start(false, std::string("cannot own ") + watcher_name);
    }

    for (Item* item : m_items) {
        // Unsubscribed before the delete, because the subscription holds the raw item pointer.
        if (item->subscription) g_dbus_connection_signal_unsubscribe(m_bus, item->subscription);
        delete item;
    }
    m_items.clear();
    if (registration) g_dbus_connection_unregister_object(m_bus, registration);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
    g_object_unref(m_bus);
    m_bus = nullptr;
}

// Some items register with an object path and others with a bus name. "/org/example/Tray" is used
// as the path itself, while "org.example.Tray" gets the default /StatusNotifierItem. Either way
// calls go to the sender's connection. Registrations are not compared, so a repeated one adds
// another item.
void TrayHost::register_item(const std::string& service, const std::string& sender) {
    auto* item = new Item{this, service, sender, service.starts_with('/') ? service : "/StatusNotifierItem", 0};
    item->subscription = g_dbus_connection_signal_subscribe(m_bus, sender.c_str(), item_interface, nullptr,
                                                            item->path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                            &TrayHost::on_item_signal, item, nullptr);
    m_items.push_back(item);
    {
        std::lock_guard lock(m_mutex);
        ++m_counts.items;
    }
    g_dbus_connection_emit_signal(m_bus, nullptr, watcher_path, watcher_name, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", service.c_str()), nullptr);
    read_property(*item, "IconPixmap");
    read_property(*item, "ToolTip");
    read_property(*item, "Title");
}

void TrayHost::read_property(Item& item, const char* property) {
    const Property kind = std::strcmp(property, "IconPixmap") == 0 ? Property::icon
                          : std::strcmp(property, "ToolTip") == 0  ? Property::tooltip
                                                                   : Property::title;
    // Asynchronous, so a slow item does not hold up the loop; after 5000 ms without an answer the
    // read counts as a failure. The expected type "(v)" turns any other reply shape into an error
    // too.
    g_dbus_connection_call(m_bus, item.sender.c_str(), item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", item_interface, property), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &TrayHost::on_read, new Read{this, kind});
}

void TrayHost::on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Read> read(static_cast<Read*>(data));
    TrayHost& self = *read->host;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        if (error) g_error_free(error);
        std::lock_guard lock(self.m_mutex);
        ++self.m_counts.failures;
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (read->property == Property::icon) {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> argb;
        std::uint64_t bytes = 0;
        const gsize count = g_variant_n_children(value);
        for (gsize i = 0; i < count; ++i) {
            GVariant* pixmap = g_variant_get_child_value(value, i);
            GVariant* pixels = nullptr;
            gint32 w = 0;
            gint32 h = 0;
            g_variant_get(pixmap, "(ii@ay)", &w, &h, &pixels);
            gsize size = 0;
            const auto* data_bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(pixels, &size, 1));
            // Every size an icon offers is counted, but only the first is kept for the callback.
            // With four bytes per pixel, a 22x22 and a 48x48 pixmap add 1936 + 9216 = 11152 bytes.
            bytes += size;
            if (i == 0) {
                width = w;
                height = h;
                argb.assign(data_bytes, data_bytes + size);
            }
            g_variant_unref(pixels);
            g_variant_unref(pixmap);
        }
        {
            std::lock_guard lock(self.m_mutex);
            ++self.m_counts.icons;
            self.m_counts.icon_bytes += bytes;
        }
        // Called without the lock, so the callback may call counts(). An icon with no pixmaps
        // still gets here, with size 0x0 and an empty vector.
        if (self.m_on_icon) self.m_on_icon(width, height, argb);
    } else {
        std::lock_guard lock(self.m_mutex);
        ++(read->property == Property::tooltip ? self.m_counts.tooltips : self.m_counts.titles);
    }
    g_variant_unref(value);
    g_variant_unref(reply);
}

void TrayHost::on_item_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                              GVariant*, gpointer data) {
    auto* item = static_cast<Item*>(data);
    // The subscription has no member filter, so other signals of the item arrive here as well and
    // are ignored.
    if (std::strcmp(signal, "NewIcon") == 0)
        item->host->read_property(*item, "IconPixmap");
    else if (std::strcmp(signal, "NewToolTip") == 0)
        item->host->read_property(*item, "ToolTip");
    else if (std::strcmp(signal, "NewTitle") == 0)
        item->host->read_property(*item, "Title");
}

void TrayHost::on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<TrayHost*>(data);
    if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // Copied because the unpacked pointer borrows from the call's parameters, and answering
        // gives up the invocation. The answer goes out before register_item() starts reading from
        // the caller.
        const std::string name = service ? service : "";
        g_dbus_method_invocation_return_value(invocation, nullptr);
        self->register_item(name, sender ? sender : "");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* TrayHost::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                GError**, gpointer data) {
    auto* self = static_cast<TrayHost*>(data);
    if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    // Only RegisteredStatusNotifierItems is left here. The explicit "as" type keeps the reply
    // valid when there are no items.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const Item* item : self->m_items) g_variant_builder_add(&builder, "s", item->service.c_str());
    return g_variant_builder_end(&builder);
}

}  // namespace norvel::tools
