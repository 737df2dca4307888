#include "platform/linux/status_notifier_tray.hpp"

#include "common/log.hpp"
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

namespace norvel {

namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* menu_interface = "com.canonical.dbusmenu";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

constexpr const char* item_xml = R"xml(<node>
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
  </interface>
</node>)xml";

constexpr const char* menu_xml = R"xml(<node>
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
  </interface>
</node>)xml";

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
    for (char c : label) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

GVariant* empty_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

std::atomic<int> item_counter{0};

// The item's properties, as its interface above declares them.
bool is_item_property(const gchar* property) {
    static constexpr std::string_view names[] = {
        "Category", "Id", "Title", "Status", "WindowId", "IconThemePath", "IconName", "IconPixmap",
        "OverlayIconName", "OverlayIconPixmap", "AttentionIconName", "AttentionIconPixmap", "AttentionMovieName",
        "ToolTip", "ItemIsMenu", "Menu"};
    return property && std::find(std::begin(names), std::end(names), std::string_view(property)) != std::end(names);
}

// What the item shows, set from any thread: a new icon or tool tip is announced by a signal (GDBus
// sends from any thread) and the host's reads of the item's properties are answered on the GDBus
// worker thread as they arrive (answer_property_read), so a frame of the animation wakes neither
// the main thread nor a thread of its own for the read.
struct ShownItem {
    mutable std::mutex mutex;
    bool created = false;    // the bus and the registrations stand once this is set
    IconImage icon;          // as last set, to skip an unchanged one
    GVariant* icon_pixmaps = nullptr;  // our reference; IconPixmap as served
    std::string tooltip;
    std::string id;          // fixed before the item is served
    std::atomic<bool> visible{true};

    ShownItem() = default;
    ShownItem(const ShownItem&) = delete;
    ShownItem& operator=(const ShownItem&) = delete;
    ~ShownItem() {
        if (icon_pixmaps) g_variant_unref(icon_pixmaps);
    }

    // IconPixmap for `image`: ARGB32 in network byte order (A, R, G, B for each pixel).
    static GVariant* pixmaps_of(const IconImage& image) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
        std::vector<std::uint8_t> argb(image.rgba.size());
        for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
            argb[i] = image.rgba[i + 3];
            argb[i + 1] = image.rgba[i];
            argb[i + 2] = image.rgba[i + 1];
            argb[i + 3] = image.rgba[i + 2];
        }
        g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height),
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
        return g_variant_ref_sink(g_variant_builder_end(&builder));
    }

    // Any thread. Takes `image` as the icon; false when it is the one shown already.
    bool take_icon(const IconImage& image) {
        GVariant* pixmaps = pixmaps_of(image);
        std::lock_guard lock(mutex);
        if (created && image.width == icon.width && image.height == icon.height && image.rgba == icon.rgba) {
            g_variant_unref(pixmaps);
            return false;
        }
        icon = image;
        if (icon_pixmaps) g_variant_unref(icon_pixmaps);
        icon_pixmaps = pixmaps;
        return true;
    }

    // The first line of a tooltip is its title, the rest its body.
    static std::pair<std::string, std::string> tooltip_parts(const std::string& text) {
        const std::size_t line = text.find('\n');
        if (line == std::string::npos) return {text, {}};
        return {text.substr(0, line), text.substr(line + 1)};
    }

    [[nodiscard]] bool is_created() const {
        std::lock_guard lock(mutex);
        return created;
    }

    [[nodiscard]] std::string shown_tooltip() const {
        std::lock_guard lock(mutex);
        return tooltip;
    }

    // Any thread.
    GVariant* item_property(const gchar* property) const {
        const std::string_view name_view(property);
        if (name_view == "Category") return g_variant_new_string("ApplicationStatus");
        if (name_view == "Id") return g_variant_new_string(id.c_str());
        if (name_view == "Title") return g_variant_new_string(tooltip_parts(shown_tooltip()).first.c_str());
        if (name_view == "Status") return g_variant_new_string(visible.load() ? "Active" : "Passive");
        if (name_view == "WindowId") return g_variant_new_int32(0);
        if (name_view == "IconPixmap") {
            std::lock_guard lock(mutex);
            return icon_pixmaps ? g_variant_ref(icon_pixmaps) : empty_pixmaps();
        }
        if (name_view == "OverlayIconPixmap" || name_view == "AttentionIconPixmap") return empty_pixmaps();
        if (name_view == "ToolTip") {
            const auto [title, body] = tooltip_parts(shown_tooltip());
            return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), title.c_str(), body.c_str());
        }
        if (name_view == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (name_view == "Menu") return g_variant_new_object_path(menu_path);
        // IconThemePath, IconName, OverlayIconName, AttentionIconName, AttentionMovieName.
        return g_variant_new_string("");
    }

};


}  // namespace

