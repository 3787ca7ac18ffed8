// Guarded byte patches: init's refusals and bounds, apply/revert/verify with their counters and statuses,
// nested suspension and a target changed while suspended, apply during a suspension, revert_all, and the
// registry (duplicates, a full registry, unregister's slot move). Every case runs on a target inside a
// larger buffer whose surrounding bytes must never change.
#include "runtime/guarded_patch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// 300 bytes hold the target at offset 20 with canary bytes on both sides; even a 256-byte run, the
// longest length init accepts below, would end at offset 276, inside the buffer.
constexpr size_t kBufferSize = 300;
constexpr size_t kTargetAt = 20;
// Every byte outside the patched run is filled with this value, so any byte that no longer holds
// it shows a write that strayed past the target.
constexpr uint8_t kCanary = 0xC5;

// The registry and the suspension are process-wide, so each test builds its own patches from the
// fixture's pool and TearDown leaves the registry empty for the next test.
class GuardedPatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset for every test, so canaries_intact starts from a buffer that is all canary.
        memset(buffer, kCanary, sizeof(buffer));
        for (size_t i = 0; i < kGuardedPatchMaxBytes; i++) {
            // Gives each position a distinct value, e.g. i = 0 gives $01 and i = 2 gives $0F.
            expected[i] = static_cast<uint8_t>(i * 7 + 1);
            // The complement never equals the byte it comes from ($01 becomes $FE), so every
            // replaced byte differs from the expected one and holds() can tell the two states
            // apart.
            replacement[i] = static_cast<uint8_t>(~expected[i]);
        }
    }

    void TearDown() override
    {
        // Reverting first puts expected bytes back and ends any suspension a test left open, so
        // the next test starts at depth 0.
        guarded_patch_revert_all();
        // Always removes slot 0; the loop ends because unregistering a registered patch lowers the
        // count by one.
        while (guarded_patch_registered_count() > 0)
            guarded_patch_unregister(guarded_patch_registered_at(0));
    }

    uint8_t *target() { return buffer + kTargetAt; }

    // Puts the expected bytes at the target and initialises the patch over them.
    void make(GuardedPatch *patch, uint64_t length = 8)
    {
        // The expected bytes go in before init, since apply and verify compare the target with
        // them.
        memcpy(target(), expected, static_cast<size_t>(length));
        ASSERT_EQ(guarded_patch_init(patch, "test", target(), length, expected, replacement), 0u);
        // Recorded so that holds() and canaries_intact() know how far the patched run reaches.
        length_ = static_cast<size_t>(length);
    }

    bool holds(const uint8_t *bytes) const { return memcmp(buffer + kTargetAt, bytes, length_) == 0; }

    // No byte outside the patched run ever changes.
    bool canaries_intact() const
    {
        for (size_t i = 0; i < kBufferSize; i++) {
            // A byte inside the run may hold anything; only bytes before offset 20 or at or past
            // 20 + length_ are checked.
            if ((i < kTargetAt || i >= kTargetAt + length_) && buffer[i] != kCanary)
                return false;
        }
        return true;
    }

    // The patches live as long as the fixture, so that TearDown's clean-up never reaches a dead record.
    std::vector<GuardedPatch> pool = std::vector<GuardedPatch>(kGuardedPatchRegistrySize + 1);
    // The last element goes beyond the registry's size, so the registry test can try one
    // registration too many.
    uint8_t buffer[kBufferSize];
    uint8_t expected[kGuardedPatchMaxBytes];
    uint8_t replacement[kGuardedPatchMaxBytes];
    size_t length_ = 8;
};

