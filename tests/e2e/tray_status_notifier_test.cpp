// The StatusNotifierItem tray on a private session bus (tray_sni.*), with a watcher of our own
// that plays the desktop's tray host, and without a reachable bus (tray_sni_no_bus.*). The test's
// thread is the tray's main thread: it runs the default main context while it waits.

#include "e2e/bus_service.hpp"
#include "platform/linux/status_notifier_tray.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;

// Plays the desktop's side against a StatusNotifierTray and checks what passes between them over
// the bus. FakeWatcher takes the item's registration on a thread of its own, while Host calls the
// item, reads its properties and counts its signals from the test's thread. Since the tray also
// works on that thread, waiting goes through pump_until, which keeps the main context turning;
// blocking calls are used where an answer has to come without it. Tests start the watcher, create
// the tray and wait for host_available() before they talk to the item. This small icon has two
// different pixels, so a swapped channel or pixel order shows.
IconImage two_pixel_icon() {
    // 2 x 1: opaque red, then half-transparent blue.
    return IconImage{2, 1, {255, 0, 0, 255, 0, 0, 200, 128}};
}

// Runs the main context until `done` holds or the test's deadline passes.
bool pump_until(const std::function<bool()>& done) {
    // The condition is tested before the deadline, so one that already holds succeeds without
    // running the context at all.
    const auto deadline = test::test_deadline();
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The iteration does not block, so a condition that depends on time or on another thread
        // is noticed even when no event arrives; the short sleep keeps the loop from spinning.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Opens a new connection instead of GLib's shared one, so each caller is a peer with its own
// unique name and may close it without disturbing the others. The caller owns the result; null
// means that a test failure has already been recorded.
GDBusConnection* private_bus() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        ADD_FAILURE() << (error ? error->message : "no session bus");
        if (error) g_error_free(error);
        return nullptr;
    }
    // The message-bus flag makes GDBus say Hello to the daemon, which gives the connection its
    // unique name; without it the connection could not be addressed on the bus.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus) {
        ADD_FAILURE() << (error ? error->message : "cannot connect");
        if (error) g_error_free(error);
    }
    return bus;
}

// A StatusNotifierWatcher with a host, on its own connection and thread.
class FakeWatcher {
public:
    [[nodiscard]] bool ready() { return m_service.ready(); }
    // Returns a copy taken under the lock, because on_call may add to the list on the watcher's
    // thread while a test looks at it.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> registered() {
        std::lock_guard lock(m_mutex);
        return m_registered;
    }

private:
    // GDBus checks incoming calls against this description before on_call sees them, so on_call
    // can unpack "(s)" without checking the type. serve() registers the first interface in it.
    static constexpr const char* introspection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

    // Both Register methods get an empty reply, but only an item's registration is recorded, as
    // the name it passed and the unique name of the sender.
    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeWatcher*>(data);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            // The entry is stored before the reply is sent, so whoever acts on the reply already
            // finds it in registered().
            std::lock_guard lock(self->m_mutex);
            self->m_registered.emplace_back(service, sender);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Says that a host is registered although Host never registers as one, so the tray sees a
    // desktop that can show it. The remaining property, RegisteredStatusNotifierItems, reads as
    // empty even after a registration.
    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer) {
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        return g_variant_new_strv(nullptr, 0);
    }

    // Body of the watcher's thread: sets up, serves until stopped and cleans up in one place, so
    // the connection is closed by the function that opened it.
    void serve(test::BusServiceThread& service) {
        GDBusConnection* bus = private_bus();
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        static const GDBusInterfaceVTable vtable{&FakeWatcher::on_call, &FakeWatcher::on_property, nullptr, {}};
        guint registration = bus ? g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0],
                                                                     &vtable, this, nullptr, nullptr)
                                 : 0;
        // The object is registered before the name is taken, so a tray that reacts to the name
        // appearing finds the object there. A missing bus, a failed registration or a name that
        // cannot be owned all pass false.
        service.serve_until_stopped(registration && test::own_bus_name(bus, "org.kde.StatusNotifierWatcher"));
        if (registration) g_dbus_connection_unregister_object(bus, registration);
        g_dbus_node_info_unref(node);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
    }

    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_registered;
    // Declared last, so that the mutex and the list exist before the thread that uses them can
    // start, and outlive this member on destruction.
    test::BusServiceThread m_service{[this](test::BusServiceThread& service) { serve(service); }};
};

