#pragma once

// Keeps the three windows as the rest of the program expects them. The window-event handler holds
// `main` to the size of the view it was placed for (check_main_window_size), tells the main page
// when window `main` may have changed visibility and when it gains or loses the focus, turns a
// close request of `main` or the news toast into a hide and one of the overlay into what its
// "Hide overlay" does (hide_overlay), and puts the overlay and the news toast back in place when
// their display scale changes.
// The placement loop re-applies the overlay's and the news toast's placement, topmost setting and
// floating style every three seconds while they are shown.

#include "app/state.hpp"
#include "platform/program_events.hpp"
#include "platform/shell.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <string_view>

namespace norvel {

class App;

inline constexpr std::chrono::seconds window_placement_period{3};

// Main thread. The handler of every window event.
void on_window_event(App& app, const WindowEvent& event);

// The background loop that keeps the overlay and news-toast windows placed; never returns.
asio::awaitable<void> window_placement_loop(App& app, SharedState state);

// Any thread. One pass of the placement loop, in one run of the main thread: re-places the
// overlay, then the news toast, each only when its window exists and is shown. Never creates,
// shows or destroys a window.
void window_placement_pass(App& app, const SharedState& state);

}  // namespace norvel
