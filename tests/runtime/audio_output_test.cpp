// Audio output resampler on a real machine's S-DSP output ring, fed through the ring's producer side
// (frames written at the write cursor, then the cursor moved): the consumption rate and its clamps,
// priming, fades, underruns, fast-forward trimming with its crossfade, pitch, the producer cursor and
// the MSU-1 mixing point.
#include "runtime/audio_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/msu1.h"
#include "console/snes.h"
#include "platform/platform_switches.h"
#include "runtime/common_rtl.h"
#include "support/test_support.h"

namespace {

struct Frame {
    int16_t left;
    int16_t right;
};

using Source = std::function<Frame(uint32_t)>;  // frame by its index since the ring's start

Source constant(int16_t left, int16_t right)
{
    return [=](uint32_t) { return Frame{left, right}; };
}

class AudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wram_.assign(0x20000, 0);
        g_snes = snes_init(wram_.data());
        ASSERT_NE(g_snes, nullptr);
        dsp_ = g_snes->apu->dsp;
        dsp_reset(dsp_);
        RtlSetAudioOutputRate(48000);
        RtlAudioOutputReset();
        // Let the fade-out of whatever an earlier test left held run out: silent and priming.
        render(128);
    }

    void TearDown() override
    {
        SnesFree();
    }

    // Producer side: writes frames at the write cursor, then publishes them by moving the cursor.
    void produce(uint32_t count, const Source &source)
    {
        uint32_t write = dsp_output_ring_write(dsp_);
        for (uint32_t i = 0; i < count; ++i) {
            Frame f = source(write + i);
            dsp_->outputRing[(write + i) & kDspRingMask] = DspFrame{f.left, f.right};
        }
        dsp_output_ring_set_write(dsp_, write + count);
    }

    void fill_to(uint32_t frames, const Source &source)
    {
        uint32_t waiting = dsp_available(dsp_);
        if (waiting < frames)
            produce(frames - waiting, source);
    }

    std::vector<Frame> render(int count)
    {
        std::vector<int16_t> buffer(static_cast<size_t>(count) * 2, 0x7777);
        RtlRenderAudio(buffer.data(), count, 2);
        std::vector<Frame> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back({buffer[i * 2], buffer[i * 2 + 1]});
        return frames;
    }

    // Renders `calls` buffers of `count` with the ring topped up to `fill` before each; returns the
    // input frames consumed.
    uint32_t render_steady(int calls, int count, uint32_t fill, const Source &source,
                           std::vector<Frame> *out = nullptr)
    {
        uint32_t consumed = 0;
        for (int c = 0; c < calls; ++c) {
            fill_to(fill, source);
            uint32_t before = dsp_available(dsp_);
            std::vector<Frame> frames = render(count);
            consumed += before - dsp_available(dsp_);
            if (out)
                out->insert(out->end(), frames.begin(), frames.end());
        }
        return consumed;
    }

    std::vector<uint8_t> wram_;
    Dsp *dsp_ = nullptr;
};

constexpr double kStep48k = 32040.0 / 48000.0;  // 0.6675

TEST_F(AudioOutputTest, SteadyFillConsumesTheNominalStepAndInterpolates)
{
    // Left 8k, right -8k at input frame k: the interpolated value is eight times the position.
    Source ramp = [](uint32_t k) { return Frame{int16_t(8 * k), int16_t(-8 * int32_t(k))}; };
    produce(kAudioTargetFill, ramp);
    std::vector<Frame> first = render(1000);
    EXPECT_EQ(dsp_available(dsp_), kAudioTargetFill - 667u);
    EXPECT_EQ(first[0].left, 0);
    for (int i = 64; i < 1000; i += 37) {
        double position = i * kStep48k;
        EXPECT_NEAR(first[i].left, 8 * position, 1.0) << i;
        EXPECT_NEAR(first[i].right, -8 * position, 1.0) << i;
    }

    uint32_t consumed = render_steady(100, 400, kAudioTargetFill, constant(100, 100));
    EXPECT_NEAR(consumed, 100 * 400 * 0.6675, 1.0);
}

TEST_F(AudioOutputTest, ResetFadesOutThenWaitsForTheTargetThenFadesIn)
{
    render_steady(3, 400, kAudioTargetFill, constant(1000, -2000));
    RtlAudioOutputReset();
    fill_to(kAudioTargetFill, constant(1000, -2000));

    std::vector<Frame> out = render(100);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(out[k].left, 1000 * (63 - k) / 64) << k;
        EXPECT_EQ(out[k].right, -2000 * (63 - k) / 64) << k;
    }
    for (int k = 64; k < 100; ++k)
        EXPECT_EQ(out[k].left, 0) << k;
    EXPECT_EQ(dsp_available(dsp_), kAudioTargetFill);  // nothing taken while fading out

    dsp_trimSamples(dsp_, kAudioTargetFill - 1);
    out = render(200);
    for (const Frame &f : out)
        ASSERT_EQ(f.left, 0);
    EXPECT_EQ(dsp_available(dsp_), kAudioTargetFill - 1);

    produce(1, constant(1000, -2000));
    out = render(200);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(out[k].left, 1000 * k / 64) << k;
        EXPECT_EQ(out[k].right, -2000 * k / 64) << k;
    }
    EXPECT_EQ(out[64].left, 1000);
    EXPECT_EQ(out[199].right, -2000);
}