// A peer that talks to the item as a tray host would, from the test's thread.
class Host {
public:
    Host() : m_bus(private_bus()) {}
    // The subscriptions hold a pointer to m_signals, so they are removed before the connection and
    // the map go.
    ~Host() {
        for (guint id : m_subscriptions) g_dbus_connection_signal_unsubscribe(m_bus, id);
        if (m_bus) {
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
    }

    // Calls a method and waits for its reply (the tray answers on this thread).
    GVariant* call(const std::string& service, const char* path, const char* interface, const char* method,
                   GVariant* parameters) {
        // Filled in by the callback, which runs on this thread inside pump_until and therefore
        // needs no lock.
        struct Pending {
            bool done = false;
            GVariant* reply = nullptr;
            std::string error;
        } pending;
        // Asynchronous on purpose: a synchronous call would block the thread whose main context
        // has to produce the tray's answer. The 5000 ms timeout ends as an error in `pending`.
        g_dbus_connection_call(
            m_bus, service.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                GError* error = nullptr;
                p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (error) {
                    p->error = error->message;
                    g_error_free(error);
                }
                p->done = true;
            },
            &pending);
        // The callback writes into this stack frame, so the function waits for `done` before it
        // reads the result. The caller owns the returned reply, which is null after an error.
        EXPECT_TRUE(pump_until([&] { return pending.done; }));
        EXPECT_EQ(pending.error, "");
        return pending.reply;
    }

    // Get answers with the value boxed as "(v)"; this unboxes it and returns the inner value,
    // which the caller must unref. Null when the call failed.
    GVariant* property(const std::string& service, const char* path, const char* interface, const char* name) {
        GVariant* reply =
            call(service, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name));
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    // Counts the signals `name` from `service`.
    void watch(const std::string& service, const char* name) {
        // Any sender: the item's well-known name is not resolved in time for the first signal.
        (void)service;
        // Signals are delivered through this thread's main context, so a count moves only while
        // the context is run. The match rule is sent without waiting for the bus, hence sync()
        // before the first change that has to be counted.
        m_subscriptions.push_back(g_dbus_connection_signal_subscribe(
            m_bus, nullptr, nullptr, name, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
               gpointer data) { ++(*static_cast<std::map<std::string, int>*>(data))[signal]; },
            &m_signals, nullptr));
    }
    // A signal that never came is inserted with the count 0, which is why this is not const.
    [[nodiscard]] int signals(const std::string& name) { return m_signals[name]; }

    // One round trip to the bus: the match rules sent before it are in force afterwards.
    void sync() {
        // The bus handles one connection's messages in order, so an answer to GetId means that the
        // match rules sent earlier were processed. The answer itself is dropped.
        g_variant_unref(
            call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr));
    }

private:
    GDBusConnection* m_bus = nullptr;
    std::vector<guint> m_subscriptions;
    std::map<std::string, int> m_signals;
};

// Takes the labels of the root's direct children from a GetLayout reply, in menu order, and stores
// the layout's revision. Children without a label are left out. The reply stays the caller's to
// unref.
std::vector<std::string> layout_labels(GVariant* reply, guint32* revision) {
    GVariant* layout = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", revision, &layout);
    // A node is (id, properties, children), so index 2 holds the children and, in each child,
    // index 1 holds the properties. Children are boxed in variants and must be unboxed first.
    GVariant* children = g_variant_get_child_value(layout, 2);
    std::vector<std::string> labels;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        GVariant* properties = g_variant_get_child_value(child, 1);
        const gchar* label = nullptr;
        // "&s" borrows the text from `properties`, so it is copied into the vector before that is
        // released.
        if (g_variant_lookup(properties, "label", "&s", &label)) labels.emplace_back(label);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    return labels;
}

const char* const item_interface = "org.kde.StatusNotifierItem";
// An empty null-terminated list for GetLayout's "^as" argument, which in dbusmenu asks for all
// properties.
const gchar* const no_names[] = {nullptr};

// The tray with handlers that record its clicks and menu choices.
struct RecordingTray {
    StatusNotifierTray tray;
    std::vector<TrayIconEvent> clicks;
    std::vector<std::string> chosen;

