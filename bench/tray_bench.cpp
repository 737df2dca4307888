// The tray icon: decoding a pet's sheet, rendering its frames cold (first use) and warm (from the
// cache), building the tooltip, and one tick of the tray animation over the large snapshot
// fixture. Measured on the default pet (cuteCatOrange, 1800 x 750, 19 frames) and on the largest
// sheet (proMidnightCat, 6720 x 1600, 37 frames). Prints figures only.

#include "large_snapshot.hpp"

#include "app/state.hpp"
#include "tray/icon_pixels.hpp"
#include "tray/pet_icon.hpp"
#include "tray/pet_sprites.hpp"
#include "tray/tray_animation.hpp"
#include "tray/tray_tooltip.hpp"
#include "usage/snapshot.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The committed sheets, read once; the source hands out copies as the asset table does.
norvel::PetSheetSource committed_sheets() {
    static std::map<std::string, std::vector<std::uint8_t>, std::less<>> cache;
    return [](std::string_view stem) -> std::optional<std::vector<std::uint8_t>> {
        auto found = cache.find(stem);
        if (found == cache.end())
            found = cache
                        .emplace(std::string(stem), read_bytes(std::string(NORVEL_SOURCE_DIR) + "/ui/assets/sprites/" +
                                                               std::string(stem) + "-sprite.png"))
                        .first;
        return found->second;
    };
}

// Every (stage index, frame) of a pet, in the order the renderer makes them.
std::vector<std::pair<std::size_t, std::uint64_t>> pet_frames(const norvel::PetSpriteSheet& layout) {
    std::vector<std::pair<std::size_t, std::uint64_t>> frames;
    for (std::size_t stage = 0; stage < norvel::canonical_motion_stages.size(); ++stage) {
        const std::uint64_t count = stage == 0 || layout.frames_per_stage == 0 ? 1 : layout.frames_per_stage;
        for (std::uint64_t f = 0; f < count; ++f) frames.emplace_back(stage, f);
    }
    return frames;
}

// Decoding the whole sheet into RGBA.
void tray_sheet_decode(benchmark::State& state, const char* pet) {
    const auto layout = norvel::pet_sprite_sheet(pet);
    const auto png = committed_sheets()(layout->stem);
    for (auto _ : state) {
        auto sheet = norvel::decode_png_rgba(*png);
        benchmark::DoNotOptimize(sheet);
    }
}
BENCHMARK_CAPTURE(tray_sheet_decode, cute_cat_orange, "cuteCatOrange")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tray_sheet_decode, pro_midnight_cat, "proMidnightCat")->Unit(benchmark::kMillisecond);

// One frame from the decoded sheet: cut, trim, fit, Lanczos-3, outline, badge. Each iteration
// takes the next frame of the pet, so every cell size of the sheet is in the figure.
void tray_frame_cold(benchmark::State& state, const char* pet) {
    const auto layout = norvel::pet_sprite_sheet(pet);
    const auto sheet = norvel::decode_png_rgba(*committed_sheets()(layout->stem));
    const auto frames = pet_frames(*layout);
    std::size_t next = 0;
    for (auto _ : state) {
        const auto [stage, f] = frames[next];
        next = (next + 1) % frames.size();
        auto icon = norvel::render_sheet_frame(*sheet, *layout, stage, f);
        benchmark::DoNotOptimize(icon);
    }
}
BENCHMARK_CAPTURE(tray_frame_cold, cute_cat_orange, "cuteCatOrange")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(tray_frame_cold, pro_midnight_cat, "proMidnightCat")->Unit(benchmark::kMicrosecond);

// A new renderer's first request for a pet, all it does before the frame is ready: the sheet's
// bytes, its decoding and the rendering of every frame it keeps. "per_frame" divides that by the
// pet's frame count.
void tray_render_cold(benchmark::State& state, const char* pet) {
    const norvel::PetSheetSource sheets = committed_sheets();
    const auto layout = norvel::pet_sprite_sheet(pet);
    (void)sheets(layout->stem);
    const double frames = static_cast<double>(pet_frames(*layout).size());
    for (auto _ : state) {
        norvel::PetIconRenderer renderer(sheets);
        auto frame = renderer.render(pet, "walking", 0);
        benchmark::DoNotOptimize(frame);
    }
    state.counters["per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(tray_render_cold, cute_cat_orange, "cuteCatOrange")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tray_render_cold, pro_midnight_cat, "proMidnightCat")->Unit(benchmark::kMillisecond);

// A frame that was drawn before: what every later tick of the loop costs.
void tray_render_warm(benchmark::State& state, const char* pet) {
    norvel::PetIconRenderer renderer(committed_sheets());
    const std::uint64_t frames = norvel::motion_stage_frames(pet, "walking");
    for (std::uint64_t f = 0; f < frames; ++f) (void)renderer.render(pet, "walking", f);
    std::uint64_t frame = 0;
    for (auto _ : state) {
        auto icon = renderer.render(pet, "walking", frame++);
        benchmark::DoNotOptimize(icon);
    }
}
BENCHMARK_CAPTURE(tray_render_warm, cute_cat_orange, "cuteCatOrange");
BENCHMARK_CAPTURE(tray_render_warm, pro_midnight_cat, "proMidnightCat");

void tray_render_fallback(benchmark::State& state) {
    norvel::PetIconRenderer renderer({});
    std::uint64_t frame = 0;
    for (auto _ : state) {
        auto icon = renderer.render("dragon", "walking", frame++);
        benchmark::DoNotOptimize(icon);
    }
}
BENCHMARK(tray_render_fallback);

void tray_tooltip(benchmark::State& state) {
    const norvel::ConnectorSnapshot snapshot = norvel::bench::large_snapshot();
    const norvel::TrayPreferences preferences = norvel::default_tray_preferences();
    for (auto _ : state) {
        auto text = norvel::build_tray_tooltip(snapshot, preferences);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(tray_tooltip);

// One tick of the animation loop on the runtime, with the snapshot unchanged since the last tick
// (the poller publishes every 2 s, the pet ticks every 125 to 500 ms): the shared values read (the
// snapshot only when it changed), the tooltip decided, the next frame copied from the warm cache.
// Only the tray calls are left out; bench/desktop/tray_tick_bench.cpp follows a tick through the
// real tray.
void tray_loop_tick(benchmark::State& state) {
    const norvel::SharedState shared = norvel::build_initial_shared_state();
    shared.latest_snapshot->set(norvel::bench::large_snapshot());
    auto renderer = std::make_shared<norvel::PetIconRenderer>(committed_sheets());
    norvel::TrayAnimator animator([renderer](std::string_view pet, std::string_view stage, std::uint64_t frame) {
        return renderer->render(pet, stage, frame);
    });
    norvel::TrayLoopInputs inputs(shared.latest_snapshot, shared.pet_id, shared.tray_preferences);
    for (int i = 0; i < 8; ++i) (void)inputs.tick(animator);
    for (auto _ : state) {
        auto tick = inputs.tick(animator);
        benchmark::DoNotOptimize(tick);
    }
}
BENCHMARK(tray_loop_tick);

}  // namespace
