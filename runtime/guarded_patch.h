// Guarded byte patches: replace a run of 1 to 256 bytes of caller-owned memory only when it holds exactly
// the expected bytes, put them back on revert, and suspend or resume every registered patch together
// (nested). Failures are status codes and counters, never messages. Nothing in this game creates a patch;
// it is a service for titles that do. The module never allocates or frees a patch.
// Threading: plain module state without locks; callers use it from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kGuardedPatchMaxBytes = 256,
    kGuardedPatchRegistrySize = 64,
};

enum GuardedPatchStatus : uint32_t {
    kGuardedPatchOk = 0,
    kGuardedPatchAlreadyApplied = 1,
    kGuardedPatchNotApplied = 2,
    kGuardedPatchExpectedMismatch = 3,  // the target does not hold the expected bytes where it must
    kGuardedPatchPatchMismatch = 4,     // the target does not hold the replacement bytes where it must
    kGuardedPatchInvalid = 5,           // no patch, no target, no byte source, or a length outside 1..256
    kGuardedPatchRegistryFull = 6,
};

struct GuardedPatch {
    const char *name;  // "guarded_patch" when init is given none; not copied
    uint8_t *target;   // first patched byte, owned by the caller
    uint64_t length;   // 1 to 256
    uint8_t expected[kGuardedPatchMaxBytes];     // found before apply, written back by revert
    uint8_t replacement[kGuardedPatchMaxBytes];  // written by apply
    uint32_t applied;         // 1: the replacement is in force
    uint32_t suspended;       // 1: applied, but the expected bytes are back until resume_all
    uint32_t apply_count;     // successful applies
    uint32_t mismatch_count;  // comparisons that found other bytes than required
    uint32_t last_status;     // status of the last operation that set it
};

// Clears the whole record, then stores name, target, length and `length` bytes of both sources. Returns 5
// (and leaves last_status 5) for a null target, expected or replacement or a length outside 1..256; 5
// without touching anything for a null patch. Does not register the patch.
uint32_t guarded_patch_init(GuardedPatch *patch, const char *name, uint8_t *target, uint64_t length,
                            const uint8_t *expected, const uint8_t *replacement);
// 1 when the patch is applied (suspended or not: a suspended patch keeps its expected bytes until
// resume_all puts the replacement back); 3 (a mismatch counted, nothing written) when the target does not
// hold the expected bytes; else writes the replacement, 0.
uint32_t guarded_patch_apply(GuardedPatch *patch);
// An applied, not suspended patch: writes the expected bytes back and ends applied; 4 (a mismatch counted)
// when the target no longer held the replacement, else 0. Otherwise 2 and nothing changes.
uint32_t guarded_patch_revert(GuardedPatch *patch);
// The target must hold the replacement when applied and not suspended (else 4), the expected bytes
// otherwise (else 3); a mismatch is counted.
uint32_t guarded_patch_verify(GuardedPatch *patch);
// 5 for an invalid patch, 0 when registered already or appended now, 6 when 64 are registered.
uint32_t guarded_patch_register(GuardedPatch *patch);
// The last entry takes the removed one's slot (order is not kept); an unregistered patch is ignored.
void guarded_patch_unregister(GuardedPatch *patch);
// The outermost call puts the expected bytes of every applied patch back and marks it suspended (a target
// that no longer held its replacement counts a mismatch and sets last_status 4); nested calls only count.
void guarded_patch_suspend_all();
// The call that ends the outermost suspension writes every suspended patch's replacement again; a patch
// whose target changed meanwhile counts a mismatch, ends not applied (last_status 3) and its target keeps
// what was found. Without a suspension nothing happens.
void guarded_patch_resume_all();
// Reverts every applied, not suspended patch (a lost replacement reported by last_status 4), marks every
// registered patch neither applied nor suspended and ends any suspension. The registry stays.
void guarded_patch_revert_all();
uint32_t guarded_patch_registered_count();
// Null when the index is not below the count.
GuardedPatch *guarded_patch_registered_at(uint32_t index);
// "ok", "already-applied", "not-applied", "expected-mismatch", "patch-mismatch", "invalid",
// "registry-full"; "unknown" for any other value.
const char *guarded_patch_status_name(uint32_t status);
