// Shadow verifier: silence, acceptance, gain calibration, strikes and degradation, the doubled pass
// requirement, flat and uncorrelated windows. Each window is 65,536 judged samples.
#include "console/audio_shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "console/dsp_shadow.h"

namespace {

constexpr int kWindowSamples = 65536;

class VerifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shadow_ = std::make_unique<DspShadow>();
        shadow_verifier_init(shadow_.get());
    }
    // One window of a slowly pulsing level (hardware) and `ratio` times it (shadow); returns the
    // verdict of the window's last sample, the only one that judges.
    int window(double ratio, bool flat = false, double level = 0.3)
    {
        int verdict = kShadowVerdictNone;
        for (int k = 0; k < kWindowSamples; k++, n_++) {
            double hw = flat ? level : level + 0.2 * std::sin(2.0 * M_PI * static_cast<double>(n_) / 20000.0);
            float h = static_cast<float>(hw);
            float s = static_cast<float>(hw * ratio);
            verdict = shadow_verifier_judge(shadow_.get(), h, -h, s, -s);
            if (k < kWindowSamples - 1) {
                EXPECT_EQ(verdict, kShadowVerdictNone);
            }
        }
        EXPECT_EQ(shadow_->historyCount, 0u);
        return verdict;
    }

    std::unique_ptr<DspShadow> shadow_;
    uint64_t n_ = 0;
};

TEST_F(VerifierTest, StartsClearWithUnitGainAndOnePassRequired)
{
    EXPECT_FLOAT_EQ(shadow_->gainCorrection, 1.0f);
    EXPECT_EQ(shadow_->requiredPasses, 1u);
    EXPECT_EQ(shadow_->accepted, 0);
    EXPECT_EQ(shadow_->calibrated, 0);
}

TEST_F(VerifierTest, SilenceNeverChangesAcceptance)
{
    EXPECT_EQ(window(1.0, true, 0.0), kShadowVerdictNone);
    EXPECT_EQ(shadow_->accepted, 0);
    shadow_->accepted = 1;
    shadow_->strikes = 2;
    EXPECT_EQ(window(0.0, true, 0.001), kShadowVerdictNone);  // below the 0.002 level
    EXPECT_EQ(shadow_->accepted, 1);
    EXPECT_EQ(shadow_->strikes, 2u);
}

TEST_F(VerifierTest, AMatchingShadowPassesAndIsAcceptedWithoutCalibration)
{
    EXPECT_EQ(window(1.0), kShadowVerdictPass);
    EXPECT_EQ(shadow_->accepted, 1);
    EXPECT_EQ(shadow_->calibrated, 0);  // a ratio near 1 needs no correction
    EXPECT_FLOAT_EQ(shadow_->gainCorrection, 1.0f);
}

TEST_F(VerifierTest, ASteadyLowRatioCalibratesTheGainFromThreeWindows)
{
    EXPECT_EQ(window(0.6), kShadowVerdictNone);
    EXPECT_EQ(window(0.6), kShadowVerdictNone);
    EXPECT_EQ(shadow_->calibrated, 0);
    EXPECT_EQ(window(0.6), kShadowVerdictNone);
    EXPECT_EQ(shadow_->calibrated, 1);
    EXPECT_EQ(shadow_->ratioSampleCount, 3u);
    EXPECT_NEAR(shadow_->gainCorrection, 1.0 / 0.6, 0.01);
    EXPECT_EQ(shadow_->accepted, 0);
    // Calibrated, the same ratio is now judged on its own: 0.6 lies in 0.55-1.6 and correlates.
    EXPECT_EQ(window(0.6), kShadowVerdictPass);
    EXPECT_EQ(shadow_->accepted, 1);
}

