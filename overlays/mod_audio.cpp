// Mod audio clips and mixer: the 64-row clip registry, the eight voices and the interpolating, saturating
// mixer that the runtime's audio renderer calls.
// Threading: see the header. The registry and the voices are shared between the emulation thread and the
// audio thread; the APU lock alone keeps them apart.
#include "overlays/mod_audio.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/platform_apu_lock.h"

namespace {

// A registry row. A null samples pointer marks it free. Frames, rate and channels describe the
// owned copy, whose byte size frames * channels * 2 is what gets added to s_clip_bytes and later
// taken back out.
struct ModAudioClip {
    int16_t *samples;   // owned copy, interleaved when stereo; null = free row
    uint32_t frames;
    uint32_t rate;
    uint32_t channels;
};

// The low four bits of a handle hold the voice index plus one (1..8), so a valid handle is never
// 0.
constexpr uint32_t kHandleVoiceMask = 0xF;
// Bits 4..30 hold the generation and bit 31 stays clear, so every handle handed out is positive
// and voice_for can turn down any handle of 0 or below.
constexpr uint32_t kHandleGenerationMask = 0x7FFFFFF0;
constexpr uint32_t kGenerationBits = 0x7FFFFFF;  // the 27 generation bits a handle carries

// Holds the APU lock for one API call.
struct ApuLockScope {
    // Held for the scope of the caller, so the lock is also released on every early return.
    ApuLockScope() { RtlApuLock(); }
    ~ApuLockScope() { RtlApuUnlock(); }
    ApuLockScope(const ApuLockScope &) = delete;
    ApuLockScope &operator=(const ApuLockScope &) = delete;
};

}  // namespace

static ModAudioClip s_clips[kModAudioClipMax];
static ModAudioVoice s_voices[kModAudioVoiceMax];
// Sum of the bytes of all live clips, checked against the 16 MiB cap on each register.
static uint64_t s_clip_bytes = 0;
// Bumped on every voice start and never reset, so a restarted voice gets a generation that no
// earlier handle carries.
static uint32_t s_voice_generation = 0;
static uint32_t s_replace_cursor = 0;
static uint32_t s_reset_generation = 0;

// ---------------------------------------------------------------------------------------------------
// Registry

static const ModAudioClip *clip_for(uint32_t clip_id)
{
    if (clip_id < 1 || clip_id > kModAudioClipMax)
        return nullptr;
    // Ids are 1-based: id 1 is row 0.
    const ModAudioClip *clip = &s_clips[clip_id - 1];
    return clip->samples ? clip : nullptr;
}

static void voice_free(ModAudioVoice *voice)
{
    *voice = ModAudioVoice{};
}

int32_t snes_mod_audio_register_pcm_s16(const int16_t *samples, uint32_t frames, uint32_t rate, uint32_t channels)
{
    if (!samples || frames == 0 || rate < kModAudioRateMin || rate > kModAudioRateMax)
        return 0;
    if (channels != 1 && channels != 2)
        return 0;
    // In 64 bits: 2^30 + 1 stereo frames would wrap to 4 bytes in 32 and slip past both limits.
    uint64_t bytes = uint64_t{frames} * channels * sizeof(int16_t);
    // This single-clip limit needs no lock; the total against the other clips is checked once the
    // lock is held.
    if (bytes > kModAudioBytesMax)
        return 0;
    ApuLockScope lock;
    if (s_clip_bytes + bytes > kModAudioBytesMax)
        return 0;
    uint32_t row = 0;
    // Takes the first free row from the bottom, so an unregistered id is handed out again by the
    // next register.
    while (row < kModAudioClipMax && s_clips[row].samples)
        row++;
    if (row == kModAudioClipMax)
        return 0;
    // bytes / 2 is frames * channels elements.
    int16_t *copy = new (std::nothrow) int16_t[bytes / sizeof(int16_t)];
    if (!copy)
        return 0;
    std::memcpy(copy, samples, bytes);
    s_clips[row] = ModAudioClip{copy, frames, rate, channels};
    s_clip_bytes += bytes;
    return static_cast<int32_t>(row + 1);
}

