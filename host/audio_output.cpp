// Audio output: the SDL stream callback that cuts the resampler's sound into blocks, priming and
// underflow, the mixer gain, flush, and the producer throttle that runs on the APU lock's outermost release.
// Threading: AudioStreamCallback on SDL's audio thread holds g_audio_mutex for its whole refill-and-copy
// loop; every block cursor, the primed flag, the callback count and the mixer gain are touched only
// under it (the gain also before the device opens, at start-up). The producer and stall flags are per
// thread.
#include "host/audio_output.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "diagnostics/audio_trace.h"
#include "diagnostics/host_report.h"
#include "host/host_main.h"
#include "host/qrv_config.h"
#include "runtime/audio_output.h"

SpcPlayer *g_spc_player = nullptr;

SDL_AudioStream *g_audio_stream = nullptr;
uint32_t g_audio_device = 0;
uint8_t g_audio_channels = 2;
int32_t g_frames_per_block = 0;
int16_t *g_audiobuffer = nullptr;

// The unread rest of the current block is [cur, end) in bytes; equal means used up.
static uint32_t g_audiobuffer_cur = 0;
static uint32_t g_audiobuffer_end = 0;
static bool g_audio_primed = false;
static uint64_t g_audio_callback_count = 0;
// The callback's output scratch: grows to the largest request seen, never shrinks. Audio thread only.
static uint8_t *g_audio_stream_buffer = nullptr;
static int32_t g_audio_stream_buffer_size = 0;
static std::atomic<int32_t> s_first_callback_seen{0};
static int32_t s_stream_rate = 0;

static std::atomic<double> s_throttle_timeout{kAudioThrottleTimeout};
static thread_local bool g_audio_producer_active = false;
static thread_local bool g_audio_consumer_stalled = false;
static thread_local uint64_t g_audio_stalled_callback = 0;

static uint32_t ring_frames_available()
{
    if (!g_snes || !g_snes->apu || !g_snes->apu->dsp)
        return 0;
    return dsp_available(g_snes->apu->dsp);
}

static double seconds_now()
{
    return (double)SDL_GetPerformanceCounter() / (double)SDL_GetPerformanceFrequency();
}

// ---- the producer throttle ----------------------------------------------------------------------------

// Waits while the ring is above the throttle level. On the outermost release this thread holds the mutex
// exactly once, so each step releases it completely and the audio thread can drain the ring meanwhile.
static void throttle_producer()
{
    if (g_audio_consumer_stalled) {
        if (g_audio_callback_count == g_audio_stalled_callback)
            return;  // the audio thread has not run since the last timeout: do not wait again
        g_audio_consumer_stalled = false;
    }
    if (ring_frames_available() <= (uint32_t)kAudioThrottleLevel)
        return;
    double t0 = seconds_now();
    double timeout = s_throttle_timeout.load();
    while (ring_frames_available() > (uint32_t)kAudioThrottleLevel) {
        g_audio_mutex.unlock();
        SDL_Delay(1);
        g_audio_mutex.lock();
        if (seconds_now() >= t0 + timeout) {
            g_audio_consumer_stalled = true;
            g_audio_stalled_callback = g_audio_callback_count;
            g_audio_producer_active = false;
            break;
        }
    }
}

// The APU lock's release hook: only the thread marked as the active producer is ever held back, and
// never for a speculative frame, whose samples are cut from the ring again.
static void throttle_on_release()
{
    if (g_audio_producer_active && !RtlSpeculativeFrame())
        throttle_producer();
}

void corvane_audio_set_throttle_timeout_for_test(double seconds)
{
    s_throttle_timeout.store(seconds > 0 ? seconds : kAudioThrottleTimeout);
}

void corvane_audio_set_producer_active(bool active)
{
    platform_apu_lock_set_release_hook(throttle_on_release);
    g_audio_producer_active = active;
}

bool corvane_audio_producer_active()
{
    return g_audio_producer_active;
}

// ---- block sizes and gain ----------------------------------------------------------------------------

