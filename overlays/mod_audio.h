// Mod audio: short PCM clips that code outside the game (mods, enhancement layers) registers and plays over
// the game's sound, one-shot or looped, on eight voices with their own gain and pitch. The runtime's audio
// renderer mixes the voices into every host audio block after the S-DSP and MSU-1 sound; resets and
// snapshot loads stop them all. Nothing in this game registers a clip.
// Threading: every call but snes_mod_audio_reset_generation and snes_mod_audio_mix takes RtlApuLock for its
// whole run; the mixer runs on the audio thread inside RtlRenderAudio, which holds that lock.
#pragma once

#include <cstdint>

enum : uint32_t {
    kModAudioClipMax = 64,
    kModAudioVoiceMax = 8,
    kModAudioBytesMax = 16u * 1024 * 1024,  // all clips together
    kModAudioRateMin = 8000,
    kModAudioRateMax = 192000,
    kModAudioGainMax = 200,                  // percent
    kModAudioPitchMin = 256,                 // 1/1024 units: 1024 plays at the clip's own speed
    kModAudioPitchMax = 4096,
    kModAudioPitchNormal = 1024,
};

// One playing (or free) voice. Handles name a voice and the generation it was started in:
// (index + 1) | ((generation << 4) & 0x7FFFFFF0).
struct ModAudioVoice {
    uint32_t clip;         // clip id 1..64; 0 = free
    uint64_t position;     // frames, 32.32 fixed point
    int32_t gain;          // percent, 0..200
    int32_t pitch;         // 256..4096
    int32_t loop;          // 1 when the voice loops
    uint32_t loop_start;   // first frame of the loop
    uint32_t loop_end;     // frame after the loop
    uint32_t generation;   // the voice counter's value when the voice started
};

// Copies interleaved signed 16-bit PCM (channels 1 or 2, 8000..192000 Hz) into the first free row. Returns
// the clip id 1..64, or 0 for null samples, no frames, a rate or channel count out of range, a clip over
// 16 MiB or one that would take all clips over 16 MiB, a full registry or a failed allocation.
int32_t snes_mod_audio_register_pcm_s16(const int16_t *samples, uint32_t frames, uint32_t rate, uint32_t channels);
// Frees the clip and every voice playing it; an id that names no clip does nothing.
void snes_mod_audio_unregister(int32_t clip_id);

// Start a one-shot voice at gain percent (clamped to 0..200). 1 / the handle on success, 0 when the id
// names no clip. With all voices busy, a one-shot voice (searched from the replace cursor) is taken over,
// or the cursor's voice when every voice loops.
int32_t snes_mod_audio_play(int32_t clip_id, int32_t gain);
int32_t snes_mod_audio_play_voice(int32_t clip_id, int32_t gain);
// Starts a looping voice at frame 0 that loops loop_start..loop_end-1 once it gets there. An end of 0 or
// not below the clip's length means the clip's end; a start not below the end means 0 (refused when the
// loop would be shorter than 2 frames). Returns the handle, or 0 with no voice touched.
int32_t snes_mod_audio_play_loop(int32_t clip_id, int32_t gain, uint32_t loop_start, uint32_t loop_end);

// For a valid handle: set the gain (0..200) / pitch (256..4096) or stop the voice and return 1; else 0.
int32_t snes_mod_audio_set_voice_gain(int32_t handle, int32_t gain);
int32_t snes_mod_audio_set_voice_pitch(int32_t handle, int32_t pitch);
int32_t snes_mod_audio_stop_voice(int32_t handle);
// 1 while the handle's voice still plays what the handle started, else 0.
int32_t snes_mod_audio_voice_active(int32_t handle);

// Frees every voice and counts a reset generation, so every handle handed out so far turns invalid.
void snes_mod_audio_stop_all();
// How many stop-alls ran: a client whose handles went quiet can tell a reset or load cut them.
uint32_t snes_mod_audio_reset_generation();

// Adds every busy voice into an interleaved signed 16-bit buffer of `frames` frames (channels 1 or 2) at
// the output rate, saturating; voices that end or lose their clip are freed. Nothing for a null buffer,
// no frames, a rate outside 8000..192000 or another channel count. Caller holds RtlApuLock.
void snes_mod_audio_mix(int16_t *buffer, uint32_t frames, uint32_t output_rate_hz, uint32_t channels);

// Test seam: the voice record at index 0..7 (null past that), to set up states the calls cannot reach.
ModAudioVoice *snes_mod_audio_test_voice(uint32_t index);