void snes_mod_audio_unregister(int32_t clip_id)
{
    ApuLockScope lock;
    if (clip_id < 1 || clip_id > static_cast<int32_t>(kModAudioClipMax))
        return;
    ModAudioClip *clip = &s_clips[clip_id - 1];
    if (!clip->samples)
        return;
    // Voices are freed first because the mixer finds clips only by id. Otherwise a clip later
    // registered in the same row would be played by these voices from their old positions.
    for (ModAudioVoice &voice : s_voices)
        if (voice.clip == static_cast<uint32_t>(clip_id))
            voice_free(&voice);
    s_clip_bytes -= uint64_t{clip->frames} * clip->channels * sizeof(int16_t);
    delete[] clip->samples;
    *clip = ModAudioClip{};
}

// ---------------------------------------------------------------------------------------------------
// Voices

static int32_t handle_for(uint32_t index)
{
    uint32_t generation = s_voices[index].generation;
    // Example: index 2 with generation 5 gives 3 | 0x50 = 0x53.
    return static_cast<int32_t>((index + 1) | ((generation << 4) & kHandleGenerationMask));
}

// The voice a handle still names, or null.
static ModAudioVoice *voice_for(int32_t handle)
{
    if (handle <= 0)
        return nullptr;
    uint32_t bits = static_cast<uint32_t>(handle);
    uint32_t slot = bits & kHandleVoiceMask;
    if (slot < 1 || slot > kModAudioVoiceMax)
        return nullptr;
    ModAudioVoice *voice = &s_voices[slot - 1];
    // A freed voice has clip 0 and a restarted one has a new generation, so a stale handle fails
    // either way.
    if (voice->clip == 0 || (voice->generation & kGenerationBits) != (bits >> 4))
        return nullptr;
    return voice;
}

// The lowest free voice; else, from the cursor round, the first one-shot voice, or the cursor's voice
// when all of them loop (the cursor then moves past the voice taken).
static uint32_t choose_voice()
{
    for (uint32_t i = 0; i < kModAudioVoiceMax; i++)
        if (s_voices[i].clip == 0)
            return i;
    // Example: with all voices busy, cursor 3, voices 3 and 4 looping and 5 one-shot, voice 5 is
    // taken and the cursor moves to 6. If every voice loops, voice 3 is taken and the cursor moves
    // to 4.
    uint32_t taken = s_replace_cursor;
    for (uint32_t k = 0; k < kModAudioVoiceMax; k++) {
        uint32_t i = (s_replace_cursor + k) % kModAudioVoiceMax;
        if (!s_voices[i].loop) {
            taken = i;
            break;
        }
    }
    s_replace_cursor = (taken + 1) % kModAudioVoiceMax;
    return taken;
}

static int32_t start_voice(uint32_t clip_id, int32_t gain, int32_t loop, uint32_t loop_start, uint32_t loop_end)
{
    uint32_t index = choose_voice();
    ModAudioVoice &voice = s_voices[index];
    // Clearing the record sets position to 0, so playback starts at frame 0 and nothing of a
    // replaced voice carries over.
    voice = ModAudioVoice{};
    voice.clip = clip_id;
    voice.gain = std::clamp(gain, 0, static_cast<int32_t>(kModAudioGainMax));
    voice.pitch = kModAudioPitchNormal;
    voice.loop = loop;
    voice.loop_start = loop_start;
    voice.loop_end = loop_end;
    // Pre-increment, so the first voice ever started gets generation 1.
    voice.generation = ++s_voice_generation;
    return handle_for(index);
}

int32_t snes_mod_audio_play_voice(int32_t clip_id, int32_t gain)
{
    ApuLockScope lock;
    if (clip_id < 1 || !clip_for(static_cast<uint32_t>(clip_id)))
        return 0;
    return start_voice(static_cast<uint32_t>(clip_id), gain, 0, 0, 0);
}

