// Debug ring storage: wrap and held counts against a plain list of every record written, arming that
// grows an always-on ring to its full capacity without losing or reordering what it holds, command-armed
// rings without storage until armed, the shared budget of the always-on rings, the budget of what arming
// grants, and disarming that gives the storage back.
#include <gtest/gtest.h>

#include "diagnostics/debug_ring.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A fixed-size record whose payload is computed from its serial, so a record read from the wrong
// slot, or overwritten by a different record, fails both the serial and the payload check.
struct Record {
    uint64_t serial;
    uint32_t payload;
};

// Writes the record numbered serial into the slot the ring hands out. ASSERT_NE in a void helper
// returns only from the helper, so a null slot fails the test but the caller's loop keeps going.
void push(DebugRing *ring, uint64_t serial)
{
    Record *slot = (Record *)debug_ring_push(ring);
    ASSERT_NE(slot, nullptr);
    *slot = {serial, (uint32_t)(serial * 2654435761u)};
}

// The held records, oldest first, must be the last `held` of everything written.
void expect_holds_last(const DebugRing *ring, uint64_t written, uint64_t held)
{
    // write_index counts every record ever written, while held counts only those still kept, which
    // is at most the capacity.
    ASSERT_EQ(ring->write_index, written);
    ASSERT_EQ(ring->held, held);
    for (uint64_t i = 0; i < held; i++) {
        const Record *r = (const Record *)debug_ring_at(ring, i);
        ASSERT_NE(r, nullptr);
        // The oldest kept record is serial written - held. For example, 13 written and 5 held
        // gives serials 8 to 12 at indices 0 to 4.
        uint64_t serial = written - held + i;
        EXPECT_EQ(r->serial, serial) << "record " << i;
        EXPECT_EQ(r->payload, (uint32_t)(serial * 2654435761u));
    }
    // Reads are bounded by held, not by capacity, so the first index past the held records gives
    // null.
    EXPECT_EQ(debug_ring_at(ring, held), nullptr);
}

TEST(DebugRing, AlwaysOnRingWrapsAndGrowsWhenArmedKeepingItsRecords)
{
    DebugRing ring;
    uint64_t before = debug_ring_budget_used();
    // Default capacity 5 and full capacity 12. Only the 5 default slots are charged to the shared
    // always-on budget.
    ASSERT_TRUE(debug_ring_init_always_on(&ring, "test", sizeof(Record), 5, 12));
    EXPECT_EQ(debug_ring_budget_used() - before, 5 * sizeof(Record));
    EXPECT_EQ(ring.capacity, 5u);

    for (uint64_t n = 0; n < 13; n++)
        push(&ring, n);
    // 13 records in 5 slots wrap the ring twice, so serials 8 to 12 remain.
    expect_holds_last(&ring, 13, 5);
    // The slot of a record is its index modulo the capacity.
    EXPECT_EQ((const uint8_t *)debug_ring_at(&ring, 0), ring.records + (8 % 5) * sizeof(Record));

    // Arming grows the ring to its full 12 slots. The 5 held records must survive in order, and
    // the grown storage stops counting against the default budget.
    ASSERT_TRUE(debug_ring_arm(&ring));
    EXPECT_EQ(ring.capacity, 12u);
    EXPECT_EQ(debug_ring_budget_used(), before) << "a grown ring leaves the default-run budget";
    expect_holds_last(&ring, 13, 5);
    // 17 more records take write_index to 30. held stops at 12, so serials 18 to 29 remain.
    for (uint64_t n = 13; n < 30; n++)
        push(&ring, n);
    expect_holds_last(&ring, 30, 12);
    ASSERT_TRUE(debug_ring_arm(&ring)) << "arming again keeps the full capacity";
    expect_holds_last(&ring, 30, 12);

    // Clearing resets both write_index and held to zero, and the storage stays.
    debug_ring_clear(&ring);
    expect_holds_last(&ring, 0, 0);
    debug_ring_free(&ring);
    // Once freed, the ring hands out no slot, and its default bytes are returned to the budget.
    EXPECT_EQ(debug_ring_push(&ring), nullptr);
    EXPECT_EQ(debug_ring_budget_used(), before);
}

