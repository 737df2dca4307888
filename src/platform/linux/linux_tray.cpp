/*
 * Shows a tray icon with a menu through an AppIndicator, which takes its icon as a file, so each
 * image is first written out as a PNG. The methods that touch the indicator run their work through
 * the shell's call_on_main and pass its result back to the caller. create() has to succeed first,
 * as the setters for icon, tooltip, menu and visibility return an error while there is no
 * indicator. Menu clicks and host changes come back as signals whose callback data points into
 * Impl. The icon path and the host flag have their own synchronization, so they can be read
 * without going through the main thread.
 */
#include "platform/linux/linux_tray.hpp"

#include "platform/linux/glib_handles.hpp"
#include "platform/linux/runtime_dir.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace norvel {

namespace {

// The pixel buffer must hold exactly four bytes per pixel, for example 64 x 64 x 4 = 16384,
// because write_icon() hands the raw pointer to a library that trusts the dimensions. Testing the
// 1024 limit first keeps the product at or below 4194304 and the later casts to int in range.
std::expected<void, std::string> check_image(const IconImage& icon) {
    if (icon.width == 0 || icon.height == 0 || icon.width > 1024 || icon.height > 1024 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
        return std::unexpected("invalid icon image: " + std::to_string(icon.width) + "x" +
                               std::to_string(icon.height) + " with " + std::to_string(icon.rgba.size()) + " bytes");
    }
    return {};
}

}  // namespace

struct LinuxTray::Impl {
    // Callback data for one menu entry. Each is allocated separately, so its address stays the
    // same when the vector holding it grows or is moved.
    struct Item {
        Impl* owner = nullptr;
        std::string id;
    };

    std::string icon_dir;
    AppIndicator* indicator = nullptr;  // ours
    GtkWidget* menu = nullptr;          // our reference
    std::vector<std::unique_ptr<Item>> items;
    // These connections carry raw pointers to the entries in `items`, so they have to be released
    // before those entries are.
    std::vector<gtk::SignalConnection> item_signals;
    gtk::SignalConnection connection_signal;
    // Written by the signal callback and read by host_available(), possibly on another thread. It
    // stays false until the indicator reports a connection.
    std::atomic<bool> host{false};
    int icon_turn = 0;
    mutable std::mutex path_mutex;
    std::string current_icon;

    MenuHandler menu_handler;
    IconEventHandler icon_handler;  // kept; the indicator reports no icon events

    // Signal connections go before the widgets and the indicator they were made on, so no callback
    // can run into a half-destroyed Impl. The menu is destroyed first and then our own reference
    // to it is released.
    ~Impl() {
        item_signals.clear();
        connection_signal.reset();
        if (menu) {
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        }
        if (indicator) g_object_unref(indicator);
    }

    // The folder is worked out on first use if none was given, and kept for later icons.
    // Successive calls with turns 0, 1 and 2 write icon-a, icon-b and icon-a again.
    std::expected<std::string, std::string> write_icon(const IconImage& icon) {
        if (auto ok = check_image(icon); !ok) return std::unexpected(ok.error());
        if (icon_dir.empty()) {
            auto dir = user_runtime_dir();
            if (!dir) return std::unexpected(dir.error());
            icon_dir = *dir + "/tray";
        }
        if (auto ok = ensure_private_dir(icon_dir); !ok) return std::unexpected(ok.error());
        // Two names in turn: a host caches by name and would not reload a rewritten file.
        std::string path = icon_dir + (icon_turn++ % 2 == 0 ? "/icon-a.png" : "/icon-b.png");
        // The pixbuf refers to the caller's pixels without copying or freeing them, so it must not
        // outlive `icon`; here it is local to the call. Rows have no padding, which makes the
        // stride width x 4, or 256 bytes for a width of 64.
        gtk::ObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
            icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
        if (!pixbuf) return std::unexpected("cannot build the tray icon image");
        GError* raw_error = nullptr;
        gboolean saved = gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &raw_error, nullptr);
        gtk::ErrorPtr error(raw_error);
        if (!saved) return std::unexpected("cannot write the tray icon " + path + ": " + gtk::error_text(error.get()));
        return path;
    }

    // Needs an existing indicator, which the callers ensure. The lock covers just the string
    // shared with icon_path() and is not held during the library call.
    void show_icon(const std::string& path) {
        app_indicator_set_icon_full(indicator, path.c_str(), "Nor Vel");
        std::lock_guard lock(path_mutex);
        current_icon = path;
    }

    static void on_activate(GtkMenuItem*, gpointer data) {
        auto* item = static_cast<Item*>(data);
        if (!item->owner->menu_handler) return;
        // An exception must not unwind through the GTK code that emitted the signal, so a failing
        // handler is reported on stderr and the menu keeps working.
        try {
            item->owner->menu_handler(item->id);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "norvel: tray menu handler failed: %s\n", e.what());
        }
    }

    static void on_connection(AppIndicator*, gboolean connected, gpointer data) {
        static_cast<Impl*>(data)->host = connected != FALSE;
    }

    // Builds the new menu completely before touching the old one, then swaps. The whole menu is
    // replaced each time, and an empty list gives an empty menu.
    void build_menu(const std::vector<TrayMenuItem>& entries) {
        GtkWidget* fresh = gtk_menu_new();
        // A new widget starts with a floating reference. Sinking it makes the reference ours, to
        // be released when the menu is replaced or Impl is destroyed.
        g_object_ref_sink(fresh);
        std::vector<std::unique_ptr<Item>> fresh_items;
        std::vector<gtk::SignalConnection> fresh_signals;
        for (const auto& entry : entries) {
            auto item = std::make_unique<Item>();
            item->owner = this;
            item->id = entry.id;
            // A plain label: no mnemonic and no markup is read from the text.
            GtkWidget* widget = gtk_menu_item_new_with_label(entry.label.c_str());
            // The raw pointer is taken before the item is moved into the vector and stays valid,
            // because the move transfers ownership and not the object.
            fresh_signals.push_back(gtk::connect(widget, "activate", on_activate, item.get()));
            gtk_menu_shell_append(GTK_MENU_SHELL(fresh), widget);
            gtk_widget_show(widget);
            fresh_items.push_back(std::move(item));
        }
        // The order matters from here: the indicator leaves the old menu before it is destroyed,
        // and the old connections are released before the items they point to.
        app_indicator_set_menu(indicator, GTK_MENU(fresh));
        item_signals = std::move(fresh_signals);
        items = std::move(fresh_items);
        if (menu) {
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        }
        menu = fresh;
    }
};

