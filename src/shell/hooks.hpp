#pragma once

// Steps of start-up and window handling whose bodies belong to other features: native appearance
// (shell/appearance.cpp), window events and the placement loop (shell/window_events.cpp), and the
// connector daemon's log-on launch. Each is called where the shell needs it; a feature that is
// not built yet does nothing here, so adding a feature changes the body and no caller.

#include "common/runtime.hpp"
#include "platform/shell.hpp"
#include "shell/state.hpp"

#include <asio/awaitable.hpp>

namespace norvel {

class App;

// Set-up step: registers the appearance state, follows the system's colour changes and applies
// the backdrop to window `main` for the non-popover mode. Never fails.
void init_native_appearance(App& app);

// Any thread. Lets the native backdrop of window `main` follow its mode.
void apply_appearance_to_main_window(App& app, bool popover);

// Main thread. The handler of every window event.
void on_window_event(App& app, const WindowEvent& event);

// The background loop that keeps the overlay and news-toast windows placed; never returns.
asio::awaitable<void> window_placement_loop(App& app, SharedState state);

// Blocking: makes sure the connector daemon is launched at log-on. Reports nothing.
// (Not built yet: no-op.)
void ensure_daemon_logon_launch();

// Blocking: re-creates the connector daemon's log-on launch. Reports nothing.
// (Not built yet: no-op.)
void repair_daemon_logon_launch();

// Whether the system started this process through its start-up task. A process started from a
// desktop session's autostart entry passes "--autostart" instead, so this is always false here.
[[nodiscard]] bool launched_by_startup_task();

}  // namespace norvel
