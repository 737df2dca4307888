/*
 * Creates the shared values with their starting contents and reads some of them back. Each value
 * gets a Guarded holder of its own on the heap, and the readers go through get() on it, so callers
 * receive plain values and work on them without touching a lock.
 */
#include "app/state.hpp"

namespace norvel {
namespace {

// T is deduced from the argument where that gives the stored type. The empty optionals name T,
// because std::nullopt alone would deduce std::nullopt_t.
template <typename T>
SharedValue<T> shared_value(T initial) {
    return std::make_shared<Guarded<T>>(std::move(initial));
}

}  // namespace

SharedState build_initial_shared_state() {
    return SharedState{
        .latest_snapshot = shared_value<std::optional<ConnectorSnapshot>>(std::nullopt),
        .pet_id = shared_value(std::string(default_pet_id)),
        .latest_metrics = shared_value<std::optional<SystemMetrics>>(std::nullopt),
        .gpu_sample = shared_value<std::optional<double>>(std::nullopt),
        .overlay_at_bottom = shared_value(true),
        .overlay_custom_position = shared_value<std::optional<Point>>(std::nullopt),
        .overlay_size = shared_value(default_overlay_size),
        .overlay_height_above_bar = shared_value(0.0),
        .overlay_carried_since = shared_value<std::optional<std::chrono::steady_clock::time_point>>(std::nullopt),
        .pending_news_toast = shared_value(std::deque<nlohmann::json>{}),
        .tray_preferences = shared_value(default_tray_preferences()),
    };
}

std::optional<ConnectorSnapshot> get_snapshot(const SharedState& state) { return state.latest_snapshot->get(); }

std::optional<SystemMetrics> get_system_metrics(const SharedState& state) { return state.latest_metrics->get(); }

// The four get() calls are separate, so a write landing between two of them can pair the old
// position with the new size.
OverlayPlacementValues read_overlay_placement(const SharedState& state) {
    OverlayPlacementValues values;
    values.at_bottom = state.overlay_at_bottom->get();
    values.custom_position = state.overlay_custom_position->get();
    values.size = state.overlay_size->get();
    values.height_above_bar = state.overlay_height_above_bar->get();
    return values;
}

}  // namespace norvel
