// The APU lock: one recursive mutex that keeps the emulation thread, the host's audio thread and the
// debug server apart whenever they touch the audio unit, its output ring or the audio output state.
// The lock counts its holds per thread; on a thread's outermost release it gives the owner of the
// audio output one chance to wait (the host throttles a producer that has filled the ring).
// Threading: any thread; the release hook is set on the main thread before the emulation thread runs.
#pragma once

#include <cstdint>
#include <mutex>

// The APU lock. Recursive, so a thread holding it may take it again; it exists from program start to
// exit, so it can never be used before it is made.
extern std::recursive_mutex g_audio_mutex;

void RtlApuLock();
// Releases one hold. On the calling thread's outermost release the release hook runs first.
void RtlApuUnlock();
// RtlApuLock calls of the calling thread not yet matched by RtlApuUnlock.
int32_t RtlApuLockDepth();

// Called by RtlApuUnlock on the calling thread's outermost release, while that thread still holds
// g_audio_mutex exactly once. It may unlock and re-lock g_audio_mutex to wait for the audio thread, but
// returns holding it exactly once again. It decides for itself whether this thread must wait at all.
typedef void (*ApuLockReleaseHook)();
// Installs the hook (null removes it: the outermost release then only unlocks).
void platform_apu_lock_set_release_hook(ApuLockReleaseHook hook);
