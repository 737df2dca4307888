/*
 * Decides on each tick what the tray must be told, then tells it. TrayLoopInputs reads the shared
 * values and hands the animator either a snapshot or just the stage it remembered; the animator
 * compares tooltip and frame key with the last ones and returns a TrayTick; the loop obtains the
 * picture and makes the tray calls. The animator changes its memory while planning, before
 * anything is drawn or sent, so plan once per tick. Drawing reads only the key and the render
 * function, which lets it run on another thread while the tick waits.
 */
#include "tray/tray_animation.hpp"

#include "tray/pet_sprites.hpp"
#include "tray/tray_tooltip.hpp"
#include "usage/motion_stage.hpp"

#include <utility>

namespace norvel {

std::chrono::milliseconds tray_tick_period(std::string_view stage, bool animate) {
    using std::chrono::milliseconds;
    if (!animate) return milliseconds(1000);
    const std::string_view canonical = motion_stage_name(stage);
    if (canonical == "sprinting") return milliseconds(125);
    if (canonical == "running") return milliseconds(140);
    if (canonical == "walking") return milliseconds(180);
    return milliseconds(500);
}

TrayAnimator::TrayAnimator(Render render) : m_render(std::move(render)) {
    // Calling an empty std::function throws, so a default goes in here and draw() needs no check.
    if (!m_render)
        m_render = [](std::string_view pet, std::string_view stage, std::uint64_t frame) {
            return icon_frame(draw_fallback_figure(pet, stage, frame));
        };
}

std::string tray_stage_of(const std::optional<ConnectorSnapshot>& snapshot) {
    return snapshot && snapshot->activity ? snapshot->activity->motion_stage : std::string("sleeping");
}

TrayTick TrayAnimator::plan(const std::optional<ConnectorSnapshot>& snapshot, std::string pet_id,
                            const TrayPreferences& preferences, bool texts_changed) {
    TrayTick tick;
    if (texts_changed) {
        std::string tooltip = snapshot ? build_tray_tooltip(*snapshot, preferences)
                                       : std::string(tray_title) + " - " + preferences.checking;
        // Snapshots can differ and still give the same text; comparing the text spares the tray a
        // call.
        if (tooltip != m_last_tooltip) {
            m_last_tooltip = tooltip;
            tick.tooltip = std::move(tooltip);
        }
    }
    return plan_frame(std::move(tick), tray_stage_of(snapshot), std::move(pet_id), preferences);
}

TrayTick TrayAnimator::plan(std::string stage, std::string pet_id, const TrayPreferences& preferences) {
    return plan_frame({}, std::move(stage), std::move(pet_id), preferences);
}

TrayTick TrayAnimator::plan_frame(TrayTick tick, std::string stage, std::string pet_id,
                                  const TrayPreferences& preferences) {
    // Replaced before the key is built, so an empty id and "cat" give equal keys and no second
    // drawing.
    if (pet_id.empty()) pet_id = fallback_pet_id;
    const std::uint64_t count = preferences.animate ? motion_stage_frames(pet_id, stage) : 1;
    // The counter may come from a pet or stage with more frames: 9 left over from a 12-frame pet
    // becomes 3 for a 6-frame one.
    const std::uint64_t index = m_counter % count;
    tick.period = tray_tick_period(stage, preferences.animate);
    // The strings are moved away here, so the frame count and period must be worked out first.
    tick.key = TrayFrameKey{std::move(pet_id), std::move(stage), index};
    if (!m_last_key || *m_last_key != tick.key) {
        tick.draw = true;
        m_last_key = tick.key;
    }
    // Kept below the count: with 6 frames, index 5 is followed by 0. With a count of 1 the index
    // stays 0, and the unchanged key means nothing is drawn.
    m_counter = index + 1 == count ? 0 : index + 1;
    return tick;
}

TrayTick TrayAnimator::tick(const std::optional<ConnectorSnapshot>& snapshot, std::string pet_id,
                            const TrayPreferences& preferences) {
    TrayTick next = plan(snapshot, std::move(pet_id), preferences);
    if (next.draw) next.icon = draw(next.key);
    return next;
}

TrayIconFrame TrayAnimator::draw(const TrayFrameKey& key) const {
    return m_render(key.pet_id, key.stage, key.frame);
}

TrayLoopInputs::TrayLoopInputs(SharedValue<std::optional<ConnectorSnapshot>> latest_snapshot,
                               SharedValue<std::string> pet_id, SharedValue<TrayPreferences> tray_preferences)
    : m_latest_snapshot(std::move(latest_snapshot)),
      m_pet_id(std::move(pet_id)),
      m_tray_preferences(std::move(tray_preferences)),
      m_preferences(default_tray_preferences()) {}

TrayTick TrayLoopInputs::plan(TrayAnimator& animator) {
    // The outer optional says whether the value changed since the last read, the inner one whether
    // there is a snapshot at all.
    std::optional<std::optional<ConnectorSnapshot>> snapshot = m_latest_snapshot->get_if_changed(m_snapshot_seen);
    std::string pet = m_pet_id->get();
    if (auto preferences = m_tray_preferences->get_if_changed(m_preferences_seen)) {
        m_preferences = std::move(*preferences);
        // The tooltip is built again with the new texts, from the snapshot as it is now.
        if (!snapshot) snapshot = m_latest_snapshot->get();
    }
    if (!snapshot) return animator.plan(m_stage, std::move(pet), m_preferences);
    m_stage = tray_stage_of(*snapshot);
    return animator.plan(*snapshot, std::move(pet), m_preferences, true);
}

TrayTick TrayLoopInputs::tick(TrayAnimator& animator) {
    TrayTick next = plan(animator);
    if (next.draw) next.icon = animator.draw(next.key);
    return next;
}

// GCC 12 pairs asio's frame allocation (aligned_alloc inside the frame's operator new) with the
// frame's operator delete and warns at -O2; asio frees that block with the matching call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> tray_animation_loop(Tray& tray,
                                          SharedValue<std::optional<ConnectorSnapshot>> latest_snapshot,
                                          SharedValue<std::string> pet_id,
                                          SharedValue<TrayPreferences> tray_preferences, TrayAnimationOptions options) {
    TrayAnimator animator(std::move(options.render));
    TrayLoopInputs inputs(std::move(latest_snapshot), std::move(pet_id), std::move(tray_preferences));
    // The lambda refers to locals of this coroutine, which stay alive because the loop is awaited
    // below.
    auto tick = [&]() -> asio::awaitable<LoopPause> {
        TrayTick next = inputs.plan(animator);
        if (next.tooltip) (void)tray.set_tooltip(*next.tooltip);
        if (next.draw) {
            if (options.cached) next.icon = options.cached(next.key);
            if (!next.icon && options.cached && options.runtime) {
                // A pet's first frames: its sheet is decoded and every frame made, off this thread.
                auto draw = [&animator, key = next.key] { return animator.draw(key); };
                // The job has its own copy of the key. No other plan() runs meanwhile, since the
                // loop waits here, so the shared animator is not changed under it.
                auto drawn = co_await options.runtime->run_blocking(std::move(draw));
                // Without a result no icon is sent, and the tick still ends with its period.
                if (drawn) next.icon = std::move(*drawn);
            } else if (!next.icon) {
                next.icon = animator.draw(next.key);
            }
            if (next.icon) (void)tray.set_icon(*next.icon);
        }
        co_return next.period;
    };
    // A failed tick (memory) is skipped; the next one starts afresh a second later.
    constexpr std::chrono::milliseconds after_failure{1000};
    if (options.sleep) {
        co_await run_forever("tray animation", after_failure, std::move(tick), std::move(options.sleep));
    } else {
        co_await run_forever("tray animation", after_failure, std::move(tick));
    }
}
#pragma GCC diagnostic pop

}  // namespace norvel
