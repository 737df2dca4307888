#pragma once

// The tray animation: the background loop that keeps the tray icon alive. Each tick reads the
// latest snapshot, the pet id and the tray preferences (one lock at a time, copies only), sets
// the tooltip when its text changed and the icon when the (pet, stage, frame) key changed, and
// then sleeps for the stage's period: sleeping 500 ms, walking 180 ms, running 140 ms, sprinting
// 125 ms, and 1 s with animation off. A tick that changes nothing wakes no other thread: the
// tray takes its changes from any thread, and a pet's first frames are drawn on the blocking
// pool while later ones come from the renderer's cache.

#include "app/state.hpp"
#include "app/tray_preferences.hpp"
#include "common/runtime.hpp"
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
    bool draw = false;                   // the frame key changed: the frame of `key` goes to the tray
    std::optional<TrayIconFrame> icon;   // that frame, once drawn
    TrayFrameKey key;
    std::chrono::milliseconds period{0};  // the sleep before the next tick
};

// The stage a tick shows for a snapshot: its activity's motion stage as given, else "sleeping".
[[nodiscard]] std::string tray_stage_of(const std::optional<ConnectorSnapshot>& snapshot);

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

    // One tick on copies of the three shared values, without drawing: `draw` says whether the
    // frame of `key` must be drawn and sent. With `texts_changed` false the snapshot and the
    // preferences are those of the last tick, so the tooltip is not built again.
    [[nodiscard]] TrayTick plan(const std::optional<ConnectorSnapshot>& snapshot, std::string pet_id,
                                const TrayPreferences& preferences, bool texts_changed = true);

    // A tick whose snapshot and preferences are those of the last tick: the stage is what that
    // snapshot gave (tray_stage_of), and only the frame is planned.
    [[nodiscard]] TrayTick plan(std::string stage, std::string pet_id, const TrayPreferences& preferences);

    // plan(), then the frame drawn when it must be.
    [[nodiscard]] TrayTick tick(const std::optional<ConnectorSnapshot>& snapshot, std::string pet_id,
                                const TrayPreferences& preferences);

    // Any thread, while no tick runs. The frame of `key` from the render function.
    [[nodiscard]] TrayIconFrame draw(const TrayFrameKey& key) const;

private:
    [[nodiscard]] TrayTick plan_frame(TrayTick tick, std::string stage, std::string pet_id,
                                      const TrayPreferences& preferences);

    Render m_render;
    std::uint64_t m_counter = 0;
    std::string m_last_tooltip;
    std::optional<TrayFrameKey> m_last_key;
};

// The loop's reading of the three shared values, one lock at a time in the order snapshot, pet id,
// preferences. The snapshot (large, replaced by the poller every 2 s while the pet may tick 8
// times a second) and the preferences are copied out only when they changed since the last read,
// and the snapshot is kept only for that tick: the ticks after it need no more than its stage.
class TrayLoopInputs {
public:
    TrayLoopInputs(SharedValue<std::optional<ConnectorSnapshot>> latest_snapshot, SharedValue<std::string> pet_id,
                   SharedValue<TrayPreferences> tray_preferences);

    // Reads the values and plans the animator's tick (nothing drawn).
    [[nodiscard]] TrayTick plan(TrayAnimator& animator);

    // plan(), then the frame drawn when it must be: a whole tick but the tray calls.
    [[nodiscard]] TrayTick tick(TrayAnimator& animator);

private:
    SharedValue<std::optional<ConnectorSnapshot>> m_latest_snapshot;
    SharedValue<std::string> m_pet_id;
    SharedValue<TrayPreferences> m_tray_preferences;
    std::uint64_t m_snapshot_seen = 0;
    std::uint64_t m_preferences_seen = 0;
    std::string m_stage;  // tray_stage_of the last snapshot read
    TrayPreferences m_preferences;
};

struct TrayAnimationOptions {
    // Waits between ticks; empty: sleep_for() on the runtime's timer. Tests drive ticks with it.
    std::function<asio::awaitable<void>(std::chrono::milliseconds)> sleep;
    // Draws the icon frames (the program's PetIconRenderer); empty: the fallback figures.
    TrayAnimator::Render render;
    // The frame of a key when it can be had without drawing (the renderer's cache); none sends the
    // drawing to `runtime`'s blocking pool. Empty, or without a runtime: frames are drawn in the tick.
    std::function<std::optional<TrayIconFrame>(const TrayFrameKey& key)> cached;
    Runtime* runtime = nullptr;
};

// From a task on the runtime. Ticks forever; returns only when the runtime stops. The tooltip and
// icon go straight to `tray`, which carries them on from any thread. Nothing the loop meets
// reaches the user: refused tray calls are ignored.
asio::awaitable<void> tray_animation_loop(Tray& tray,
                                          SharedValue<std::optional<ConnectorSnapshot>> latest_snapshot,
                                          SharedValue<std::string> pet_id,
                                          SharedValue<TrayPreferences> tray_preferences,
                                          TrayAnimationOptions options = {});

}  // namespace norvel