struct StatusNotifierTray::Impl : std::enable_shared_from_this<Impl> {
    // A handle for asynchronous replies, which may arrive after the tray is gone.
    struct Token {
        std::weak_ptr<Impl> impl;
    };

    // Main thread only, but for `host`, `name` and `shown`.
    std::vector<TrayMenuItem> menu;
    std::uint32_t revision = 1;
    MenuHandler menu_handler;
    IconEventHandler icon_handler;

    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* item_node = nullptr;
    GDBusNodeInfo* menu_node = nullptr;
    GCancellable* cancellable = nullptr;
    guint item_registration = 0;
    guint menu_registration = 0;
    guint name_owner = 0;
    guint watcher_watch = 0;
    guint host_signal = 0;
    guint property_filter = 0;
    bool name_ready = false;
    bool watcher_present = false;
    GtkWidget* popup = nullptr;  // our reference

    std::atomic<bool> host{false};
    mutable std::mutex name_mutex;
    std::string name;

    // What the item shows; shared with the bus filter, which may outlive the tray briefly.
    std::shared_ptr<ShownItem> shown = std::make_shared<ShownItem>();

    ~Impl() {
        if (popup) {
            gtk_widget_destroy(popup);
            g_object_unref(popup);
        }
        if (cancellable) {
            g_cancellable_cancel(cancellable);
            g_object_unref(cancellable);
        }
        if (bus) {
            if (property_filter) g_dbus_connection_remove_filter(bus, property_filter);
            if (host_signal) g_dbus_connection_signal_unsubscribe(bus, host_signal);
            if (watcher_watch) g_bus_unwatch_name(watcher_watch);
            if (name_owner) g_bus_unown_name(name_owner);
            if (item_registration) g_dbus_connection_unregister_object(bus, item_registration);
            if (menu_registration) g_dbus_connection_unregister_object(bus, menu_registration);
            g_object_unref(bus);
        }
        if (item_node) g_dbus_node_info_unref(item_node);
        if (menu_node) g_dbus_node_info_unref(menu_node);
    }

    // ---- handlers ----

    void deliver_icon_event(TrayIconEvent event) {
        if (!icon_handler) return;
        try {
            icon_handler(event);
        } catch (const std::exception& e) {
            log_error(std::string("tray icon handler failed: ") + e.what());
        }
    }

    void deliver_menu_item(std::int32_t item) {
        if (item < 1 || static_cast<std::size_t>(item) > menu.size() || !menu_handler) return;
        const std::string chosen = menu[static_cast<std::size_t>(item) - 1].id;
        try {
            menu_handler(chosen);
        } catch (const std::exception& e) {
            log_error(std::string("tray menu handler failed: ") + e.what());
        }
    }

    // ---- the item ----

    void item_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        const std::string_view name_view(method);
        gint32 x = 0;
        gint32 y = 0;
        if (name_view == "Activate" || name_view == "SecondaryActivate" || name_view == "ContextMenu")
            g_variant_get(parameters, "(ii)", &x, &y);
        g_dbus_method_invocation_return_value(invocation, nullptr);

