#pragma once

// The tray's part of start-up: the icon with its menu and first frame (pet "cuteCatOrange",
// stage "sleeping"), the handlers of its clicks and menu, and the tray animation loop. The icon
// frames come from the program's one PetIconRenderer, which outlives the run.

#include "app/state.hpp"
#include "tray/pet_icon.hpp"

#include <expected>
#include <string>

namespace norvel {

class App;
class Runtime;
struct StartupHooks;

// Any thread. Makes the first icon frame (pet "cuteCatOrange", stage "sleeping") on the blocking
// pool, so that the setup step finds it ready. `renderer` must outlive the runtime's pool.
void warm_up_first_tray_frame(Runtime& runtime, PetIconRenderer& renderer);

// Main thread, a setup step: installs the menu and click handlers, creates the icon and shows it.
// The icon is the first frame when the renderer has it, else empty until the animation's first
// tick. Fails with the tray's text when the icon cannot be built.
[[nodiscard]] std::expected<void, std::string> create_tray_icon(App& app, PetIconRenderer& renderer);

// Starts the tray animation loop ("tray animation") on the runtime.
void start_tray_animation(App& app, const SharedState& state, PetIconRenderer& renderer);

// Joins the tray to start-up: create_tray_icon as a setup step, start_tray_animation as a loop.
// `renderer` must outlive the run.
void add_tray_startup(StartupHooks& hooks, PetIconRenderer& renderer);

}  // namespace norvel
