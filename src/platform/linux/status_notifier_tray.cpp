/*
 * Shows a tray icon by serving a StatusNotifierItem object and a dbusmenu object on the session
 * bus. create() stores the icon, tool tip and menu, starts the bus thread and publishes the item.
 * From then on on_message() answers hosts from those stored values under a mutex, while the
 * setters update them from the calling thread and emit a change signal after unlocking. Clicks and
 * menu choices are passed to the main thread, where the handlers run, and the host's call is
 * answered afterwards. Registration with the watcher waits for both the bus name and the watcher's
 * presence, and is repeated when a watcher comes back.
 */
#include "platform/linux/status_notifier_tray.hpp"

#include "common/log.hpp"
#include "platform/linux/bus_connection.hpp"
#include "platform/linux/glib_handles.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

namespace norvel {

namespace {

// Registration passes just a bus name, so a host looks for the item at this conventional path.
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
// Hosts learn this path from the item's Menu property.
constexpr const char* menu_path = "/MenuBar";
constexpr const char* menu_interface = "com.canonical.dbusmenu";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";
constexpr const char* bus_service = "org.freedesktop.DBus";

// Served as introspection text and not used for dispatch: a new property also needs an entry in
// item_properties and a value in item_property(), and a new method a branch in item_call().
constexpr const char* item_xml = R"xml(
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
  </interface>)xml";

// Introspection text as well; the methods are answered in menu_call() and the properties in
// menu_property().
constexpr const char* menu_xml = R"xml(
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>)xml";

// What every object of ours answers besides its own interface.
constexpr const char* standard_xml = R"xml(
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/><arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/><arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/><arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface_name" type="s"/><arg name="changed_properties" type="a{sv}"/>
      <arg name="invalidated_properties" type="as"/>
    </signal>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml_data" type="s" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Peer">
    <method name="Ping"/>
  </interface>)xml";

// Refuses pixel data that does not fit the size, and sides above 1024: 1024x1024 passes, 1025x16
// does not. The limit also keeps the sizes well inside the 32-bit integers sent on the bus.
std::expected<void, std::string> check_image(const IconImage& icon) {
    if (!has_consistent_pixels(icon) || icon.width > 1024 || icon.height > 1024) {
        return std::unexpected("invalid icon image: " + std::to_string(icon.width) + "x" + std::to_string(icon.height) +
                               " with " + std::to_string(icon.rgba.size()) + " bytes");
    }
    return {};
}

// dbusmenu reads "_" as a mnemonic mark; "__" shows one underscore.
std::string plain_menu_label(const std::string& label) {
    std::string out;
    // Going byte by byte does not break UTF-8, since the byte of "_" never occurs inside a longer
    // character. "a_b" becomes "a__b".
    for (char c : label) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

// An array without elements cannot tell its type, so the element type is given. The result is
// floating, for the message or tuple it is put into to take over.
GVariant* empty_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// Counts the items of this process, so that several trays get different bus names. Atomic, so that
// trays made on different threads cannot get the same number.
std::atomic<int> item_counter{0};

// The item's properties, as its interface above declares them.
constexpr std::string_view item_properties[] = {
    "Category", "Id", "Title", "Status", "WindowId", "IconThemePath", "IconName", "IconPixmap",
    "OverlayIconName", "OverlayIconPixmap", "AttentionIconName", "AttentionIconPixmap", "AttentionMovieName",
    "ToolTip", "ItemIsMenu", "Menu"};

// A null name is no property.
bool is_item_property(const gchar* property) {
    return property && std::find(std::begin(item_properties), std::end(item_properties), std::string_view(property)) !=
                           std::end(item_properties);
}

// The names menu_property() knows. Requests are checked against this list first, because that
// function answers an unlisted name as if it were IconThemePath.
constexpr const char* menu_properties[] = {"Version", "TextDirection", "Status", "IconThemePath"};

// IconPixmap for `image`: ARGB32 in network byte order (A, R, G, B for each pixel).
GVariant* pixmaps_of(const IconImage& image) {
    // Builds an array with a single picture. Each pixel's alpha moves to the front: R 10, G 20, B
    // 30, A 255 is sent as 255, 10, 20, 30.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    std::vector<std::uint8_t> argb(image.rgba.size());
    // The bound looks at the pixel's last byte, so an incomplete pixel at the end would not be
    // read.
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        argb[i] = image.rgba[i + 3];
        argb[i + 1] = image.rgba[i];
        argb[i + 2] = image.rgba[i + 1];
        argb[i + 3] = image.rgba[i + 2];
    }
    g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height),
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    // Returned as a full reference and not a floating one, because the caller stores it and serves
    // it many times.
    return g_variant_ref_sink(g_variant_builder_end(&builder));
}

// The first line of a tooltip is its title, the rest its body.
std::pair<std::string, std::string> tooltip_parts(const std::string& text) {
    // Cuts at the first line break alone: "A\nB\nC" gives the title "A" and the body "B\nC".
    // Without a break the body is empty.
    const std::size_t line = text.find('\n');
    if (line == std::string::npos) return {text, {}};
    return {text.substr(0, line), text.substr(line + 1)};
}

using MessagePtr = gtk::ObjectPtr<GDBusMessage>;

