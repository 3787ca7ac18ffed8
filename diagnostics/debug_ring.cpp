// Debug ring storage: allocation at default-run or full capacity, growth that keeps the held records at
// their indexes, and the shared budget of the always-on rings. Storage is zero-filled pages from the
// platform, so pages that no record reaches cost no resident memory.
// Threading: see debug_ring.h; the budget counter is touched only by set-up and free (main or server
// thread under a hold), never by the recording hooks.
#include "diagnostics/debug_ring.h"

#include "platform/platform_memory.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

std::atomic<uint64_t> s_budget_used{0};

// Bytes of capacity records, or 0 when that overflows.
uint64_t storage_bytes(uint64_t capacity, uint32_t record_size)
{
    if (record_size == 0 || capacity > UINT64_MAX / record_size)
        return 0;
    return capacity * record_size;
}

// The budget share a ring holds: its default storage while it is always-on and not yet grown.
uint64_t budget_share(const DebugRing *ring)
{
    if (!ring->always_on || !ring->records || ring->capacity != ring->default_capacity)
        return 0;
    return storage_bytes(ring->default_capacity, ring->record_size);
}

uint8_t *slot_of(const DebugRing *ring, uint64_t index)
{
    return ring->records + (index % ring->capacity) * ring->record_size;
}

void init_common(DebugRing *ring, const char *name, uint32_t record_size, uint64_t full_capacity)
{
    std::memset(ring, 0, sizeof(*ring));
    ring->name = name;
    ring->record_size = record_size;
    ring->full_capacity = full_capacity;
}

}  // namespace

bool debug_ring_init_always_on(DebugRing *ring, const char *name, uint32_t record_size, uint64_t default_capacity,
                               uint64_t full_capacity)
{
    init_common(ring, name, record_size, full_capacity);
    ring->always_on = true;
    ring->default_capacity = default_capacity;
    uint64_t bytes = storage_bytes(default_capacity, record_size);
    if (bytes == 0 || s_budget_used.load() + bytes > kDebugRingBudgetBytes)
        return false;
    ring->records = (uint8_t *)platform_alloc_zeroed_pages(bytes);
    if (!ring->records)
        return false;
    ring->capacity = default_capacity;
    s_budget_used += bytes;
    return true;
}

void debug_ring_init_armed(DebugRing *ring, const char *name, uint32_t record_size, uint64_t full_capacity)
{
    init_common(ring, name, record_size, full_capacity);
}

bool debug_ring_arm(DebugRing *ring)
{
    if (ring->records && ring->capacity == ring->full_capacity)
        return true;
    uint64_t bytes = storage_bytes(ring->full_capacity, ring->record_size);
    if (bytes == 0 || bytes > SIZE_MAX)
        return false;
    uint8_t *grown = (uint8_t *)platform_alloc_zeroed_pages((size_t)bytes);
    if (!grown)
        return false;
    DebugRing old = *ring;
    uint64_t keep = old.held < ring->full_capacity ? old.held : ring->full_capacity;
    ring->records = grown;
    ring->capacity = ring->full_capacity;
    // Each kept record moves to its own index's slot in the new capacity, so indexes stay valid.
    for (uint64_t i = old.held - keep; i < old.held; i++) {
        uint64_t index = old.write_index - old.held + i;
        std::memcpy(slot_of(ring, index), slot_of(&old, index), ring->record_size);
    }
    ring->held = keep;
    s_budget_used -= budget_share(&old);
    platform_free_zeroed_pages(old.records, (size_t)storage_bytes(old.capacity, old.record_size));
    return true;
}

bool debug_ring_set_full_capacity(DebugRing *ring, uint64_t full_capacity)
{
    if (full_capacity == 0)
        return false;
    ring->full_capacity = full_capacity;
    return true;
}

void *debug_ring_push(DebugRing *ring)
{
    if (!ring->records)
        return nullptr;
    uint8_t *slot = slot_of(ring, ring->write_index);
    ring->write_index += 1;
    if (ring->held < ring->capacity)
        ring->held += 1;
    return slot;
}

const void *debug_ring_at(const DebugRing *ring, uint64_t i)
{
    if (!ring->records || i >= ring->held)
        return nullptr;
    return slot_of(ring, ring->write_index - ring->held + i);
}

void debug_ring_clear(DebugRing *ring)
{
    ring->write_index = 0;
    ring->held = 0;
}

void debug_ring_free(DebugRing *ring)
{
    s_budget_used -= budget_share(ring);
    platform_free_zeroed_pages(ring->records, (size_t)storage_bytes(ring->capacity, ring->record_size));
    ring->records = nullptr;
    ring->capacity = 0;
    ring->write_index = 0;
    ring->held = 0;
}

uint64_t debug_ring_budget_used()
{
    return s_budget_used.load();
}
