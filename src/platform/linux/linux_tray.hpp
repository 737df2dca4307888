#pragma once

#include "platform/shell.hpp"
#include "platform/tray.hpp"

#include <memory>
#include <string>

namespace norvel {

// The tray icon through Ayatana AppIndicator (StatusNotifierItem).
//
// What the indicator protocol gives, and what it does not: the host opens the menu itself (on the
// left button as well, on most hosts) and reports no clicks and no pointer position, so no icon
// events reach the icon-event handler. The icon is handed over as a PNG file, written to a private
// runtime folder under two alternating names so that the host notices each change. The tooltip
// becomes the indicator's title, which hosts show on hover. Without a tray host (or without a
// session bus) the indicator is still built and waits for a host; host_available() tells.
//
// Build and destroy it on the main thread; the other calls may come from any thread (they run on
// the main thread through `shell`).
class LinuxTray final : public Tray {
public:
    // `icon_dir`: where icon files go; empty: "tray" in user_runtime_dir().
    explicit LinuxTray(Shell& shell, std::string icon_dir = {});
    ~LinuxTray() override;
    LinuxTray(const LinuxTray&) = delete;
    LinuxTray& operator=(const LinuxTray&) = delete;

    std::expected<void, std::string> create(const TrayOptions& options) override;
    std::expected<void, std::string> set_icon(const IconImage& icon) override;
    std::expected<void, std::string> set_tooltip(const std::string& text) override;
    std::expected<void, std::string> set_menu(const std::vector<TrayMenuItem>& items) override;
    std::expected<void, std::string> set_visible(bool visible) override;
    [[nodiscard]] bool host_available() const override;
    void set_menu_handler(MenuHandler handler) override;
    void set_icon_event_handler(IconEventHandler handler) override;

    // Any thread. The icon file the indicator shows now; empty before create().
    [[nodiscard]] std::string icon_path() const;

    struct Impl;

private:
    Shell& m_shell;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace norvel