// The sender may say it does not wait for an answer; the reply functions then send nothing.
[[nodiscard]] bool expects_reply(GDBusMessage* call) {
    return !(g_dbus_message_get_flags(call) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
}

// Whether a call's arguments have the type `signature` ("()" for none).
[[nodiscard]] bool arguments_are(GDBusMessage* call, const char* signature) {
    // A message without arguments has no body at all, so that case is compared by text.
    GVariant* body = g_dbus_message_get_body(call);
    if (!body) return std::string_view(signature) == "()";
    return g_variant_is_of_type(body, G_VARIANT_TYPE(signature));
}

// Accepts null text, which equals none of the names compared here, so optional message fields need
// no check of their own.
[[nodiscard]] bool is(const gchar* text, const char* expected) { return g_strcmp0(text, expected) == 0; }

// A reference for a task that answers the call later, on another thread.
std::shared_ptr<GDBusMessage> kept(GDBusMessage* message) {
    // Shared and not unique, because std::function needs tasks that can be copied. The last copy
    // gives the reference back.
    return {G_DBUS_MESSAGE(g_object_ref(message)), [](GDBusMessage* held) { g_object_unref(held); }};
}

}  // namespace

// The item on a bus connection of its own (BusConnection): its thread answers the host's reads of
// the item's and the menu's properties from the values stored here, in the wake-up that brought
// them, and a new icon or tool tip is announced by the thread that sets it. What needs the main
// thread (the handlers, the popup menu) goes there through the default main context, where GTK
// runs; such a call is answered once it is done there.
struct StatusNotifierTray::Impl : std::enable_shared_from_this<Impl> {
    // Set by create() before `created`, then fixed; none without a session bus.
    std::unique_ptr<BusConnection> bus;
    // Fixed before the bus thread starts, so that thread reads it without the mutex.
    std::string name;  // the item's bus name

    // What the item shows; any thread.
    mutable std::mutex mutex;
    // Turns true at the end of create(). The setters refuse to work before that, so they never
    // find the bus half set up.
    bool created = false;
    std::string id;
    IconImage icon;                    // as last set, to skip an unchanged one
    // Converted once per new icon; a host's read just takes another reference.
    GVariant* icon_pixmaps = nullptr;  // our reference; IconPixmap as served
    std::string tooltip;
    bool visible = true;
    std::vector<TrayMenuItem> menu;
    // Goes up with each set_menu() and is sent with the layout, so a host can tell whether the one
    // it holds is outdated.
    std::uint32_t revision = 1;

    // Written on the bus thread and read by host_available() without the mutex, hence atomic.
    std::atomic<bool> host{false};

    // The bus thread only.
    bool name_ready = false;
    // With name_ready, one of the two conditions for registering. Their answers may arrive in
    // either order.
    bool watcher_present = false;

    // The main thread only.
    MenuHandler menu_handler;
    IconEventHandler icon_handler;
    // Kept after the popup closes, until the next one replaces it or the item ends.
    GtkWidget* popup = nullptr;  // our reference

    ~Impl() {
        // The bus handlers hold a bare pointer to this object, so the connection goes first, while
        // the other members still exist.
        bus.reset();  // no handler runs after this
        if (icon_pixmaps) g_variant_unref(icon_pixmaps);
        if (popup) {
            // Destroying takes the menu apart and drops GTK's hold on it; the unref then gives
            // back our own reference.
            gtk_widget_destroy(popup);
            g_object_unref(popup);
        }
    }

    // ---- what the item shows (any thread) ----

    // Takes `image` as the icon; false when it is the one shown already. Under `mutex`.
    bool take_icon_locked(const IconImage& image) {
        // The first call has no stored pixmaps and so always counts as a change. After that, size
        // and bytes decide.
        if (icon_pixmaps && image.width == icon.width && image.height == icon.height && image.rgba == icon.rgba)
            return false;
        icon = image;
        if (icon_pixmaps) g_variant_unref(icon_pixmaps);
        icon_pixmaps = pixmaps_of(image);
        return true;
    }