        const PointF position{static_cast<double>(x), static_cast<double>(y)};
        if (name_view == "Activate") {
            deliver_icon_event({TrayIconEventKind::click, MouseButton::left, ButtonState::up, position});
        } else if (name_view == "SecondaryActivate") {
            deliver_icon_event({TrayIconEventKind::click, MouseButton::middle, ButtonState::up, position});
        } else if (name_view == "ContextMenu") {
            deliver_icon_event({TrayIconEventKind::click, MouseButton::right, ButtonState::up, position});
            show_popup(x, y);
        }
    }

    // The menu as our own popup at the host's point (screen pixels), for hosts that ask the item
    // to show it (ContextMenu) instead of reading the menu over dbusmenu. No input event of ours
    // led here, so the popup gets a press at that point of the screen as its trigger: GTK needs
    // one to place the menu and to take the pointer while it is open.
    void show_popup(gint32 x, gint32 y) {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return;  // no display: the host can still read the menu over dbusmenu
        if (popup) {
            gtk_widget_destroy(popup);
            g_object_unref(popup);
        }
        popup = gtk_menu_new();
        g_object_ref_sink(popup);
        for (std::size_t i = 0; i < menu.size(); ++i) {
            GtkWidget* widget = gtk_menu_item_new_with_label(menu[i].label.c_str());
            g_object_set_data(G_OBJECT(widget), "norvel-item", GINT_TO_POINTER(static_cast<gint>(i + 1)));
            g_signal_connect(
                widget, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                    auto* self = static_cast<Impl*>(data);
                    self->deliver_menu_item(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "norvel-item")));
                }),
                this);
            gtk_menu_shell_append(GTK_MENU_SHELL(popup), widget);
            gtk_widget_show(widget);
        }

        GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
        // GDK positions are logical pixels; the host's are the screen's own.
        const int scale = std::max(1, gdk_window_get_scale_factor(root));
        GdkRectangle point{x / scale, y / scale, 1, 1};
        GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
        trigger->button.window = GDK_WINDOW(g_object_ref(root));
        trigger->button.send_event = TRUE;
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.x = trigger->button.x_root = point.x;
        trigger->button.y = trigger->button.y_root = point.y;
        trigger->button.button = GDK_BUTTON_SECONDARY;
        gdk_event_set_device(trigger, pointer);
        gtk_menu_popup_at_rect(GTK_MENU(popup), root, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
        gdk_event_free(trigger);
    }

    // ---- the menu ----

    GVariant* menu_item_properties(std::int32_t item) const {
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

    [[nodiscard]] bool menu_item_exists(std::int32_t item) const {
        return item >= 0 && static_cast<std::size_t>(item) <= menu.size();
    }

    GVariant* menu_layout(std::int32_t item, bool with_children) const {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (item == 0 && with_children) {
            for (std::size_t i = 1; i <= menu.size(); ++i)
                g_variant_builder_add(&children, "v", menu_layout(static_cast<std::int32_t>(i), false));
        }
        return g_variant_new("(i@a{sv}av)", item, menu_item_properties(item), &children);
    }

    void menu_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        const std::string_view name_view(method);
        if (name_view == "GetLayout") {
            gint32 parent = 0;
            gint32 depth = 0;
            g_variant_get(parameters, "(ii^a&s)", &parent, &depth, nullptr);
            if (!menu_item_exists(parent)) {
                g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownItem",
                                                           "no such menu item");
                return;
            }
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u@(ia{sv}av))", revision, menu_layout(parent, depth != 0)));
        } else if (name_view == "GetGroupProperties") {
            GVariant* ids = g_variant_get_child_value(parameters, 0);
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
            const gsize count = g_variant_n_children(ids);
            for (gsize i = 0; i < count; ++i) {
                gint32 item = 0;
                g_variant_get_child(ids, i, "i", &item);
                if (menu_item_exists(item))
                    g_variant_builder_add(&builder, "(i@a{sv})", item, menu_item_properties(item));
            }
            if (count == 0)
                for (std::size_t i = 0; i <= menu.size(); ++i)
                    g_variant_builder_add(&builder, "(i@a{sv})", static_cast<gint32>(i),
                                          menu_item_properties(static_cast<std::int32_t>(i)));
            g_variant_unref(ids);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
        } else if (name_view == "GetProperty") {
            gint32 item = 0;
            const gchar* property = nullptr;
            g_variant_get(parameters, "(i&s)", &item, &property);
            GVariant* value = nullptr;
            if (menu_item_exists(item)) {
                GVariant* all = menu_item_properties(item);
                g_variant_ref_sink(all);
                value = g_variant_lookup_value(all, property, nullptr);
                g_variant_unref(all);
            }
            if (!value) {
                g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownProperty",
                                                           "no such menu item property");
                return;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@v)", g_variant_new_variant(value)));
            g_variant_unref(value);
        } else if (name_view == "Event") {
            gint32 item = 0;
            const gchar* event = nullptr;
            g_variant_get(parameters, "(i&svu)", &item, &event, nullptr, nullptr);
            const bool clicked = g_strcmp0(event, "clicked") == 0;
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (clicked) deliver_menu_item(item);
        } else if (name_view == "EventGroup") {
            GVariant* events = g_variant_get_child_value(parameters, 0);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            std::vector<std::int32_t> clicked;
            const gsize count = g_variant_n_children(events);
            for (gsize i = 0; i < count; ++i) {
                gint32 item = 0;
                const gchar* event = nullptr;
                g_variant_get_child(events, i, "(i&svu)", &item, &event, nullptr, nullptr);
                if (!menu_item_exists(item) || item == 0)
                    g_variant_builder_add(&errors, "i", item);
                else if (g_strcmp0(event, "clicked") == 0)
                    clicked.push_back(item);
            }
            g_variant_unref(events);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
            for (std::int32_t item : clicked) deliver_menu_item(item);
        } else if (name_view == "AboutToShow") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        } else if (name_view == "AboutToShowGroup") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                          g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       "unknown method");
        }
    }

    GVariant* menu_property(const gchar* property) const {
        const std::string_view name_view(property);
        if (name_view == "Version") return g_variant_new_uint32(3);
        if (name_view == "TextDirection") return g_variant_new_string("ltr");
        if (name_view == "Status") return g_variant_new_string("normal");
        return g_variant_new_strv(nullptr, 0);  // IconThemePath
    }

    // ---- the bus ----

    void emit(const char* path, const char* interface, const char* signal, GVariant* parameters = nullptr) {
        if (!bus) {
            if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
            return;
        }
        g_dbus_connection_emit_signal(bus, nullptr, path, interface, signal, parameters, nullptr);
    }

    void update_host(bool registered_and_hosted) { host = registered_and_hosted; }

    // Asks the watcher whether a host shows items, and tells it about ours first.
    void register_with_watcher() {
        if (!bus || !name_ready || !watcher_present) return;
        std::string own;
        {
            std::lock_guard lock(name_mutex);
            own = name;
        }
        g_dbus_connection_call(bus, watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", own.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
                               &Impl::on_registered, new Token{weak_from_this()});
    }

    void query_host() {
        if (!bus || !watcher_present) return;
        g_dbus_connection_call(bus, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &Impl::on_host_answer,
                               new Token{weak_from_this()});
    }

    static std::shared_ptr<Impl> take(gpointer data) {
        std::unique_ptr<Token> token(static_cast<Token*>(data));
        return token->impl.lock();
    }

    static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw_error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error);
        gtk::ErrorPtr error(raw_error);
        if (reply) g_variant_unref(reply);
        auto self = take(data);
        if (!self) return;
        if (!reply) {
            self->update_host(false);
            return;
        }
        self->query_host();
    }

    static void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw_error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error);
        gtk::ErrorPtr error(raw_error);
        auto self = take(data);
        bool hosted = false;
        if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            hosted = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
            if (value) g_variant_unref(value);
            g_variant_unref(reply);
        }
        if (self) self->update_host(hosted && self->watcher_present);
    }

    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->name_ready = true;
        self->register_with_watcher();
    }

    static void on_name_lost(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->name_ready = false;
        self->update_host(false);
    }

    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->watcher_present = true;
        self->register_with_watcher();
    }

    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->watcher_present = false;
        self->update_host(false);
    }

    static void on_host_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                   gpointer data) {
        static_cast<Impl*>(data)->query_host();
    }

    static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        static_cast<Impl*>(data)->item_call(method, parameters, invocation);
    }

    static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                      GError**, gpointer data) {
        return static_cast<Impl*>(data)->shown->item_property(property);
    }

    static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        static_cast<Impl*>(data)->menu_call(method, parameters, invocation);
    }

    static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                      GError**, gpointer data) {
        return static_cast<Impl*>(data)->menu_property(property);
    }

    // On the GDBus worker thread, for every message in and out: a Properties.Get of one of the
    // item's properties is answered here from the stored values and goes no further; everything
    // else takes the usual way (the registered object on the main thread). The item's properties
    // are read on every frame of the animation, so this saves a round trip through the main loop.
    static GDBusMessage* answer_property_read(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                              gpointer data) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        if (g_strcmp0(g_dbus_message_get_path(message), item_path) != 0 ||
            g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.DBus.Properties") != 0 ||
            g_strcmp0(g_dbus_message_get_member(message), "Get") != 0)
            return message;
        GVariant* body = g_dbus_message_get_body(message);
        if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) return message;
        const gchar* interface = nullptr;
        const gchar* property = nullptr;
        g_variant_get(body, "(&s&s)", &interface, &property);
        const ShownItem& shown = **static_cast<std::shared_ptr<ShownItem>*>(data);
        if (g_strcmp0(interface, item_interface) != 0 || !is_item_property(property))
            return message;  // the usual error replies
        if (!(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED)) {
            GVariant* value = g_variant_take_ref(shown.item_property(property));
            GDBusMessage* reply = g_dbus_message_new_method_reply(message);
            g_dbus_message_set_body(reply, g_variant_new("(v)", value));
            g_variant_unref(value);
            g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
            g_object_unref(reply);
        }
        g_object_unref(message);
        return nullptr;
    }

    // Serves the item and its menu and follows the watcher. A missing bus leaves the tray
    // without a host; only a refused object registration is an error.
    std::expected<void, std::string> publish() {
        GError* raw_error = nullptr;
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
        gtk::ErrorPtr bus_error(raw_error);
        if (!bus) return {};

        item_node = g_dbus_node_info_new_for_xml(item_xml, nullptr);
        menu_node = g_dbus_node_info_new_for_xml(menu_xml, nullptr);
        static const GDBusInterfaceVTable item_vtable{&Impl::on_item_call, &Impl::on_item_property, nullptr, {}};
        static const GDBusInterfaceVTable menu_vtable{&Impl::on_menu_call, &Impl::on_menu_property, nullptr, {}};
        // Added before the item is served, so no read of it misses the filter.
        property_filter = g_dbus_connection_add_filter(
            bus, &Impl::answer_property_read, new std::shared_ptr<ShownItem>(shown),
            +[](gpointer data) { delete static_cast<std::shared_ptr<ShownItem>*>(data); });
        raw_error = nullptr;
        item_registration = g_dbus_connection_register_object(bus, item_path, item_node->interfaces[0], &item_vtable,
                                                              this, nullptr, &raw_error);
        gtk::ErrorPtr item_error(raw_error);
        if (!item_registration)
            return std::unexpected("cannot serve the tray item: " + gtk::error_text(item_error.get()));
        raw_error = nullptr;
        menu_registration = g_dbus_connection_register_object(bus, menu_path, menu_node->interfaces[0], &menu_vtable,
                                                              this, nullptr, &raw_error);
        gtk::ErrorPtr menu_error(raw_error);
        if (!menu_registration)
            return std::unexpected("cannot serve the tray menu: " + gtk::error_text(menu_error.get()));

        cancellable = g_cancellable_new();
        {
            std::lock_guard lock(name_mutex);
            name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++item_counter);
        }
        name_owner = g_bus_own_name_on_connection(bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                  &Impl::on_name_acquired, &Impl::on_name_lost, this, nullptr);
        host_signal = g_dbus_connection_signal_subscribe(
            bus, watcher_name, watcher_name, "StatusNotifierHostRegistered", watcher_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_host_registered, this, nullptr);
        watcher_watch =
            g_bus_watch_name_on_connection(bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, &Impl::on_watcher_appeared,
                                           &Impl::on_watcher_vanished, this, nullptr);
        return {};
    }
};

