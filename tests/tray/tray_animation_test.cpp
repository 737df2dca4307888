/*
 * Checks the tray animation in layers: the tick period of a stage, the animator called one tick at
 * a time, and the coroutine loop that carries its results to a tray. The animator returns a
 * tooltip or icon only when it differs from the last one, so the tests look mostly at what is left
 * out. The fixture tests swap the loop's sleep for a manual clock, where each advance() lets
 * exactly one tick run and no real time is needed. The final test uses the real runtime and its
 * threads to see where frames are drawn.
 */
#include "tray/tray_animation.hpp"

#include "platform/fake/fake_tray.hpp"

#include <gtest/gtest.h>
#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;

// Records what the loop asked to draw; each frame is tagged with its index in its first byte.
struct RenderLog {
    // Holds the frames that were really drawn; a tick that reuses the last icon adds nothing.
    std::vector<TrayFrameKey> drawn;

    // The callback points back to this log, so the log must outlive the animator or loop that uses
    // it.
    TrayAnimator::Render render() {
        return [this](std::string_view pet, std::string_view stage, std::uint64_t frame) {
            drawn.push_back({std::string(pet), std::string(stage), frame});
            TrayIconFrame icon{32, 32, std::vector<std::uint8_t>(4096, 0)};
            // The tag lets a test match an icon to its key without comparing pictures.
            icon.rgba[0] = static_cast<std::uint8_t>(frame);
            return icon;
        };
    }
};

// The least a snapshot needs to move the pet: an activity with a stage, and a process count for
// the tooltip.
std::optional<ConnectorSnapshot> stage_snapshot(const char* stage, std::uint32_t processes = 1) {
    ConnectorSnapshot snapshot;
    snapshot.activity = ConnectorActivity{};
    snapshot.activity->status = "ok";
    snapshot.activity->process_count = processes;
    snapshot.activity->motion_stage = stage;
    return snapshot;
}

std::vector<std::uint64_t> frames_of(const std::vector<TrayFrameKey>& keys) {
    std::vector<std::uint64_t> frames;
    for (const auto& key : keys) frames.push_back(key.frame);
    return frames;
}

// An unknown stage such as "Sprinting" ticks at the sleeping pace, and with animation off the
// period is one second even for the fastest stage.
TEST(tray_tick_period, follows_the_stage) {
    EXPECT_EQ(tray_tick_period("sprinting", true), 125ms);
    EXPECT_EQ(tray_tick_period("hyperSprinting", true), 125ms);
    EXPECT_EQ(tray_tick_period("running", true), 140ms);
    EXPECT_EQ(tray_tick_period("jogging", true), 140ms);
    EXPECT_EQ(tray_tick_period("walking", true), 180ms);
    EXPECT_EQ(tray_tick_period("sleeping", true), 500ms);
    EXPECT_EQ(tray_tick_period("Sprinting", true), 500ms);
    EXPECT_EQ(tray_tick_period("sprinting", false), 1000ms);
}

// Without a snapshot the pet sleeps and the tooltip says it is checking. The second tick has the
// same text and the same frame key, so it returns neither.
TEST(tray_animator, checking_then_nothing_new_while_asleep) {
    RenderLog log;
    TrayAnimator animator(log.render());
    const TrayPreferences defaults = default_tray_preferences();
    TrayTick tick = animator.tick(std::nullopt, "cuteCatOrange", defaults);
    EXPECT_EQ(tick.tooltip, "Nor Vel - checking");
    ASSERT_TRUE(tick.icon.has_value());
    EXPECT_EQ(tick.key, (TrayFrameKey{"cuteCatOrange", "sleeping", 0}));
    EXPECT_EQ(tick.period, 500ms);

    tick = animator.tick(std::nullopt, "cuteCatOrange", defaults);
    EXPECT_FALSE(tick.tooltip.has_value()) << "equal text is not sent again";
    EXPECT_FALSE(tick.icon.has_value()) << "one sleeping frame is drawn once";
    EXPECT_EQ(log.drawn.size(), 1u);

    TrayPreferences german = defaults;
    german.checking = "prüfe";
    // The snapshot is still missing, but the translated text makes the tooltip differ, so it is
    // sent.
    EXPECT_EQ(animator.tick(std::nullopt, "cuteCatOrange", german).tooltip, "Nor Vel - prüfe");
}

