// Verifier of the S-DSP shadow mixer. Every sample moves four level envelopes; every 64th sample stores
// a point; every 1,024 points (65,536 samples, about two seconds) the window is judged by level ratio
// and by the best correlation over 29 lags, and the shadow mix is accepted, calibrated or degraded.
// Threading: emulation thread, inside dsp_cycle under the APU lock.
#include "console/audio_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "console/dsp_shadow.h"

namespace {

// One-pole level follower: each sample moves an envelope 0.75 % of the way toward the sample's
// magnitude, a time constant of about 1 / 0.0075 ≈ 133 samples.
constexpr float kEnvelopeRate = 0.0075f;
// A window whose mean hardware envelope is below this level counts as silence and is skipped
// without a verdict, so no pass, fail or calibration counter moves.
constexpr double kSilentLevel = 0.002;
constexpr double kFlatVariance = 1e-10;
constexpr double kMinSquares = 1e-12;
constexpr uint32_t kFirstPoint = 56;                                   // leaves room for the largest lag
constexpr uint32_t kCorrelatedPoints = kShadowHistoryPoints - kFirstPoint;  // 968
// Lags run from 0 to 28 and each shifts the shadow side by two points, so the largest shift is 56
// points, which is kFirstPoint.
constexpr int kMaxLag = 28;
// After six level-ratio windows have been stored without three of them agreeing, calibration stops
// and the wide 0.55-1.6 band decides instead.
constexpr uint32_t kMaxRatios = 6;
// Ceiling for requiredPasses, which doubles on each degrade: 1, 2, 4, 8, 16, then stays at 16.
constexpr uint32_t kMaxRequiredPasses = 16;
constexpr uint32_t kStrikesToDegrade = 3;

struct WindowMeans {
    double hwLeft, hwRight, shadowLeft, shadowRight;
};

WindowMeans window_means(const DspShadow *s)
{
    // Means are taken over all 1,024 points, including the first 56 that the correlation leaves
    // out.
    WindowMeans m{0, 0, 0, 0};
    for (uint32_t k = 0; k < kShadowHistoryPoints; k++) {
        m.hwLeft += s->hwHistory[k].left;
        m.hwRight += s->hwHistory[k].right;
        m.shadowLeft += s->shadowHistory[k].left;
        m.shadowRight += s->shadowHistory[k].right;
    }
    const double scale = 1.0 / static_cast<double>(kShadowHistoryPoints);
    m.hwLeft *= scale;
    m.hwRight *= scale;
    m.shadowLeft *= scale;
    m.shadowRight *= scale;
    return m;
}

double hardware_variance(const DspShadow *s, const WindowMeans &m)
{
    // Left and right deviations are summed into one figure, so the window is flat only when both
    // hardware channels are flat.
    double sum = 0.0;
    for (uint32_t k = 0; k < kShadowHistoryPoints; k++) {
        double dl = s->hwHistory[k].left - m.hwLeft;
        double dr = s->hwHistory[k].right - m.hwRight;
        sum += dl * dl + dr * dr;
    }
    return sum / static_cast<double>(kShadowHistoryPoints);
}

inline float channel_of(const ShadowPoint &p, int channel)
{
    return channel == 0 ? p.left : p.right;
}

// Pearson correlation of hardware points 56..1023 with shadow points shifted back by 2*lag; false when
// either side is flat.
bool channel_correlation(const DspShadow *s, int channel, int lag, double *out)
{
    const ShadowPoint *hw = &s->hwHistory[kFirstPoint];
    // The shadow side starts 2 * lag points earlier, at index 0 when lag is 28, so a hardware
    // envelope that trails the shadow envelope lines up with it.
    const ShadowPoint *sh = &s->shadowHistory[kFirstPoint - 2 * lag];
    double mean_hw = 0.0;
    double mean_sh = 0.0;
    for (uint32_t k = 0; k < kCorrelatedPoints; k++) {
        mean_hw += channel_of(hw[k], channel);
        mean_sh += channel_of(sh[k], channel);
    }
    mean_hw /= kCorrelatedPoints;
    mean_sh /= kCorrelatedPoints;
    double cross = 0.0;
    double sq_hw = 0.0;
    double sq_sh = 0.0;
    for (uint32_t k = 0; k < kCorrelatedPoints; k++) {
        double a = channel_of(hw[k], channel) - mean_hw;
        double b = channel_of(sh[k], channel) - mean_sh;
        cross += a * b;
        sq_hw += a * a;
        sq_sh += b * b;
    }
    // A channel with no spread on either side has no defined correlation, and the caller then
    // leaves that channel out of the lag's average.
    if (sq_hw <= kMinSquares || sq_sh <= kMinSquares)
        return false;
    *out = cross / std::sqrt(sq_hw * sq_sh);
    return true;
}

// Best correlation over the lags; false when no lag had a channel with signal on both sides.
bool best_correlation(const DspShadow *s, double *out)
{
    bool found = false;
    double best = 0.0;
    for (int lag = 0; lag <= kMaxLag; lag++) {
        double sum = 0.0;
        int counted = 0;
        for (int channel = 0; channel < 2; channel++) {
            double c = 0.0;
            if (channel_correlation(s, channel, lag, &c)) {
                sum += c;
                counted++;
            }
        }
        if (counted == 0)
            continue;
        // Averages only the channels that had signal, so a lag with one live channel is scored by
        // that channel alone.
        double lag_correlation = sum / counted;
        if (!found || lag_correlation > best)
            best = lag_correlation;
        found = true;
    }
    *out = best;
    return found;
}

int verdict_pass(DspShadow *s)
{
    // Before acceptance, passes accumulate toward requiredPasses; once accepted, each pass instead
    // forgives one strike.
    if (!s->accepted) {
        s->passes += 1;
        if (s->passes >= s->requiredPasses) {
            s->accepted = 1;
            s->strikes = 0;
        }
    } else if (s->strikes > 0) {
        s->strikes -= 1;
    }
    return kShadowVerdictPass;
}

int verdict_fail(DspShadow *s, double correlation, double ratio)
{
    // A failure before acceptance zeroes passes, so the required passes have to come in an
    // unbroken run.
    if (!s->accepted) {
        s->passes = 0;
        return kShadowVerdictFail;
    }
    s->strikes += 1;
    if (s->strikes >= kStrikesToDegrade) {
        std::snprintf(s->degradeReason, sizeof s->degradeReason,
                      "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                      correlation, ratio);
        // Three strikes after acceptance degrade the mix and double the passes needed to accept
        // again, capped at 16.
        s->requiredPasses = s->requiredPasses * 2 > kMaxRequiredPasses ? kMaxRequiredPasses : s->requiredPasses * 2;
        s->accepted = 0;
        s->passes = 0;
        s->strikes = 0;
    }
    return kShadowVerdictFail;
}

// First windows of a run: a level ratio near 1 passes; a steady ratio elsewhere in 0.2-5 is folded
// into gainCorrection once, from three windows that agree within 10 %.
int calibrate(DspShadow *s, double correlation, double ratio)
{
    if (ratio >= 0.85 && ratio <= 1.15)
        return verdict_pass(s);
    if (ratio < 0.2 || ratio > 5.0)
        return verdict_fail(s, correlation, ratio);
    if (s->ratioSampleCount >= kMaxRatios)
        return (ratio >= 0.55 && ratio <= 1.6) ? verdict_pass(s) : verdict_fail(s, correlation, ratio);

    // ratioSamples is a three-slot ring indexed by count modulo 3, so the agreement test always
    // covers the latest three windows.
    s->ratioSamples[s->ratioSampleCount % 3] = static_cast<float>(ratio);
    s->ratioSampleCount += 1;
    if (s->ratioSampleCount < 3)
        return kShadowVerdictNone;
    double mean = (static_cast<double>(s->ratioSamples[0]) + s->ratioSamples[1] + s->ratioSamples[2]) / 3.0;
    // Every stored ratio must lie within 10 % of the mean, or calibration waits for another
    // window.
    for (float stored : s->ratioSamples) {
        if (std::fabs(stored / mean - 1.0) >= 0.1)
            return kShadowVerdictNone;
    }
    // Folds the steady ratio into the gain, for example ratios 2.0, 2.1 and 1.95 give a mean of
    // about 2.017 and turn a gain of 1.0 into about 0.496, clamped to 0.25-4.
    double corrected = s->gainCorrection / mean;
    s->gainCorrection = static_cast<float>(corrected < 0.25 ? 0.25 : (corrected > 4.0 ? 4.0 : corrected));
    s->calibrated = 1;
    s->strikes = 0;
    return kShadowVerdictNone;
}

int judge_window(DspShadow *s)
{
    WindowMeans m = window_means(s);
    double hardware_level = (m.hwLeft + m.hwRight) / 2.0;
    if (hardware_level < kSilentLevel)
        return kShadowVerdictNone;
    double ratio = ((m.shadowLeft + m.shadowRight) / 2.0) / hardware_level;

    // Variance is measured around the hardware means, so a window with a steady hardware level but
    // a shifted shadow level still reaches the ratio test.
    if (hardware_variance(s, m) <= kFlatVariance) {
        // A flat hardware envelope has nothing to correlate with: judge by level alone.
        if (!s->calibrated)
            return calibrate(s, 1.0, ratio);
        return (ratio >= 0.55 && ratio <= 1.6) ? verdict_pass(s) : verdict_fail(s, 1.0, ratio);
    }

    double correlation = 0.0;
    if (!best_correlation(s, &correlation))
        return verdict_fail(s, 0.0, ratio);
    // An uncalibrated window with correlation below 0.7 skips calibration and is judged by the
    // ordinary ratio band and the 0.5 correlation threshold.
    if (!s->calibrated && correlation >= 0.7)
        return calibrate(s, correlation, ratio);
    if (ratio < 0.55 || ratio > 1.6)
        return verdict_fail(s, correlation, ratio);
    return correlation >= 0.5 ? verdict_pass(s) : verdict_fail(s, correlation, ratio);
}

}  // namespace

void shadow_verifier_init(DspShadow *shadow)
{
    // mixArmed is saved before the memset and written back afterward, so clearing the verifier
    // does not disarm the mix.
    int32_t armed = shadow->mixArmed;
    std::memset(static_cast<void *>(shadow), 0, sizeof *shadow);
    shadow->mixArmed = armed;
    shadow->gainCorrection = 1.0f;
    shadow->requiredPasses = 1;
}

int shadow_verifier_judge(DspShadow *shadow, float hw_left, float hw_right, float shadow_left, float shadow_right)
{
    const float inputs[4] = {hw_left, hw_right, shadow_left, shadow_right};
    for (int k = 0; k < 4; k++)
        shadow->envelope[k] += (std::fabs(inputs[k]) - shadow->envelope[k]) * kEnvelopeRate;

    shadow->decimation += 1;
    if (shadow->decimation < kShadowDecimation)
        return kShadowVerdictNone;
    shadow->decimation = 0;
    // Clamps the slot to the last point, so a count at or past the window size rewrites the final
    // point instead of writing outside the history.
    uint32_t slot = shadow->historyCount < kShadowHistoryPoints ? shadow->historyCount : kShadowHistoryPoints - 1;
    shadow->hwHistory[slot] = ShadowPoint{shadow->envelope[0], shadow->envelope[1]};
    shadow->shadowHistory[slot] = ShadowPoint{shadow->envelope[2], shadow->envelope[3]};
    shadow->historyCount = slot + 1;
    if (shadow->historyCount < kShadowHistoryPoints)
        return kShadowVerdictNone;

    int verdict = judge_window(shadow);
    // Clears the history after each judgement, so consecutive windows never share points.
    shadow->historyCount = 0;
    return verdict;
}