    RecordingTray() {
        // The handlers capture `this`, so a RecordingTray has to stay where it was constructed.
        tray.set_icon_event_handler([this](const TrayIconEvent& event) { clicks.push_back(event); });
        tray.set_menu_handler([this](const std::string& id) { chosen.push_back(id); });
    }
    // The order matters to the tests: "quit" is third, so it is chosen as id 3 over dbusmenu and
    // as index 2 in the GTK popup. The underscore in "Dash_board" tests how each kind of menu
    // escapes it.
    [[nodiscard]] bool create() {
        return tray
            .create({"norvel-tray",
                     two_pixel_icon(),
                     "Nor Vel",
                     {{"dashboard", "Dash_board"}, {"refresh", "Refresh"}, {"quit", "Quit"}}})
            .has_value();
    }
};

// A recording tray registered with a watcher that has a host.
struct HostedTray {
    // Declared before the tray, so the watcher is still there when the tray is destroyed.
    FakeWatcher watcher;
    RecordingTray recording;
    std::string name;  // the item's bus name

    // Waits for the watcher before creating the tray, so the tray finds it from the start. `name`
    // is read after create() because a tray has no item name to give before that.
    [[nodiscard]] bool start() {
        if (!watcher.ready() || !recording.create()) return false;
        name = recording.tray.bus_name();
        return pump_until([&] { return recording.tray.host_available(); });
    }
};