TEST(DebugRing, SmallerFullCapacityKeepsTheNewestRecords)
{
    DebugRing ring;
    ASSERT_TRUE(debug_ring_init_always_on(&ring, "test", sizeof(Record), 8, 8));
    // A full capacity below the default of 8 is accepted, but a full capacity of zero is refused.
    ASSERT_TRUE(debug_ring_set_full_capacity(&ring, 3));
    EXPECT_FALSE(debug_ring_set_full_capacity(&ring, 0));
    for (uint64_t n = 0; n < 6; n++)
        push(&ring, n);
    // Re-sizing 8 slots that hold 6 records down to 3 slots keeps the newest three, serials 3 to
    // 5.
    ASSERT_TRUE(debug_ring_arm(&ring));
    expect_holds_last(&ring, 6, 3);
    debug_ring_free(&ring);
}

TEST(DebugRing, CommandArmedRingHasNoStorageUntilArmed)
{
    DebugRing ring;
    uint64_t before = debug_ring_budget_used();
    // A command-armed ring starts with capacity 0, and every push gives null until it is armed.
    debug_ring_init_armed(&ring, "armed", sizeof(Record), 4);
    EXPECT_EQ(debug_ring_push(&ring), nullptr);
    EXPECT_EQ(ring.capacity, 0u);
    ASSERT_TRUE(debug_ring_arm(&ring));
    EXPECT_EQ(debug_ring_budget_used(), before) << "armed rings are outside the budget";
    for (uint64_t n = 0; n < 6; n++)
        push(&ring, n);
    // 6 records in 4 slots leave serials 2 to 5.
    expect_holds_last(&ring, 6, 4);
    debug_ring_free(&ring);
}

TEST(DebugRing, AlwaysOnRingsShareOneBudget)
{
    uint64_t before = debug_ring_budget_used();
    // room is what other rings in this process have left of the shared budget.
    uint64_t room = kDebugRingBudgetBytes - before;
    DebugRing big, extra, too_much;
    // big takes floor((room - 4096) / 4096) slots, which always leaves at least one 4096-byte slot
    // and less than two. For example, room 10000 gives big 1 slot, extra takes 4096 bytes, and
    // 1808 bytes are left, too few for too_much.
    ASSERT_TRUE(debug_ring_init_always_on(&big, "big", 4096, (room - 4096) / 4096, 1));
    ASSERT_TRUE(debug_ring_init_always_on(&extra, "extra", 4096, 1, 1));
    EXPECT_FALSE(debug_ring_init_always_on(&too_much, "too much", 4096, 1, 1));
    // A refused init leaves the ring empty, with capacity 0 and no slot to push into.
    EXPECT_EQ(too_much.capacity, 0u);
    EXPECT_EQ(debug_ring_push(&too_much), nullptr);
    // 2^31 bytes times about 2^63 records overflows 64 bits. The overflow must be refused instead
    // of wrapping to a small size that would fit.
    EXPECT_FALSE(debug_ring_init_always_on(&too_much, "overflow", 1u << 31, UINT64_MAX / 2, 1));
    debug_ring_free(&big);
    debug_ring_free(&extra);
    EXPECT_EQ(debug_ring_budget_used(), before);
    // Freeing big and extra returns their bytes, so the same ring struct can be initialised again.
    ASSERT_TRUE(debug_ring_init_always_on(&too_much, "fits now", 4096, 1, 1));
    debug_ring_free(&too_much);
}

