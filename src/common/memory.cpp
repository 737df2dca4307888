#include "common/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

// Under AddressSanitizer (or ThreadSanitizer) every allocation comes from the sanitizer's own
// heap and glibc's is never set up, since the sanitizer also answers mallopt. Trimming glibc's
// heap would set it up on first use, and two threads trimming first at once race there: the second
// walks bins the first has not yet made. There is nothing of ours in that heap to give back.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool heap_is_the_sanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool heap_is_the_sanitizers = true;
#else
constexpr bool heap_is_the_sanitizers = false;
#endif
#else
constexpr bool heap_is_the_sanitizers = false;
#endif

namespace norvel {

void limit_heap_arenas() { (void)mallopt(M_ARENA_MAX, 1); }

void map_large_blocks() { (void)mallopt(M_MMAP_THRESHOLD, 1 << 20); }

void release_free_heap() {
    if constexpr (!heap_is_the_sanitizers) (void)malloc_trim(0);
}

void release_pages(const void* data, std::size_t size) {
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    if (data == nullptr || page == 0) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t end = (begin + size) / page * page;
    if (first >= end) return;
    // Reclaiming, unlike dropping, never loses a byte: a page of the heap would go to swap (or
    // stay), a page of a mapped file is read from it again.
    (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_PAGEOUT);
}

}  // namespace norvel
