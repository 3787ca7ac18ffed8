// Audio output: resamples the S-DSP ring (32,040 Hz) to the device rate, steering toward 2,136 queued
// frames and fading around underruns, then mixes the MSU-1 track and mod audio voices. Also the output
// rate, fast-forward trimming and crossfade, the speculative-frame flag and the ring's producer cursor.
// Threading: RtlRenderAudio on the host's audio thread, the rest on the emulation thread; all of it
// takes the APU lock (nested) except the speculative flag, which only the emulation thread touches.
#pragma once

#include <cstdint>

inline constexpr uint32_t kAudioInputRate = 32040;   // S-DSP frames per second
inline constexpr uint32_t kAudioTargetFill = 2136;   // ring fill the output steers toward
inline constexpr int32_t kAudioFadeFrames = 64;
inline constexpr int32_t kAudioRecoveryFrames = 128;
inline constexpr int32_t kAudioRecoveryCalls = 30;

// The last frame handed to the device, after all mixing.
extern int16_t g_audio_last_output_l;
extern int16_t g_audio_last_output_r;
// Fast-forward is on.
extern uint8_t g_audio_fast_forward;
// RtlAudioSetFastForward(off) calls left that still trim the ring after fast-forward ended.
extern int32_t g_audio_recovery_frames;
// Output frames of the recovery crossfade left, and the frame it fades from.
extern int32_t g_audio_recovery_remaining;
extern int16_t g_audio_recovery_anchor_l;
extern int16_t g_audio_recovery_anchor_r;
// The frames now being run are speculative (run-ahead); the frame loop skips its audio catch-up.
extern uint8_t g_rtl_speculative_frame;

// Fills `frames` interleaved stereo frames of `buffer`. `channels` goes only to the mod audio mixer
// (the host always passes 2). Takes the APU lock.
void RtlRenderAudio(int16_t *buffer, int frames, int channels);

// Stores the device rate and hands it to the MSU-1 mixer; values outside 8,000-192,000 Hz are ignored.
// 32,040 until set.
void RtlSetAudioOutputRate(double rate);
double RtlAudioOutputRate();

// Fast-forward starts (non-zero) or ends (0). Every call with 0 while recovering trims the ring to
// its newest 2,136 frames; a trim that drops frames restarts the 128-frame crossfade.
void RtlAudioSetFastForward(int on);

// While the flag is set the trace hooks and the PPU's register-write log are suspended: speculative
// frames leave no record in the traces, the frame history, the write log or the audio trace.
// Emulation thread.
void RtlSetSpeculativeFrame(uint8_t flag);
uint8_t RtlSpeculativeFrame();

// The ring's write cursor; 0 without a machine.
uint32_t RtlAudioProducerCursor();
// Moves the write cursor back to a value read before (never behind the read cursor), dropping what
// was produced since. Nothing without a machine.
void RtlAudioRewindProducer(uint32_t cursor);

// Console reset: fast-forward off, recovery and last output cleared, and the output back to priming.
// The held frame stays, so the output first fades out from what it last played.
void RtlAudioOutputReset();
// After a snapshot load: the output back to priming (phase 0, average unset, fade-in pending,
// fade-out 64); fast-forward and recovery state are kept.
void RtlAudioOutputRestartPriming();