int32_t corvane_audio_frames_per_block(int32_t rate)
{
    if (rate <= 0)
        return 0;
    return (int32_t)(((int64_t)rate * 534 + 16020) / 32040);
}

int32_t corvane_audio_gain_for_volume(int32_t volume)
{
    volume = std::clamp(volume, 0, 100);
    return (volume * 128 + 50) / 100;
}

void corvane_audio_set_volume(int32_t volume)
{
    g_config.Volume = std::clamp(volume, 0, 100);
    // The callback reads the gain under the lock: it changes between two callbacks, never inside one.
    std::lock_guard<std::recursive_mutex> hold(g_audio_mutex);
    g_host.sdl_audio_mixer_volume = corvane_audio_gain_for_volume(g_config.Volume);
}

// ---- the callback -------------------------------------------------------------------------------------

static uint32_t block_bytes()
{
    return (uint32_t)g_frames_per_block * g_audio_channels * 2u;
}

// Refills the used-up block from the resampler once primed, else with silence. Under the mutex.
static void refill_block()
{
    uint32_t available = ring_frames_available();
    if (g_audio_primed || available > (uint32_t)kAudioPrimeLevel) {
        g_audio_primed = true;
        RtlRenderAudio(g_audiobuffer, g_frames_per_block, g_audio_channels);
        if (ring_frames_available() <= (uint32_t)kAudioUnprimeLevel)
            g_audio_primed = false;
    } else {
        std::memset(g_audiobuffer, 0, block_bytes());
        audio_trace_on_output_underflow(available, (uint32_t)g_frames_per_block);
    }
    g_audiobuffer_cur = 0;
    g_audiobuffer_end = block_bytes();
}

static void copy_with_gain(uint8_t *destination, const uint8_t *source, uint32_t bytes, int32_t gain)
{
    if (gain >= 128) {
        std::memcpy(destination, source, bytes);
        return;
    }
    std::memset(destination, 0, bytes);
    SDL_MixAudio(destination, source, SDL_AUDIO_S16LE, bytes, (float)gain * 0.0078125f);
}

void AudioStreamCallback(void *userdata, SDL_AudioStream *stream, int additional_amount, int total_amount)
{
    (void)userdata;
    (void)total_amount;
    int32_t len = additional_amount;
    if (len <= 0)
        return;
    if (len > g_audio_stream_buffer_size) {
        uint8_t *grown = (uint8_t *)std::realloc(g_audio_stream_buffer, (size_t)len);
        if (!grown)
            return;
        g_audio_stream_buffer = grown;
        g_audio_stream_buffer_size = len;
    }
    int32_t expected = 0;
    if (s_first_callback_seen.compare_exchange_strong(expected, 1))
        host_report_breadcrumb("first audio callback (len=%d)", len);

    g_audio_mutex.lock();
    const int32_t gain = g_host.sdl_audio_mixer_volume;
    g_audio_callback_count += 1;
    uint8_t *out = g_audio_stream_buffer;
    uint32_t wanted = (uint32_t)len;
    if (!g_audiobuffer || g_frames_per_block <= 0) {
        // No block (audio never opened): serve silence rather than loop on an empty block.
        std::memset(out, 0, wanted);
        wanted = 0;
    }
    while (wanted > 0) {
        if (g_audiobuffer_cur == g_audiobuffer_end)
            refill_block();
        uint32_t n = std::min(g_audiobuffer_end - g_audiobuffer_cur, wanted);
        copy_with_gain(out, (const uint8_t *)g_audiobuffer + g_audiobuffer_cur, n, gain);
        g_audiobuffer_cur += n;
        out += n;
        wanted -= n;
    }
    g_audio_mutex.unlock();
    SDL_PutAudioStreamData(stream, g_audio_stream_buffer, len);
}

// ---- flush, open, close ------------------------------------------------------------------------------

void FlushAudioOutput()
{
    RtlApuLock();
    g_audio_primed = false;
    g_audiobuffer_end = g_audiobuffer_cur;
    RtlApuUnlock();
    if (g_audio_stream)
        SDL_ClearAudioStream(g_audio_stream);
}