TEST_F(AudioOutputTest, UnderrunFadesTheLastFrameAndPrimesAgain)
{
    render_steady(3, 400, kAudioTargetFill, constant(1000, -1000));
    fill_to(kAudioTargetFill, constant(1000, -1000));
    std::vector<Frame> out = render(4000);  // needs about 2,670 input frames; 2,136 wait

    int produced = 0;
    while (produced < 4000 && out[produced].left == 1000)
        ++produced;
    EXPECT_NEAR(produced, (kAudioTargetFill - 2) / kStep48k + 1, 2.0);
    EXPECT_LE(dsp_available(dsp_), 2u);
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(out[produced + k].left, 1000 * (63 - k) / 64) << k;
    for (int k = produced + 64; k < 4000; ++k)
        ASSERT_EQ(out[k].left, 0) << k;

    uint32_t left_over = dsp_available(dsp_);
    produce(kAudioTargetFill - 1 - left_over, constant(500, 500));
    for (const Frame &f : render(300))
        ASSERT_EQ(f.left, 0);
    produce(1, constant(500, 500));
    out = render(300);
    EXPECT_EQ(out[0].left, 0);
    EXPECT_EQ(out[32].left, 500 * 32 / 64);
    EXPECT_EQ(out[299].left, 500);
}

TEST_F(AudioOutputTest, FadeOutSpansBufferBoundaries)
{
    render_steady(3, 400, kAudioTargetFill, constant(6400, 6400));
    RtlAudioOutputReset();
    std::vector<Frame> all;
    for (int count : {10, 1, 40, 30}) {
        std::vector<Frame> out = render(count);
        all.insert(all.end(), out.begin(), out.end());
    }
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(all[k].left, 100 * (63 - k)) << k;
    for (size_t k = 64; k < all.size(); ++k)
        EXPECT_EQ(all[k].left, 0) << k;
}

TEST_F(AudioOutputTest, RatioFactorIsClampedAtBothEnds)
{
    // A full ring keeps the average far above 4,272 frames: the ratio stops at +0.5 %.
    produce(kDspRingFrames, constant(1, 1));
    uint32_t consumed = render_steady(5, 1000, kDspRingFrames, constant(1, 1));
    EXPECT_NEAR(consumed, 5 * 1000 * kStep48k * 1.005, 1.0);

    // A ring kept near 800 frames pulls the average below 1,922: the ratio stops at -0.5 %.
    RtlAudioOutputReset();
    render(200);
    dsp_trimSamples(dsp_, 0);
    produce(kAudioTargetFill, constant(1, 1));
    render(2000);
    render_steady(80, 1, 800, constant(1, 1));
    fill_to(800, constant(1, 1));
    uint32_t before = dsp_available(dsp_);
    render(1000);
    uint32_t last = before - dsp_available(dsp_);
    EXPECT_GE(last, 664u);  // 1000 x 0.6675 x 0.995 = 664.2, plus a phase below 1
    EXPECT_LE(last, 665u);
}

TEST_F(AudioOutputTest, OutputRateOutsideTheDeviceRangeIsIgnored)
{
    struct Case {
        double rate;
        double expected;
    };
    const Case cases[] = {
        {44100, 44100}, {7999, 44100}, {8000, 8000}, {192001, 8000},
        {192000, 192000}, {0, 192000}, {-48000, 192000}, {NAN, 192000},
    };
    for (const Case &c : cases) {
        RtlSetAudioOutputRate(c.rate);
        EXPECT_EQ(RtlAudioOutputRate(), c.expected) << c.rate;
    }
}

TEST_F(AudioOutputTest, FastForwardEndDropsToTheTargetAndCrossfades)
{
    render_steady(3, 400, kAudioTargetFill, constant(5000, 5000));
    ASSERT_EQ(g_audio_last_output_l, 5000);
    RtlAudioSetFastForward(1);
    fill_to(kAudioTargetFill, constant(5000, 5000));
    produce(6000 - kAudioTargetFill, constant(-3000, 3000));
    ASSERT_EQ(dsp_available(dsp_), 6000u);

    RtlAudioSetFastForward(0);
    EXPECT_EQ(dsp_available(dsp_), kAudioTargetFill);  // 3,864 dropped
    EXPECT_EQ(g_audio_fast_forward, 0);
    EXPECT_EQ(g_audio_recovery_remaining, 128);
    EXPECT_EQ(g_audio_recovery_frames, 30);

    std::vector<Frame> out = render(100);
    std::vector<Frame> more = render(100);
    out.insert(out.end(), more.begin(), more.end());
    for (int k = 0; k < 128; ++k) {
        int r = 127 - k;
        ASSERT_EQ(out[k].left, (-3000 * (128 - r) + 5000 * r) / 128) << k;
        ASSERT_EQ(out[k].right, (3000 * (128 - r) + 5000 * r) / 128) << k;
    }
    for (int k = 128; k < 200; ++k)
        ASSERT_EQ(out[k].left, -3000) << k;
    EXPECT_EQ(g_audio_recovery_remaining, 0);
    EXPECT_EQ(g_audio_last_output_l, -3000);

    // While recovering, every call trims again; a drop restarts the crossfade from the last output.
    produce(500, constant(-3000, 3000));
    RtlAudioSetFastForward(0);
    EXPECT_EQ(dsp_available(dsp_), kAudioTargetFill);
    EXPECT_EQ(g_audio_recovery_remaining, 128);
    EXPECT_EQ(g_audio_recovery_anchor_l, -3000);

    // Thirty calls without a drop finish the recovery; after that the ring is left alone.
    for (int i = 0; i < 30; ++i)
        RtlAudioSetFastForward(0);
    EXPECT_EQ(g_audio_recovery_frames, 0);
    produce(500, constant(-3000, 3000));
    RtlAudioSetFastForward(0);
    EXPECT_EQ(dsp_available(dsp_), kAudioTargetFill + 500);
}

