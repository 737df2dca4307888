#pragma once

#include "platform/shell.hpp"
#include "platform/tray.hpp"

#include <memory>
#include <string>

namespace norvel {

// The tray icon as a StatusNotifierItem of our own on the session bus (GDBus), with its menu
// served over the dbusmenu protocol.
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
// Build and destroy it on the main thread; the other calls may come from any thread. set_icon()
// and set_tooltip() take effect where they are called (they store the new value and announce it
// on the bus, and the host's reads are answered from the stored value), so the animation does not
// wake the main thread; an icon or tool tip equal to the one shown is not announced again. The
// other calls run on the main thread through `shell`.
class StatusNotifierTray final : public Tray {
public:
    explicit StatusNotifierTray(Shell& shell);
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
    Shell& m_shell;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace norvel