    // Gives a floating value for most names but a full reference for the stored IconPixmap, so
    // callers pass the result through g_variant_take_ref(). Unlisted names fall through to an
    // empty string and must be sorted out before.
    GVariant* item_property(std::string_view property) const {
        std::lock_guard lock(mutex);
        if (property == "Category") return g_variant_new_string("ApplicationStatus");
        if (property == "Id") return g_variant_new_string(id.c_str());
        // The item has no title of its own: it is the first line of the tool tip, so set_tooltip()
        // may have to announce both.
        if (property == "Title") return g_variant_new_string(tooltip_parts(tooltip).first.c_str());
        if (property == "Status") return g_variant_new_string(visible ? "Active" : "Passive");
        if (property == "WindowId") return g_variant_new_int32(0);
        if (property == "IconPixmap") return icon_pixmaps ? g_variant_ref(icon_pixmaps) : empty_pixmaps();
        if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return empty_pixmaps();
        if (property == "ToolTip") {
            const auto [title, body] = tooltip_parts(tooltip);
            return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), title.c_str(), body.c_str());
        }
        // Tells the host that a plain click should send Activate and not just open the menu.
        if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (property == "Menu") return g_variant_new_object_path(menu_path);
        // IconThemePath, IconName, OverlayIconName, AttentionIconName, AttentionMovieName.
        return g_variant_new_string("");
    }

    // The last line stands for IconThemePath, so the name must be one of menu_properties.
    static GVariant* menu_property(std::string_view property) {
        if (property == "Version") return g_variant_new_uint32(3);
        if (property == "TextDirection") return g_variant_new_string("ltr");
        if (property == "Status") return g_variant_new_string("normal");
        return g_variant_new_strv(nullptr, 0);  // IconThemePath
    }

    // Under `mutex`.
    GVariant* menu_item_properties(std::int32_t item) const {
        // Item 0 is the menu's root and items 1 to n are the entries in order, so item 2 reads
        // menu[1]. The item must exist; menu_item_exists() is the check for it.
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        if (item == 0) {
            g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
        } else {
            const TrayMenuItem& entry = menu[static_cast<std::size_t>(item) - 1];
            g_variant_builder_add(&builder, "{sv}", "label",
                                  g_variant_new_string(plain_menu_label(entry.label).c_str()));
            g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(TRUE));
            g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
        }
        return g_variant_builder_end(&builder);
    }

    // Under `mutex`.
    [[nodiscard]] bool menu_item_exists(std::int32_t item) const {
        // The bound includes menu.size() because entries count from 1: with three entries, 0 to 3
        // exist.
        return item >= 0 && static_cast<std::size_t>(item) <= menu.size();
    }

    // Under `mutex`.
    GVariant* menu_layout(std::int32_t item, bool with_children) const {
        // The menu is one level deep: the root lists the entries as its children, and each entry
        // is built by a nested call with an empty child list.
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (item == 0 && with_children) {
            for (std::size_t i = 1; i <= menu.size(); ++i)
                g_variant_builder_add(&children, "v", menu_layout(static_cast<std::int32_t>(i), false));
        }
        return g_variant_new("(i@a{sv}av)", item, menu_item_properties(item), &children);
    }

    // ---- the bus ----

    // Any thread. Sends the signal (its arguments floating, or null); nothing without a bus.
    void emit(const char* path, const char* interface, const char* signal, GVariant* arguments = nullptr) {
        // Without a bus nothing would take over the floating arguments, so they are sunk and
        // released here.
        if (!bus) {
            if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
            return;
        }
        MessagePtr message(g_dbus_message_new_signal(path, interface, signal));
        if (arguments) g_dbus_message_set_body(message.get(), arguments);
        (void)bus->send(message.get());
    }

    // Any thread. Answers `call` with `value` (floating, or null for no value; a value that is not
    // floating stays the caller's).
    void reply(GDBusMessage* call, GVariant* value) {
        // Sinking and releasing frees a floating value, and for one the caller owns it adds and
        // drops a reference, so both kinds come out right.
        if (!expects_reply(call)) {
            if (value) g_variant_unref(g_variant_ref_sink(value));
            return;
        }
        MessagePtr answer(g_dbus_message_new_method_reply(call));
        // The body takes over a floating value and adds a reference of its own to any other.
        if (value) g_dbus_message_set_body(answer.get(), value);
        (void)bus->send(answer.get());
    }

    void reply_error(GDBusMessage* call, const char* error_name, const std::string& text) {
        if (!expects_reply(call)) return;
        // The literal form takes the text as it is, so a "%" in a name sent by a host is not read
        // as a format.
        MessagePtr answer(g_dbus_message_new_method_error_literal(call, error_name, text.c_str()));
        (void)bus->send(answer.get());
    }

    // A method call on the bus: `on_reply` runs on the bus thread with the answer, or null.
    void call(const char* destination, const char* path, const char* interface, const char* method,
              GVariant* arguments, BusConnection::ReplyHandler on_reply = [](GDBusMessage*) {}) {
        // The arguments are floating and pass to the message. Callers that do not care about the
        // answer leave out the handler.
        MessagePtr message(g_dbus_message_new_method_call(destination, path, interface, method));
        if (arguments) g_dbus_message_set_body(message.get(), arguments);
        (void)bus->call(message.get(), std::move(on_reply));
    }

    // Null means that no answer came, and an error reply has another message type; both count as
    // failure.
    [[nodiscard]] static bool succeeded(GDBusMessage* answer) {
        return answer && g_dbus_message_get_message_type(answer) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN;
    }

    // Runs `work` on the main thread, if the item is still there then.
    void on_main(std::function<void(Impl&)> work) {
        // The weak reference keeps a queued task from prolonging the item's life, while the lock
        // taken when it runs keeps the item alive until the work is done.
        struct Task {
            std::weak_ptr<Impl> impl;
            std::function<void(Impl&)> work;
        };
        // Called from the bus thread this queues the task. On a thread that already owns the
        // default context GLib may run it at once. The last argument frees the task in both cases,
        // after its run.
        g_main_context_invoke_full(
            g_main_context_default(), G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                auto* task = static_cast<Task*>(data);
                if (auto impl = task->impl.lock()) task->work(*impl);
                return G_SOURCE_REMOVE;
            },
            new Task{weak_from_this(), std::move(work)}, +[](gpointer data) { delete static_cast<Task*>(data); });
    }

    // Serves the item: the bus name, the watcher followed, and the item registered with it. From
    // create(), once the bus thread runs.
    void publish() {
        // The watcher's comings and goings, and its hosts; in force before its owner is asked for.
        const std::string watcher_rule = std::string("type='signal',sender='") + bus_service +
                                         "',interface='" + bus_service + "',member='NameOwnerChanged',arg0='" +
                                         watcher_name + "'";
        // Carries no sender, unlike the rule above; on_signal() checks the interface and member.
        const std::string host_rule = std::string("type='signal',interface='") + watcher_name +
                                      "',member='StatusNotifierHostRegistered'";
        for (const std::string* rule : {&watcher_rule, &host_rule})
            call(bus_service, "/org/freedesktop/DBus", bus_service, "AddMatch", g_variant_new("(s)", rule->c_str()));
        // Asks for the name without flags. Registration is tried from this answer and from the
        // next one, and the later of the two gets past the check in register_with_watcher().
        call(bus_service, "/org/freedesktop/DBus", bus_service, "RequestName", g_variant_new("(su)", name.c_str(), 0u),
             [this](GDBusMessage* answer) {
                 // Stays 0 when the call fails or the answer has another type, which then counts
                 // as not having the name.
                 guint32 result = 0;
                 if (succeeded(answer) && arguments_are(answer, "(u)"))
                     g_variant_get(g_dbus_message_get_body(answer), "(u)", &result);
                 name_ready = result == 1 || result == 4;  // primary owner, or already it
                 if (!name_ready) log_warning("the tray cannot have its bus name " + name);
                 register_with_watcher();
             });
        call(bus_service, "/org/freedesktop/DBus", bus_service, "GetNameOwner", g_variant_new("(s)", watcher_name),
             [this](GDBusMessage* answer) {
                 // GetNameOwner fails when the name has no owner, so a successful answer is enough
                 // to know that the watcher is there.
                 watcher_present = succeeded(answer);
                 register_with_watcher();
             });
    }

    // The bus thread. Tells the watcher about the item, then asks whether a host shows items.
    void register_with_watcher() {
        // Called whenever either condition may have changed, and does nothing until both hold.
        if (!name_ready || !watcher_present) return;
        call(watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem", g_variant_new("(s)", name.c_str()),
             [this](GDBusMessage* answer) {
                 // An item the watcher did not accept is not shown, whatever hosts there are.
                 if (!succeeded(answer)) {
                     host = false;
                     return;
                 }
                 query_host();
             });
    }

    // The bus thread.
    void query_host() {
        if (!watcher_present) return;
        call(watcher_name, watcher_path, properties_interface, "Get",
             g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"), [this](GDBusMessage* answer) {
                 // A failed call or an answer of another type leaves this false, so such a case
                 // counts as no host.
                 bool hosted = false;
                 if (succeeded(answer) && arguments_are(answer, "(v)")) {
                     GVariant* value = nullptr;
                     g_variant_get(g_dbus_message_get_body(answer), "(v)", &value);
                     // The value sits in a variant and can be of any type, so its type is checked
                     // before it is read as a boolean.
                     hosted = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
                     g_variant_unref(value);
                 }
                 // The watcher may have left while the answer was on its way; its old answer must
                 // not bring the host back.
                 host = hosted && watcher_present;
             });
    }

    // ---- messages that arrive (the bus thread) ----

    void on_message(GDBusMessage* message) {
        // Calls and signals are handled here; other message types are ignored.
        const GDBusMessageType type = g_dbus_message_get_message_type(message);
        if (type == G_DBUS_MESSAGE_TYPE_SIGNAL) {
            on_signal(message);
        } else if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            on_call(message);
        }
    }

    void on_signal(GDBusMessage* message) {
        const gchar* member = g_dbus_message_get_member(message);
        // Names change hands by the bus's own word alone: another client's signal with the same
        // member name is not taken for it.
        const bool from_bus = is(g_dbus_message_get_sender(message), bus_service);
        if (from_bus && is(member, "NameOwnerChanged") && arguments_are(message, "(sss)")) {
            const gchar* owned = nullptr;
            const gchar* owner = nullptr;
            // The "&" formats point into the message body without copying, so these strings are
            // valid only as long as the message.
            g_variant_get(g_dbus_message_get_body(message), "(&s&s&s)", &owned, nullptr, &owner);
            if (!is(owned, watcher_name)) return;
            // An empty new owner means that the name was given up, so the watcher is gone.
            watcher_present = owner && *owner;
            if (watcher_present) {
                // A newly started watcher knows nothing of the item, so it is registered again.
                register_with_watcher();
            } else {
                host = false;
            }
        } else if (from_bus && is(member, "NameLost") && arguments_are(message, "(s)")) {
            const gchar* lost = nullptr;
            g_variant_get(g_dbus_message_get_body(message), "(&s)", &lost);
            // The bus reports any name this connection loses; only the item's own name matters
            // here.
            if (lost && name == lost) {
                name_ready = false;
                host = false;
            }
        } else if (is(g_dbus_message_get_interface(message), watcher_name) &&
                   is(member, "StatusNotifierHostRegistered")) {
            // The signal is taken as a hint, and the watcher is asked for its current state.
            query_host();
        }
    }

    // Dispatches by path, interface and member, in an order that matters: Ping and Introspect are
    // answered on any path, so a tool can start at "/", and the check for a known object comes
    // after them.
    void on_call(GDBusMessage* message) {
        const gchar* path = g_dbus_message_get_path(message);
        const gchar* interface = g_dbus_message_get_interface(message);
        const gchar* member = g_dbus_message_get_member(message);
        const bool item = is(path, item_path);
        const bool menu_object = is(path, menu_path);
        if (is(interface, "org.freedesktop.DBus.Peer") && is(member, "Ping")) return reply(message, nullptr);
        if (is(interface, "org.freedesktop.DBus.Introspectable") && is(member, "Introspect"))
            return introspect(message, path);
        if (!item && !menu_object)
            return reply_error(message, "org.freedesktop.DBus.Error.UnknownObject",
                               std::string("no object at ") + (path ? path : ""));
        if (is(interface, properties_interface)) return properties_call(message, item, member);
        // A caller may leave out the interface; the path then decides whose methods are meant.
        if (item && (!interface || is(interface, item_interface))) return item_call(message, member);
        if (menu_object && (!interface || is(interface, menu_interface))) return menu_call(message, member);
        // The path matched one of the two objects above, so it is not null here, while member and
        // interface still may be.
        reply_error(message, "org.freedesktop.DBus.Error.UnknownMethod",
                    std::string("no method ") + (member ? member : "") + " on " + (interface ? interface : "") +
                        " at " + path);
    }

    // The root lists the two objects as children so that bus browsers find them. Any other unknown
    // path gets an empty node and not an error.
    void introspect(GDBusMessage* message, const gchar* path) {
        std::string xml = "<node>";
        if (is(path, item_path)) {
            xml += std::string(standard_xml) + item_xml;
        } else if (is(path, menu_path)) {
            xml += std::string(standard_xml) + menu_xml;
        } else if (is(path, "/")) {
            xml += R"(<node name="StatusNotifierItem"/><node name="MenuBar"/>)";
        }
        xml += "</node>";
        reply(message, g_variant_new("(s)", xml.c_str()));
    }

    // Serves Get, GetAll and Set for both objects; `item` picks the interface, the list of names
    // and the source of the values.
    void properties_call(GDBusMessage* message, bool item, const gchar* member) {
        const char* own_interface = item ? item_interface : menu_interface;
        // Has to be asked before value_of(), since both property functions give a default value
        // for names they do not know.
        const auto known = [item](const gchar* property) {
            return item ? is_item_property(property)
                        : std::find_if(std::begin(menu_properties), std::end(menu_properties), [&](const char* name) {
                              return is(property, name);
                          }) != std::end(menu_properties);
        };
        // A full reference, whichever kind the property gives.
        const auto value_of = [this, item](const gchar* property) {
            return g_variant_take_ref(item ? item_property(property) : menu_property(property));
        };
        GVariant* body = g_dbus_message_get_body(message);
        if (is(member, "Get") && arguments_are(message, "(ss)")) {
            const gchar* interface = nullptr;
            const gchar* property = nullptr;
            g_variant_get(body, "(&s&s)", &interface, &property);
            if (!is(interface, own_interface))
                return reply_error(message, "org.freedesktop.DBus.Error.InvalidArgs",
                                   std::string("no interface ") + interface);
            if (!known(property))
                return reply_error(message, "org.freedesktop.DBus.Error.InvalidArgs",
                                   std::string("no property ") + property);
            GVariant* value = value_of(property);
            // The new tuple adds its own reference to the value, because it is not floating; ours
            // is given back on the next line.
            reply(message, g_variant_new("(v)", value));
            g_variant_unref(value);
        } else if (is(member, "GetAll") && arguments_are(message, "(s)")) {
            // Points into the message body and is not freed.
            const gchar* interface = nullptr;
            g_variant_get(body, "(&s)", &interface);
            if (!is(interface, own_interface))
                return reply_error(message, "org.freedesktop.DBus.Error.InvalidArgs",
                                   std::string("no interface ") + interface);
            GVariantBuilder all;
            g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
            const auto add = [&](const char* property) {
                GVariant* value = value_of(property);
                g_variant_builder_add(&all, "{sv}", property, value);
                g_variant_unref(value);
            };
            if (item) {
                // data() ends in a zero byte here because each view in the list covers a whole
                // string literal.
                for (std::string_view property : item_properties) add(property.data());
            } else {
                for (const char* property : menu_properties) add(property);
            }
            // Building the tuple also ends and clears the builder, so it needs no cleanup.
            reply(message, g_variant_new("(a{sv})", &all));
        } else if (is(member, "Set")) {
            reply_error(message, "org.freedesktop.DBus.Error.PropertyReadOnly", "the properties are read-only");
        } else {
            reply_error(message, "org.freedesktop.DBus.Error.InvalidArgs",
                        std::string("bad call of ") + (member ? member : "") + " on " + properties_interface);
        }
    }

    // The item's methods reach the handlers on the main thread; the host gets its answer after.
    void item_call(GDBusMessage* message, const gchar* member) {
        // Each method that gets past the branches below stands for one button: Activate left,
        // SecondaryActivate middle, ContextMenu right.
        MouseButton button = MouseButton::left;
        if (is(member, "Activate")) {
            button = MouseButton::left;
        } else if (is(member, "SecondaryActivate")) {
            button = MouseButton::middle;
        } else if (is(member, "ContextMenu")) {
            button = MouseButton::right;
        } else if (is(member, "Scroll") && arguments_are(message, "(is)")) {
            // Scrolling is accepted without an effect and answered from the bus thread at once.
            return reply(message, nullptr);
        } else {
            return reply_error(message, "org.freedesktop.DBus.Error.UnknownMethod",
                               std::string("no method ") + (member ? member : ""));
        }
        // Checked before unpacking, because GLib needs a format that matches the value's type.
        if (!arguments_are(message, "(ii)"))
            return reply_error(message, "org.freedesktop.DBus.Error.InvalidArgs", "expected (ii)");
        gint32 x = 0;
        gint32 y = 0;
        g_variant_get(g_dbus_message_get_body(message), "(ii)", &x, &y);
        // The message is kept alive for the later answer. The task uses the `self` it is given,
        // which on_main() has made sure still exists, and not a captured pointer.
        on_main([call = kept(message), button, x, y](Impl& self) {
            // The handler hears of the click first, then a right click opens the menu, and the
            // host is answered last.
            self.deliver_icon_event(
                {TrayIconEventKind::click, button, ButtonState::up, PointF{static_cast<double>(x), static_cast<double>(y)}});
            if (button == MouseButton::right) self.show_popup(x, y);
            self.reply(call.get(), nullptr);
        });
    }

    void menu_call(GDBusMessage* message, const gchar* member) {
        GVariant* body = g_dbus_message_get_body(message);
        // Held while a branch reads the menu and released before it replies or hands over choices,
        // so nothing is sent under the lock. A new branch must do the same; the mutex is not
        // recursive.
        std::unique_lock lock(mutex);
        if (is(member, "GetLayout") && arguments_are(message, "(iias)")) {
            gint32 parent = 0;
            gint32 depth = 0;
            // The list of wanted property names is skipped: the answer contains all properties
            // whatever the host asked for.
            g_variant_get(body, "(ii^a&s)", &parent, &depth, nullptr);
            if (!menu_item_exists(parent)) {
                lock.unlock();
                return reply_error(message, "com.canonical.dbusmenu.Error.UnknownItem", "no such menu item");
            }
            // Revision and layout are read under the same lock, so they belong together. Depth 0
            // gives the item alone; any other value includes the children, as there is just one
            // level of them.
            GVariant* layout = g_variant_new("(u@(ia{sv}av))", revision, menu_layout(parent, depth != 0));
            lock.unlock();
            reply(message, layout);
        } else if (is(member, "GetGroupProperties") && arguments_are(message, "(aias)")) {
            // This returns a reference of our own, released after the loop.
            GVariant* ids = g_variant_get_child_value(body, 0);
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
            const gsize count = g_variant_n_children(ids);
            for (gsize i = 0; i < count; ++i) {
                gint32 entry = 0;
                g_variant_get_child(ids, i, "i", &entry);
                // Ids without an entry are left out of the answer and are not an error.
                if (menu_item_exists(entry))
                    g_variant_builder_add(&builder, "(i@a{sv})", entry, menu_item_properties(entry));
            }
            // An empty list asks for all items, the root included: a menu of three entries gives
            // four results, 0 to 3.
            if (count == 0)
                for (std::size_t i = 0; i <= menu.size(); ++i)
                    g_variant_builder_add(&builder, "(i@a{sv})", static_cast<gint32>(i),
                                          menu_item_properties(static_cast<std::int32_t>(i)));
            g_variant_unref(ids);
            GVariant* answer = g_variant_new("(a(ia{sv}))", &builder);
            lock.unlock();
            reply(message, answer);
        } else if (is(member, "GetProperty") && arguments_are(message, "(is)")) {
            gint32 entry = 0;
            const gchar* property = nullptr;
            g_variant_get(body, "(i&s)", &entry, &property);
            // Stays null for an unknown item as well as for an unknown property, so both end in
            // the same error.
            GVariant* value = nullptr;
            if (menu_item_exists(entry)) {
                // The fresh dictionary is floating, so it is sunk to be released properly. The
                // value found has its own reference and outlives it.
                GVariant* all = g_variant_ref_sink(menu_item_properties(entry));
                value = g_variant_lookup_value(all, property, nullptr);
                g_variant_unref(all);
            }
            lock.unlock();
            if (!value)
                return reply_error(message, "com.canonical.dbusmenu.Error.UnknownProperty",
                                   "no such menu item property");
            // The lookup has taken the value out of its variant, and the answer's type needs one,
            // so it is wrapped again.
            reply(message, g_variant_new("(@v)", g_variant_new_variant(value)));
            g_variant_unref(value);
        } else if (is(member, "Event") && arguments_are(message, "(isvu)")) {
            gint32 entry = 0;
            const gchar* event = nullptr;
            g_variant_get(body, "(i&svu)", &entry, &event, nullptr, nullptr);
            // Holds the chosen entry's own id and not its position, because set_menu() may replace
            // the menu before the main thread gets to it. Item 2 becomes menu[1].id.
            std::vector<std::string> chosen;
            // Events other than "clicked", and clicks on the root, leave the list empty and are
            // simply answered.
            if (is(event, "clicked") && entry >= 1 && menu_item_exists(entry))
                chosen.push_back(menu[static_cast<std::size_t>(entry) - 1].id);
            lock.unlock();
            deliver_choices_then_reply(message, std::move(chosen), nullptr);
        } else if (is(member, "EventGroup") && arguments_are(message, "(a(isvu))")) {
            GVariant* events = g_variant_get_child_value(body, 0);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            std::vector<std::string> chosen;
            const gsize count = g_variant_n_children(events);
            for (gsize i = 0; i < count; ++i) {
                gint32 entry = 0;
                const gchar* event = nullptr;
                g_variant_get_child(events, i, "(i&svu)", &entry, &event, nullptr, nullptr);
                // Bad ids are collected without stopping the rest: in a menu of two entries,
                // clicks on 1 and 5 deliver the first entry and return 5 as an error.
                if (!menu_item_exists(entry) || entry == 0)
                    g_variant_builder_add(&errors, "i", entry);
                else if (is(event, "clicked"))
                    chosen.push_back(menu[static_cast<std::size_t>(entry) - 1].id);
            }
            g_variant_unref(events);
            lock.unlock();
            // The tuple takes the collected errors out of the builder here, before the task is
            // queued.
            deliver_choices_then_reply(message, std::move(chosen), g_variant_new("(ai)", &errors));
        } else if (is(member, "AboutToShow") && arguments_are(message, "(i)")) {
            lock.unlock();
            // FALSE because a changed menu has already been announced by LayoutUpdated, so nothing
            // is left to refresh on opening.
            reply(message, g_variant_new("(b)", FALSE));
        } else if (is(member, "AboutToShowGroup") && arguments_are(message, "(ai)")) {
            lock.unlock();
            // Both lists are empty: no item needs an update and no id is reported as wrong.
            reply(message, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                         g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        } else {
            lock.unlock();
            reply_error(message, "org.freedesktop.DBus.Error.UnknownMethod",
                        std::string("no method ") + (member ? member : "") + " on " + menu_interface);
        }
    }

    // Menu choices reach the handler on the main thread; the host gets `answer` after.
    void deliver_choices_then_reply(GDBusMessage* message, std::vector<std::string> chosen, GVariant* answer) {
        // A floating value would have no owner while the task waits. Sunk into a shared pointer,
        // it is freed even when the item is gone and the task's work never runs.
        std::shared_ptr<GVariant> value;
        if (answer) value.reset(g_variant_ref_sink(answer), [](GVariant* held) { g_variant_unref(held); });
        on_main([call = kept(message), chosen = std::move(chosen), value](Impl& self) {
            // Choices are delivered in the order the host sent them.
            for (const std::string& item_id : chosen) self.deliver_menu_item(item_id);
            // Null for a single Event, whose reply has no value. Otherwise the pointer still owns
            // the value and reply() leaves that reference alone.
            self.reply(call.get(), value.get());
        });
    }

    // ---- the main thread ----

    void deliver_icon_event(TrayIconEvent event) {
        // Without a handler the event is dropped; the host still gets its answer.
        if (!icon_handler) return;
        try {
            icon_handler(event);
        } catch (const std::exception& e) {
            // Logged and ended here, since these calls come from GLib callbacks and an exception
            // must not unwind through C code. It also lets the caller go on to its reply.
            log_error(std::string("tray icon handler failed: ") + e.what());
        }
    }

    // The common end for choices made over dbusmenu and in our own popup.
    void deliver_menu_item(const std::string& item_id) {
        if (!menu_handler) return;
        try {
            menu_handler(item_id);
        } catch (const std::exception& e) {
            log_error(std::string("tray menu handler failed: ") + e.what());
        }
    }

    // The menu as our own popup at the host's point (screen pixels), for hosts that ask the item
    // to show it (ContextMenu) instead of reading the menu over dbusmenu. No input event of ours
    // led here, so the popup gets a press at that point of the screen as its trigger: GTK needs
    // one to place the menu and to take the pointer while it is open.
    void show_popup(gint32 x, gint32 y) {
        // Each step may give null, and the chain carries that on to one check.
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return;  // no display: the host can still read the menu over dbusmenu
        // At most one popup exists; a new request replaces the old one with the entries as they
        // are now.
        if (popup) {
            gtk_widget_destroy(popup);
            g_object_unref(popup);
        }
        std::vector<TrayMenuItem> items;
        {
            // Copied so that the GTK work below runs without the lock and the bus thread can go on
            // answering.
            std::lock_guard lock(mutex);
            items = menu;
        }
        popup = gtk_menu_new();
        // Takes the reference that the next call or the destructor gives back.
        g_object_ref_sink(popup);
        for (const TrayMenuItem& entry : items) {
            // This constructor does not read "_" as a mnemonic, so the label goes in as it is,
            // without plain_menu_label().
            GtkWidget* widget = gtk_menu_item_new_with_label(entry.label.c_str());
            // The widget owns a copy of the id, so the choice stays right if the menu is replaced
            // while the popup is open.
            g_object_set_data_full(G_OBJECT(widget), "norvel-item", g_strdup(entry.id.c_str()), g_free);
            // The bare `this` holds because the destructor destroys the popup, and these widgets
            // with it.
            g_signal_connect(
                widget, "activate", G_CALLBACK(+[](GtkMenuItem* menu_item, gpointer data) {
                    auto* self = static_cast<Impl*>(data);
                    self->deliver_menu_item(static_cast<const char*>(g_object_get_data(G_OBJECT(menu_item), "norvel-item")));
                }),
                this);
            gtk_menu_shell_append(GTK_MENU_SHELL(popup), widget);
            gtk_widget_show(widget);
        }

        GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
        // GDK positions are logical pixels; the host's are the screen's own.
        const int scale = std::max(1, gdk_window_get_scale_factor(root));
        // At scale 2 the host's point 300, 40 becomes 150, 20. The rectangle is one pixel in size,
        // as the menu is placed against an area.
        GdkRectangle point{x / scale, y / scale, 1, 1};
        GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
        // The event owns its window and gdk_event_free() releases it, so it gets a reference of
        // its own.
        trigger->button.window = GDK_WINDOW(g_object_ref(root));
        // Marks the event as made by a program and not by the pointer.
        trigger->button.send_event = TRUE;
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.x = trigger->button.x_root = point.x;
        trigger->button.y = trigger->button.y_root = point.y;
        trigger->button.button = GDK_BUTTON_SECONDARY;
        gdk_event_set_device(trigger, pointer);
        // Both anchors are the top left corner, so the menu opens down and to the right of the
        // point where there is room.
        gtk_menu_popup_at_rect(GTK_MENU(popup), root, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
        gdk_event_free(trigger);
    }
};

// Made by make_shared because on_main() uses weak_from_this(), which needs an owning shared
// pointer.
StatusNotifierTray::StatusNotifierTray() : m_impl(std::make_shared<Impl>()) {}

// Drops the owner's reference. A task running at that moment may hold another, and then the state
// goes when that task ends.
StatusNotifierTray::~StatusNotifierTray() = default;

// Takes the lock twice: first to store what the item shows, then, after connecting without it, to
// set up the bus. The values are thus in place before the bus thread can be asked for them, and
// its reads wait until the setup is done.
std::expected<void, std::string> StatusNotifierTray::create(const TrayOptions& options) {
    if (auto ok = check_image(options.icon); !ok) return ok;
    Impl& impl = *m_impl;
    {
        std::lock_guard lock(impl.mutex);
        // A tray is created once; a second call leaves the existing item as it was.
        if (impl.created) return std::unexpected("tray icon already created");
        impl.id = options.id;
        impl.menu = options.menu;
        impl.tooltip = options.tooltip;
        (void)impl.take_icon_locked(options.icon);
    }
    // A session bus that cannot be reached leaves the tray without a host, which is no error.
    auto connected = BusConnection::session();
    std::lock_guard lock(impl.mutex);
    if (connected) {
        impl.bus = std::move(*connected);
        // For process 4321 the first tray becomes org.kde.StatusNotifierItem-4321-1 and the second
        // ends in -2.
        impl.name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++item_counter);
        // Set before start(), so a connection that closes early is noticed too. Both handlers hold
        // a plain reference to the state, which ends the bus before anything else.
        impl.bus->set_closed_handler([&impl] { impl.host = false; });
        impl.bus->start([&impl](GDBusMessage* message) { impl.on_message(message); }, "norvel-tray-bus");
        impl.publish();
    } else {
        // The tray counts as created all the same: the setters store their values, emit() does
        // nothing, and host_available() stays false.
        log_info("tray without a session bus: " + connected.error());
    }
    // The setters read this under the same mutex, so once they see it true, the bus and the name
    // are final and emit() can use the bus without the lock.
    impl.created = true;
    return {};
}

