#pragma once

// The application state that page commands, background loops and window handlers share: a few
// values, each behind its own lock. Copying a SharedState copies the handles, never the
// values, so every copy reaches the same values; a value lives as long as any handle to it.
// Nothing of it is written to disk: every start begins from the initial values.

#include "app/tray_preferences.hpp"
#include "common/guarded.hpp"
#include "platform/geometry.hpp"
#include "usage/snapshot.hpp"
#include "usage/system_metrics.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace norvel {

template <typename T>
using SharedValue = std::shared_ptr<Guarded<T>>;

inline constexpr std::string_view default_pet_id = "cuteCatOrange";
inline constexpr LogicalSize default_overlay_size{360.0, 36.0};

struct SharedState {
    SharedValue<std::optional<ConnectorSnapshot>> latest_snapshot;  // written by the snapshot poller
    SharedValue<std::string> pet_id;                                // the tray pet; set_mascot_style
    SharedValue<std::optional<SystemMetrics>> latest_metrics;       // written by the metrics loop
    SharedValue<std::optional<double>> gpu_sample;                  // GPU load 0..100; the GPU sampler
    SharedValue<bool> overlay_at_bottom;                            // docked at the bottom (true) or top
    SharedValue<std::optional<Point>> overlay_custom_position;      // outer top-left, physical pixels
    SharedValue<LogicalSize> overlay_size;                          // logical width and height
    SharedValue<double> overlay_height_above_bar;                   // logical; its menu or bubble over the bar
    SharedValue<std::optional<std::chrono::steady_clock::time_point>> overlay_carried_since;  // the user's drag
    SharedValue<std::deque<nlohmann::json>> pending_news_toast;     // toasts kept for a new toast window's page
    SharedValue<TrayPreferences> tray_preferences;                  // read by the tray animation
};

// A new state holding the initial values: no snapshot, pet "cuteCatOrange", no metrics, no GPU
// sample, overlay at the bottom, no custom position, overlay 360 x 36 with nothing over its bar, not carried, no pending toasts, the
// default tray preferences.
[[nodiscard]] SharedState build_initial_shared_state();

// Any thread. An independent copy of the latest snapshot, or none before the first poll.
[[nodiscard]] std::optional<ConnectorSnapshot> get_snapshot(const SharedState& state);

// Any thread. The latest system-metrics sample, or none before the first.
[[nodiscard]] std::optional<SystemMetrics> get_system_metrics(const SharedState& state);

// The overlay's placement values, each copied out under its own lock (one lock at a time).
struct OverlayPlacementValues {
    bool at_bottom = true;
    std::optional<Point> custom_position;
    LogicalSize size = default_overlay_size;
    double height_above_bar = 0.0;
};

// Any thread. Reads the four overlay placement values.
[[nodiscard]] OverlayPlacementValues read_overlay_placement(const SharedState& state);

}  // namespace norvel