TEST(tray_animator, sprinting_cycles_six_frames) {
    RenderLog log;
    TrayAnimator animator(log.render());
    const auto snapshot = stage_snapshot("sprinting");
    for (int i = 0; i < 8; ++i) {
        const TrayTick tick = animator.tick(snapshot, "cuteCatOrange", default_tray_preferences());
        EXPECT_EQ(tick.period, 125ms);
        ASSERT_TRUE(tick.icon.has_value());
        EXPECT_EQ(tick.icon->rgba[0], tick.key.frame);
    }
    // Eight ticks over six frames: the seventh and eighth are 6 mod 6 = 0 and 7 mod 6 = 1.
    EXPECT_EQ(frames_of(log.drawn), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 0, 1}));
}

TEST(tray_animator, animation_off_shows_the_first_frame_once_a_second) {
    RenderLog log;
    TrayAnimator animator(log.render());
    TrayPreferences still = default_tray_preferences();
    still.animate = false;
    const auto snapshot = stage_snapshot("sprinting");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(animator.tick(snapshot, "cuteCatOrange", still).period, 1000ms);
    // The frame is held at 0, so the key is the same on all four ticks and the icon is drawn once.
    EXPECT_EQ(log.drawn, (std::vector<TrayFrameKey>{{"cuteCatOrange", "sprinting", 0}}));
}

TEST(tray_animator, stage_changes_keep_the_counter) {
    RenderLog log;
    TrayAnimator animator(log.render());
    const TrayPreferences defaults = default_tray_preferences();
    // Uses frames 0 to 4 and leaves the counter at 5, so walking goes on with frame 5 where a
    // restart would show 0.
    for (int i = 0; i < 5; ++i) (void)animator.tick(stage_snapshot("running"), "cuteCatOrange", defaults);
    const TrayTick walking = animator.tick(stage_snapshot("walking"), "cuteCatOrange", defaults);
    EXPECT_EQ(walking.key, (TrayFrameKey{"cuteCatOrange", "walking", 5}));
    EXPECT_EQ(walking.period, 180ms);

    // "jogging" moves like running but is another key, so the same frame index is drawn again.
    const TrayTick jogging = animator.tick(stage_snapshot("jogging"), "cuteCatOrange", defaults);
    // The counter has reached 6, which wraps to 0. The key keeps the stage text as given, unlike
    // the renderer, which caches jogging under running.
    EXPECT_EQ(jogging.key, (TrayFrameKey{"cuteCatOrange", "jogging", 0}));
    EXPECT_EQ(jogging.period, 140ms);
    EXPECT_TRUE(jogging.icon.has_value());
}

TEST(tray_animator, pets_without_frames_and_the_empty_pet) {
    RenderLog log;
    TrayAnimator animator(log.render());
    const TrayPreferences defaults = default_tray_preferences();
    const auto running = stage_snapshot("running");
    for (int i = 0; i < 3; ++i) (void)animator.tick(running, "dragon", defaults);
    // With one frame the counter always wraps to 0, so a moving stage alone does not cause a
    // redraw.
    EXPECT_EQ(log.drawn, (std::vector<TrayFrameKey>{{"dragon", "running", 0}})) << "one frame: drawn once";

    (void)animator.tick(running, "", defaults);
    // The empty pet id is replaced by "cat" before the key is made, so the renderer is not asked
    // for an empty id.
    EXPECT_EQ(log.drawn.back().pet_id, "cat");
}

TEST(tray_animator, tooltip_is_sent_when_it_changes) {
    RenderLog log;
    TrayAnimator animator(log.render());
    const TrayPreferences defaults = default_tray_preferences();
    EXPECT_EQ(animator.tick(stage_snapshot("walking", 2), "cat", defaults).tooltip, "Nor Vel - 2 active");
    EXPECT_EQ(animator.tick(stage_snapshot("walking", 2), "cat", defaults).tooltip, std::nullopt);
    // Zero processes select the idle text even though the stage is still walking.
    EXPECT_EQ(animator.tick(stage_snapshot("walking", 0), "cat", defaults).tooltip, "Nor Vel - idle");
}

// A clock the test advances: the loop's sleep records its period and waits for advance().
class ManualClock {
public:
    explicit ManualClock(asio::io_context& io) : m_io(io) {}

    asio::awaitable<void> sleep(std::chrono::milliseconds period) {
        // Recorded before waiting, so after each run the last entry is the period the latest tick
        // asked for.
        periods.push_back(period);
        // The completion handler can be moved but not copied, while std::function needs a copyable
        // callable. A shared pointer to the handler makes the wrapper copyable.
        auto park = [this](auto handler) {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            m_wake = [shared] { (*shared)(); };
        };
        // Suspends the loop until the stored handler is called; park runs as the start of the
        // operation and only stores it.
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(std::move(park), asio::use_awaitable);
    }

