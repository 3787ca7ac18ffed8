// Zero-filled page blocks from anonymous private mappings (no swap reservation: untouched pages stay free).
#include "platform/platform_memory.h"

#include <sys/mman.h>

void *platform_alloc_zeroed_pages(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void *block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void platform_free_zeroed_pages(void *block, size_t bytes)
{
    if (block && bytes)
        munmap(block, bytes);
}

void platform_zero_pages(void *block, size_t bytes)
{
    // A private anonymous page dropped with MADV_DONTNEED comes back zero-filled on its next touch.
    if (block && bytes)
        madvise(block, bytes, MADV_DONTNEED);
}
