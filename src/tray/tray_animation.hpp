#pragma once

// The tray animation: the background loop that keeps the tray icon alive. Each tick reads the
// latest snapshot, the pet id and the tray preferences (one lock at a time, copies only), sets
// the tooltip when its text changed and the icon when the (pet, stage, frame) key changed, and
// then sleeps for the stage's period: sleeping 500 ms, walking 180 ms, running 140 ms, sprinting
// 125 ms, and 1 s with animation off. Tray changes go to the main thread through the shell.

#include "app/state.hpp"
#include "app/tray_preferences.hpp"
#include "common/runtime.hpp"
#include "platform/shell.hpp"
#include "platform/tray.hpp"
#include "tray/pet_icon.hpp"
#include "usage/snapshot.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// The pet drawn when the shared pet id is empty.
inline constexpr std::string_view fallback_pet_id = "cat";

// The icon frame a tick chose: pet id, stage text exactly as the snapshot gave it, frame index.
struct TrayFrameKey {
    std::string pet_id;
    std::string stage;
    std::uint64_t frame = 0;

    bool operator==(const TrayFrameKey&) const = default;
};

// What one tick decided.
struct TrayTick {
    std::optional<std::string> tooltip;  // set only when the text changed
    std::optional<TrayIconFrame> icon;   // set only when the frame key changed
    TrayFrameKey key;
    std::chrono::milliseconds period{0};  // the sleep before the next tick
};

// How long the loop sleeps after a tick in `stage` (any stage text).
[[nodiscard]] std::chrono::milliseconds tray_tick_period(std::string_view stage, bool animate);

// The loop's memory between ticks: the frame counter, the last tooltip sent and the last frame key
// drawn. A tooltip or icon counts as sent whether or not the tray took it, so a refused value is
// tried again only once it changes.
class TrayAnimator {
public:
    using Render = std::function<TrayIconFrame(std::string_view pet_id, std::string_view stage, std::uint64_t frame)>;

    // `render`: the program's PetIconRenderer; empty: every pet's fallback figure.
    explicit TrayAnimator(Render render = {});

    // One tick on copies of the three shared values.
    [[nodiscard]] TrayTick tick(const std::optional<ConnectorSnapshot>& snapshot, std::string pet_id,
                                const TrayPreferences& preferences);

private:
    Render m_render;
    std::uint64_t m_counter = 0;
    std::string m_last_tooltip;
    std::optional<TrayFrameKey> m_last_key;
};

struct TrayAnimationOptions {
    // Waits between ticks; empty: sleep_for() on the runtime's timer. Tests drive ticks with it.
    std::function<asio::awaitable<void>(std::chrono::milliseconds)> sleep;
    // Draws the icon frames (the program's PetIconRenderer); empty: the fallback figures.
    TrayAnimator::Render render;
};

// From a task on the runtime. Ticks forever; returns only when the runtime stops. Nothing it
// meets reaches the user: refused tray calls and failed posts are ignored.
asio::awaitable<void> tray_animation_loop(Shell& shell, Tray& tray,
                                          SharedValue<std::optional<ConnectorSnapshot>> latest_snapshot,
                                          SharedValue<std::string> pet_id,
                                          SharedValue<TrayPreferences> tray_preferences,
                                          TrayAnimationOptions options = {});

}  // namespace norvel
