// Shadow mixer: arming from CORVANE_AUDIO_SHADOW, the float mix and its substitution only when armed
// and accepted, the "DEGRADED" line, and a real S-DSP whose verifier accepts the shadow of a voice.
#include "console/dsp_shadow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/audio_shadow.h"
#include "console/dsp.h"
#include "platform/platform_switches.h"

namespace {

// Sets or clears CORVANE_AUDIO_SHADOW for one scope.
class ShadowEnv {
public:
    // A null value removes the variable instead of setting it; the switches are reloaded after
    // either change.
    explicit ShadowEnv(const char *value)
    {
        if (value)
            setenv("CORVANE_AUDIO_SHADOW", value, 1);
        else
            unsetenv("CORVANE_AUDIO_SHADOW");
        switches_reload();
    }
    // The destructor always unsets the variable rather than restoring an earlier value, so each
    // scope leaves it unset.
    ~ShadowEnv()
    {
        unsetenv("CORVANE_AUDIO_SHADOW");
        switches_reload();
    }
};

TEST(DspShadow, ArmedByAnyValueButExactlyZero)
{
    struct Case {
        const char *value;
        int armed;
    };
    // Only the exact text "0" disarms: "00" arming shows the value is compared as text, not parsed
    // as a number.
    const Case cases[] = {{nullptr, 0}, {"0", 0}, {"00", 1}, {"", 1}, {"1", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ShadowEnv env(c.value);
        // Only dsp_shadow_create runs while stderr is captured, so the ARMED line must come from
        // creation and appear exactly when armed.
        testing::internal::CaptureStderr();
        DspShadow *shadow = dsp_shadow_create();
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->mixArmed, c.armed);
        // These defaults are checked in every case, so arming does not change gain correction or
        // the required pass count.
        EXPECT_FLOAT_EQ(shadow->gainCorrection, 1.0f);
        EXPECT_EQ(shadow->requiredPasses, 1u);
        const std::string line = "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to "
                                 "hardware mix on divergence)\n";
        EXPECT_EQ(err, c.armed ? line : std::string());
        dsp_shadow_free(shadow);
    }
}

// Each test gets a zeroed 64 KiB audio RAM and a reset chip; the tests reach the shadow mixer
// through dsp_->shadow.
class ShadowMixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        aram_.assign(0x10000, 0);
        dsp_ = dsp_init(aram_.data());
        ASSERT_NE(dsp_, nullptr);
        dsp_reset(dsp_);
        // One voice on a flat input of 1000: the Catmull-Rom segment gives 1000 * 2 * 0.25 = 500.
        DspVoice &v = dsp_->voices[0];
        for (int16_t &s : v.decodeBuffer)
            s = 1000;
        v.gain = 1024;
        v.volumeL = 64;
        v.volumeR = 32;
        dsp_->masterVolumeL = 64;
        dsp_->masterVolumeR = 127;
    }
    void TearDown() override { dsp_free(dsp_); }

    std::vector<uint8_t> aram_;
    Dsp *dsp_ = nullptr;
};

TEST_F(ShadowMixTest, SubstitutesOnlyWhenArmedAndAccepted)
{
    DspShadow *shadow = dsp_->shadow;
    ASSERT_NE(shadow, nullptr);
    struct Case {
        int armed;
        uint8_t accepted;
        int32_t left, right;
    };
    // Shadow: y = 1024/2048 * 500 = 250; left 250 * 64/64 * 64/128 = 125; right 125 * 127/128 -> 124.
    const Case cases[] = {{0, 0, 1000, -1000}, {0, 1, 1000, -1000}, {1, 0, 1000, -1000}, {1, 1, 125, 124}};
    // The flags are set directly on the shadow, and the hardware mix 1000/-1000 is passed in; only
    // the case with both flags set may replace it.
    for (const Case &c : cases) {
        shadow->mixArmed = c.armed;
        shadow->accepted = c.accepted;
        int32_t left = 0;
        int32_t right = 0;
        dsp_shadow_process(shadow, dsp_, 1000, -1000, &left, &right);
        EXPECT_EQ(left, c.left) << c.armed << "/" << int(c.accepted);
        EXPECT_EQ(right, c.right) << c.armed << "/" << int(c.accepted);
    }
    // The gain correction scales the shadow.
    shadow->gainCorrection = 2.0f;
    int32_t left = 0;
    int32_t right = 0;
    // With a hardware mix of 0/0, the 250 can only come from the shadow: the 125 of the armed case
    // doubled by gainCorrection 2.
    dsp_shadow_process(shadow, dsp_, 0, 0, &left, &right);
    EXPECT_EQ(left, 250);
}

TEST_F(ShadowMixTest, APendingReasonIsPrintedOnceAsDegraded)
{
    DspShadow *shadow = dsp_->shadow;
    // A reason placed in degradeReason is printed by the next process call and then cleared; the
    // second call proves it is printed once.
    std::strcpy(shadow->degradeReason, "shadow/canon correlation 0.10, level ratio 3.00 (driver variant or "
                                       "unsupported feature)");
    int32_t left = 0;
    int32_t right = 0;
    testing::internal::CaptureStderr();
    dsp_shadow_process(shadow, dsp_, 5, 5, &left, &right);
    dsp_shadow_process(shadow, dsp_, 5, 5, &left, &right);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[audio] SNES S-DSP shadow DEGRADED: shadow/canon correlation 0.10, level ratio 3.00 "
                   "(driver variant or unsupported feature)\n");
    EXPECT_EQ(shadow->degradeReason[0], '\0');
}