// The icon and the tool tip change without the main thread: the signal is written by the calling
// thread, and the host's reads are answered on the bus thread from what was stored here.
std::expected<void, std::string> StatusNotifierTray::set_icon(const IconImage& icon) {
    // Checked before anything is stored, so a bad image leaves the present icon in place.
    if (auto ok = check_image(icon); !ok) return ok;
    bool changed = false;
    {
        std::lock_guard lock(m_impl->mutex);
        if (!m_impl->created) return std::unexpected("tray icon not created");
        changed = m_impl->take_icon_locked(icon);
    }
    // Sent after the lock is released. A host reacts by reading IconPixmap, which needs that lock
    // on the bus thread.
    if (changed) m_impl->emit(item_path, item_interface, "NewIcon");
    return {};
}

// Announces the title only when the first line differs: going from "Ready\n1 file" to "Ready\n2
// files" sends NewToolTip alone.
std::expected<void, std::string> StatusNotifierTray::set_tooltip(const std::string& text) {
    bool new_title = false;
    {
        std::lock_guard lock(m_impl->mutex);
        if (!m_impl->created) return std::unexpected("tray icon not created");
        if (m_impl->tooltip == text) return {};
        // Compared before the next line overwrites the old text.
        new_title = tooltip_parts(m_impl->tooltip).first != tooltip_parts(text).first;
        m_impl->tooltip = text;
    }
    if (new_title) m_impl->emit(item_path, item_interface, "NewTitle");
    m_impl->emit(item_path, item_interface, "NewToolTip");
    return {};
}

