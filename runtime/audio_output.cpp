// Audio output resampler: the S-DSP ring, linearly interpolated to the device rate, with a fill
// controller, fades around underruns and the fast-forward recovery crossfade; then the MSU-1 and
// mod audio mixes. Threading: RtlRenderAudio on the audio thread, the rest on the emulation thread;
// all state below is touched only under the APU lock (the speculative flag excepted).
#include "runtime/audio_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/msu1.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "console/trace_hooks.h"
#include "platform/platform_apu_lock.h"
#include "runtime/overlay_funcs.h"

namespace {

constexpr double kFillAverageWeight = 0.05;
constexpr double kRateCorrectionGain = 0.05;
constexpr double kRatioMin = 0.995;
constexpr double kRatioMax = 1.005;
constexpr double kMinOutputRate = 8000.0;
constexpr double kMaxOutputRate = 192000.0;
constexpr int32_t kFade = kAudioFadeFrames;
constexpr double kInputRate = kAudioInputRate;
constexpr double kTargetFill = kAudioTargetFill;

}  // namespace

static double s_render_output_rate = kInputRate;
static uint8_t s_render_priming = 1;
static double s_render_occ_ema = -1.0;  // negative: unset
static double s_render_phase = 0.0;
static int32_t s_render_starved = 0;
static int32_t s_render_fade_pos = 0;
static int32_t s_render_fade_out = kAudioFadeFrames;
static int16_t s_render_hold_l = 0;
static int16_t s_render_hold_r = 0;

int16_t g_audio_last_output_l = 0;
int16_t g_audio_last_output_r = 0;
uint8_t g_audio_fast_forward = 0;
int32_t g_audio_recovery_frames = 0;
int32_t g_audio_recovery_remaining = 0;
int16_t g_audio_recovery_anchor_l = 0;
int16_t g_audio_recovery_anchor_r = 0;
uint8_t g_rtl_speculative_frame = 0;

static Dsp *machine_dsp()
{
    return (g_snes && g_snes->apu) ? g_snes->apu->dsp : nullptr;
}

// Continues the fade-out of the held frame over `count` frames: 63/64 of it first, then silence once
// 64 frames have faded; the held frame is forgotten when the fade ends.
static void fill_fade_out(int16_t *out, int count)
{
    for (int i = 0; i < count; ++i) {
        int16_t left = 0;
        int16_t right = 0;
        if (s_render_fade_out > 0) {
            s_render_fade_out -= 1;
            left = static_cast<int16_t>(s_render_hold_l * s_render_fade_out / kFade);
            right = static_cast<int16_t>(s_render_hold_r * s_render_fade_out / kFade);
        }
        out[i * 2] = left;
        out[i * 2 + 1] = right;
    }
    if (s_render_fade_out == 0) {
        s_render_hold_l = 0;
        s_render_hold_r = 0;
    }
}

// The average fill, updated for this call; leaving priming restarts it from the present fill.
static void update_fill_average(uint32_t available)
{
    if (s_render_priming) {
        s_render_priming = 0;
        s_render_starved = 1;
        s_render_fade_pos = 0;
        s_render_occ_ema = available;
        return;
    }
    if (s_render_occ_ema < 0.0)
        s_render_occ_ema = available;
    else
        s_render_occ_ema += (available - s_render_occ_ema) * kFillAverageWeight;
}

// Input frames per output frame: nominal, nudged by at most 0.5 % toward the target fill.
static double resample_step()
{
    double factor = 1.0 + kRateCorrectionGain * (s_render_occ_ema - kTargetFill) / kTargetFill;
    factor = std::clamp(factor, kRatioMin, kRatioMax);
    return kInputRate / s_render_output_rate * factor;
}

