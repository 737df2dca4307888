#include "common/memory.hpp"

#include <malloc.h>

namespace norvel {

void limit_heap_arenas() { (void)mallopt(M_ARENA_MAX, 1); }

void map_large_blocks() { (void)mallopt(M_MMAP_THRESHOLD, 1 << 20); }

void release_free_heap() { (void)malloc_trim(0); }

}  // namespace norvel