// Replaces the whole menu and announces it each time, even when the entries are equal. Entries are
// numbered by position, so an id a host remembers may stand for another entry afterwards.
std::expected<void, std::string> StatusNotifierTray::set_menu(const std::vector<TrayMenuItem>& items) {
    std::uint32_t revision = 0;
    {
        std::lock_guard lock(m_impl->mutex);
        if (!m_impl->created) return std::unexpected("tray icon not created");
        m_impl->menu = items;
        revision = ++m_impl->revision;
    }
    // Parent 0 is the root, so the host reads the whole menu again. The revision was copied under
    // the lock and matches this change.
    m_impl->emit(menu_path, menu_interface, "LayoutUpdated", g_variant_new("(ui)", revision, 0));
    return {};
}

// The item stays registered either way; the status tells the host whether to show it, and Passive
// is the hidden state. The signal is sent even when nothing changed.
std::expected<void, std::string> StatusNotifierTray::set_visible(bool visible) {
    {
        std::lock_guard lock(m_impl->mutex);
        if (!m_impl->created) return std::unexpected("tray icon not created");
        m_impl->visible = visible;
    }
    m_impl->emit(item_path, item_interface, "NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
    return {};
}

bool StatusNotifierTray::host_available() const {
    // Stays false until the watcher has answered on the bus thread, so it can still be false right
    // after create() with a host present.
    return m_impl->host.load();
}

void StatusNotifierTray::set_menu_handler(MenuHandler handler) {
    // Stored without a lock and read on the main thread, so it has to be set there.
    m_impl->menu_handler = std::move(handler);
}

void StatusNotifierTray::set_icon_event_handler(IconEventHandler handler) {
    // Main thread as well, for the same reason.
    m_impl->icon_handler = std::move(handler);
}

std::string StatusNotifierTray::bus_name() const {
    std::lock_guard lock(m_impl->mutex);
    // Empty before create() and without a session bus. Otherwise it is the name that was asked
    // for, whether or not the bus has granted it yet.
    return m_impl->bus ? m_impl->name : std::string();
}

}  // namespace norvel
