// Shadow mixer of the S-DSP and the S-DSP's BRR and echo cross-checks. The shadow mix is the dry main
// mix redone in single-precision floating point with Catmull-Rom interpolation; it replaces the
// hardware mix only while armed (CORVANE_AUDIO_SHADOW) and accepted by the verifier (audio_shadow).
// Threading: emulation thread, inside dsp_cycle under the APU lock.
#include "console/dsp_shadow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "console/audio_shadow.h"
#include "console/dsp.h"
#include "console/trace_hooks.h"
#include "platform/platform_switches.h"

namespace {

constexpr float kFullScale = 32768.0f;

inline int32_t clamp16(int32_t value)
{
    return value < -32768 ? -32768 : (value > 32767 ? 32767 : value);
}

// Truncates toward zero; the bound keeps the conversion defined for any envelope a loaded state holds.
inline int32_t truncate_sample(float value)
{
    if (value > 1.0e9f)
        return 1000000000;
    if (value < -1.0e9f)
        return -1000000000;
    return static_cast<int32_t>(value);
}

// Catmull-Rom segment from B to C through A, B, C, C, halved like the chip's 15-bit samples.
inline float cubic_sample(const DspVoice &voice)
{
    int i = voice.pitchCounter >> 12;
    float t = static_cast<float>((voice.pitchCounter >> 4) & 255) / 256.0f;
    float a = voice.decodeBuffer[i + 1];
    float b = voice.decodeBuffer[i + 2];
    float c = voice.decodeBuffer[i + 3];
    float t2 = t * t;
    float t3 = t2 * t;
    return ((3 * b - a - 3 * c + c) * t3 + (2 * a - 5 * b + 4 * c - c) * t2 + (c - a) * t + 2 * b) * 0.25f;
}

void shadow_mix(const Dsp *dsp, float gain_correction, float *out_left, float *out_right)
{
    float left = 0.0f;
    float right = 0.0f;
    for (uint32_t v = 0; v < kDspVoiceCount; v++) {
        const DspVoice &voice = dsp->voices[v];
        float x = voice.useNoise ? static_cast<float>(dsp->noiseSample) : cubic_sample(voice);
        float y = static_cast<float>(voice.gain) / 2048.0f * x;
        left += y * static_cast<float>(voice.volumeL) / 64.0f;
        right += y * static_cast<float>(voice.volumeR) / 64.0f;
    }
    *out_left = left * (static_cast<float>(dsp->masterVolumeL) / 128.0f * gain_correction);
    *out_right = right * (static_cast<float>(dsp->masterVolumeR) / 128.0f * gain_correction);
}

// The same four taps with each product at full 16-bit scale (>> 11, no halving): a second
// reading of the chip's interpolation that any table or index slip shows up against.
int32_t faithful_sample(const DspVoice &voice)
{
    int i = voice.pitchCounter >> 12;
    int g = (voice.pitchCounter >> 4) & 255;
    const int16_t *b = &voice.decodeBuffer[i];
    int32_t t = ((gaussValues[255 - g] * b[0]) >> 11) + ((gaussValues[511 - g] * b[1]) >> 11) +
                ((gaussValues[256 + g] * b[2]) >> 11);
    t = static_cast<int16_t>(t);
    t += (gaussValues[g] * b[3]) >> 11;
    return clamp16(t) & ~1;
}

void check_interpolation(const Dsp *dsp)
{
    if (!g_trace_hooks.faithful_div)
        return;  // the second reading only feeds the trace
    for (uint32_t v = 0; v < kDspVoiceCount; v++) {
        const DspVoice &voice = dsp->voices[v];
        if (voice.useNoise || voice.gain == 0)
            continue;
        int32_t chip = dsp_getSample(dsp, static_cast<int>(v), voice.pitchCounter >> 12,
                                     (voice.pitchCounter >> 4) & 255);
        trace_faithful_div(static_cast<double>(chip - faithful_sample(voice)) / 32768.0);
    }
}

inline int32_t second_fir(const int16_t *history, const int8_t *fir, uint8_t index)
{
    // Newest first this time; the sum of the first seven taps still wraps at 16 bits on its own.
    int32_t newest = static_cast<int16_t>((history[index & 7] * fir[7]) >> 6);
    int32_t older = 0;
    for (int k = 6; k >= 0; k--)
        older += (history[(index + 1 + k) & 7] * fir[k]) >> 6;
    return clamp16(static_cast<int16_t>(older) + newest) & ~1;
}

}  // namespace

