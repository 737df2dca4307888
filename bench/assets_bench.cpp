// Embedded asset lookup and serving, on the table the build generated from the front-end.
#include "shell/app_context.hpp"
#include "shell/assets.hpp"

#include <benchmark/benchmark.h>

#if NORVEL_HAVE_ASSET_TABLE

namespace norvel {
namespace {

// The table is fetched before the loop, so one iteration is a single find_asset call;
// DoNotOptimize keeps that call's unused result from being dropped.
void find_main_page(benchmark::State& state) {
    const auto& table = embedded_asset_table();
    for (auto _ : state) benchmark::DoNotOptimize(find_asset(table, "/index.html"));
}
BENCHMARK(find_main_page);

void serve_path(benchmark::State& state, std::string_view path) {
    // Built once before timing starts, so the figures hold serving alone and every iteration
    // shares this context.
    const auto context = build_app_context(embedded_asset_table());
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto response = serve_app_asset(context, path);
        // Summed over all iterations, since SetBytesProcessed takes the total of the run, not the
        // size of one body.
        bytes += response.body.size();
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK_CAPTURE(serve_path, main_page, "/");
BENCHMARK_CAPTURE(serve_path, missing_path_falls_back_to_main_page, "/assets/missing-00000000.png");
BENCHMARK_CAPTURE(serve_path, overlay_page_with_fresh_nonce, "/overlay.html");
BENCHMARK_CAPTURE(serve_path, font_stored_uncompressed, "/fonts/PretendardVariable.woff2");

}  // namespace
}  // namespace norvel

#endif