TEST(tray_sni, registers_and_reports_clicks_menu_choices_and_changes) {
    FakeWatcher watcher;
    ASSERT_TRUE(watcher.ready());
    RecordingTray recording;
    StatusNotifierTray& tray = recording.tray;
    const auto& clicks = recording.clicks;
    const auto& chosen = recording.chosen;
    EXPECT_FALSE(tray.set_tooltip("x")) << "nothing works before create";

    ASSERT_TRUE(recording.create());
    const std::string name = tray.bus_name();
    ASSERT_TRUE(name.starts_with("org.kde.StatusNotifierItem-")) << name;
    // Registration may still be under way when create() returns, so the watcher's record is looked
    // at only after this wait.
    ASSERT_TRUE(pump_until([&] { return tray.host_available(); }));
    ASSERT_EQ(watcher.registered().size(), 1u);
    EXPECT_EQ(watcher.registered()[0].first, name);
    EXPECT_FALSE(tray.create({"again", two_pixel_icon(), "", {}})) << "one icon per tray";

    Host host;
    // Not only a menu: the host sends left clicks to the item, with the pointer's position.
    GVariant* is_menu = host.property(name, "/StatusNotifierItem", item_interface, "ItemIsMenu");
    ASSERT_TRUE(is_menu);
    EXPECT_FALSE(g_variant_get_boolean(is_menu));
    g_variant_unref(is_menu);
    // The reply has arrived when call() returns, and `clicks` is checked without further pumping,
    // so the tray must report a click no later than it answers. Activate stands for the left
    // button and SecondaryActivate for the middle one.
    g_variant_unref(
        host.call(name, "/StatusNotifierItem", item_interface, "Activate", g_variant_new("(ii)", 1919, 1079)));
    g_variant_unref(
        host.call(name, "/StatusNotifierItem", item_interface, "SecondaryActivate", g_variant_new("(ii)", 5, 6)));
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].kind, TrayIconEventKind::click);
    EXPECT_EQ(clicks[0].button, MouseButton::left);
    EXPECT_EQ(clicks[0].state, ButtonState::up);
    ASSERT_TRUE(clicks[0].position.has_value());
    EXPECT_EQ(clicks[0].position->x, 1919.0);
    EXPECT_EQ(clicks[0].position->y, 1079.0);
    EXPECT_EQ(clicks[1].button, MouseButton::middle);

    // The icon as ARGB in network byte order.
    GVariant* pixmaps = host.property(name, "/StatusNotifierItem", item_interface, "IconPixmap");
    ASSERT_TRUE(pixmaps);
    ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
    gsize size = 0;
    // The pointer is borrowed from `bytes`, so `bytes` is released only after the comparison.
    const std::uint8_t* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    // Alpha moves to the front of each pixel: RGBA 255,0,0,255 becomes 255,255,0,0, and
    // 0,0,200,128 becomes 128,0,0,200.
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + size),
              (std::vector<std::uint8_t>{255, 255, 0, 0, 128, 0, 0, 200}));
    g_variant_unref(bytes);
    g_variant_unref(pixmaps);

    // The menu over dbusmenu: plain labels, and a click reports the item's id.
    GVariant* layout =
        host.call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, no_names));
    ASSERT_TRUE(layout);
    guint32 revision = 0;
    // dbusmenu reads a single underscore as the mark of an access key, so a literal one has to
    // arrive doubled: "Dash_board" as "Dash__board". The request starts at the root, id 0, and
    // depth -1 asks for the whole tree.
    EXPECT_EQ(layout_labels(layout, &revision), (std::vector<std::string>{"Dash__board", "Refresh", "Quit"}));
    g_variant_unref(layout);
    // Ids count from 1 in menu order, so 3 is "quit". The second event names "refresh" but is not
    // a click, so it must not reach the menu handler.
    g_variant_unref(host.call(name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", 3, "clicked", g_variant_new_int32(0), 0u)));
    g_variant_unref(host.call(name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", 2, "hovered", g_variant_new_int32(0), 0u)));
    EXPECT_EQ(chosen, (std::vector<std::string>{"quit"}));

    // Changes are announced, each once; what did not change is not announced again (the tool
    // tip keeps its title line, the icon set twice is the same).
    host.watch(name, "NewToolTip");
    host.watch(name, "NewTitle");
    host.watch(name, "LayoutUpdated");
    host.watch(name, "NewStatus");
    host.watch(name, "NewIcon");
    // Without this round trip the first changes could be announced before the bus knows the match
    // rules, and the counts would fall short.
    host.sync();
    // The first line becomes the tool tip's title and the rest its body. The title line stays "Nor
    // Vel", so NewTitle must remain at 0 while NewToolTip is sent once for the two calls.
    ASSERT_TRUE(tray.set_tooltip("Nor Vel\nco 63%"));
    ASSERT_TRUE(tray.set_tooltip("Nor Vel\nco 63%"));
    ASSERT_TRUE(tray.set_menu({{"quit", "Beenden"}}));
    ASSERT_TRUE(tray.set_visible(false));
    ASSERT_TRUE(tray.set_icon(two_pixel_icon())) << "the icon it was created with";
    // Of the three valid icons set here this is the one that differs from its predecessor, so
    // NewIcon is expected exactly once.
    ASSERT_TRUE(tray.set_icon(IconImage{1, 1, {0, 0, 255, 255}}));
    ASSERT_TRUE(tray.set_icon(IconImage{1, 1, {0, 0, 255, 255}}));
    // A 32 x 32 icon needs 32 * 32 * 4 = 4096 bytes; with 3 it must be refused and the previous
    // icon kept, as the later IconPixmap read shows.
    EXPECT_FALSE(tray.set_icon(IconImage{32, 32, {1, 2, 3}}));
    // Compares with exactly 1, so a repeated signal turns the condition false again.
    const auto announced = [&] {
        return host.signals("NewToolTip") == 1 && host.signals("LayoutUpdated") == 1 &&
               host.signals("NewStatus") == 1 && host.signals("NewIcon") == 1;
    };
    EXPECT_TRUE(pump_until(announced));
    // The wait above ends at the first moment the counts fit; pumping for another 300 ms gives a
    // late duplicate time to arrive before they are checked again.
    const auto settled = std::chrono::steady_clock::now() + 300ms;
    (void)pump_until([&] { return std::chrono::steady_clock::now() > settled; });
    EXPECT_TRUE(announced()) << "a change was announced twice";
    EXPECT_EQ(host.signals("NewTitle"), 0);
    pixmaps = host.property(name, "/StatusNotifierItem", item_interface, "IconPixmap");
    ASSERT_TRUE(pixmaps);
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
    data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    // The one blue pixel, RGBA 0,0,255,255, now reads as ARGB 255,0,0,255.
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    g_variant_unref(bytes);
    g_variant_unref(pixmaps);
    GVariant* tooltip = host.property(name, "/StatusNotifierItem", item_interface, "ToolTip");
    ASSERT_TRUE(tooltip);
    const gchar* title = nullptr;
    const gchar* body = nullptr;
    // The null pointers skip the icon name and its pixmaps. Title and body are borrowed from
    // `tooltip`, which is released after the checks.
    g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &body);
    EXPECT_STREQ(title, "Nor Vel");
    EXPECT_STREQ(body, "co 63%");
    g_variant_unref(tooltip);
    GVariant* status = host.property(name, "/StatusNotifierItem", item_interface, "Status");
    // A tray that is set invisible stays registered and reports the status "Passive".
    EXPECT_STREQ(g_variant_get_string(status, nullptr), "Passive");
    g_variant_unref(status);
    layout =
        host.call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, no_names));
    guint32 later = 0;
    EXPECT_EQ(layout_labels(layout, &later), (std::vector<std::string>{"Beenden"}));
    // The revision has to grow with a changed menu, because a host uses it to tell that the layout
    // it holds is out of date.
    EXPECT_GT(later, revision);
    g_variant_unref(layout);
}

