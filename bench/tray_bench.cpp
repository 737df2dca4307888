// The tray icon: rendering a pet's first frame (decoding its sheet and rendering every frame into
// a fresh cache), copying a cached frame, building the tooltip, and one tick of the tray
// animation over the large snapshot fixture. Prints figures only.

#include "app/state.hpp"
#include "common/json.hpp"
#include "tray/pet_icon.hpp"
#include "tray/tray_animation.hpp"
#include "tray/tray_tooltip.hpp"
#include "usage/snapshot.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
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

norvel::ConnectorSnapshot fixture_snapshot() {
    const auto bytes = read_bytes(std::string(NORVEL_SOURCE_DIR) + "/tests/fixtures/snapshot-large.json");
    auto value = norvel::parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!value) throw std::runtime_error(value.error());
    auto snapshot = norvel::read_connector_snapshot(std::move(*value));
    if (!snapshot) throw std::runtime_error(snapshot.error());
    return std::move(*snapshot);
}

// A new renderer each iteration: decode the sheet and render all frames of the pet.
void tray_render_cold(benchmark::State& state, const char* pet) {
    const norvel::PetSheetSource sheets = committed_sheets();
    (void)sheets("cute-cat-orange");
    (void)sheets("pro-midnight-cat");
    for (auto _ : state) {
        norvel::PetIconRenderer renderer(sheets);
        auto frame = renderer.render(pet, "walking", 0);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK_CAPTURE(tray_render_cold, cute_cat_orange_19_frames, "cuteCatOrange")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tray_render_cold, pro_midnight_cat_37_frames, "proMidnightCat")->Unit(benchmark::kMillisecond);

void tray_render_warm(benchmark::State& state) {
    norvel::PetIconRenderer renderer(committed_sheets());
    (void)renderer.render("cuteCatOrange", "walking", 0);
    std::uint64_t frame = 0;
    for (auto _ : state) {
        auto icon = renderer.render("cuteCatOrange", "walking", frame++);
        benchmark::DoNotOptimize(icon);
    }
}
BENCHMARK(tray_render_warm);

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
    const norvel::ConnectorSnapshot snapshot = fixture_snapshot();
    const norvel::TrayPreferences preferences = norvel::default_tray_preferences();
    for (auto _ : state) {
        auto text = norvel::build_tray_tooltip(snapshot, preferences);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(tray_tooltip);

// One tick as the loop runs it: the three shared values copied out, the tooltip built and
// compared, the next frame copied from the warm cache. Only the posting to the shell is left out.
void tray_loop_tick(benchmark::State& state) {
    const norvel::SharedState shared = norvel::build_initial_shared_state();
    shared.latest_snapshot->set(fixture_snapshot());
    auto renderer = std::make_shared<norvel::PetIconRenderer>(committed_sheets());
    norvel::TrayAnimator animator([renderer](std::string_view pet, std::string_view stage, std::uint64_t frame) {
        return renderer->render(pet, stage, frame);
    });
    (void)animator.tick(shared.latest_snapshot->get(), shared.pet_id->get(), shared.tray_preferences->get());
    for (auto _ : state) {
        const auto snapshot = shared.latest_snapshot->get();
        std::string pet = shared.pet_id->get();
        const norvel::TrayPreferences preferences = shared.tray_preferences->get();
        auto tick = animator.tick(snapshot, std::move(pet), preferences);
        benchmark::DoNotOptimize(tick);
    }
}
BENCHMARK(tray_loop_tick);

}  // namespace
