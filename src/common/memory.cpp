#include "common/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace norvel {

void limit_heap_arenas() { (void)mallopt(M_ARENA_MAX, 1); }

void map_large_blocks() { (void)mallopt(M_MMAP_THRESHOLD, 1 << 20); }

void release_free_heap() { (void)malloc_trim(0); }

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