// The item's properties are read on every frame of the animation; the reads are answered without
// the tray's main thread, which here is blocked in the synchronous calls. Other reads still go
// the usual way: an unknown property is an error, GetAll is answered by the registered object.
TEST(tray_sni, answers_property_reads_without_the_main_thread) {
    HostedTray hosted;
    ASSERT_TRUE(hosted.start());
    StatusNotifierTray& tray = hosted.recording.tray;
    const std::string& name = hosted.name;
    ASSERT_TRUE(tray.set_tooltip("Nor Vel\nco 63%"));
    ASSERT_TRUE(tray.set_icon(IconImage{1, 1, {0, 0, 255, 255}}));

    GDBusConnection* bus = private_bus();
    ASSERT_TRUE(bus);
    // The call blocks this thread, so the main context does not run until it returns; a property
    // that needed it would end in the 3000 ms timeout and a null value. The caller owns a value
    // that is returned, and `error_text` is written only on failure.
    const auto read_blocking = [&](const char* interface, const char* property, std::string* error_text) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, name.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
            &error);
        if (error) {
            *error_text = error->message;
            g_error_free(error);
        }
        GVariant* value = nullptr;
        if (reply) {
            g_variant_get(reply, "(v)", &value);
            g_variant_unref(reply);
        }
        return value;
    };
    std::string error;
    GVariant* pixmaps = read_blocking(item_interface, "IconPixmap", &error);
    ASSERT_TRUE(pixmaps) << error;
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    EXPECT_EQ(width, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    g_variant_unref(bytes);
    g_variant_unref(pixmaps);
    // These are the values the tray was created with; "Active" is the status of a tray that has
    // not been hidden.
    const struct {
        const char* property;
        const char* text;
    } strings[] = {{"Id", "norvel-tray"}, {"Title", "Nor Vel"}, {"Status", "Active"}, {"Category", "ApplicationStatus"}};
    for (const auto& expected : strings) {
        GVariant* value = read_blocking(item_interface, expected.property, &error);
        ASSERT_TRUE(value) << expected.property << ": " << error;
        EXPECT_STREQ(g_variant_get_string(value, nullptr), expected.text) << expected.property;
        g_variant_unref(value);
    }
    GVariant* tooltip = read_blocking(item_interface, "ToolTip", &error);
    ASSERT_TRUE(tooltip) << error;
    const gchar* body = nullptr;
    g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, nullptr, &body);
    EXPECT_STREQ(body, "co 63%");
    g_variant_unref(tooltip);

    struct Pending {
        bool done = false;
        GVariant* reply = nullptr;
        std::string error;
    };
    // For reads that the registered object answers through the main context, where a blocking call
    // would wait in vain. Returning `pending` by value is fine once the callback has set `done`,
    // as it then writes nothing more.
    const auto read_pumped = [&](const char* method, GVariant* parameters) {
        Pending pending;
        g_dbus_connection_call(
            bus, name.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", method, parameters, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer user_data) {
                auto* p = static_cast<Pending*>(user_data);
                GError* failure = nullptr;
                p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
                if (failure) {
                    p->error = failure->message;
                    g_error_free(failure);
                }
                p->done = true;
            },
            &pending);
        EXPECT_TRUE(pump_until([&] { return pending.done; }));
        return pending;
    };
    Pending unknown = read_pumped("Get", g_variant_new("(ss)", item_interface, "NoSuchProperty"));
    EXPECT_FALSE(unknown.reply);
    EXPECT_NE(unknown.error.find("NoSuchProperty"), std::string::npos) << unknown.error;
    // The property name is one the item answers quickly, but the interface is not the item's, so
    // the name alone must not be enough to get a value.
    Pending other = read_pumped("Get", g_variant_new("(ss)", "org.example.Other", "IconPixmap"));
    EXPECT_FALSE(other.reply);
    EXPECT_NE(other.error, "");
    Pending all = read_pumped("GetAll", g_variant_new("(s)", item_interface));
    ASSERT_TRUE(all.reply) << all.error;
    // GetAll answers "(a{sv})", so child 0 is the dictionary. `id` is borrowed from it and checked
    // before it is released.
    GVariant* properties = g_variant_get_child_value(all.reply, 0);
    const gchar* id = nullptr;
    EXPECT_TRUE(g_variant_lookup(properties, "Id", "&s", &id));
    EXPECT_STREQ(id, "norvel-tray");
    g_variant_unref(properties);
    g_variant_unref(all.reply);

    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

