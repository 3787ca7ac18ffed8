// The APU lock: the mutex, the per-thread hold count and the outermost-release hook.
// Threading: any thread. The hook pointer is atomic because the audio thread and the emulation thread
// may release the lock while the main thread installs it.
#include "platform/platform_apu_lock.h"

#include <atomic>

std::recursive_mutex g_audio_mutex;

static thread_local int32_t s_lock_depth = 0;
static std::atomic<ApuLockReleaseHook> s_release_hook{nullptr};

void RtlApuLock()
{
    g_audio_mutex.lock();
    s_lock_depth += 1;
}

void RtlApuUnlock()
{
    s_lock_depth -= 1;
    if (s_lock_depth == 0) {
        ApuLockReleaseHook hook = s_release_hook.load(std::memory_order_acquire);
        if (hook)
            hook();
    }
    g_audio_mutex.unlock();
}

int32_t RtlApuLockDepth()
{
    return s_lock_depth;
}

void platform_apu_lock_set_release_hook(ApuLockReleaseHook hook)
{
    s_release_hook.store(hook, std::memory_order_release);
}
