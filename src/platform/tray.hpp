#pragma once

#include "platform/geometry.hpp"
#include "platform/image.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvel {

struct TrayMenuItem {
    std::string id;     // reported back when chosen
    std::string label;  // shown as plain text
};

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };
enum class TrayIconEventKind { click, double_click, enter, move, leave };

// A mouse event on the tray icon, as far as the tray host reports it.
struct TrayIconEvent {
    TrayIconEventKind kind = TrayIconEventKind::click;
    MouseButton button = MouseButton::left;
    ButtonState state = ButtonState::up;
    std::optional<PointF> position;  // physical screen pixels; none when the host gives none
};

struct TrayOptions {
    std::string id;                  // e.g. "norvel-tray"
    IconImage icon;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;  // opens on a right click
};

// The notification-area icon with its tooltip and menu. One icon per Tray.
//
// Threads: every function may be called from any thread; changes are carried to the main thread.
// Handlers are called on the main thread. Functions other than create() fail with
// "tray icon not created" before a successful create().
//
// A missing tray host is not an error: the icon is kept and shows up when a host appears;
// host_available() tells whether one is there now.
class Tray {
public:
    using MenuHandler = std::function<void(const std::string& item_id)>;
    using IconEventHandler = std::function<void(const TrayIconEvent& event)>;

    virtual ~Tray() = default;

    // Any thread. Builds the icon once. Fails on a bad image or menu, a second create, or when the
    // tray library refuses.
    virtual std::expected<void, std::string> create(const TrayOptions& options) = 0;

    // Any thread. Replaces the icon image. Fails on an image whose size does not match its bytes.
    virtual std::expected<void, std::string> set_icon(const IconImage& icon) = 0;
    // Any thread. Replaces the tooltip text. Fails only before create().
    virtual std::expected<void, std::string> set_tooltip(const std::string& text) = 0;
    // Any thread. Replaces the whole menu. Fails only before create().
    virtual std::expected<void, std::string> set_menu(const std::vector<TrayMenuItem>& items) = 0;
    // Any thread. Shows or hides the icon. Fails only before create().
    virtual std::expected<void, std::string> set_visible(bool visible) = 0;

    // Any thread. Whether a tray host is showing tray icons now.
    [[nodiscard]] virtual bool host_available() const = 0;

    // Main thread, before create(). The chosen menu item's id.
    virtual void set_menu_handler(MenuHandler handler) = 0;
    // Main thread, before create(). Mouse events on the icon, where the host reports them.
    virtual void set_icon_event_handler(IconEventHandler handler) = 0;
};

}  // namespace norvel