// Any process of the user can call the item. A call larger than the item takes in is refused with
// an error, and the item answers on: a ping right after it, and a host's read.
TEST(tray_sni, refuses_a_call_over_the_limit_and_answers_on) {
    HostedTray hosted;
    ASSERT_TRUE(hosted.start());
    StatusNotifierTray& tray = hosted.recording.tray;
    const std::string& name = hosted.name;

    GDBusConnection* bus = private_bus();
    ASSERT_TRUE(bus);
    // Reports only whether a reply came, with the reason for a failure in `error_text`. It blocks
    // this thread, so the refusal, the ping and the read below all have to be answered while the
    // main context stands still.
    const auto call = [&](const char* path, const char* interface, const char* method, GVariant* arguments,
                          int timeout_ms, std::string* error_text) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), path, interface, method, arguments, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
        if (error) {
            *error_text = error->message;
            g_error_free(error);
        }
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    };
    // A menu event of 6.4 MB: one clicked item whose data is a long text.
    const std::string long_text(6'400'000, 'e');
    GVariantBuilder events;
    g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
    // Id 1 is a real entry, "dashboard", so an event that got through would name a valid choice;
    // `chosen` must still be empty at the end.
    g_variant_builder_add(&events, "(isvu)", 1, "clicked", g_variant_new_string(long_text.c_str()), 0u);
    std::string refused;
    // The long timeout leaves room for moving the large message, so the failure is the item's own
    // error and not a timeout; the two checks on its text confirm that.
    EXPECT_FALSE(call("/MenuBar", "com.canonical.dbusmenu", "EventGroup", g_variant_new("(a(isvu))", &events), 60'000,
                      &refused));
    EXPECT_NE(refused.find("LimitsExceeded"), std::string::npos) << refused;
    EXPECT_NE(refused.find("over the limit"), std::string::npos) << refused;

    std::string ping_error;
    // One second is allowed, so an item still busy with the refused message would fail here.
    EXPECT_TRUE(call("/StatusNotifierItem", "org.freedesktop.DBus.Peer", "Ping", nullptr, 1000, &ping_error))
        << "the ping after it: " << ping_error;
    std::string read_error;
    EXPECT_TRUE(call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", item_interface, "Id"), 5000, &read_error))
        << read_error;
    EXPECT_TRUE(tray.host_available());
    EXPECT_TRUE(hosted.recording.chosen.empty());

    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

TEST(tray_sni, waits_for_a_watcher_and_follows_it) {
    StatusNotifierTray tray;
    ASSERT_TRUE(tray.create({"norvel-tray", two_pixel_icon(), "Nor Vel", {{"quit", "Quit"}}}));
    // Nothing is expected to happen, so there is no condition to wait for; a fixed number of turns
    // gives the tray the chance to claim a host wrongly.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(tray.host_available()) << "no watcher yet";
    {
        // The block limits the watcher's life: its connection closes at the end of it, and the bus
        // then tells the tray that the name has lost its owner.
        FakeWatcher watcher;
        ASSERT_TRUE(watcher.ready());
        EXPECT_TRUE(pump_until([&] { return tray.host_available(); })) << "registered once a watcher appears";
        // One entry shows that the item registered once with the watcher that appeared.
        EXPECT_EQ(watcher.registered().size(), 1u);
    }
    EXPECT_TRUE(pump_until([&] { return !tray.host_available(); })) << "the watcher went away";
}

// The menu GTK shows right now as a popup: its toplevel and its items. Null when none shows.
GtkWidget* shown_popup_menu() {
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* entry = toplevels; entry; entry = entry->next) {
        // GTK puts a popup menu into a toplevel window of its own, so the menu is looked for as a
        // toplevel's child. Visibility is checked because that window can outlive the popup while
        // hidden.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(entry->data));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(GTK_WIDGET(entry->data))) found = child;
    }
    // Frees the list alone; the widgets belong to GTK, and so does the menu that is returned.
    g_list_free(toplevels);
    return found;
}

