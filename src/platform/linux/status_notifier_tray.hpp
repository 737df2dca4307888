#pragma once

#include "platform/tray.hpp"

#include <memory>
#include <string>

namespace norvel {

// The tray icon as a StatusNotifierItem of our own on the session bus, with its menu served over
// the dbusmenu protocol, on a bus connection with a thread of its own (BusConnection).
//
// Unlike an indicator, the item tells the host that it is not only a menu: a left click comes back
// as Activate(x, y), which reaches the icon-event handler as the release of the left button at
// that screen position; the menu opens on the right button (through dbusmenu, or as our own
// popup when the host asks the item with ContextMenu). A middle click arrives as a middle-button
// release. The icon goes over the bus as 32-bit ARGB pixels, the tooltip as the item's tool tip.
//
// Without a session bus, or without a StatusNotifierWatcher, every call still succeeds and
// host_available() is false; the item registers itself as soon as a watcher appears.
//
// Build and destroy it on the main thread; the other calls may come from any thread. A change
// (icon, tool tip, menu, status) is stored and announced by the thread that makes it, straight to
// the bus, and the host's reads are answered on the connection's thread from the stored values:
// a frame of the animation wakes neither the main thread nor a bus worker. An icon or tool tip
// equal to the one shown is not announced again. The handlers, and the popup menu, run on the
// main thread (the default main context); the host's call is answered after them.
class StatusNotifierTray final : public Tray {
public:
    StatusNotifierTray();
    ~StatusNotifierTray() override;
    StatusNotifierTray(const StatusNotifierTray&) = delete;
    StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

    std::expected<void, std::string> create(const TrayOptions& options) override;
    std::expected<void, std::string> set_icon(const IconImage& icon) override;
    std::expected<void, std::string> set_tooltip(const std::string& text) override;
    std::expected<void, std::string> set_menu(const std::vector<TrayMenuItem>& items) override;
    std::expected<void, std::string> set_visible(bool visible) override;
    [[nodiscard]] bool host_available() const override;
    void set_menu_handler(MenuHandler handler) override;
    void set_icon_event_handler(IconEventHandler handler) override;

    // Any thread. The bus name the item is served under; empty before create() or without a bus.
    [[nodiscard]] std::string bus_name() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace norvel
