#pragma once

#include "platform/fake/failure_plan.hpp"
#include "platform/tray.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norvel {

// One call made of the fake tray, in order; `args` is the tooltip text, the menu ids joined by
// ",", "WxH" for an icon, or "true"/"false".
struct TrayCall {
    std::string op;
    std::string args;
    friend bool operator==(const TrayCall&, const TrayCall&) = default;
};

// A recording Tray. By default a tray host is present; set_host_available(false) is the desktop
// without one: every call still succeeds (as on the real backend) and mouse events never come.
class FakeTray final : public Tray {
public:
    std::expected<void, std::string> create(const TrayOptions& options) override;
    std::expected<void, std::string> set_icon(const IconImage& icon) override;
    std::expected<void, std::string> set_tooltip(const std::string& text) override;
    std::expected<void, std::string> set_menu(const std::vector<TrayMenuItem>& items) override;
    std::expected<void, std::string> set_visible(bool visible) override;
    [[nodiscard]] bool host_available() const override;
    void set_menu_handler(MenuHandler handler) override;
    void set_icon_event_handler(IconEventHandler handler) override;

    // ---- what happened ----
    [[nodiscard]] std::vector<TrayCall> calls() const;
    void clear_calls();
    [[nodiscard]] bool created() const;
    [[nodiscard]] std::string id() const;
    [[nodiscard]] std::optional<IconImage> icon() const;
    [[nodiscard]] std::string tooltip() const;
    [[nodiscard]] std::vector<TrayMenuItem> menu() const;
    [[nodiscard]] bool visible() const;

    // ---- what the test makes happen ----
    [[nodiscard]] FailurePlan& failures() { return m_failures; }
    void set_host_available(bool available);
    // The user chooses a menu item: the menu handler runs on this thread. Returns false when the
    // item is not in the menu (nothing happens then).
    bool choose(const std::string& item_id);
    // A mouse event on the icon; ignored without a tray host or before create().
    void mouse(const TrayIconEvent& event);

private:
    std::expected<void, std::string> check(std::string_view op, std::string args);

    mutable std::mutex m_mutex;
    std::vector<TrayCall> m_calls;
    bool m_created = false;
    bool m_host = true;
    bool m_visible = true;
    std::string m_id;
    std::optional<IconImage> m_icon;
    std::string m_tooltip;
    std::vector<TrayMenuItem> m_menu;
    MenuHandler m_menu_handler;
    IconEventHandler m_icon_handler;
    FailurePlan m_failures;
};

}  // namespace norvel