int32_t snes_mod_audio_play(int32_t clip_id, int32_t gain)
{
    // Collapses the handle to 1 or 0.
    return snes_mod_audio_play_voice(clip_id, gain) != 0 ? 1 : 0;
}

int32_t snes_mod_audio_play_loop(int32_t clip_id, int32_t gain, uint32_t loop_start, uint32_t loop_end)
{
    ApuLockScope lock;
    const ModAudioClip *clip = clip_id < 1 ? nullptr : clip_for(static_cast<uint32_t>(clip_id));
    if (!clip)
        return 0;
    // Example: for a clip of 1000 frames, a loop_end of 0 or 1500 gives end 1000. A loop_start of
    // 1200 is then not below end and becomes 0.
    uint32_t end = (loop_end != 0 && loop_end < clip->frames) ? loop_end : clip->frames;
    uint32_t start = loop_start;
    if (start >= end) {
        // With end 0 or 1, a loop starting at 0 would be shorter than 2 frames.
        if (end < 2)
            return 0;
        start = 0;
    }
    // Example: start 999 with end 1000 is refused.
    if (end - start == 1)
        return 0;
    return start_voice(static_cast<uint32_t>(clip_id), gain, 1, start, end);
}

int32_t snes_mod_audio_set_voice_gain(int32_t handle, int32_t gain)
{
    ApuLockScope lock;
    ModAudioVoice *voice = voice_for(handle);
    if (!voice)
        return 0;
    voice->gain = std::clamp(gain, 0, static_cast<int32_t>(kModAudioGainMax));
    return 1;
}

int32_t snes_mod_audio_set_voice_pitch(int32_t handle, int32_t pitch)
{
    ApuLockScope lock;
    ModAudioVoice *voice = voice_for(handle);
    if (!voice)
        return 0;
    voice->pitch = std::clamp(pitch, static_cast<int32_t>(kModAudioPitchMin), static_cast<int32_t>(kModAudioPitchMax));
    return 1;
}

int32_t snes_mod_audio_stop_voice(int32_t handle)
{
    ApuLockScope lock;
    ModAudioVoice *voice = voice_for(handle);
    if (!voice)
        return 0;
    voice_free(voice);
    return 1;
}

int32_t snes_mod_audio_voice_active(int32_t handle)
{
    ApuLockScope lock;
    return voice_for(handle) ? 1 : 0;
}

void snes_mod_audio_stop_all()
{
    ApuLockScope lock;
    for (ModAudioVoice &voice : s_voices)
        voice_free(&voice);
    // Replacement after a stop-all searches from voice 0 again.
    s_replace_cursor = 0;
    s_reset_generation++;
}

uint32_t snes_mod_audio_reset_generation()
{
    return s_reset_generation;
}