// How many of the n frames the ring can feed: each needs the two input frames around its position.
static int frames_available_for(int n, uint32_t available, double step)
{
    if (available >= std::floor((n - 1) * step + s_render_phase) + 2.0)
        return n;
    double room = (static_cast<double>(available) - 2.0) - s_render_phase;
    if (available <= 1 || room <= 0.0)
        return 0;
    return std::min(n, static_cast<int>(room / step) + 1);
}

static void resample_from_ring(const Dsp *dsp, int16_t *out, int count, double step)
{
    for (int i = 0; i < count; ++i) {
        double p = i * step + s_render_phase;
        uint32_t j = static_cast<uint32_t>(p);
        double t = p - j;
        int16_t al, ar, bl, br;
        dsp_peek(dsp, j, &al, &ar);
        dsp_peek(dsp, j + 1, &bl, &br);
        int32_t left = static_cast<int32_t>(al + (bl - al) * t);
        int32_t right = static_cast<int32_t>(ar + (br - ar) * t);
        if (s_render_starved) {
            int32_t level = std::min<int32_t>(s_render_fade_pos, kAudioFadeFrames);
            left = left * level / kFade;
            right = right * level / kFade;
            s_render_fade_pos += 1;
            if (s_render_fade_pos > kFade - 1)
                s_render_starved = 0;
        }
        out[i * 2] = static_cast<int16_t>(left);
        out[i * 2 + 1] = static_cast<int16_t>(right);
    }
}

// The ring ran dry within this buffer: fade the last frame out and go back to priming.
static void start_underrun(int16_t *out, int missing, uint32_t available)
{
    s_render_starved = 1;
    s_render_fade_pos = 0;
    s_render_priming = 1;
    s_render_phase = 0.0;
    s_render_fade_out = kAudioFadeFrames;
    trace_output_underflow(available, static_cast<uint32_t>(missing));
    fill_fade_out(out, missing);
}

static void render_from_ring(int16_t *buffer, int n)
{
    Dsp *dsp = machine_dsp();
    uint32_t available = dsp ? dsp_available(dsp) : 0;
    if (s_render_priming && (available < kAudioTargetFill || s_render_fade_out != 0)) {
        fill_fade_out(buffer, n);
        trace_output_priming(available);
        return;
    }
    update_fill_average(available);
    double step = resample_step();
    int produced = frames_available_for(n, available, step);
    if (produced > 0) {
        resample_from_ring(dsp, buffer, produced, step);
        s_render_hold_l = buffer[(produced - 1) * 2];
        s_render_hold_r = buffer[(produced - 1) * 2 + 1];
    }
    double end = produced * step + s_render_phase;
    uint32_t consumed = static_cast<uint32_t>(end);
    if (dsp)
        dsp_advance(dsp, consumed);
    s_render_phase = end - consumed;
    if (produced < n)
        start_underrun(buffer + produced * 2, n - produced, available);
}

// After a fast-forward trim the stream jumps; blend from the last frame played into the new audio.
static void apply_recovery_crossfade(int16_t *buffer, int n)
{
    for (int i = 0; i < n && g_audio_recovery_remaining > 0; ++i) {
        int32_t r = --g_audio_recovery_remaining;
        int32_t keep = kAudioRecoveryFrames - r;
        int32_t left = buffer[i * 2];
        int32_t right = buffer[i * 2 + 1];
        buffer[i * 2] = static_cast<int16_t>((left * keep + g_audio_recovery_anchor_l * r) /
                                             kAudioRecoveryFrames);
        buffer[i * 2 + 1] = static_cast<int16_t>((right * keep + g_audio_recovery_anchor_r * r) /
                                                 kAudioRecoveryFrames);
    }
}

void RtlRenderAudio(int16_t *buffer, int frames, int channels)
{
    if (!buffer)
        return;
    RtlApuLock();
    if (frames > 0)
        render_from_ring(buffer, frames);
    msu1_mix(buffer, frames);
    uint32_t rate = static_cast<uint32_t>(s_render_output_rate + 0.5);
    rtl_overlay_mod_audio_mix(buffer, frames > 0 ? static_cast<uint32_t>(frames) : 0, rate,
                              static_cast<uint32_t>(channels));
    if (frames > 0) {
        apply_recovery_crossfade(buffer, frames);
        g_audio_last_output_l = buffer[(frames - 1) * 2];
        g_audio_last_output_r = buffer[(frames - 1) * 2 + 1];
    }
    RtlApuUnlock();
}

