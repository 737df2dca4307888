/*
 * Pins how the shared state behaves when it is read, copied and used from two threads. The fields
 * tested here point to value cells with get and set, so copying the struct copies the pointers and
 * not the values. The tests write through the cells and read back either directly or through
 * functions such as get_snapshot and read_overlay_placement, and both ways must agree.
 */
#include "app/state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace norvel {
namespace {

// Derives three fields from n, so a reader can rebuild the whole expected value from
// schema_version alone. For 7 they are 7, "7" and stale false, for 8 they are 8, "8" and stale
// true, so a mixture of the two matches neither.
ConnectorSnapshot numbered_snapshot(std::uint32_t n) {
    ConnectorSnapshot snapshot;
    snapshot.schema_version = n;
    snapshot.connector_version = std::to_string(n);
    snapshot.source = "connector";
    snapshot.extra["stale"] = n % 2 == 0;
    return snapshot;
}

TEST(shared_state, starts_from_the_initial_values) {
    const SharedState state = build_initial_shared_state();
    EXPECT_EQ(state.latest_snapshot->get(), std::nullopt);
    EXPECT_EQ(state.pet_id->get(), "cuteCatOrange");
    EXPECT_EQ(state.latest_metrics->get(), std::nullopt);
    EXPECT_EQ(state.gpu_sample->get(), std::nullopt);
    EXPECT_TRUE(state.overlay_at_bottom->get());
    EXPECT_EQ(state.overlay_custom_position->get(), std::nullopt);
    EXPECT_EQ(state.overlay_size->get(), (LogicalSize{360.0, 36.0}));
    EXPECT_TRUE(state.pending_news_toast->get().empty());
    EXPECT_EQ(state.tray_preferences->get(), default_tray_preferences());
    EXPECT_EQ(state.tray_preferences->get().active, "{n} active");

    EXPECT_EQ(get_snapshot(state), std::nullopt);
    EXPECT_EQ(get_system_metrics(state), std::nullopt);
    const auto overlay = read_overlay_placement(state);
    EXPECT_TRUE(overlay.at_bottom);
    EXPECT_EQ(overlay.custom_position, std::nullopt);
    EXPECT_EQ(overlay.size, (LogicalSize{360.0, 36.0}));
    EXPECT_EQ(overlay.height_above_bar, 0.0);
}

TEST(shared_state, copies_share_the_values_and_builds_do_not) {
    const SharedState first = build_initial_shared_state();
    const SharedState copy = first;  // NOLINT(performance-unnecessary-copy-initialization): the point of the test
    const SharedState other = build_initial_shared_state();
    // A const SharedState still allows set, because const covers the pointers and not the cells
    // behind them.
    copy.pet_id->set("cuteCatBlack");
    copy.overlay_custom_position->set(Point{-10, 20});
    EXPECT_EQ(first.pet_id->get(), "cuteCatBlack");
    EXPECT_EQ(read_overlay_placement(first).custom_position, (Point{-10, 20}));
    EXPECT_EQ(other.pet_id->get(), "cuteCatOrange");
}

TEST(shared_state, get_snapshot_returns_an_independent_copy) {
    const SharedState state = build_initial_shared_state();
    state.latest_snapshot->set(numbered_snapshot(7));

    auto copy = get_snapshot(state);
    ASSERT_TRUE(copy.has_value());
    copy->connector_version = "changed";
    copy->extra["added"] = true;
    EXPECT_EQ(get_snapshot(state), numbered_snapshot(7));
}

// A reader racing a writer always sees one whole snapshot, never a mixture of two.
TEST(shared_state, readers_see_whole_snapshots_while_the_poller_stores) {
    const SharedState state = build_initial_shared_state();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint32_t n = 0; n < 2000; ++n) state.latest_snapshot->set(numbered_snapshot(n));
        done = true;
    });
    // Counted but not asserted: the writer may finish all its stores before this loop reads once,
    // so zero is a valid result.
    std::size_t seen = 0;
    while (!done) {
        if (auto snapshot = get_snapshot(state)) {
            ASSERT_TRUE(snapshot->schema_version.has_value());
            EXPECT_EQ(*snapshot, numbered_snapshot(*snapshot->schema_version));
            ++seen;
        }
    }
    // After the join no store is left to come, so the cell must hold the last number, 1999.
    writer.join();
    EXPECT_EQ(get_snapshot(state), numbered_snapshot(1999));
    (void)seen;
}

}  // namespace
}  // namespace norvel
