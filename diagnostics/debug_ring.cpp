// Debug ring storage: allocation at default-run or full capacity, growth that keeps the held records at
// their indexes, the shared budgets of the default-run storage and of what arming grants. Storage is
// zero-filled pages from the platform, so pages that no record reaches cost no resident memory.
// Threading: see debug_ring.h; the budget counters are touched only by set-up, arming and freeing (main
// or server thread under a hold), never by the recording hooks.
#include "diagnostics/debug_ring.h"

#include "platform/platform_memory.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

std::atomic<uint64_t> s_budget_used{0};
std::atomic<uint64_t> s_armed_used{0};

// Bytes of capacity records, or 0 when that overflows.
uint64_t storage_bytes(uint64_t capacity, uint32_t record_size)
{
    if (record_size == 0 || capacity > UINT64_MAX / record_size)
        return 0;
    return capacity * record_size;
}

bool is_default_storage(const DebugRing *ring)
{
    return ring->always_on && ring->records && ring->capacity == ring->default_capacity;
}

// The budget share a ring holds: its default storage while it is always-on and not grown.
uint64_t budget_share(const DebugRing *ring)
{
    return is_default_storage(ring) ? storage_bytes(ring->default_capacity, ring->record_size) : 0;
}

// The armed-budget share: storage that arming granted (never an explicit size, never default storage).
uint64_t armed_share(const DebugRing *ring)
{
    if (!ring->records || ring->explicit_size || is_default_storage(ring))
        return 0;
    return storage_bytes(ring->capacity, ring->record_size);
}

void set_capacity(DebugRing *ring, uint64_t capacity)
{
    ring->capacity = capacity;
    ring->mask = capacity != 0 && (capacity & (capacity - 1)) == 0 ? capacity - 1 : 0;
}

void init_common(DebugRing *ring, const char *name, uint32_t record_size, uint64_t full_capacity)
{
    std::memset(ring, 0, sizeof(*ring));
    ring->name = name;
    ring->record_size = record_size;
    ring->full_capacity = full_capacity;
}

// What arming may grant this ring: its full capacity, or when the armed budget cannot hold that, the
// largest power of two that it can (0 when not even one record fits).
uint64_t grantable_capacity(const DebugRing *ring)
{
    if (ring->record_size == 0)
        return 0;  // never set up
    if (ring->explicit_size)
        return ring->full_capacity;
    uint64_t used = s_armed_used.load() - armed_share(ring);
    uint64_t room = used < kDebugRingArmedBudgetBytes ? kDebugRingArmedBudgetBytes - used : 0;
    uint64_t fits = room / ring->record_size;
    if (ring->full_capacity <= fits)
        return ring->full_capacity;
    return fits == 0 ? 0 : debug_ring_power_of_two_at_most(fits);
}

bool allocate_default(DebugRing *ring)
{
    uint64_t bytes = storage_bytes(ring->default_capacity, ring->record_size);
    if (bytes == 0 || bytes > SIZE_MAX || s_budget_used.load() + bytes > kDebugRingBudgetBytes)
        return false;
    ring->records = (uint8_t *)platform_alloc_zeroed_pages((size_t)bytes);
    if (!ring->records)
        return false;
    set_capacity(ring, ring->default_capacity);
    s_budget_used += bytes;
    return true;
}

}  // namespace

uint64_t debug_ring_power_of_two_at_most(uint64_t value)
{
    uint64_t p = 1;
    while (p <= value / 2)
        p *= 2;
    return p;
}

bool debug_ring_init_always_on(DebugRing *ring, const char *name, uint32_t record_size, uint64_t default_capacity,
                               uint64_t full_capacity)
{
    init_common(ring, name, record_size, full_capacity);
    ring->always_on = true;
    ring->default_capacity = default_capacity;
    return allocate_default(ring);
}

void debug_ring_init_armed(DebugRing *ring, const char *name, uint32_t record_size, uint64_t full_capacity)
{
    init_common(ring, name, record_size, full_capacity);
}

bool debug_ring_arm(DebugRing *ring)
{
    uint64_t capacity = grantable_capacity(ring);
    // Already what arming gives; a budget-cut grant never shrinks what the ring has, a smaller full
    // capacity (a sizing switch) does.
    bool cut = capacity < ring->full_capacity;
    if (ring->records && (capacity == ring->capacity || (cut && capacity < ring->capacity)))
        return true;
    uint64_t bytes = storage_bytes(capacity, ring->record_size);
    if (bytes == 0 || bytes > SIZE_MAX)
        return ring->records != nullptr;
    uint8_t *grown = (uint8_t *)platform_alloc_zeroed_pages((size_t)bytes);
    if (!grown)
        return ring->records != nullptr;
    DebugRing old = *ring;
    uint64_t keep = old.held < capacity ? old.held : capacity;
    ring->records = grown;
    set_capacity(ring, capacity);
    // Each kept record moves to its own index's slot in the new capacity, so indexes stay valid.
    for (uint64_t i = old.held - keep; i < old.held; i++) {
        uint64_t index = old.write_index - old.held + i;
        std::memcpy(debug_ring_slot(ring, index), debug_ring_slot(&old, index), ring->record_size);
    }
    ring->held = keep;
    s_budget_used -= budget_share(&old);
    s_armed_used -= armed_share(&old);
    s_armed_used += armed_share(ring);
    if (old.records)
        platform_free_zeroed_pages(old.records, (size_t)storage_bytes(old.capacity, old.record_size));
    return true;
}

void debug_ring_disarm(DebugRing *ring)
{
    // Default storage, and a size the user asked for, stay; only their pages go back.
    if (is_default_storage(ring) || (ring->explicit_size && ring->records)) {
        debug_ring_clear_pages(ring);
        return;
    }
    debug_ring_free(ring);
    if (ring->always_on)
        allocate_default(ring);
}

bool debug_ring_set_full_capacity(DebugRing *ring, uint64_t full_capacity)
{
    if (full_capacity == 0)
        return false;
    ring->full_capacity = full_capacity;
    return true;
}

void debug_ring_set_explicit_size(DebugRing *ring)
{
    s_armed_used -= armed_share(ring);
    ring->explicit_size = true;
}

void *debug_ring_push(DebugRing *ring)
{
    if (!ring->records)
        return nullptr;
    uint8_t *slot = debug_ring_slot(ring, ring->write_index);
    ring->write_index += 1;
    if (ring->held < ring->capacity)
        ring->held += 1;
    return slot;
}

const void *debug_ring_at(const DebugRing *ring, uint64_t i)
{
    if (!ring->records || i >= ring->held)
        return nullptr;
    return debug_ring_slot(ring, ring->write_index - ring->held + i);
}

void debug_ring_clear(DebugRing *ring)
{
    ring->write_index = 0;
    ring->held = 0;
}

void debug_ring_clear_pages(DebugRing *ring)
{
    debug_ring_clear(ring);
    platform_zero_pages(ring->records, (size_t)storage_bytes(ring->capacity, ring->record_size));
}

void debug_ring_free(DebugRing *ring)
{
    s_budget_used -= budget_share(ring);
    s_armed_used -= armed_share(ring);
    platform_free_zeroed_pages(ring->records, (size_t)storage_bytes(ring->capacity, ring->record_size));
    ring->records = nullptr;
    set_capacity(ring, 0);
    ring->write_index = 0;
    ring->held = 0;
}

uint64_t debug_ring_budget_used()
{
    return s_budget_used.load();
}

uint64_t debug_ring_armed_used()
{
    return s_armed_used.load();
}
