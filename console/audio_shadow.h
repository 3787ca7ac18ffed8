// Verifier of the shadow mixer: follows the level envelopes of the hardware and shadow mixes, judges
// them over windows of 1,024 decimated points (about two seconds) by level ratio and lagged
// correlation, calibrates the shadow's gain once, and accepts or degrades the substitution.
// Threading: emulation thread, inside dsp_cycle under the APU lock.
#pragma once

#include <cstdint>

struct DspShadow;

enum : int {
    kShadowVerdictNone = 0,
    kShadowVerdictPass = 1,
    kShadowVerdictFail = 2,
};

// Clears the verifier: gainCorrection 1.0, requiredPasses 1, nothing accepted. Leaves mixArmed alone.
void shadow_verifier_init(DspShadow *shadow);
// One sample in full-scale units (sample / 32,768) -> kShadowVerdict*.
int shadow_verifier_judge(DspShadow *shadow, float hw_left, float hw_right, float shadow_left,
                          float shadow_right);