static void list_playback_devices()
{
    int count = 0;
    SDL_AudioDeviceID *ids = SDL_GetAudioPlaybackDevices(&count);
    host_report_breadcrumb("audio outputs: %d device(s)", count);
    for (int i = 0; ids && i < count && i < 8; i++) {
        const char *name = SDL_GetAudioDeviceName(ids[i]);
        host_report_breadcrumb("audio output[%d]: %s", i, name ? name : "(unknown)");
    }
    SDL_free(ids);
}

// Allocates a zeroed block for the rate, replacing the old one, with both cursors at its start.
static bool allocate_block(int32_t rate)
{
    int32_t frames = corvane_audio_frames_per_block(rate);
    int16_t *block = frames > 0 ? (int16_t *)std::calloc((size_t)frames * 2u, sizeof(int16_t)) : nullptr;
    if (!block)
        return false;
    RtlApuLock();
    std::free(g_audiobuffer);
    g_audiobuffer = block;
    g_audio_channels = 2;
    g_frames_per_block = frames;
    g_audiobuffer_cur = 0;
    g_audiobuffer_end = 0;
    RtlApuUnlock();
    return true;
}

void corvane_audio_report_silent(const char *reason)
{
    // One line, the reason last: the breadcrumb keeps 191 characters, and what the player can do must
    // survive a long driver message.
    host_report_breadcrumb("audio: playing silent, no sound device opened; choose one with "
                           "SDL_AUDIO_DRIVER=pulseaudio or alsa, or set EnableAudio = 0 in config.ini. Reason: %s",
                           reason && reason[0] ? reason : "unknown");
}

bool corvane_audio_open(int32_t requested_rate)
{
    list_playback_devices();
    SDL_AudioSpec wanted;
    wanted.format = SDL_AUDIO_S16LE;
    wanted.channels = 2;
    wanted.freq = requested_rate;
    SDL_AudioStream *stream =
        SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &wanted, AudioStreamCallback, nullptr);
    if (!stream) {
        corvane_audio_report_silent(SDL_GetError());
        return false;
    }
    SDL_AudioSpec have = wanted;
    if (!SDL_GetAudioStreamFormat(stream, &have, nullptr) || have.freq <= 0)
        have = wanted;
    // The device stays paused until the loop resumes it, so no callback runs before the block exists.
    if (!allocate_block(have.freq)) {
        SDL_DestroyAudioStream(stream);
        corvane_audio_report_silent("out of memory");
        return false;
    }
    g_audio_stream = stream;
    g_audio_device = SDL_GetAudioStreamDevice(stream);
    s_stream_rate = have.freq;
    RtlSetAudioOutputRate((double)have.freq);
    host_report_breadcrumb("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d",
                           have.freq, requested_rate, have.channels, (int)g_config.AudioSamples,
                           g_frames_per_block);
    return true;
}

int32_t corvane_audio_stream_rate()
{
    return g_audio_stream ? s_stream_rate : 0;
}

void corvane_audio_set_paused(bool paused)
{
    if (!g_audio_device)
        return;
    if (paused)
        SDL_PauseAudioDevice(g_audio_device);
    else
        SDL_ResumeAudioDevice(g_audio_device);
}

void corvane_audio_close()
{
    if (g_audio_device)
        SDL_PauseAudioDevice(g_audio_device);
    if (g_audio_stream)
        SDL_DestroyAudioStream(g_audio_stream);  // also closes the device it opened
    RtlApuLock();
    g_audio_stream = nullptr;
    g_audio_device = 0;
    s_stream_rate = 0;
    std::free(g_audiobuffer);
    g_audiobuffer = nullptr;
    g_frames_per_block = 0;
    g_audiobuffer_cur = 0;
    g_audiobuffer_end = 0;
    g_audio_primed = false;
    RtlApuUnlock();
}

uint64_t corvane_audio_callback_count()
{
    std::lock_guard<std::recursive_mutex> hold(g_audio_mutex);
    return g_audio_callback_count;
}

bool corvane_audio_primed()
{
    std::lock_guard<std::recursive_mutex> hold(g_audio_mutex);
    return g_audio_primed;
}