// A host that asks the item to show its menu (ContextMenu) instead of reading it over dbusmenu gets
// it at the point it names, and a choice in it reaches the menu handler. Needs a display.
TEST(tray_sni_popup, context_menu_shows_the_menu_at_the_hosts_point) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    FakeWatcher watcher;
    ASSERT_TRUE(watcher.ready());
    RecordingTray recording;
    ASSERT_TRUE(recording.create());
    ASSERT_TRUE(pump_until([&] { return recording.tray.host_available(); }));
    EXPECT_EQ(shown_popup_menu(), nullptr);

    Host host;
    g_variant_unref(host.call(recording.tray.bus_name(), "/StatusNotifierItem", item_interface, "ContextMenu",
                              g_variant_new("(ii)", 300, 200)));
    // Waits for the menu to be mapped and not merely found, since its position on the screen is
    // checked below.
    ASSERT_TRUE(pump_until([] {
        GtkWidget* menu = shown_popup_menu();
        return menu && gtk_widget_get_mapped(menu);
    })) << "no menu came up";
    GtkWidget* menu = shown_popup_menu();
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    std::vector<std::string> labels;
    for (GList* item = items; item; item = item->next)
        labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)));
    // GTK shows the label with its single underscore, unlike the doubled one sent over dbusmenu.
    EXPECT_EQ(labels, (std::vector<std::string>{"Dash_board", "Refresh", "Quit"}));
    gint x = 0;
    gint y = 0;
    // Asks the menu's toplevel, whose origin is in screen coordinates, so it can be compared
    // directly with the point (300, 200) sent by the host.
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(menu)), &x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);
    // ContextMenu is reported as a click of the right button as well as opening the menu.
    ASSERT_EQ(recording.clicks.size(), 1u);
    EXPECT_EQ(recording.clicks[0].button, MouseButton::right);

    // Index 2 is "quit". TRUE makes the menu shell close after the choice, which the wait below
    // relies on.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(g_list_nth_data(items, 2)), TRUE);
    g_list_free(items);
    // The choice and the closing of the popup need not come in the same turn of the main context,
    // so both are waited for.
    EXPECT_TRUE(pump_until([&] { return !recording.chosen.empty() && shown_popup_menu() == nullptr; }));
    EXPECT_EQ(recording.chosen, (std::vector<std::string>{"quit"}));
}

// Without a bus the tray still works as an object: create() and the setters succeed, so a caller
// need not treat a missing desktop as an error. The absence shows in host_available() being false
// and in the empty bus name.
TEST(tray_sni_no_bus, builds_without_a_host) {
    StatusNotifierTray tray;
    ASSERT_TRUE(tray.create({"norvel-tray", two_pixel_icon(), "Nor Vel", {{"quit", "Quit"}}}));
    EXPECT_FALSE(tray.host_available());
    EXPECT_EQ(tray.bus_name(), "");
    EXPECT_TRUE(tray.set_tooltip("Nor Vel - checking"));
    EXPECT_TRUE(tray.set_icon(two_pixel_icon()));
    EXPECT_TRUE(tray.set_menu({}));
    EXPECT_TRUE(tray.set_visible(false));
}

}  // namespace
}  // namespace norvel
