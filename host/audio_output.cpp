// Audio output and the APU lock, stand-in form: the recursive mutex and the per-thread depth only.
// Threading: any thread may lock; the depth and producer flag are per thread.
#include "host/audio_output.h"

std::recursive_mutex g_audio_mutex;
// Per thread: how many RtlApuLock calls are not yet matched. (The throttling producer flag of the full
// host does not exist here: no thread produces sound for a device.)
static thread_local int32_t g_apu_lock_depth = 0;
SpcPlayer *g_spc_player = nullptr;

void RtlApuLock()
{
    g_audio_mutex.lock();
    g_apu_lock_depth += 1;
}

void RtlApuUnlock()
{
    g_apu_lock_depth -= 1;
    g_audio_mutex.unlock();
}

int32_t RtlApuLockDepth()
{
    return g_apu_lock_depth;
}