class AudioOutputPitchTest : public AudioOutputTest, public ::testing::WithParamInterface<double> {};

TEST_P(AudioOutputPitchTest, SineKeepsItsFrequencyAtTheTargetFill)
{
    const double output_rate = GetParam();
    const double tone = 1000.0;
    RtlSetAudioOutputRate(output_rate);
    Source sine = [&](uint32_t k) {
        int16_t v = static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * tone * k / 32040.0)));
        return Frame{v, static_cast<int16_t>(-v)};
    };
    std::vector<Frame> out;
    render_steady(200, 512, kAudioTargetFill, sine, &out);

    // Rising zero crossings after the fade-in, placed by linear interpolation between samples.
    std::vector<double> crossings;
    for (size_t i = 200; i + 1 < out.size(); ++i) {
        double a = out[i].left, b = out[i + 1].left;
        if (a < 0 && b >= 0)
            crossings.push_back(i + a / (a - b));
    }
    ASSERT_GT(crossings.size(), 500u);
    double periods = static_cast<double>(crossings.size() - 1);
    double measured = periods / (crossings.back() - crossings.front()) * output_rate;
    EXPECT_NEAR(measured / tone, 1.0, 0.001) << measured << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioOutputPitchTest, ::testing::Values(44100.0, 48000.0, 96000.0));

TEST_F(AudioOutputTest, ProducerCursorRewindDropsSpeculativeFrames)
{
    produce(100, constant(1, 1));
    uint32_t cursor = RtlAudioProducerCursor();
    EXPECT_EQ(cursor, dsp_output_ring_write(dsp_));
    produce(300, constant(2, 2));
    EXPECT_EQ(dsp_available(dsp_), 400u);
    RtlAudioRewindProducer(cursor);
    EXPECT_EQ(dsp_available(dsp_), 100u);

    dsp_advance(dsp_, 60);
    RtlAudioRewindProducer(cursor - 80);  // behind the reader: the ring is simply empty
    EXPECT_EQ(dsp_available(dsp_), 0u);

    RtlSetSpeculativeFrame(1);
    EXPECT_EQ(RtlSpeculativeFrame(), 1);
    RtlSetSpeculativeFrame(0);
    EXPECT_EQ(RtlSpeculativeFrame(), 0);

    Snes *machine = g_snes;
    g_snes = nullptr;
    EXPECT_EQ(RtlAudioProducerCursor(), 0u);
    RtlAudioRewindProducer(5);
    render(50);  // no machine: silence, no crash
    g_snes = machine;
}

TEST_F(AudioOutputTest, MsuTrackIsMixedAfterTheRing)
{
    testsupport::TempDir dir;
    std::vector<uint8_t> track;
    for (int i = 0; i < 400; ++i) {
        for (int16_t s : {int16_t(1200), int16_t(-600)}) {
            track.push_back(static_cast<uint8_t>(s));
            track.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        }
    }
    testsupport::write_file(dir / "song-1.pcm", track);
    setenv("CORVANE_MSU1", (dir / "song").string().c_str(), 1);
    switches_reload();
    testing::internal::CaptureStdout();
    msu1_init();
    testing::internal::GetCapturedStdout();
    msu1_write(0x2004, 1);
    msu1_write(0x2005, 0);
    msu1_write(0x2007, 1);

    // Priming silence plus the track; then ring audio plus the track.
    std::vector<Frame> out = render(100);
    EXPECT_EQ(out[0].left, 1200);
    EXPECT_EQ(out[99].right, -600);
    EXPECT_EQ(g_audio_last_output_l, 1200);
    render_steady(2, 100, kAudioTargetFill, constant(100, 100));
    out = render(100);
    EXPECT_EQ(out[99].left, 1300);
    EXPECT_EQ(out[99].right, -500);

    unsetenv("CORVANE_MSU1");
    switches_reload();
    msu1_init();
}

}  // namespace