std::atomic<bool> g_dsp_shadow_checks{false};

void dsp_shadow_arm_checks()
{
    g_dsp_shadow_checks.store(true, std::memory_order_relaxed);
}

DspShadow *dsp_shadow_create()
{
    DspShadow *shadow = new (std::nothrow) DspShadow{};
    if (!shadow)
        return nullptr;
    shadow_verifier_init(shadow);
    shadow->mixArmed = g_switches.audio_shadow ? 1 : 0;
    if (shadow->mixArmed)
        dsp_shadow_arm_checks();
    if (shadow->mixArmed)
        std::fputs("[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on "
                   "divergence)\n",
                   stderr);
    return shadow;
}

void dsp_shadow_free(DspShadow *shadow)
{
    delete shadow;
}

void dsp_shadow_process(DspShadow *shadow, const Dsp *dsp, int32_t hw_left, int32_t hw_right,
                        int32_t *out_left, int32_t *out_right)
{
    *out_left = hw_left;
    *out_right = hw_right;

    float mix_left = 0.0f;
    float mix_right = 0.0f;
    shadow_mix(dsp, shadow->gainCorrection, &mix_left, &mix_right);
    int32_t shadow_left = truncate_sample(mix_left);
    int32_t shadow_right = truncate_sample(mix_right);

    if (hw_left != 0 || hw_right != 0)
        trace_shadow_div(static_cast<double>(hw_left - shadow_left) / 32768.0,
                         static_cast<double>(hw_right - shadow_right) / 32768.0);
    check_interpolation(dsp);

    shadow_verifier_judge(shadow, static_cast<float>(hw_left) / kFullScale, static_cast<float>(hw_right) / kFullScale,
                          mix_left / kFullScale, mix_right / kFullScale);
    if (shadow->degradeReason[0] != '\0') {
        std::fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", shadow->degradeReason);
        shadow->degradeReason[0] = '\0';
    }
    if (shadow->mixArmed && shadow->accepted) {
        *out_left = clamp16(shadow_left);
        *out_right = clamp16(shadow_right);
    }
}

void dsp_shadow_verify_brr(const uint8_t *aram, uint16_t header_address, int16_t old, int16_t older,
                           const int16_t *decoded)
{
    if (!g_trace_hooks.brr_compare || !dsp_shadow_checks_on())
        return;  // the second decoding only feeds the trace
    uint8_t header = aram[header_address];
    int shift = header >> 4;
    int filter = (header >> 2) & 3;
    // Doubled domain: p1/p2 hold the previous two outputs at full 16-bit scale.
    int32_t p1 = 2 * old;
    int32_t p2 = 2 * older;
    for (int k = 0; k < 16; k++) {
        uint8_t byte = aram[(header_address + 1 + k / 2) & 0xFFFF];
        int32_t n = (((k & 1) ? byte & 15 : byte >> 4) ^ 8) - 8;
        int32_t d = shift <= 12 ? (n * (1 << shift)) >> 1 : (n & ~0x7FF);
        int32_t r = d;
        if (filter == 1)
            r = d + (p1 >> 1) + ((-p1) >> 5);
        else if (filter == 2)
            r = d + p1 - (p2 >> 1) + (p2 >> 5) + ((-3 * p1) >> 6);
        else if (filter == 3)
            r = d + p1 - (p2 >> 1) + ((3 * (p2 >> 1)) >> 4) + ((-13 * p1) >> 7);
        r = static_cast<int16_t>(static_cast<uint16_t>(clamp16(r) * 2));
        p2 = p1;
        p1 = r;
        trace_brr_compare(header_address, header, static_cast<uint32_t>(k), decoded[k] * 2, r, old, older);
    }
}

void dsp_shadow_verify_echo(const int16_t *history_left, const int16_t *history_right, const int8_t *fir,
                            uint8_t history_index, int16_t echo_left, int16_t echo_right)
{
    if (!g_trace_hooks.echo_div || !dsp_shadow_checks_on())
        return;  // the second FIR only feeds the trace
    trace_echo_div(static_cast<double>(echo_left - second_fir(history_left, fir, history_index)) / 32768.0);
    trace_echo_div(static_cast<double>(echo_right - second_fir(history_right, fir, history_index)) / 32768.0);
}
