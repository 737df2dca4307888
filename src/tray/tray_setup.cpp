/*
 * Creates the tray icon during start-up and then animates it from a background loop. The warm-up
 * draws the first frame on the blocking pool, the setup step takes that frame if it is ready and
 * does not wait for it, and the loop draws from then on. These steps share one PetIconRenderer by
 * reference, so it has to outlive the lambdas that capture it.
 */
#include "tray/tray_setup.hpp"

#include "app/app.hpp"
#include "shell/startup.hpp"
#include "tray/tray_animation.hpp"
#include "tray/tray_menu.hpp"
#include "tray/tray_tooltip.hpp"

namespace norvel {

void warm_up_first_tray_frame(Runtime& runtime, PetIconRenderer& renderer) {
    // The returned frame is dropped; the call matters for what it leaves for `cached` to find in
    // create_tray_icon.
    runtime.spawn_blocking("tray first frame", [&renderer] { (void)renderer.render(default_pet_id, "sleeping", 0); });
}

std::expected<void, std::string> create_tray_icon(App& app, PetIconRenderer& renderer) {
    Tray& tray = app.tray();
    // Both handlers go in before the icon is created, so an early click already has somewhere to
    // go.
    tray.set_menu_handler([&app](const std::string& item_id) { handle_tray_menu_event(app, item_id); });
    tray.set_icon_event_handler([&app](const TrayIconEvent& event) { handle_tray_icon_click(app, event); });
    // The main thread never decodes a sheet: the frame comes from the warm-up when it is done,
    // else the icon starts empty and the animation's first tick, which always draws, fills it.
    auto first = renderer.cached(default_pet_id, "sleeping", 0);
    TrayOptions icon{
        .id = std::string(tray_icon_id),
        .icon = first ? std::move(*first) : icon_frame(IconPixels{}),
        .tooltip = std::string(tray_title),
        .menu = build_tray_menu({}),
    };
    if (auto created = tray.create(icon); !created) return std::unexpected(created.error());
    (void)tray.set_visible(true);
    return {};
}

void start_tray_animation(App& app, const SharedState& state, PetIconRenderer& renderer) {
    TrayAnimationOptions options;
    options.render = [&renderer](std::string_view pet, std::string_view stage, std::uint64_t frame) {
        return renderer.render(pet, stage, frame);
    };
    // The loop gets both ways to a frame: `cached` only looks one up, while `render` makes it when
    // needed.
    options.cached = [&renderer](const TrayFrameKey& key) { return renderer.cached(key.pet_id, key.stage, key.frame); };
    options.runtime = &app.runtime();
    app.runtime().spawn("tray animation", tray_animation_loop(app.tray(), state.latest_snapshot, state.pet_id,
                                                              state.tray_preferences, std::move(options)));
}

void add_tray_startup(StartupHooks& hooks, PetIconRenderer& renderer) {
    hooks.setup_steps.emplace_back([&renderer](App& app) { return create_tray_icon(app, renderer); });
    hooks.background_loops.emplace_back(
        [&renderer](App& app, const SharedState& state) { start_tray_animation(app, state, renderer); });
}

}  // namespace norvel
