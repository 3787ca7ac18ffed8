// Large zero-filled blocks taken straight from the system's virtual memory: pages cost resident memory
// only once written, and the block lies outside the C heap, so a leak scan at exit does not read through
// it (the debug rings hold hundreds of megabytes of plain records and no pointers to the heap).
// Threading: any thread.
#pragma once

#include <cstddef>

// A zero-filled block of bytes (rounded up to whole pages), or null when bytes is 0 or the system refuses.
void *platform_alloc_zeroed_pages(size_t bytes);
// Gives back a block from platform_alloc_zeroed_pages with the same byte count; null does nothing.
void platform_free_zeroed_pages(void *block, size_t bytes);
// Returns the pages of a block from platform_alloc_zeroed_pages to the system, keeping the block: it
// reads as zeros again and costs resident memory only where it is written anew.
void platform_zero_pages(void *block, size_t bytes);
