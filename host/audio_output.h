// Audio output: one SDL audio stream on the default playback device, pulled by SDL's audio thread
// through AudioStreamCallback in blocks of about one video frame from the runtime's resampler; the APU
// lock (platform/platform_apu_lock.h) keeps that thread, the emulation thread and the debug server apart,
// and this module's release hook on it throttles the producer.
// Threading: the callback on SDL's audio thread, open/close/pause and the producer mark on the main
// thread; block cursors, the primed flag and the callback count only under the lock (nesting per thread).
#pragma once

#include <cstdint>

#include "platform/platform_apu_lock.h"

struct SDL_AudioStream;

// The host's optional SPC player (the descriptor's create_spc_player hook); null when none.
struct SpcPlayer;
extern SpcPlayer *g_spc_player;

// Stream state: null/0 while audio is off, before opening and after shutdown.
extern SDL_AudioStream *g_audio_stream;
extern uint32_t g_audio_device;      // SDL_AudioDeviceID of the stream; 0 when none is open
extern uint8_t g_audio_channels;     // always 2
extern int32_t g_frames_per_block;   // stereo frames in one block
extern int16_t *g_audiobuffer;       // one block, frames x channels interleaved samples

enum : int32_t {
    kAudioThrottleLevel = 4096,      // stereo frames the producer may leave in the ring
    kAudioPrimeLevel = 2135,         // more than this many buffered frames primes the output
    kAudioUnprimeLevel = 3,          // a refill leaving this many or fewer unprimes it
};
inline constexpr double kAudioThrottleTimeout = 0.25;  // seconds one producer wait may last

// The producer throttle, the APU lock's release hook: on the outermost RtlApuUnlock by the active
// producer, waits (1 ms steps, at most 0.25 s) while the S-DSP ring holds more than 4096 frames.
// SDL's get-callback of the stream: puts exactly `additional_amount` bytes (nothing for 0 or less, or
// when the scratch buffer cannot grow). The user pointer and total amount are not used.
void AudioStreamCallback(void *userdata, SDL_AudioStream *stream, int additional_amount, int total_amount);

// Drops the rest of the current block and unprimes the output, then clears the stream: silence until
// the ring has refilled past the priming level. Main thread.
void FlushAudioOutput();

// Block length for a device rate: rate / 60 rounded half up (534 frames of S-DSP output per 60 Hz frame).
int32_t corvane_audio_frames_per_block(int32_t rate);
// Output gain 0..128 for a Volume (clamped to 0..100 first).
int32_t corvane_audio_gain_for_volume(int32_t volume);
// Stores the clamped Volume into the configuration and sets the gain from it, under the APU lock.
void corvane_audio_set_volume(int32_t volume);

// The paced-frame mark: the main loop sets it before the guest work of each iteration, true exactly
// when the frame is paced (not turbo, DisableFrameDelay off) and a device is open. Per thread; only
// the thread that sets it is ever throttled. Setting it installs the throttle as the APU lock's hook.
void corvane_audio_set_producer_active(bool active);
bool corvane_audio_producer_active();

// Start-up step: lists the playback devices (breadcrumbs) and opens the default one as a paused
// signed 16-bit stereo stream at `requested_rate` with AudioStreamCallback; hands the stream's rate to
// the runtime and allocates the block. Returns true when open; false after corvane_audio_report_silent:
// the run then goes on without sound. The SDL audio subsystem must be initialised.
bool corvane_audio_open(int32_t requested_rate);
// The one line (a breadcrumb) that says the run is silent, how to choose a device, and why (`reason`).
void corvane_audio_report_silent(const char *reason);
// The rate the opened stream reports; 0 without a stream.
int32_t corvane_audio_stream_rate();
// Pauses or resumes the open device (nothing without one).
void corvane_audio_set_paused(bool paused);
// Shutdown step: pauses the device, destroys the stream and frees the block, in that order.
void corvane_audio_close();

// Observers (each takes the lock).
uint64_t corvane_audio_callback_count();
bool corvane_audio_primed();

// ---- for tests ----
// Sets how long one producer wait may last (0 restores kAudioThrottleTimeout): a test of a draining
// audio thread makes it long, so that a slow thread on a busy machine is still waited for.
void corvane_audio_set_throttle_timeout_for_test(double seconds);