ModAudioVoice *snes_mod_audio_test_voice(uint32_t index)
{
    return index < kModAudioVoiceMax ? &s_voices[index] : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Mixer

// Channel c of the clip at the voice's position, interpolated linearly toward the next frame.
static int32_t clip_sample(const ModAudioClip &clip, uint64_t position, uint32_t c)
{
    // The integer part is the frame index and the low 32 bits are the fraction between it and the
    // next frame.
    uint32_t i = static_cast<uint32_t>(position >> 32);
    int64_t s = clip.samples[uint64_t{i} * clip.channels + c];
    // The last frame has no successor and is returned as it is.
    if (uint64_t{i} + 1 < clip.frames) {
        int64_t next = clip.samples[(uint64_t{i} + 1) * clip.channels + c];
        int64_t fraction = static_cast<int64_t>(position & 0xFFFFFFFFu);
        // Example: 100 followed by 200 with fraction 0x80000000 gives 100 + 100 * 2^31 / 2^32 =
        // 150.
        s += (next - s) * fraction / (int64_t{1} << 32);
    }
    return static_cast<int32_t>(s);
}

// Moves the voice one output frame on; false when the voice ended and was freed.
static bool voice_advance(ModAudioVoice *voice, const ModAudioClip &clip, uint32_t output_rate)
{
    // A pitch of 0 or below, which the setters never store, plays at normal speed.
    int64_t pitch = voice->pitch > 0 ? voice->pitch : static_cast<int32_t>(kModAudioPitchNormal);
    // Step in 32.32 frames per output frame. Example: a 22050 Hz clip into 44100 Hz at pitch 1024
    // gives (22050 << 32) / 44100 = 2^31, and * 1024 >> 10 leaves 2^31, so half a frame per output
    // frame. Pitch 2048 makes it one frame.
    uint64_t step = ((uint64_t{clip.rate} << 32) / output_rate) * static_cast<uint64_t>(pitch) >> 10;
    uint64_t next = voice->position + step;
    // A wrapped 64-bit sum ends the voice instead of jumping back to the clip's start.
    if (next < voice->position) {
        voice_free(voice);
        return false;
    }
    voice->position = next;
    uint64_t index = next >> 32;
    if (!voice->loop) {
        if (index >= clip.frames) {
            voice_free(voice);
            return false;
        }
        return true;
    }
    // Example: a loop of 100..200 reaching frame 205 moves back 100 frames to 105 and keeps the
    // fraction. A step large enough to reach frame 350 lands at 250, outside the loop, so playback
    // restarts at 100.
    if (index >= voice->loop_end) {
        voice->position -= uint64_t{voice->loop_end - voice->loop_start} << 32;
        index = voice->position >> 32;
        if (index < voice->loop_start || index >= voice->loop_end)
            voice->position = uint64_t{voice->loop_start} << 32;
    }
    return true;
}

static int16_t saturate(int32_t value)
{
    return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

void snes_mod_audio_mix(int16_t *buffer, uint32_t frames, uint32_t output_rate_hz, uint32_t channels)
{
    if (!buffer || frames < 1 || output_rate_hz < kModAudioRateMin || output_rate_hz > kModAudioRateMax)
        return;
    if (channels != 1 && channels != 2)
        return;
    bool stereo_out = channels == 2;
    for (uint32_t f = 0; f < frames; f++) {
        int16_t *out = buffer + uint64_t{f} * channels;
        // Starts from what the buffer already holds, so voices add onto the game's sound instead
        // of replacing it.
        int32_t left = out[0];
        int32_t right = stereo_out ? out[1] : 0;
        for (ModAudioVoice &voice : s_voices) {
            if (voice.clip == 0)
                continue;
            const ModAudioClip *clip = clip_for(voice.clip);
            // Catches a voice whose clip was removed or whose position lies past the clip's end,
            // before any sample is read.
            if (!clip || (voice.position >> 32) >= clip->frames) {
                voice_free(&voice);
                continue;
            }
            int32_t c0 = clip_sample(*clip, voice.position, 0);
            int32_t c1 = clip->channels == 2 ? clip_sample(*clip, voice.position, 1) : c0;
            // A stereo clip mixed into a mono buffer is averaged. A mono clip mixed into stereo
            // puts c0 on both sides.
            if (clip->channels == 2 && !stereo_out) {
                left += ((c0 + c1) / 2) * voice.gain / 100;
            } else {
                // Example: a sample of 20000 at gain 150 adds 30000. Two such voices sum to 60000,
                // which saturates to 32767.
                left += c0 * voice.gain / 100;
                if (stereo_out)
                    right += c1 * voice.gain / 100;
            }
            // Advanced after sampling, so a voice's first output frame is its frame 0. A voice
            // freed here is skipped from the next output frame on.
            voice_advance(&voice, *clip, output_rate_hz);
        }
        out[0] = saturate(left);
        if (stereo_out)
            out[1] = saturate(right);
    }
}