    // Ends the current sleep and runs the loop until it sleeps again.
    void advance() {
        ASSERT_TRUE(m_wake) << "the loop is not asleep";
        // exchange() empties m_wake before the loop runs on, because the loop stores its next
        // handler there during run(). Clearing it afterwards would lose that handler. Posting
        // makes the loop resume inside the context and not in the middle of this call.
        asio::post(m_io, std::exchange(m_wake, nullptr));
        run();
    }

    void run() {
        // A context that ran out of work stays stopped, and poll() would then return at once.
        // poll() runs what is ready and does not wait, so it returns when the loop is parked
        // again.
        m_io.restart();
        m_io.poll();
    }

    std::vector<std::chrono::milliseconds> periods;

private:
    asio::io_context& m_io;
    // Empty unless the loop is asleep.
    std::function<void()> m_wake;
};

// Starts the loop on a fake tray and stops at its first sleep, so a test begins after the checking
// tick. Tray, state and log are declared before the context and the clock, so they outlive the
// parked loop that refers to them.
struct LoopTest : ::testing::Test {
    FakeTray tray;
    SharedState state = build_initial_shared_state();
    RenderLog log;
    asio::io_context io;
    ManualClock clock{io};  // after io: a parked tick goes before the context

    void SetUp() override {
        ASSERT_TRUE(tray.create({"norvel-tray",
                                 TrayIconFrame{32, 32, std::vector<std::uint8_t>(4096, 0)},
                                 "Nor Vel",
                                 {{"quit", "Quit"}}})
                        .has_value());
        // Removes the create call, so the recorded calls are the loop's own.
        tray.clear_calls();
        TrayAnimationOptions options;
        options.sleep = [this](std::chrono::milliseconds period) { return clock.sleep(period); };
        options.render = log.render();
        asio::co_spawn(io,
                       tray_animation_loop(tray, state.latest_snapshot, state.pet_id, state.tray_preferences,
                                           std::move(options)),
                       asio::detached);
        clock.run();
    }
};