StatusNotifierTray::StatusNotifierTray(Shell& shell) : m_shell(shell), m_impl(std::make_shared<Impl>()) {}

StatusNotifierTray::~StatusNotifierTray() = default;

std::expected<void, std::string> StatusNotifierTray::create(const TrayOptions& options) {
    if (auto ok = check_image(options.icon); !ok) return ok;
    auto result = m_shell.call_on_main([&]() -> std::expected<void, std::string> {
        Impl& impl = *m_impl;
        if (impl.shown->is_created()) return std::unexpected("tray icon already created");
        impl.shown->id = options.id;
        impl.menu = options.menu;
        (void)impl.shown->take_icon(options.icon);
        if (auto published = impl.publish(); !published) return published;
        std::lock_guard lock(impl.shown->mutex);
        impl.shown->tooltip = options.tooltip;
        impl.shown->created = true;
        return {};
    });
    if (!result) return std::unexpected(result.error());
    return *result;
}

// The icon and the tool tip change without the main thread: the bus carries the signal, and the
// host's reads are served from what was stored here.
std::expected<void, std::string> StatusNotifierTray::set_icon(const IconImage& icon) {
    if (auto ok = check_image(icon); !ok) return ok;
    if (!m_impl->shown->is_created()) return std::unexpected("tray icon not created");
    if (m_impl->shown->take_icon(icon)) m_impl->emit(item_path, item_interface, "NewIcon");
    return {};
}