void RtlSetAudioOutputRate(double rate)
{
    if (!(rate >= kMinOutputRate && rate <= kMaxOutputRate))
        return;
    RtlApuLock();
    s_render_output_rate = rate;
    msu1_set_output_rate(rate);
    RtlApuUnlock();
}

double RtlAudioOutputRate()
{
    return s_render_output_rate;
}

static void start_recovery()
{
    g_audio_recovery_frames = kAudioRecoveryCalls;
    g_audio_recovery_remaining = kAudioRecoveryFrames;
    g_audio_recovery_anchor_l = g_audio_last_output_l;
    g_audio_recovery_anchor_r = g_audio_last_output_r;
}

void RtlAudioSetFastForward(int on)
{
    if (on) {
        RtlApuLock();
        if (!g_audio_fast_forward) {
            g_audio_recovery_frames = 0;
            g_audio_recovery_remaining = 0;
        }
        g_audio_fast_forward = 1;
        RtlApuUnlock();
        return;
    }
    if (!g_audio_fast_forward && g_audio_recovery_frames == 0)
        return;
    RtlApuLock();
    if (g_audio_fast_forward)
        start_recovery();
    Dsp *dsp = machine_dsp();
    uint32_t waiting = dsp ? dsp_available(dsp) : 0;
    uint32_t dropped = dsp ? dsp_trimSamples(dsp, kAudioTargetFill) : 0;
    if (dropped > 0) {
        trace_fast_forward_discard(dropped, waiting - dropped);
        start_recovery();
    } else if (g_audio_recovery_frames > 0) {
        g_audio_recovery_frames -= 1;
    }
    g_audio_fast_forward = 0;
    RtlApuUnlock();
}

void RtlSetSpeculativeFrame(uint8_t flag)
{
    // What speculative frames do is run again for real after the rollback: the traces record it then.
    RtlApuLock();
    if (flag)
        trace_hooks_suspend();
    else
        trace_hooks_resume();
    ppu_wlog_set_suspended(flag != 0);
    g_rtl_speculative_frame = flag;
    RtlApuUnlock();
}

uint8_t RtlSpeculativeFrame()
{
    return g_rtl_speculative_frame;
}

uint32_t RtlAudioProducerCursor()
{
    RtlApuLock();
    Dsp *dsp = machine_dsp();
    uint32_t cursor = dsp ? dsp_output_ring_write(dsp) : 0;
    RtlApuUnlock();
    return cursor;
}

void RtlAudioRewindProducer(uint32_t cursor)
{
    RtlApuLock();
    Dsp *dsp = machine_dsp();
    if (dsp)
        dsp_output_ring_set_write(dsp, cursor);
    RtlApuUnlock();
}

static void restart_priming()
{
    s_render_phase = 0.0;
    s_render_priming = 1;
    s_render_occ_ema = -1.0;
    s_render_starved = 1;
    s_render_fade_pos = 0;
    s_render_fade_out = kAudioFadeFrames;
}

void RtlAudioOutputReset()
{
    RtlApuLock();
    g_audio_fast_forward = 0;
    g_audio_recovery_frames = 0;
    g_audio_recovery_remaining = 0;
    g_audio_recovery_anchor_l = 0;
    g_audio_recovery_anchor_r = 0;
    g_audio_last_output_l = 0;
    g_audio_last_output_r = 0;
    restart_priming();
    RtlApuUnlock();
}

void RtlAudioOutputRestartPriming()
{
    RtlApuLock();
    restart_priming();
    RtlApuUnlock();
}
