// Shadow mixer of the S-DSP: recomputes the dry main mix of the eight voices in floating point with
// cubic interpolation and, once the verifier (audio_shadow) accepts it and CORVANE_AUDIO_SHADOW arms
// it, substitutes it for the hardware mix. Also holds the BRR and echo cross-checks the S-DSP calls.
// Threading: emulation thread, inside dsp_cycle under the APU lock.
#pragma once

#include <atomic>
#include <cstdint>

struct Dsp;

// The shadow mix and the cross-checks run only while this is set: when CORVANE_AUDIO_SHADOW arms the
// mixer, or once a client asks for their divergence figures (dsp_shadow_arm_checks). Until then a sample
// costs the S-DSP nothing beyond its own mix.
extern std::atomic<bool> g_dsp_shadow_checks;
inline bool dsp_shadow_checks_on()
{
    return g_dsp_shadow_checks.load(std::memory_order_relaxed);
}
// Starts the shadow mix, the verifier and the cross-checks from the next sample on (any thread).
void dsp_shadow_arm_checks();

enum : uint32_t {
    kShadowHistoryPoints = 1024,
    kShadowDecimation = 64,
    kShadowReasonSize = 160,
};

struct ShadowPoint {
    float left;
    float right;
};

// Owned by the Dsp; not reset with it and never saved.
struct DspShadow {
    float envelope[4];  // running |hw left|, |hw right|, |shadow left|, |shadow right| (full scale)
    ShadowPoint hwHistory[kShadowHistoryPoints];
    ShadowPoint shadowHistory[kShadowHistoryPoints];
    uint32_t historyCount;
    uint32_t decimation;
    uint32_t strikes;
    float gainCorrection;  // kept within 0.25-4
    uint8_t calibrated;
    float ratioSamples[3];
    uint32_t ratioSampleCount;
    uint8_t accepted;
    uint32_t requiredPasses;
    uint32_t passes;
    char degradeReason[kShadowReasonSize];  // pending "DEGRADED" reason; empty when none
    int32_t mixArmed;
};

// New record, verifier cleared; armed when CORVANE_AUDIO_SHADOW is set to anything but "0" (which also
// starts the checks).
// Null only when out of memory.
DspShadow *dsp_shadow_create();
void dsp_shadow_free(DspShadow *shadow);

// One sample (called only while the checks are on): mixes the shadow, reports divergences, feeds the verifier and, when armed and accepted,
// replaces *out_left/*out_right (which otherwise get the hardware pair).
void dsp_shadow_process(DspShadow *shadow, const Dsp *dsp, int32_t hw_left, int32_t hw_right,
                        int32_t *out_left, int32_t *out_right);

// Cross-check of one BRR block: decodes the block at `header_address` again independently and reports
// each sample to the audio trace (nothing to do while its trace hook is empty). `decoded` holds the S-DSP's
// 16 new (15-bit) samples.
void dsp_shadow_verify_brr(const uint8_t *aram, uint16_t header_address, int16_t old, int16_t older,
                           const int16_t *decoded);
// Cross-check of one echo FIR step over the given 8-entry histories and coefficients (nothing to do while
// its trace hook is empty).
void dsp_shadow_verify_echo(const int16_t *history_left, const int16_t *history_right,
                            const int8_t *fir, uint8_t history_index, int16_t echo_left,
                            int16_t echo_right);