std::expected<void, std::string> StatusNotifierTray::set_tooltip(const std::string& text) {
    bool new_title = false;
    {
        ShownItem& shown = *m_impl->shown;
        std::lock_guard lock(shown.mutex);
        if (!shown.created) return std::unexpected("tray icon not created");
        if (shown.tooltip == text) return {};
        new_title = ShownItem::tooltip_parts(shown.tooltip).first != ShownItem::tooltip_parts(text).first;
        shown.tooltip = text;
    }
    if (new_title) m_impl->emit(item_path, item_interface, "NewTitle");
    m_impl->emit(item_path, item_interface, "NewToolTip");
    return {};
}

std::expected<void, std::string> StatusNotifierTray::set_menu(const std::vector<TrayMenuItem>& items) {
    auto result = m_shell.call_on_main([&]() -> std::expected<void, std::string> {
        if (!m_impl->shown->is_created()) return std::unexpected("tray icon not created");
        m_impl->menu = items;
        ++m_impl->revision;
        m_impl->emit(menu_path, menu_interface, "LayoutUpdated", g_variant_new("(ui)", m_impl->revision, 0));
        return {};
    });
    if (!result) return std::unexpected(result.error());
    return *result;
}

std::expected<void, std::string> StatusNotifierTray::set_visible(bool visible) {
    auto result = m_shell.call_on_main([&]() -> std::expected<void, std::string> {
        if (!m_impl->shown->is_created()) return std::unexpected("tray icon not created");
        m_impl->shown->visible = visible;
        m_impl->emit(item_path, item_interface, "NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
        return {};
    });
    if (!result) return std::unexpected(result.error());
    return *result;
}

bool StatusNotifierTray::host_available() const {
    return m_impl->host.load();
}

void StatusNotifierTray::set_menu_handler(MenuHandler handler) {
    m_impl->menu_handler = std::move(handler);
}

void StatusNotifierTray::set_icon_event_handler(IconEventHandler handler) {
    m_impl->icon_handler = std::move(handler);
}

std::string StatusNotifierTray::bus_name() const {
    std::lock_guard lock(m_impl->name_mutex);
    return m_impl->bus ? m_impl->name : std::string();
}

}  // namespace norvel