LinuxTray::LinuxTray(Shell& shell, std::string icon_dir) : m_shell(shell), m_impl(std::make_unique<Impl>()) {
    m_impl->icon_dir = std::move(icon_dir);
}

LinuxTray::~LinuxTray() = default;

std::expected<void, std::string> LinuxTray::create(const TrayOptions& options) {
    // Rejects a bad image on the calling thread, before any work is queued for the main thread.
    if (auto ok = check_image(options.icon); !ok) return ok;
    // Capturing by reference works because the result is needed here before the function goes on.
    // That result is nested: an outer error comes from call_on_main itself, and otherwise the
    // inner value is what the lambda returned.
    auto result = m_shell.call_on_main([&]() -> std::expected<void, std::string> {
        if (m_impl->indicator) return std::unexpected("tray icon already created");
        auto path = m_impl->write_icon(options.icon);
        if (!path) return std::unexpected(path.error());
        m_impl->indicator = app_indicator_new(options.id.c_str(), path->c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (!m_impl->indicator) return std::unexpected("cannot create the tray indicator");
        // Connected before the indicator becomes active, so a connection change that follows
        // activation is not missed.
        m_impl->connection_signal =
            gtk::connect(m_impl->indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, Impl::on_connection, m_impl.get());
        m_impl->show_icon(*path);
        app_indicator_set_title(m_impl->indicator, options.tooltip.c_str());
        m_impl->build_menu(options.menu);
        // A new indicator is passive, and therefore hidden. Activating it last means it appears
        // with its icon, title and menu already in place.
        app_indicator_set_status(m_impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
        return {};
    });
    if (!result) return std::unexpected(result.error());
    return *result;
}

std::expected<void, std::string> LinuxTray::set_icon(const IconImage& icon) {
    if (auto ok = check_image(icon); !ok) return ok;
    auto result = m_shell.call_on_main([&]() -> std::expected<void, std::string> {
        if (!m_impl->indicator) return std::unexpected("tray icon not created");
        auto path = m_impl->write_icon(icon);
        if (!path) return std::unexpected(path.error());
        m_impl->show_icon(*path);
        return {};
    });
    if (!result) return std::unexpected(result.error());
    return *result;
}

std::expected<void, std::string> LinuxTray::set_tooltip(const std::string& text) {
    auto result = m_shell.call_on_main([&]() -> std::expected<void, std::string> {
        if (!m_impl->indicator) return std::unexpected("tray icon not created");
        // An AppIndicator has no separate tooltip, so the text is set as its title, just as
        // create() does.
        app_indicator_set_title(m_impl->indicator, text.c_str());
        return {};
    });
    if (!result) return std::unexpected(result.error());
    return *result;
}

std::expected<void, std::string> LinuxTray::set_menu(const std::vector<TrayMenuItem>& items) {
    auto result = m_shell.call_on_main([&]() -> std::expected<void, std::string> {
        if (!m_impl->indicator) return std::unexpected("tray icon not created");
        m_impl->build_menu(items);
        return {};
    });
    if (!result) return std::unexpected(result.error());
    return *result;
}

std::expected<void, std::string> LinuxTray::set_visible(bool visible) {
    auto result = m_shell.call_on_main([&]() -> std::expected<void, std::string> {
        if (!m_impl->indicator) return std::unexpected("tray icon not created");
        // Hiding makes the indicator passive but keeps it, with its icon and menu, so showing it
        // again needs no rebuild.
        app_indicator_set_status(m_impl->indicator,
                                 visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
        return {};
    });
    if (!result) return std::unexpected(result.error());
    return *result;
}

bool LinuxTray::host_available() const { return m_impl->host.load(); }

// on_activate() looks up this member at each click, so a new handler also serves menu items that
// already exist. With an empty handler, clicks do nothing.
void LinuxTray::set_menu_handler(MenuHandler handler) { m_impl->menu_handler = std::move(handler); }

void LinuxTray::set_icon_event_handler(IconEventHandler handler) { m_impl->icon_handler = std::move(handler); }

// Returns a copy made under the lock, so the caller's string is unaffected by a later icon change.
// It is empty until the first icon has been shown.
std::string LinuxTray::icon_path() const {
    std::lock_guard lock(m_impl->path_mutex);
    return m_impl->current_icon;
}

}  // namespace norvel
