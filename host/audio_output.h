// Audio output and the APU lock: the one mutex that keeps the host's audio thread out of the audio unit
// while the emulation thread (or the debug server) changes it. RtlApuLock/RtlApuUnlock nest per thread.
// Stand-in until the host's audio output is built: a recursive mutex with a per-thread depth; no audio
// stream exists, so no thread is ever the active producer and an unlock never throttles.
#pragma once

#include <cstdint>
#include <mutex>

extern std::recursive_mutex g_audio_mutex;

// The host's optional SPC player; null in this build.
struct SpcPlayer;
extern SpcPlayer *g_spc_player;

void RtlApuLock();
void RtlApuUnlock();
// RtlApuLock calls of the calling thread not yet matched by RtlApuUnlock.
int32_t RtlApuLockDepth();
