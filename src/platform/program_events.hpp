#pragma once

// The events the program sends its pages, all named here so that the list the page relay refuses
// is the list the program emits. Pages relay events of their own to each other ("overlay-data",
// "overlay-bubble"), never one of these: a page could otherwise pass itself off as the program
// (a sign-in link of its own choosing, a view to open).

#include <algorithm>
#include <array>
#include <string_view>

namespace norvel {

// The connector snapshot of each poll cycle.
inline constexpr std::string_view snapshot_updated_event = "snapshot-updated";
// The system metrics sample of each metrics pass.
inline constexpr std::string_view system_metrics_event = "system-metrics";
// The installer's progress: {"state", "message"}.
inline constexpr std::string_view connector_install_status_event = "connector-install-status";
// Tells the pages, while a sign-in waits, that no browser opened its link: {"url": the link}.
inline constexpr std::string_view google_sign_in_link_event = "google-sign-in-link";
// The view the main page is to show (a text).
inline constexpr std::string_view navigate_view_event = "navigate-view";
// Whether window `main` is shown (a boolean).
inline constexpr std::string_view main_window_visibility_event = "main-window-visibility";
// A provider whose detail the main page opens (a provider id).
inline constexpr std::string_view open_provider_detail_event = "open-provider-detail";
// Where in the main page a click on the overlay leads (a destination text).
inline constexpr std::string_view open_overlay_destination_event = "open-overlay-destination";
// The overlay window is gone (null).
inline constexpr std::string_view overlay_hidden_event = "overlay-hidden";
// Where the overlay window now stands: {"x", "y"}.
inline constexpr std::string_view overlay_position_changed_event = "overlay-position-changed";
// The toast object the news-toast page shows.
inline constexpr std::string_view news_toast_event = "news-toast";
// The desktop's accent colours and dark or light.
inline constexpr std::string_view native_appearance_event = "native-appearance";
// The tray menu's "refresh" (null).
inline constexpr std::string_view refresh_requested_event = "refresh-requested";
// To the main page (no payload) when window `main` gains or loses the keyboard focus.
inline constexpr std::string_view window_focus_event = "window-focus";
inline constexpr std::string_view window_blur_event = "window-blur";

inline constexpr std::array<std::string_view, 15> program_events = {
    snapshot_updated_event,         system_metrics_event,           connector_install_status_event,
    google_sign_in_link_event,      navigate_view_event,            main_window_visibility_event,
    open_provider_detail_event,     open_overlay_destination_event, overlay_hidden_event,
    overlay_position_changed_event, news_toast_event,               native_appearance_event,
    refresh_requested_event,        window_focus_event,             window_blur_event,
};

// Whether `event` is one only the program sends (exact bytes).
[[nodiscard]] constexpr bool is_program_event(std::string_view event) {
    return std::ranges::find(program_events, event) != program_events.end();
}

}  // namespace norvel
