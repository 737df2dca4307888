#pragma once

// Counts the heap allocations of this benchmark program: every malloc, calloc and realloc (and
// with them every operator new and every libcurl buffer) is counted with its size, on the threads
// that have not opted out. Threads that stand in for a peer (the fake connector's server threads)
// call `exclude_this_thread` so that only the work measured is counted.

#include <benchmark/benchmark.h>

#include <cstdint>

namespace norvel::bench {

struct AllocationTotals {
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
};

// The totals so far, over every counted thread.
[[nodiscard]] AllocationTotals allocation_totals();

// Stops counting the calling thread's allocations, for good.
void exclude_this_thread();

// Sets the counters "allocs" and "alloc_bytes" to the allocations per iteration since `before`
// (taken just before the benchmark's loop).
void report_allocations(benchmark::State& state, AllocationTotals before);

}  // namespace norvel::bench