// A voice on a looping square wave whose level swells and fades (re-keyed ADSR every quarter second).
void run_swelling_voice(Dsp *dsp, std::vector<uint8_t> &aram, int samples, std::vector<DspFrame> *out)
{
    // Directory entry for source 0 at $0300: start and loop both $1000.
    aram[0x0300] = 0x00;
    aram[0x0301] = 0x10;
    aram[0x0302] = 0x00;
    aram[0x0303] = 0x10;
    // Header $B3 is the looping block of the other file's put_square_block: shift 11, with end and
    // loop flags.
    aram[0x1000] = 0xB3;
    for (int k = 0; k < 8; k++)
        aram[0x1001 + k] = k < 4 ? 0x77 : 0x88;
    // Main volumes are full, voice 0 volumes are $50, and pitch high is $04, giving pitch $0400
    // because the low byte stays 0.
    const uint8_t writes[][2] = {{kDspRegFlg, 0x20}, {kDspRegDir, 0x03}, {kDspRegMvolL, 0x7F}, {kDspRegMvolR, 0x7F},
                                 {0x00, 0x50},       {0x01, 0x50},       {0x03, 0x04},         {0x05, 0x8A},
                                 {0x06, 0x1C}};
    for (const auto &w : writes)
        dsp_write(dsp, w[0], w[1]);
    for (int k = 0; k < samples; k++) {
        // Key-on is written every 8000 samples, a quarter second at 32000 Hz, which re-keys the
        // ADSR into a new swell.
        if (k % 8000 == 0)
            dsp_write(dsp, kDspRegKon, 0x01);
        dsp_cycle(dsp);
        int16_t l = 0;
        int16_t r = 0;
        // Each sample's frame is peeked at offset 0 and consumed at once, so the ring never fills
        // and drops frames.
        dsp_peek(dsp, 0, &l, &r);
        dsp_advance(dsp, 1);
        out->push_back(DspFrame{l, r});
    }
}

TEST(DspShadowOnTheChip, TheVerifierAcceptsTheShadowOfARealVoiceAndOnlyThenItIsHeard)
{
    // Six windows of 65536 samples give the verifier room to judge before the last window is
    // compared.
    const int samples = 65536 * 6;
    std::vector<DspFrame> hardware;
    std::vector<DspFrame> shadowed;
    // The whole shadow state is copied before dsp_free, so its verdict fields can still be read
    // afterwards.
    DspShadow verdicts{};
    {
        ShadowEnv env("0");
        std::vector<uint8_t> aram(0x10000, 0);
        Dsp *dsp = dsp_init(aram.data());
        dsp_reset(dsp);
        std::vector<DspFrame> unchecked;
        // This short run has neither mix nor checks, so it is the baseline for the checked run
        // below.
        run_swelling_voice(dsp, aram, 4096, &unchecked);
        EXPECT_EQ(dsp->shadow->decimation + dsp->shadow->historyCount, 0u)
            << "unarmed and unasked, the shadow mixer does nothing";
        dsp_free(dsp);
        // A client asking for the divergence figures starts the verifier; the sound stays the hardware's.
        dsp_shadow_arm_checks();
        dsp = dsp_init(aram.data());
        dsp_reset(dsp);
        run_swelling_voice(dsp, aram, samples, &hardware);
        verdicts = *dsp->shadow;
        dsp_free(dsp);
        // The checked run's first 4096 frames must match the baseline byte for byte: checking
        // alone never alters the output.
        EXPECT_EQ(std::memcmp(hardware.data(), unchecked.data(), unchecked.size() * sizeof(DspFrame)), 0);
    }
    {
        ShadowEnv env("1");
        // Stderr is captured only to swallow the ARMED line printed at creation.
        testing::internal::CaptureStderr();
        std::vector<uint8_t> aram(0x10000, 0);
        Dsp *dsp = dsp_init(aram.data());
        dsp_reset(dsp);
        run_swelling_voice(dsp, aram, samples, &shadowed);
        EXPECT_EQ(dsp->shadow->accepted, 1);
        dsp_free(dsp);
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(verdicts.accepted, 1);
    EXPECT_EQ(verdicts.degradeReason[0], '\0');
    // The shadow's Catmull-Rom halving puts it near half the hardware level: calibrated once.
    EXPECT_EQ(verdicts.calibrated, 1);
    EXPECT_NEAR(verdicts.gainCorrection, 2.0f, 0.3f);

    ASSERT_EQ(hardware.size(), shadowed.size());
    // Identical until the verifier has judged at least one window, different once it is heard.
    EXPECT_EQ(std::memcmp(hardware.data(), shadowed.data(), 65536 * sizeof(DspFrame)), 0);
    EXPECT_NE(std::memcmp(hardware.data() + samples - 65536, shadowed.data() + samples - 65536,
                          65536 * sizeof(DspFrame)),
              0);
}

}  // namespace