TEST_F(GuardedPatchTest, InitRefusesBadArgumentsAndClearsTheRecord)
{
    // The three flags choose between a real pointer and null for each argument; status 5 is the
    // code named "invalid" in the status table.
    struct Case {
        const char *what;
        uint64_t length;
        bool target, expected, replacement;
        uint32_t status;
    };
    const Case cases[] = {
        {"length 0", 0, true, true, true, 5},          {"length 257", 257, true, true, true, 5},
        {"length 256", 256, true, true, true, 0},      {"length 1", 1, true, true, true, 0},
        {"no target", 8, false, true, true, 5},        {"no expected bytes", 8, true, false, true, 5},
        {"no replacement bytes", 8, true, true, false, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GuardedPatch patch;
        // Filled with $AB so that the checks below show init clears every field, on refusal as
        // well as on success.
        memset(&patch, 0xAB, sizeof(patch));
        // A null name is accepted: the record takes the default name checked below.
        uint32_t status = guarded_patch_init(&patch, nullptr, c.target ? target() : nullptr, c.length,
                                             c.expected ? expected : nullptr, c.replacement ? replacement : nullptr);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(patch.last_status, c.status);
        EXPECT_EQ(patch.applied, 0u);
        EXPECT_EQ(patch.apply_count, 0u);
        EXPECT_EQ(patch.mismatch_count, 0u);
        if (c.status == 5) {
            EXPECT_EQ(patch.target, nullptr);
            EXPECT_EQ(patch.length, 0u);
            EXPECT_EQ(patch.name, nullptr);
        } else {
            EXPECT_STREQ(patch.name, "guarded_patch");
            EXPECT_EQ(memcmp(patch.replacement, replacement, static_cast<size_t>(c.length)), 0);
            // Only checked when the length leaves a byte after the copied run; at the full length
            // there is none.
            if (c.length < kGuardedPatchMaxBytes) {
                EXPECT_EQ(patch.replacement[c.length], 0) << "the rest of the record is cleared";
            }
        }
    }
    EXPECT_EQ(guarded_patch_init(nullptr, "x", target(), 8, expected, replacement), 5u);
    // Every operation refuses a record that is not valid, without touching it.
    GuardedPatch invalid;
    // Length 0 leaves the record invalid, which the calls below use.
    guarded_patch_init(&invalid, "x", target(), 0, expected, replacement);
    EXPECT_EQ(guarded_patch_apply(&invalid), 5u);
    EXPECT_EQ(guarded_patch_revert(nullptr), 5u);
    EXPECT_EQ(guarded_patch_verify(&invalid), 5u);
    EXPECT_EQ(guarded_patch_register(&invalid), 5u);
    // A refused call on an invalid record does not count as a mismatch.
    EXPECT_EQ(invalid.mismatch_count, 0u);
    EXPECT_TRUE(canaries_intact());
}

TEST_F(GuardedPatchTest, ApplyRevertAndVerifyFollowTheBytesInMemory)
{
    GuardedPatch &patch = pool[0];
    make(&patch);
    EXPECT_EQ(guarded_patch_verify(&patch), 0u);
    // Status 2 ("not-applied"): revert refuses a patch that was never applied, and the bytes stay
    // as they are.
    EXPECT_EQ(guarded_patch_revert(&patch), 2u) << "never applied";
    EXPECT_TRUE(holds(expected));

    EXPECT_EQ(guarded_patch_apply(&patch), 0u);
    EXPECT_TRUE(holds(replacement));
    EXPECT_EQ(guarded_patch_verify(&patch), 0u);
    // Status 1 ("already-applied"): the second apply writes nothing, and apply_count stays at 1.
    EXPECT_EQ(guarded_patch_apply(&patch), 1u);
    EXPECT_STREQ(guarded_patch_status_name(patch.last_status), "already-applied");
    EXPECT_TRUE(holds(replacement));
    EXPECT_EQ(patch.apply_count, 1u);

    EXPECT_EQ(guarded_patch_revert(&patch), 0u);
    EXPECT_TRUE(holds(expected));
    EXPECT_EQ(patch.applied, 0u);
    EXPECT_EQ(guarded_patch_revert(&patch), 2u);
    EXPECT_EQ(patch.mismatch_count, 0u);
    EXPECT_TRUE(canaries_intact());
}

TEST_F(GuardedPatchTest, MismatchesAreRefusedOrReportedAndCounted)
{
    GuardedPatch &patch = pool[0];
    make(&patch);
    // One byte differs from what the patch expects: nothing is written.
    target()[5] ^= 0x40;
    std::vector<uint8_t> before(target(), target() + 8);
    EXPECT_EQ(guarded_patch_apply(&patch), 3u);
    EXPECT_EQ(patch.mismatch_count, 1u);
    EXPECT_EQ(patch.applied, 0u);
    EXPECT_EQ(std::vector<uint8_t>(target(), target() + 8), before);
    // On an unapplied patch verify compares with the expected bytes, so the same flipped bit
    // counts a second mismatch.
    EXPECT_EQ(guarded_patch_verify(&patch), 3u);
    EXPECT_EQ(patch.mismatch_count, 2u);

    // Changed after apply: verify and revert report it, and revert still puts the expected bytes back.
    target()[5] ^= 0x40;
    ASSERT_EQ(guarded_patch_apply(&patch), 0u);
    target()[0] = 0x99;
    EXPECT_EQ(guarded_patch_verify(&patch), 4u);
    EXPECT_EQ(guarded_patch_revert(&patch), 4u);
    EXPECT_STREQ(guarded_patch_status_name(patch.last_status), "patch-mismatch");
    // Four mismatches in all: the refused apply, the first verify, then the verify and the revert
    // after byte 0 was overwritten.
    EXPECT_EQ(patch.mismatch_count, 4u);
    EXPECT_TRUE(holds(expected));
    EXPECT_EQ(patch.applied, 0u);
    EXPECT_TRUE(canaries_intact());
}

TEST_F(GuardedPatchTest, NestedSuspensionRestoresOnlyAtTheOutermostResume)
{
    GuardedPatch &a = pool[0], &b = pool[1];
    make(&a, 4);
    // b patches the next four bytes of the same buffer.
    uint8_t b_expected[4] = {1, 2, 3, 4}, b_replacement[4] = {5, 6, 7, 8};
    memcpy(target() + 4, b_expected, 4);
    ASSERT_EQ(guarded_patch_init(&b, "b", target() + 4, 4, b_expected, b_replacement), 0u);
    // Covers both 4-byte runs, so canaries_intact checks around all eight patched bytes.
    length_ = 8;
    ASSERT_EQ(guarded_patch_register(&a), 0u);
    ASSERT_EQ(guarded_patch_register(&b), 0u);
    ASSERT_EQ(guarded_patch_apply(&a), 0u);
    ASSERT_EQ(guarded_patch_apply(&b), 0u);

    guarded_patch_suspend_all();
    guarded_patch_suspend_all();
    EXPECT_EQ(memcmp(target(), expected, 4), 0);
    EXPECT_EQ(memcmp(target() + 4, b_expected, 4), 0);
    // Two suspends still leave the field at 1: the nesting depth is kept apart from the record.
    EXPECT_EQ(a.suspended, 1u);
    EXPECT_EQ(guarded_patch_verify(&a), 0u) << "a suspended patch holds its expected bytes";
    EXPECT_EQ(guarded_patch_revert(&a), 2u) << "revert refuses a suspended patch";

    guarded_patch_resume_all();
    EXPECT_EQ(memcmp(target(), expected, 4), 0) << "still suspended once";
    EXPECT_EQ(a.suspended, 1u);
    guarded_patch_resume_all();
    EXPECT_EQ(memcmp(target(), replacement, 4), 0);
    EXPECT_EQ(memcmp(target() + 4, b_replacement, 4), 0);
    EXPECT_EQ(a.suspended, 0u);
    EXPECT_EQ(a.applied, 1u);
    guarded_patch_resume_all();  // no suspension left: nothing happens
    EXPECT_EQ(memcmp(target(), replacement, 4), 0);
    EXPECT_EQ(a.mismatch_count + b.mismatch_count, 0u);
    EXPECT_TRUE(canaries_intact());
}

// The change written while suspended fails the expected-bytes check at resume (status 3), so the
// patch is dropped rather than written over the new bytes.
TEST_F(GuardedPatchTest, ATargetChangedWhileSuspendedDropsThePatchAndKeepsTheChange)
{
    GuardedPatch &patch = pool[0];
    make(&patch);
    ASSERT_EQ(guarded_patch_register(&patch), 0u);
    ASSERT_EQ(guarded_patch_apply(&patch), 0u);
    guarded_patch_suspend_all();
    target()[3] = 0x5A;
    std::vector<uint8_t> changed(target(), target() + 8);
    guarded_patch_resume_all();
    EXPECT_EQ(patch.last_status, 3u);
    EXPECT_EQ(patch.applied, 0u);
    EXPECT_EQ(patch.suspended, 0u);
    EXPECT_EQ(patch.mismatch_count, 1u);
    EXPECT_EQ(std::vector<uint8_t>(target(), target() + 8), changed);
    EXPECT_TRUE(canaries_intact());
}

TEST_F(GuardedPatchTest, SuspendReportsALostReplacementButStillRestores)
{
    GuardedPatch &patch = pool[0];
    make(&patch);
    ASSERT_EQ(guarded_patch_register(&patch), 0u);
    ASSERT_EQ(guarded_patch_apply(&patch), 0u);
    target()[7] = 0;
    guarded_patch_suspend_all();
    // Status 4: byte 7 no longer holds the replacement, yet suspend still writes the expected
    // bytes back.
    EXPECT_EQ(patch.last_status, 4u);
    EXPECT_EQ(patch.mismatch_count, 1u);
    EXPECT_TRUE(holds(expected));
    guarded_patch_resume_all();
    EXPECT_TRUE(holds(replacement));
    EXPECT_EQ(patch.last_status, 0u);
}

// Applying during a suspension must neither put the replacement in early nor lose the patch at resume.
TEST_F(GuardedPatchTest, ApplyDuringASuspensionChangesNothing)
{
    GuardedPatch &patch = pool[0];
    make(&patch);
    ASSERT_EQ(guarded_patch_register(&patch), 0u);
    ASSERT_EQ(guarded_patch_apply(&patch), 0u);
    guarded_patch_suspend_all();
    // During a suspension apply reports already-applied and leaves the target holding the expected
    // bytes until resume.
    EXPECT_EQ(guarded_patch_apply(&patch), 1u);
    EXPECT_TRUE(holds(expected));
    EXPECT_EQ(patch.apply_count, 1u);
    EXPECT_EQ(patch.suspended, 1u);
    guarded_patch_resume_all();
    EXPECT_EQ(patch.applied, 1u);
    EXPECT_EQ(patch.mismatch_count, 0u);
    EXPECT_TRUE(holds(replacement));
    EXPECT_TRUE(canaries_intact());
}

TEST_F(GuardedPatchTest, RevertAllRestoresClearsAndEndsTheSuspension)
{
    GuardedPatch &in_force = pool[0], &suspended_one = pool[1];
    make(&in_force, 4);
    uint8_t e[4] = {9, 9, 9, 9}, r[4] = {1, 1, 1, 1};
    memcpy(target() + 4, e, 4);
    ASSERT_EQ(guarded_patch_init(&suspended_one, "s", target() + 4, 4, e, r), 0u);
    length_ = 8;
    ASSERT_EQ(guarded_patch_register(&suspended_one), 0u);
    ASSERT_EQ(guarded_patch_apply(&suspended_one), 0u);
    guarded_patch_suspend_all();
    // Registered after the suspension began, so it is in force while the other is suspended.
    ASSERT_EQ(guarded_patch_register(&in_force), 0u);
    ASSERT_EQ(guarded_patch_apply(&in_force), 0u);

    // Reverts the patch that is in force and the suspended one alike, keeps both registered and
    // drops the suspension depth to 0.
    guarded_patch_revert_all();
    EXPECT_EQ(memcmp(target(), expected, 4), 0);
    EXPECT_EQ(memcmp(target() + 4, e, 4), 0);
    EXPECT_EQ(in_force.applied + in_force.suspended + suspended_one.applied + suspended_one.suspended, 0u);
    EXPECT_EQ(guarded_patch_registered_count(), 2u);
    // The suspension is over: a new apply and a suspend/resume pair work from depth 0.
    ASSERT_EQ(guarded_patch_apply(&in_force), 0u);
    guarded_patch_suspend_all();
    EXPECT_EQ(memcmp(target(), expected, 4), 0);
    guarded_patch_resume_all();
    EXPECT_EQ(memcmp(target(), replacement, 4), 0);
    EXPECT_TRUE(canaries_intact());
}

TEST_F(GuardedPatchTest, RegistryKeepsOneEntryPerPatchAndRefusesTheSixtyFifth)
{
    std::vector<GuardedPatch> &patches = pool;
    make(&patches[0]);
    // Every patch covers the same eight bytes; that is allowed here because registering alone
    // writes nothing.
    for (GuardedPatch &p : patches)
        ASSERT_EQ(guarded_patch_init(&p, nullptr, target(), 8, expected, replacement), 0u);
    EXPECT_EQ(guarded_patch_register(&patches[0]), 0u);
    // A second registration of the same patch succeeds without adding an entry.
    EXPECT_EQ(guarded_patch_register(&patches[0]), 0u);
    EXPECT_EQ(guarded_patch_registered_count(), 1u);
    for (uint32_t i = 1; i < kGuardedPatchRegistrySize; i++)
        ASSERT_EQ(guarded_patch_register(&patches[i]), 0u);
    // Status 6 ("registry-full") once every slot is taken.
    EXPECT_EQ(guarded_patch_register(&patches[kGuardedPatchRegistrySize]), 6u);
    EXPECT_EQ(guarded_patch_registered_count(), kGuardedPatchRegistrySize);
    EXPECT_EQ(guarded_patch_registered_at(kGuardedPatchRegistrySize), nullptr);

    while (guarded_patch_registered_count() > 0)
        guarded_patch_unregister(guarded_patch_registered_at(0));
    GuardedPatch *three[] = {&patches[0], &patches[1], &patches[2]};
    for (GuardedPatch *p : three)
        ASSERT_EQ(guarded_patch_register(p), 0u);
    // Removing slot 0 moves the last entry into the freed slot, so [p0, p1, p2] becomes [p2, p1].
    guarded_patch_unregister(three[0]);
    EXPECT_EQ(guarded_patch_registered_count(), 2u);
    EXPECT_EQ(guarded_patch_registered_at(0), three[2]);
    EXPECT_EQ(guarded_patch_registered_at(1), three[1]);
    guarded_patch_unregister(three[0]);  // not registered: ignored
    EXPECT_EQ(guarded_patch_registered_count(), 2u);
}

TEST(GuardedPatchStatus, NamesEveryCode)
{
    const char *names[] = {"ok",       "already-applied", "not-applied",  "expected-mismatch",
                           "patch-mismatch", "invalid",   "registry-full", "unknown"};
    for (uint32_t code = 0; code < 8; code++)
        EXPECT_STREQ(guarded_patch_status_name(code), names[code]);
    // Codes 7 and above, up to the largest 32-bit value, all read "unknown".
    EXPECT_STREQ(guarded_patch_status_name(0xFFFFFFFFu), "unknown");
}

}  // namespace
