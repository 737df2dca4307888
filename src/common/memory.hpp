#pragma once

#include <cstddef>

// The C library's heap at rest. glibc gives each thread that allocates an arena of its own and
// keeps the pages of freed memory for later; a program that mostly waits pays for both in
// resident memory.

namespace norvel {

// Main thread, before any other thread starts: every thread allocates from the main arena. The
// program's threads mostly wait, so they hardly ever meet at its lock.
void limit_heap_arenas();

// Main thread, before any other thread starts: a block of 1 MiB or more is a mapping of its own,
// given back to the system when freed. glibc otherwise raises that threshold to the size of the
// largest block freed so far (up to 32 MiB), after which every large answer of the connector is
// carved from the heap and its pages kept, scattered, between the small blocks around it.
void map_large_blocks();

// Any thread. Gives the free pages of every arena back to the system; for after a burst of
// temporary memory (start-up, a decoded sprite sheet). Takes a few hundred microseconds.
void release_free_heap();

// Any thread. Has the system take back now the resident pages that lie wholly inside
// [data, data + size), for bytes read once and then left alone: an embedded asset's compressed
// bytes, which lie in the program file's image. Nothing is lost: the next read brings a page back
// from the file (or from swap). Best effort; a system that cannot leaves the pages as they are.
void release_pages(const void* data, std::size_t size);

}  // namespace norvel
