#pragma once

// What the overlay-like windows (the overlay, the news toast) share: how such a window is built,
// how it floats above the others, whether it is shown, and taking it down.

#include "platform/shell.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace norvel {

class App;

// How a floating window is built: hidden, frameless, transparent, kept above, out of the taskbar,
// not resizable, without shadow, not focused.
[[nodiscard]] WindowOptions floating_window_options(std::string_view label, std::string page, std::string title,
                                                    LogicalSize size, LogicalSize min_size);

// Any thread. Keeps a window above the others in its floating style: `interactive` windows take
// the mouse, the others are click-through and never activated. Refused requests are dropped.
void apply_floating_window_style(App& app, std::string_view label, bool interactive);

// Any thread. True when the window exists and is shown; false on every failure.
[[nodiscard]] bool is_window_shown(App& app, std::string_view label);

// Any thread. Destroys the window when there is one; the look-up and the destruction are one step
// on the main thread. Fails only when the request cannot reach the main thread.
std::expected<void, std::string> destroy_window_if_exists(App& app, std::string_view label);

}  // namespace norvel
