// Guarded byte patches: the per-patch operations and the registry with its nested suspension. Every
// comparison and copy covers exactly the patch's own run of bytes. Threading: see guarded_patch.h.
#include "runtime/guarded_patch.h"

#include <cstring>

namespace {

// Holds pointers to caller-owned records, packed densely in entries[0..count). unregister moves
// the last entry into the gap, so no null holes appear. suspend_depth counts nested suspend_all
// calls.
struct GuardedPatchRegistry {
    GuardedPatch *entries[kGuardedPatchRegistrySize];
    uint32_t count;
    uint32_t suspend_depth;
};

// Static storage starts it empty and not suspended.
GuardedPatchRegistry s_registry;

bool is_valid(const GuardedPatch *patch)
{
    // Every operation except init passes through this guard. The length bound keeps memcmp and
    // memcpy inside the 256-byte expected and replacement arrays.
    return patch && patch->target && patch->length >= 1 && patch->length <= kGuardedPatchMaxBytes;
}

size_t run_length(const GuardedPatch *patch)
{
    // A valid patch has a length of at most 256, so narrowing it to size_t loses nothing.
    return static_cast<size_t>(patch->length);
}

bool target_holds(const GuardedPatch *patch, const uint8_t *bytes)
{
    return memcmp(patch->target, bytes, run_length(patch)) == 0;
}

void write_target(GuardedPatch *patch, const uint8_t *bytes)
{
    memcpy(patch->target, bytes, run_length(patch));
}

// Puts the expected bytes back over a patch in force; reports (4) when the replacement had been lost.
uint32_t restore_expected(GuardedPatch *patch)
{
    uint32_t status = kGuardedPatchOk;
    // The comparison checks what the target holds now, before the write. The expected bytes are
    // written either way, so a replacement that was overwritten by someone else is replaced by the
    // expected bytes too.
    if (!target_holds(patch, patch->replacement)) {
        patch->mismatch_count++;
        status = kGuardedPatchPatchMismatch;
    }
    write_target(patch, patch->expected);
    return status;
}

int registry_index(const GuardedPatch *patch)
{
    for (uint32_t i = 0; i < s_registry.count; i++) {
        if (s_registry.entries[i] == patch)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

uint32_t guarded_patch_init(GuardedPatch *patch, const char *name, uint8_t *target, uint64_t length,
                            const uint8_t *expected, const uint8_t *replacement)
{
    if (!patch)
        return kGuardedPatchInvalid;
    // Cleared before validation, so a failed init leaves target null. is_valid then rejects the
    // record, and every later operation on it returns 5.
    memset(patch, 0, sizeof(*patch));
    if (!target || !expected || !replacement || length < 1 || length > kGuardedPatchMaxBytes) {
        patch->last_status = kGuardedPatchInvalid;
        return kGuardedPatchInvalid;
    }
    patch->name = name ? name : "guarded_patch";
    patch->target = target;
    patch->length = length;
    // The length was checked to be at most 256, so both copies fit their arrays.
    memcpy(patch->expected, expected, static_cast<size_t>(length));
    memcpy(patch->replacement, replacement, static_cast<size_t>(length));
    patch->last_status = kGuardedPatchOk;
    return kGuardedPatchOk;
}

uint32_t guarded_patch_apply(GuardedPatch *patch)
{
    if (!is_valid(patch))
        return kGuardedPatchInvalid;
    // A suspended patch is still applied: writing the replacement now would leave it in memory while the
    // patch counts as suspended, and resume_all would then drop the patch over bytes it no longer expects.
    if (patch->applied) {
        patch->last_status = kGuardedPatchAlreadyApplied;
        return kGuardedPatchAlreadyApplied;
    }
    if (!target_holds(patch, patch->expected)) {
        patch->mismatch_count++;
        patch->last_status = kGuardedPatchExpectedMismatch;
        return kGuardedPatchExpectedMismatch;
    }
    write_target(patch, patch->replacement);
    // apply_count grows only here, on a successful apply; resume_all rewriting a replacement does
    // not count as an apply.
    patch->apply_count++;
    patch->applied = 1;
    patch->last_status = kGuardedPatchOk;
    return kGuardedPatchOk;
}

uint32_t guarded_patch_revert(GuardedPatch *patch)
{
    if (!is_valid(patch))
        return kGuardedPatchInvalid;
    uint32_t status = kGuardedPatchNotApplied;
    // A suspended patch already has its expected bytes in place. It returns 2 and stays applied
    // and suspended, so resume_all writes its replacement again.
    if (patch->applied && !patch->suspended) {
        status = restore_expected(patch);
        patch->applied = 0;
    }
    patch->last_status = status;
    return status;
}

uint32_t guarded_patch_verify(GuardedPatch *patch)
{
    if (!is_valid(patch))
        return kGuardedPatchInvalid;
    // in_force chooses which bytes the target must hold. A suspended patch is checked against its
    // expected bytes, because suspend_all wrote them back.
    bool in_force = patch->applied && !patch->suspended;
    uint32_t status = kGuardedPatchOk;
    if (in_force && !target_holds(patch, patch->replacement))
        status = kGuardedPatchPatchMismatch;
    else if (!in_force && !target_holds(patch, patch->expected))
        status = kGuardedPatchExpectedMismatch;
    // A result of 0 leaves mismatch_count as it was; the counter only ever grows.
    if (status != kGuardedPatchOk)
        patch->mismatch_count++;
    patch->last_status = status;
    return status;
}

uint32_t guarded_patch_register(GuardedPatch *patch)
{
    if (!is_valid(patch))
        return kGuardedPatchInvalid;
    // The membership test runs before the capacity test. A patch that is already registered gets 0
    // even when all 64 slots are taken.
    if (registry_index(patch) >= 0)
        return kGuardedPatchOk;
    if (s_registry.count >= kGuardedPatchRegistrySize)
        return kGuardedPatchRegistryFull;
    // Only the pointer is stored, so the record must stay at its address while it is registered.
    s_registry.entries[s_registry.count++] = patch;
    return kGuardedPatchOk;
}

void guarded_patch_unregister(GuardedPatch *patch)
{
    int index = registry_index(patch);
    if (index < 0)
        return;
    // Swap-remove: removing A from A, B, C leaves C, B. Indices held from
    // guarded_patch_registered_at can therefore change.
    s_registry.count--;
    s_registry.entries[index] = s_registry.entries[s_registry.count];
    s_registry.entries[s_registry.count] = nullptr;
}

// A registered record the caller has since made invalid (a length above 256, no target) is passed over
// by the registry-wide operations, so they never touch memory outside a patch's arrays.
void guarded_patch_suspend_all()
{
    // Post-increment: only the call that moves the depth from 0 to 1 does the work. Two
    // suspend_all calls give depth 2 and restore the bytes once.
    if (s_registry.suspend_depth++ != 0)
        return;
    for (uint32_t i = 0; i < s_registry.count; i++) {
        GuardedPatch *patch = s_registry.entries[i];
        if (!is_valid(patch) || !patch->applied || patch->suspended)
            continue;
        // On a lost replacement, restore_expected has already counted the mismatch. Otherwise
        // last_status keeps the value from an earlier operation.
        if (restore_expected(patch) != kGuardedPatchOk)
            patch->last_status = kGuardedPatchPatchMismatch;
        // Marked suspended even after a mismatch, because the expected bytes are in place either
        // way.
        patch->suspended = 1;
    }
}

void guarded_patch_resume_all()
{
    // An unbalanced resume_all is ignored, so the depth never drops below zero.
    if (s_registry.suspend_depth == 0)
        return;
    // Only the call that moves the depth from 1 to 0 writes the replacements again.
    if (--s_registry.suspend_depth != 0)
        return;
    for (uint32_t i = 0; i < s_registry.count; i++) {
        GuardedPatch *patch = s_registry.entries[i];
        if (!is_valid(patch) || !patch->applied || !patch->suspended)
            continue;
        if (!target_holds(patch, patch->expected)) {
            // Someone wrote there while the patch was out: leave their bytes and drop the patch.
            patch->mismatch_count++;
            patch->last_status = kGuardedPatchExpectedMismatch;
            patch->applied = 0;
            patch->suspended = 0;
            continue;
        }
        // The expected bytes are still there, so the replacement goes back and the patch is in
        // force again.
        write_target(patch, patch->replacement);
        patch->suspended = 0;
        patch->last_status = kGuardedPatchOk;
    }
}

void guarded_patch_revert_all()
{
    // The first pass restores the bytes of valid patches that are in force. The second clears the
    // flags on every entry, including suspended patches, whose targets already hold their expected
    // bytes.
    for (uint32_t i = 0; i < s_registry.count; i++) {
        GuardedPatch *patch = s_registry.entries[i];
        if (is_valid(patch) && patch->applied && !patch->suspended)
            patch->last_status = restore_expected(patch);
    }
    for (uint32_t i = 0; i < s_registry.count; i++) {
        // Entries are never null, because register accepts only valid, non-null patches.
        s_registry.entries[i]->applied = 0;
        s_registry.entries[i]->suspended = 0;
    }
    // With the depth at zero, a later resume_all does nothing, and the next suspend_all is an
    // outermost call again.
    s_registry.suspend_depth = 0;
}

uint32_t guarded_patch_registered_count()
{
    return s_registry.count;
}

GuardedPatch *guarded_patch_registered_at(uint32_t index)
{
    // Indices move when a patch is unregistered; see the swap in guarded_patch_unregister.
    return index < s_registry.count ? s_registry.entries[index] : nullptr;
}

const char *guarded_patch_status_name(uint32_t status)
{
    static const char *const kNames[] = {"ok",       "already-applied", "not-applied",  "expected-mismatch",
                                         "patch-mismatch", "invalid",   "registry-full"};
    // The order of kNames follows the status values 0 to 6, so each status indexes its own name.
    return status < sizeof(kNames) / sizeof(kNames[0]) ? kNames[status] : "unknown";
}