TEST_F(LoopTest, ticks_reach_the_tray_only_when_something_changed) {
    // The tooltip goes out before the icon within a tick.
    EXPECT_EQ(tray.calls(), (std::vector<TrayCall>{{"set_tooltip", "Nor Vel - checking"}, {"set_icon", "32x32"}}));
    EXPECT_EQ(clock.periods, (std::vector{500ms}));

    tray.clear_calls();
    clock.advance();
    EXPECT_TRUE(tray.calls().empty()) << "nothing changed while asleep";

    state.latest_snapshot->set(stage_snapshot("sprinting", 3));
    clock.advance();
    EXPECT_EQ(tray.calls(), (std::vector<TrayCall>{{"set_tooltip", "Nor Vel - 3 active"}, {"set_icon", "32x32"}}));
    for (int i = 0; i < 5; ++i) clock.advance();
    // The first 0 is the sleeping frame. Sleeping has one frame, so its two ticks wrap the counter
    // back to 0, and the six sprinting ticks show 0 to 5.
    EXPECT_EQ(frames_of(log.drawn), (std::vector<std::uint64_t>{0, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(tray.icon()->rgba[0], 5);
    EXPECT_EQ(clock.periods.back(), 125ms);

    // The pet and the preferences are read anew on every tick; new texts give the tooltip of the
    // snapshot as it is.
    state.pet_id->set("dragon");
    TrayPreferences still = default_tray_preferences();
    still.animate = false;
    still.active = "{n} busy";
    state.tray_preferences->set(still);
    tray.clear_calls();
    clock.advance();
    EXPECT_EQ(log.drawn.back(), (TrayFrameKey{"dragon", "sprinting", 0}));
    EXPECT_EQ(clock.periods.back(), 1000ms);
    // {n} in the new text is replaced by the process count of the unchanged snapshot.
    EXPECT_EQ(tray.tooltip(), "Nor Vel - 3 busy");
}

// The loop remembers what it tried to send, not what the tray accepted. A failing tray therefore
// gets one call per change and not one on each tick, and the loop goes on.
TEST_F(LoopTest, refused_tray_calls_are_not_retried) {
    state.latest_snapshot->set(stage_snapshot("sleeping", 1));
    tray.failures().fail_next("set_tooltip", "tray gone");
    tray.clear_calls();
    clock.advance();
    // The fake records the refused call too. The pet still sleeps on the same frame, so no icon
    // call follows.
    EXPECT_EQ(tray.calls(), (std::vector<TrayCall>{{"set_tooltip", "Nor Vel - 1 active"}}));
    tray.clear_calls();
    clock.advance();
    EXPECT_TRUE(tray.calls().empty()) << "the refused text counts as sent";

    // A refused icon is not drawn or sent again either, while its key stays.
    state.latest_snapshot->set(stage_snapshot("walking", 1));
    tray.failures().fail_next("set_icon", "tray gone");
    clock.advance();
    // The text is still "1 active", so only the icon is sent.
    EXPECT_EQ(tray.calls(), (std::vector<TrayCall>{{"set_icon", "32x32"}}));
    EXPECT_EQ(clock.periods.back(), 180ms);
    tray.clear_calls();
    // With animation left on, the next tick would move to walking frame 1 and send an icon for its
    // new key. Holding frame 0 keeps the key equal to the refused one.
    state.tray_preferences->set([] {
        TrayPreferences still = default_tray_preferences();
        still.animate = false;
        return still;
    }());
    const std::size_t drawn = log.drawn.size();
    clock.advance();
    EXPECT_TRUE(tray.calls().empty()) << "walking frame 0 again, still animate off";
    EXPECT_EQ(log.drawn.size(), drawn);
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

// On the real runtime: a frame the renderer has not made yet is drawn on the blocking pool, never
// on the loop's own thread; frames made before come from the cache inside the tick.
TEST(tray_animation_loop, draws_a_pets_first_frames_off_the_loop) {
    FakeTray tray;
    ASSERT_TRUE(tray.create({"norvel-tray", TrayIconFrame{32, 32, std::vector<std::uint8_t>(4096, 0)}, "Nor Vel", {}}));
    SharedState state = build_initial_shared_state();
    state.latest_snapshot->set(stage_snapshot("running"));

    // Guards the sets below, which the loop's thread and the drawing thread both touch.
    std::mutex mutex;
    std::set<std::thread::id> loop_threads;
    std::set<std::thread::id> render_threads;
    // Plays the part of the renderer's cache. The frame number is enough as a key because one pet
    // and one stage are used throughout.
    std::set<std::uint64_t> made;
    TrayAnimationOptions options;
    // Ignores the stage's period, so many ticks fit into a short test.
    options.sleep = [](std::chrono::milliseconds) { return sleep_for(std::chrono::milliseconds(1)); };
    options.render = [&](std::string_view, std::string_view, std::uint64_t frame) {
        std::lock_guard lock(mutex);
        render_threads.insert(std::this_thread::get_id());
        made.insert(frame);
        TrayIconFrame icon{32, 32, std::vector<std::uint8_t>(4096, 0)};
        icon.rgba[0] = static_cast<std::uint8_t>(frame);
        return icon;
    };
    // Asked from within the tick, so the thread seen here is the loop's own.
    options.cached = [&](const TrayFrameKey& key) -> std::optional<TrayIconFrame> {
        std::lock_guard lock(mutex);
        loop_threads.insert(std::this_thread::get_id());
        // No value means the frame has not been drawn yet, which sends the loop to options.render.
        if (!made.contains(key.frame)) return std::nullopt;
        TrayIconFrame icon{32, 32, std::vector<std::uint8_t>(4096, 0)};
        icon.rgba[0] = static_cast<std::uint8_t>(key.frame);
        return icon;
    };
    Runtime runtime(1, 1);
    options.runtime = &runtime;
    runtime.spawn("tray animation", tray_animation_loop(tray, state.latest_snapshot, state.pet_id,
                                                        state.tray_preferences, std::move(options)));

    const auto icons = [&] {
        std::size_t count = 0;
        // The comparison adds 1 for an icon call and 0 for others.
        for (const TrayCall& call : tray.calls()) count += call.op == "set_icon";
        return count;
    };
    // Bounds the wait, so a loop that stops sending icons fails the count below and does not hang
    // the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // 14 is two rounds of six frames and two more, enough for each frame to come from the cache at
    // least once after it was drawn.
    while (icons() < 14 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Stopped first, because the sets are read below without the mutex.
    runtime.stop();

    EXPECT_GE(icons(), 14u) << "two rounds of the six running frames";
    EXPECT_EQ(made.size(), 6u) << "each frame drawn once";
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(loop_threads.size(), 1u);
    EXPECT_FALSE(render_threads.contains(*loop_threads.begin())) << "drawn on the pool, not in the tick";
}

}  // namespace
}  // namespace norvel
