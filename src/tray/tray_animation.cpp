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
    if (!m_render)
        m_render = [](std::string_view pet, std::string_view stage, std::uint64_t frame) {
            return icon_frame(draw_fallback_figure(pet, stage, frame));
        };
}

TrayTick TrayAnimator::tick(const std::optional<ConnectorSnapshot>& snapshot, std::string pet_id,
                            const TrayPreferences& preferences) {
    TrayTick tick;
    if (pet_id.empty()) pet_id = fallback_pet_id;
    std::string stage = snapshot && snapshot->activity ? snapshot->activity->motion_stage : std::string("sleeping");

    std::string tooltip =
        snapshot ? build_tray_tooltip(*snapshot, preferences) : std::string(tray_title) + " - " + preferences.checking;
    if (tooltip != m_last_tooltip) {
        m_last_tooltip = tooltip;
        tick.tooltip = std::move(tooltip);
    }

    const std::uint64_t count = preferences.animate ? motion_stage_frames(pet_id, stage) : 1;
    const std::uint64_t index = m_counter % count;
    tick.period = tray_tick_period(stage, preferences.animate);
    tick.key = TrayFrameKey{std::move(pet_id), std::move(stage), index};
    if (!m_last_key || *m_last_key != tick.key) {
        tick.icon = m_render(tick.key.pet_id, tick.key.stage, index);
        m_last_key = tick.key;
    }
    m_counter = index + 1 == count ? 0 : index + 1;
    return tick;
}

asio::awaitable<void> tray_animation_loop(Shell& shell, Tray& tray,
                                          SharedValue<std::optional<ConnectorSnapshot>> latest_snapshot,
                                          SharedValue<std::string> pet_id,
                                          SharedValue<TrayPreferences> tray_preferences, TrayAnimationOptions options) {
    TrayAnimator animator(std::move(options.render));
    auto tick = [&]() -> asio::awaitable<LoopPause> {
        // One lock at a time, in this order, each held only for the copy.
        const auto snapshot = latest_snapshot->get();
        std::string pet = pet_id->get();
        const TrayPreferences preferences = tray_preferences->get();

        TrayTick next = animator.tick(snapshot, std::move(pet), preferences);
        if (next.tooltip)
            (void)shell.post([&tray, text = std::move(*next.tooltip)] { (void)tray.set_tooltip(text); });
        if (next.icon) (void)shell.post([&tray, icon = std::move(*next.icon)] { (void)tray.set_icon(icon); });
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

}  // namespace norvel
