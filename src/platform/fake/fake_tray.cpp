/*
 * Records what a program asks of its tray icon and lets a test play the user. Operations that
 * change the icon are logged before they can fail, then stored in fields the test reads back.
 * choose() and mouse() work the other way, passing an input to the handler the program registered.
 * One mutex guards the shared fields, and it is released before a handler runs.
 */
#include "platform/fake/fake_tray.hpp"

namespace norvel {

namespace {

// Gives "open,quit" for items with the ids open and quit, and an empty string for an empty menu.
std::string menu_text(const std::vector<TrayMenuItem>& items) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += ",";
        text += item.id;
    }
    return text;
}

// A 16x16 image needs 16 * 16 * 4 = 1024 bytes; the message gives the size and the byte count
// found.
std::expected<void, std::string> check_image(const IconImage& icon) {
    if (!has_consistent_pixels(icon)) {
        return std::unexpected("invalid icon image: " + std::to_string(icon.width) + "x" +
                               std::to_string(icon.height) + " with " + std::to_string(icon.rgba.size()) + " bytes");
    }
    return {};
}

}  // namespace

// The caller must already hold m_mutex, which is not recursive, so locking it again here would
// deadlock. The order matters: the call is logged even when it fails, and a planned failure is
// taken before the test for a created icon, so it is used up even before create().
std::expected<void, std::string> FakeTray::check(std::string_view op, std::string args) {
    m_calls.push_back({std::string(op), std::move(args)});
    if (auto failure = m_failures.take(op)) return std::unexpected(*failure);
    if (!m_created) return std::unexpected("tray icon not created");
    return {};
}

std::expected<void, std::string> FakeTray::create(const TrayOptions& options) {
    std::lock_guard lock(m_mutex);
    // Logged by hand because check() would refuse the call while no icon exists yet.
    m_calls.push_back({"create", options.id});
    if (auto failure = m_failures.take("create")) return std::unexpected(*failure);
    if (m_created) return std::unexpected("tray icon already created");
    // Nothing is stored until the image has passed, so a failed create() leaves the tray uncreated
    // and can be tried again.
    if (auto ok = check_image(options.icon); !ok) return ok;
    m_created = true;
    m_id = options.id;
    m_icon = options.icon;
    m_tooltip = options.tooltip;
    m_menu = options.menu;
    return {};
}

std::expected<void, std::string> FakeTray::set_icon(const IconImage& icon) {
    std::lock_guard lock(m_mutex);
    if (auto ok = check("set_icon", std::to_string(icon.width) + "x" + std::to_string(icon.height)); !ok) return ok;
    // By now the call is logged, so a bad image shows up in calls() while the previous icon stays
    // in place.
    if (auto ok = check_image(icon); !ok) return ok;
    m_icon = icon;
    return {};
}

std::expected<void, std::string> FakeTray::set_tooltip(const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (auto ok = check("set_tooltip", text); !ok) return ok;
    m_tooltip = text;
    return {};
}

std::expected<void, std::string> FakeTray::set_menu(const std::vector<TrayMenuItem>& items) {
    std::lock_guard lock(m_mutex);
    if (auto ok = check("set_menu", menu_text(items)); !ok) return ok;
    m_menu = items;
    return {};
}

std::expected<void, std::string> FakeTray::set_visible(bool visible) {
    std::lock_guard lock(m_mutex);
    if (auto ok = check("set_visible", visible ? "true" : "false"); !ok) return ok;
    m_visible = visible;
    return {};
}

bool FakeTray::host_available() const {
    std::lock_guard lock(m_mutex);
    return m_host;
}

// Works before create() as well and is not logged; a new handler replaces the earlier one.
void FakeTray::set_menu_handler(MenuHandler handler) {
    std::lock_guard lock(m_mutex);
    m_menu_handler = std::move(handler);
}

void FakeTray::set_icon_event_handler(IconEventHandler handler) {
    std::lock_guard lock(m_mutex);
    m_icon_handler = std::move(handler);
}

std::vector<TrayCall> FakeTray::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeTray::clear_calls() {
    std::lock_guard lock(m_mutex);
    // Only the log is emptied; the icon, menu and other state stay as they are.
    m_calls.clear();
}

bool FakeTray::created() const {
    std::lock_guard lock(m_mutex);
    return m_created;
}

std::string FakeTray::id() const {
    std::lock_guard lock(m_mutex);
    return m_id;
}

std::optional<IconImage> FakeTray::icon() const {
    std::lock_guard lock(m_mutex);
    return m_icon;
}

std::string FakeTray::tooltip() const {
    std::lock_guard lock(m_mutex);
    return m_tooltip;
}

std::vector<TrayMenuItem> FakeTray::menu() const {
    std::lock_guard lock(m_mutex);
    return m_menu;
}

bool FakeTray::visible() const {
    std::lock_guard lock(m_mutex);
    return m_visible;
}

void FakeTray::set_host_available(bool available) {
    std::lock_guard lock(m_mutex);
    m_host = available;
}

// The handler is copied under the lock and called after its release, so it may call back into this
// tray, for example set_menu(), without deadlock.
bool FakeTray::choose(const std::string& item_id) {
    MenuHandler handler;
    {
        std::lock_guard lock(m_mutex);
        bool known = false;
        for (const auto& item : m_menu) known = known || item.id == item_id;
        // True means the item could be chosen, even if no handler is registered to hear of it.
        if (!m_created || !known) return false;
        handler = m_menu_handler;
    }
    if (handler) handler(item_id);
    return true;
}

void FakeTray::mouse(const TrayIconEvent& event) {
    IconEventHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // A missing host silences mouse events only; choose() does not look at m_host.
        if (!m_created || !m_host) return;
        handler = m_icon_handler;
    }
    if (handler) handler(event);
}

}  // namespace norvel