TEST(DebugRing, ArmingIsCutToItsBudgetUnlessTheSizeWasAskedFor)
{
    uint64_t before = debug_ring_armed_used();
    // room is the number of 4096-byte records still free under the armed budget.
    uint64_t room = (kDebugRingArmedBudgetBytes - before) / 4096;
    DebugRing big, asked;
    // The ring asks for twice the room, so arming has to cut it.
    debug_ring_init_armed(&big, "big", 4096, room * 2);
    ASSERT_TRUE(debug_ring_arm(&big));
    // The grant is cut to a power of two so that slots are addressed with a mask. For example,
    // room 100 would give 64 slots and mask 63.
    EXPECT_EQ(big.capacity, debug_ring_power_of_two_at_most(room)) << "the largest power of two that fits";
    EXPECT_EQ(big.mask, big.capacity - 1);
    EXPECT_EQ(debug_ring_armed_used() - before, big.capacity * 4096);
    ASSERT_TRUE(debug_ring_arm(&big)) << "arming again keeps what it has";
    EXPECT_EQ(big.capacity, debug_ring_power_of_two_at_most(room));

    // A size the user asked for by a switch is granted whole, beyond the budget and outside it.
    debug_ring_init_armed(&asked, "asked", 4096, room + 16);
    debug_ring_set_explicit_size(&asked);
    ASSERT_TRUE(debug_ring_arm(&asked));
    EXPECT_EQ(asked.capacity, room + 16);
    EXPECT_EQ(asked.mask, 0u) << "not a power of two: slots by modulo";
    // The explicitly sized ring adds nothing to the armed budget, so armed_used still holds only
    // big's bytes.
    EXPECT_EQ(debug_ring_armed_used() - before, big.capacity * 4096);

    // Disarming a command-armed ring frees all its storage and returns its bytes to the armed
    // budget.
    debug_ring_disarm(&big);
    EXPECT_EQ(big.capacity, 0u) << "a command-armed ring has no storage once disarmed";
    EXPECT_EQ(debug_ring_push(&big), nullptr);
    EXPECT_EQ(debug_ring_armed_used(), before);
    debug_ring_free(&asked);
    EXPECT_EQ(debug_ring_armed_used(), before);
}

TEST(DebugRing, DisarmingReturnsAnAlwaysOnRingToFreshDefaultStorage)
{
    uint64_t budget = debug_ring_budget_used();
    uint64_t armed = debug_ring_armed_used();
    DebugRing ring;
    ASSERT_TRUE(debug_ring_init_always_on(&ring, "test", sizeof(Record), 4, 64));
    ASSERT_TRUE(debug_ring_arm(&ring));
    EXPECT_EQ(ring.capacity, 64u);
    EXPECT_EQ(debug_ring_budget_used(), budget);
    // Growth on arming is charged to the armed budget, not the default one. 64 * sizeof(Record)
    // bytes moved there.
    EXPECT_EQ(debug_ring_armed_used() - armed, 64 * sizeof(Record));
    for (uint64_t n = 0; n < 70; n++)
        push(&ring, n);
    // Power-of-two capacities address their slots by mask.
    EXPECT_EQ((const uint8_t *)debug_ring_at(&ring, 0), ring.records + (6 & 63) * sizeof(Record));

    // Disarming drops the 70 records and the 64 grown slots. The ring comes back with 4 empty
    // default slots, which are charged to the default budget again.
    debug_ring_disarm(&ring);
    EXPECT_EQ(ring.capacity, 4u);
    expect_holds_last(&ring, 0, 0);
    EXPECT_EQ(debug_ring_budget_used() - budget, 4 * sizeof(Record));
    EXPECT_EQ(debug_ring_armed_used(), armed);
    for (uint64_t n = 0; n < 3; n++)
        push(&ring, n);
    // The fresh default storage works as before: 3 pushes, 3 held.
    expect_holds_last(&ring, 3, 3);

    // Disarming default storage forgets the records and their pages: the slots read as zeros again.
    debug_ring_disarm(&ring);
    expect_holds_last(&ring, 0, 0);
    const uint8_t *bytes = ring.records;
    // Only the 4 default slots are checked, the whole storage after this disarm.
    EXPECT_TRUE(std::all_of(bytes, bytes + 4 * sizeof(Record), [](uint8_t b) { return b == 0; }));
    debug_ring_free(&ring);
    // Freeing returns the 4 default slots, so the budget is back where the test started.
    EXPECT_EQ(debug_ring_budget_used(), budget);
}

}  // namespace