TEST_F(VerifierTest, DisagreeingRatiosNeverCalibrateAndStopCollectingAtSix)
{
    const double ratios[] = {0.3, 0.6, 2.0, 0.3, 0.6, 2.0};
    for (double r : ratios)
        EXPECT_EQ(window(r), kShadowVerdictNone) << r;
    EXPECT_EQ(shadow_->calibrated, 0);
    EXPECT_EQ(shadow_->ratioSampleCount, 6u);
    EXPECT_EQ(window(0.6), kShadowVerdictPass);  // after six: judged by the 0.55-1.6 band
    EXPECT_EQ(window(0.3), kShadowVerdictFail);
    EXPECT_EQ(window(6.0), kShadowVerdictFail);  // beyond 5: fails outright
}

TEST_F(VerifierTest, ThreeNetStrikesDegradeAndDoubleTheRequirement)
{
    ASSERT_EQ(window(1.0), kShadowVerdictPass);
    ASSERT_EQ(shadow_->accepted, 1);
    EXPECT_EQ(window(0.1), kShadowVerdictFail);
    EXPECT_EQ(shadow_->strikes, 1u);
    EXPECT_EQ(window(1.0), kShadowVerdictPass);  // a pass takes a strike back
    EXPECT_EQ(shadow_->strikes, 0u);
    EXPECT_EQ(window(0.1), kShadowVerdictFail);
    EXPECT_EQ(window(0.1), kShadowVerdictFail);
    EXPECT_EQ(shadow_->accepted, 1);
    EXPECT_TRUE(shadow_->degradeReason[0] == '\0');
    EXPECT_EQ(window(0.1), kShadowVerdictFail);
    EXPECT_EQ(shadow_->accepted, 0);
    EXPECT_EQ(shadow_->strikes, 0u);
    EXPECT_EQ(shadow_->requiredPasses, 2u);
    std::string reason = shadow_->degradeReason;
    EXPECT_EQ(reason.rfind("shadow/canon correlation 1.00, level ratio 0.1", 0), 0u) << reason;
    EXPECT_NE(reason.find(" (driver variant or unsupported feature)"), std::string::npos) << reason;

    // Not accepted, a failure only resets the run of passes.
    EXPECT_EQ(window(1.0), kShadowVerdictPass);
    EXPECT_EQ(shadow_->passes, 1u);
    EXPECT_EQ(window(0.1), kShadowVerdictFail);
    EXPECT_EQ(shadow_->passes, 0u);
    EXPECT_EQ(shadow_->strikes, 0u);
}

TEST_F(VerifierTest, SixteenRequiredPassesAreSixteenConsecutiveWindows)
{
    shadow_->requiredPasses = 16;
    for (int k = 0; k < 15; k++)
        ASSERT_EQ(window(1.0), kShadowVerdictPass) << k;
    EXPECT_EQ(shadow_->accepted, 0);
    EXPECT_EQ(window(1.0), kShadowVerdictPass);
    EXPECT_EQ(shadow_->accepted, 1);

    // The requirement doubles no further than 16.
    for (int k = 0; k < 3; k++)
        window(0.1);
    EXPECT_EQ(shadow_->accepted, 0);
    EXPECT_EQ(shadow_->requiredPasses, 16u);
}

TEST_F(VerifierTest, FlatHardwareWindowsAreJudgedByLevelAlone)
{
    shadow_->calibrated = 1;
    // The first window rises from zero, so it is not flat, yet every point the lag search looks at
    // (56 on) has settled: no channel has signal on both sides, and the window fails.
    EXPECT_EQ(window(1.2, true), kShadowVerdictFail);
    EXPECT_EQ(window(1.2, true), kShadowVerdictPass);  // settled: flat, judged by level
    EXPECT_EQ(window(1.7, true), kShadowVerdictFail);
    EXPECT_EQ(window(0.5, true), kShadowVerdictFail);
}

TEST_F(VerifierTest, ASilentShadowAgainstMovingHardwareFails)
{
    shadow_->accepted = 1;
    EXPECT_EQ(window(0.0), kShadowVerdictFail);  // no lag finds signal on both sides
    EXPECT_EQ(shadow_->strikes, 1u);
}

}  // namespace
