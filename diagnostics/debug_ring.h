// Storage of the debug server's rings and histories, and their memory budgets. A ring holds fixed-size
// records: its write index counts every record ever written (wrapping as an unsigned 64-bit number), a
// record's slot is the index masked by the capacity in force (modulo when the capacity is not a power of
// two), the held count rises to the capacity and stays there, and readers walk from the oldest record.
// Two kinds: an always-on ring gets a default-run capacity at start, and all of those together stay
// within kDebugRingBudgetBytes; a client command that arms it gives it its full capacity, keeping what it
// holds. A ring that only a command arms has no storage until armed. What arming grants comes from a
// second budget, kDebugRingArmedBudgetBytes, so that a run with everything armed stays bounded too: a
// full capacity that does not fit is cut to the largest power of two that does. A size the user asked
// for by a switch is granted whole, outside both budgets.
// Threading: records are written by the emulation thread; a ring is armed, grown, freed and read by the
// server thread only while the emulation thread is held (debug_server_internal.h).
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint64_t {
    kDebugRingBudgetBytes = 128ull << 20,       // every always-on ring's default-run storage together
    kDebugRingArmedBudgetBytes = 128ull << 20,  // the storage arming has granted, all rings together
};

struct DebugRing {
    const char *name;           // for messages and replies
    uint32_t record_size;       // bytes per record
    bool always_on;             // recorded from start (within the budget) rather than armed by a command
    bool explicit_size;         // the full capacity is the user's own request: granted whole, unbudgeted
    uint64_t default_capacity;  // records of an always-on ring in a default run
    uint64_t full_capacity;     // records once a client command arms it
    uint64_t capacity;          // records in force (0: no storage yet)
    uint64_t mask;              // capacity - 1 when the capacity is a power of two, else 0
    uint64_t write_index;       // records ever written
    uint64_t held;              // records held, at most capacity
    uint8_t *records;           // capacity * record_size bytes, zero-filled when allocated
};

// Sets up an always-on ring with its default-run capacity, counted against the budget. False (no storage,
// nothing counted) when the storage cannot be had or the budget would be exceeded.
bool debug_ring_init_always_on(DebugRing *ring, const char *name, uint32_t record_size, uint64_t default_capacity,
                               uint64_t full_capacity);
// Sets up a ring that only a command arms: no storage until debug_ring_arm.
void debug_ring_init_armed(DebugRing *ring, const char *name, uint32_t record_size, uint64_t full_capacity);
// Gives the ring its full capacity (as much of it as the armed budget allows), keeping the records it
// holds (the newest that fit, same indexes). True when the ring has storage afterwards (see capacity for
// what is in force); false (ring unchanged) when it has none and none can be had.
bool debug_ring_arm(DebugRing *ring);
// Gives back what arming granted and every record: an always-on ring returns to fresh default-run
// storage, a command-armed ring to none, a ring of the user's own size keeps it with its pages given
// back. Indexes back to 0.
void debug_ring_disarm(DebugRing *ring);
// Changes the full capacity (a sizing switch); takes effect at the next arm. 0 is refused (false).
bool debug_ring_set_full_capacity(DebugRing *ring, uint64_t full_capacity);
// Marks the full capacity as the user's own request (a sizing switch): arming grants it whole.
void debug_ring_set_explicit_size(DebugRing *ring);
// The slot for the next record (to be filled by the caller), counted as written and held; null when the
// ring has no storage.
void *debug_ring_push(DebugRing *ring);
// The i-th oldest held record (0 <= i < held); null outside.
const void *debug_ring_at(const DebugRing *ring, uint64_t i);
// The slot of an absolute record index in a ring with storage.
inline uint8_t *debug_ring_slot(const DebugRing *ring, uint64_t index)
{
    uint64_t slot = ring->mask ? index & ring->mask : index % ring->capacity;
    return ring->records + slot * ring->record_size;
}
// Forgets every record (indexes back to 0), keeping the storage.
void debug_ring_clear(DebugRing *ring);
// Forgets every record and gives the pages back to the system, keeping the capacity in force.
void debug_ring_clear_pages(DebugRing *ring);
// Releases the storage and the ring's share of either budget.
void debug_ring_free(DebugRing *ring);
// Bytes of always-on default-run storage currently counted against the budget.
uint64_t debug_ring_budget_used();
// Bytes that arming has granted and that are still held.
uint64_t debug_ring_armed_used();
// The largest power of two not above value (1 for 0 and 1).
uint64_t debug_ring_power_of_two_at_most(uint64_t value);
