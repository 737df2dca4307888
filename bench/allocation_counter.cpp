// The allocation counter: this program's own malloc, calloc and realloc in front of glibc's,
// which stay reachable under their __libc_ names. free needs no counting; memalign and its
// relatives allocate through glibc's entry points and are not counted (nothing measured here
// uses them for more than a coroutine frame).

#include "allocation_counter.hpp"

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
}

namespace {

std::atomic<std::uint64_t> counted_allocations{0};
std::atomic<std::uint64_t> counted_bytes{0};
thread_local bool excluded = false;

void count(std::size_t bytes) {
    if (excluded) return;
    counted_allocations.fetch_add(1, std::memory_order_relaxed);
    counted_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
    count(size);
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count_of, std::size_t size) {
    count(count_of * size);
    return __libc_calloc(count_of, size);
}

// A grown block counts with its new size: the copy is a fresh allocation as far as the work goes.
extern "C" void* realloc(void* pointer, std::size_t size) {
    count(size);
    return __libc_realloc(pointer, size);
}

namespace norvel::bench {

AllocationTotals allocation_totals() {
    return {counted_allocations.load(std::memory_order_relaxed), counted_bytes.load(std::memory_order_relaxed)};
}

void exclude_this_thread() { excluded = true; }

void report_allocations(benchmark::State& state, AllocationTotals before) {
    const AllocationTotals after = allocation_totals();
    const auto iterations = static_cast<double>(state.iterations() == 0 ? 1 : state.iterations());
    state.counters["allocs"] = static_cast<double>(after.count - before.count) / iterations;
    state.counters["alloc_bytes"] = static_cast<double>(after.bytes - before.bytes) / iterations;
}

}  // namespace norvel::bench
