#pragma once

// Keeps the three windows as the rest of the program expects them. The window-event handler
// (`on_window_event`, declared in shell/hooks.hpp) tells the main page when window `main` may have
// changed visibility, turns every close request into a hide, and puts the overlay and the news
// toast back in place when their display scale changes. The placement loop
// (`window_placement_loop`, also in shell/hooks.hpp) re-applies the overlay's and the news toast's
// placement, topmost setting and floating style every three seconds while they are shown.

#include "shell/state.hpp"

#include <chrono>

namespace norvel {

class App;

inline constexpr std::chrono::seconds window_placement_period{3};

// Any thread. One pass of the placement loop: re-places the overlay, then the news toast, each
// only when its window exists and is shown. Never creates, shows or destroys a window.
void window_placement_pass(App& app, const SharedState& state);

}  // namespace norvel
