// Audio output, on a real machine's S-DSP output ring and real SDL audio streams (dummy driver): block
// sizes per rate, the gain, priming and underflow, requests split over blocks, flush, the volume applied
// to steady sound and changed while a callback waits, and the producer throttle (the APU lock's release
// hook) with and without a draining audio thread.
#include "host/audio_output.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "host/host_main.h"
#include "host/qrv_config.h"
#include "runtime/audio_output.h"
#include "runtime/common_rtl.h"

namespace {

TEST(AudioOutputTables, BlockFramesPerRate)
{
    struct Case {
        int32_t rate, frames;
    } cases[] = {{11025, 184}, {22050, 368}, {32000, 533}, {32040, 534}, {44100, 735}, {48000, 800}};
    for (const Case &c : cases)
        EXPECT_EQ(corvane_audio_frames_per_block(c.rate), c.frames) << c.rate;
}

TEST(AudioOutputTables, GainFromVolume)
{
    struct Case {
        int32_t volume, gain;
    } cases[] = {{100, 128}, {50, 64}, {1, 1}, {0, 0}, {250, 128}, {-5, 0}, {98, 125}};
    for (const Case &c : cases)
        EXPECT_EQ(corvane_audio_gain_for_volume(c.volume), c.gain) << c.volume;
    int32_t saved_gain = g_host.sdl_audio_mixer_volume;
    int32_t saved_volume = g_config.Volume;
    corvane_audio_set_volume(140);
    EXPECT_EQ(g_config.Volume, 100);
    EXPECT_EQ(g_host.sdl_audio_mixer_volume, 128);
    corvane_audio_set_volume(50);
    EXPECT_EQ(g_config.Volume, 50);
    EXPECT_EQ(g_host.sdl_audio_mixer_volume, 64);
    g_host.sdl_audio_mixer_volume = saved_gain;
    g_config.Volume = saved_volume;
}

// A machine (for its S-DSP ring), the audio subsystem on the dummy driver, and the host's stream opened
// paused at 48 kHz: SDL never pulls it, so each test drives AudioStreamCallback itself.
class HostAudioOutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

    void SetUp() override
    {
        wram_.assign(0x20000, 0);
        g_snes = snes_init(wram_.data());
        ASSERT_NE(g_snes, nullptr);
        dsp_ = g_snes->apu->dsp;
        dsp_reset(dsp_);
        ASSERT_TRUE(corvane_audio_open(48000));
        ASSERT_EQ(g_frames_per_block, 800);
        RtlAudioOutputReset();
        FlushAudioOutput();
        g_host.sdl_audio_mixer_volume = 128;
        corvane_audio_set_producer_active(false);
        SDL_AudioSpec stereo{SDL_AUDIO_S16LE, 2, 48000};
        collector_ = SDL_CreateAudioStream(&stereo, &stereo);
        ASSERT_NE(collector_, nullptr);
        // Let the resampler's fade-out of anything an earlier test played run out.
        std::vector<int16_t> scratch(512 * 2);
        RtlRenderAudio(scratch.data(), 512, 2);
        // The throttle's stall mark is per thread and outlives a test: one callback clears its cause.
        request(4);
        FlushAudioOutput();
    }

    void TearDown() override
    {
        corvane_audio_set_producer_active(false);
        SDL_DestroyAudioStream(collector_);
        corvane_audio_close();
        EXPECT_EQ(g_audio_stream, nullptr);
        SnesFree();
        g_host.sdl_audio_mixer_volume = 128;
    }

    void produce(uint32_t count, int16_t left, int16_t right)
    {
        uint32_t write = dsp_output_ring_write(dsp_);
        for (uint32_t i = 0; i < count; ++i)
            dsp_->outputRing[(write + i) & kDspRingMask] = DspFrame{left, right};
        dsp_output_ring_set_write(dsp_, write + count);
    }

    // One callback request of `bytes`, returning the samples it put.
    std::vector<int16_t> request(int bytes)
    {
        AudioStreamCallback(nullptr, collector_, bytes, bytes);
        EXPECT_EQ(SDL_GetAudioStreamAvailable(collector_), bytes > 0 ? bytes : 0);
        if (bytes <= 0)
            return {};
        std::vector<int16_t> out((size_t)bytes / 2);
        int got = SDL_GetAudioStreamData(collector_, out.data(), bytes);
        EXPECT_EQ(got, bytes);
        return out;
    }

    static bool all_zero(const std::vector<int16_t> &samples)
    {
        for (int16_t s : samples)
            if (s != 0)
                return false;
        return true;
    }

    std::vector<uint8_t> wram_;
    Dsp *dsp_ = nullptr;
    SDL_AudioStream *collector_ = nullptr;
};

TEST_F(HostAudioOutputTest, SilenceUntilPrimedThenSoundUntilTheRingRunsDry)
{
    EXPECT_EQ(RtlAudioOutputRate(), 48000.0);
    produce(2135, 3000, -3000);
    std::vector<int16_t> out = request(3200);
    EXPECT_TRUE(all_zero(out));
    EXPECT_FALSE(corvane_audio_primed());
    EXPECT_EQ(dsp_available(dsp_), 2135u);  // silence does not consume

    produce(1, 3000, -3000);  // 2136: primes at the next refill
    out = request(3200);
    EXPECT_TRUE(corvane_audio_primed());
    EXPECT_LT(dsp_available(dsp_), 2136u - 500u);
    EXPECT_FALSE(all_zero(out));

    // Primed, every refill renders whatever the level, until one leaves 3 frames or fewer.
    int refills = 0;
    while (corvane_audio_primed() && refills < 20) {
        request(3200);
        refills++;
    }
    EXPECT_FALSE(corvane_audio_primed());
    EXPECT_LE(dsp_available(dsp_), 3u);
    produce(1000, 3000, -3000);
    EXPECT_TRUE(all_zero(request(3200)));  // unprimed again: silence until past 2135
    EXPECT_FALSE(corvane_audio_primed());
}

TEST_F(HostAudioOutputTest, RequestsSplitOverBlocks)
{
    produce(8000, 100, 100);
    uint64_t count = corvane_audio_callback_count();
    request(0);
    request(-4);
    EXPECT_EQ(corvane_audio_callback_count(), count);  // nothing put, nothing counted

    request(3000);  // one block of 3200 bytes: 200 left over
    uint32_t after_first = dsp_available(dsp_);
    EXPECT_LT(after_first, 8000u);
    request(200);   // served from the rest: no refill
    EXPECT_EQ(dsp_available(dsp_), after_first);
    request(8000);  // three refills: 3200 + 3200 + 1600
    uint32_t after_three = dsp_available(dsp_);
    uint32_t per_block = 8000u - after_first;
    EXPECT_NEAR((double)(after_first - after_three), 3.0 * per_block, 3.0);
    request(1600);  // the rest of the third block
    EXPECT_EQ(dsp_available(dsp_), after_three);
    EXPECT_EQ(corvane_audio_callback_count(), count + 4);
}

TEST_F(HostAudioOutputTest, FlushDropsTheBlockAndUnprimes)
{
    produce(6000, 500, 500);
    request(3000);
    ASSERT_TRUE(corvane_audio_primed());
    FlushAudioOutput();
    EXPECT_FALSE(corvane_audio_primed());
    dsp_trimSamples(dsp_, 2000);
    uint32_t before = dsp_available(dsp_);
    EXPECT_TRUE(all_zero(request(200)));  // the 200 bytes left were dropped: a silent refill
    EXPECT_EQ(dsp_available(dsp_), before);
}

// Pulls `blocks` blocks through a real SDL stream whose get-callback is the host's, and returns the
// samples of the last one.
std::vector<int16_t> pull_through_stream(int blocks)
{
    SDL_AudioSpec stereo{SDL_AUDIO_S16LE, 2, 48000};
    SDL_AudioStream *stream = SDL_CreateAudioStream(&stereo, &stereo);
    EXPECT_NE(stream, nullptr);
    SDL_SetAudioStreamGetCallback(stream, AudioStreamCallback, nullptr);
    std::vector<int16_t> block(800 * 2);
    for (int i = 0; i < blocks; i++) {
        int got = SDL_GetAudioStreamData(stream, block.data(), (int)(block.size() * 2));
        EXPECT_EQ(got, (int)(block.size() * 2));
    }
    SDL_DestroyAudioStream(stream);
    return block;
}

TEST_F(HostAudioOutputTest, VolumeScalesSteadySoundThroughARealStream)
{
    struct Case {
        int32_t volume;
        int16_t left, right;
    } cases[] = {{100, 1000, -2000}, {50, 500, -1000}, {0, 0, 0}};
    for (const Case &c : cases) {
        dsp_trimSamples(dsp_, 0);
        FlushAudioOutput();
        corvane_audio_set_volume(c.volume);
        produce(8000, 1000, -2000);
        // The resampler fades in over its first frames; the fourth block is steady.
        std::vector<int16_t> last = pull_through_stream(4);
        for (size_t i = 0; i < last.size(); i += 2) {
            ASSERT_EQ(last[i], c.left) << "volume " << c.volume << " frame " << i / 2;
            ASSERT_EQ(last[i + 1], c.right) << "volume " << c.volume << " frame " << i / 2;
        }
        EXPECT_LT(dsp_available(dsp_), 8000u - 3u * 534u);  // consumed even when silent
    }
    corvane_audio_set_volume(100);
}

// The gain is read under the APU lock, so a volume change made while a callback waits for the lock
// applies to that callback. The main thread holds the lock while the audio thread's callback starts;
// the pause before the change only gives a gain read outside the lock its chance to happen early: the
// outcome must not depend on it.
TEST_F(HostAudioOutputTest, VolumeSetWhileACallbackWaitsForTheLockAppliesToIt)
{
    produce(8000, 1000, -2000);
    ASSERT_FALSE(all_zero(request(3200)));
    ASSERT_TRUE(corvane_audio_primed());

    std::atomic<bool> started{false};
    RtlApuLock();
    std::thread audio([&] {
        started = true;
        AudioStreamCallback(nullptr, collector_, 3200, 3200);
    });
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    corvane_audio_set_volume(0);
    RtlApuUnlock();
    audio.join();

    std::vector<int16_t> out(1600);
    ASSERT_EQ(SDL_GetAudioStreamData(collector_, out.data(), 3200), 3200);
    EXPECT_TRUE(all_zero(out)) << "the callback mixed with the gain it read before the lock";
    corvane_audio_set_volume(100);
}

TEST_F(HostAudioOutputTest, ProducerWaitsForTheAudioThreadToDrainTheRing)
{
    produce(5000, 10, 10);
    // A busy machine may start the audio thread late: the wait may last a minute here, so that only a
    // producer that stopped waiting before the ring drained can lose its mark.
    corvane_audio_set_throttle_timeout_for_test(60.0);
    corvane_audio_set_producer_active(true);
    std::atomic<bool> stop{false};
    RtlApuLock();
    std::thread audio([&] {
        // The producer holds the APU lock until its wait releases it, so no callback drains before it waits.
        SDL_AudioSpec stereo{SDL_AUDIO_S16LE, 2, 48000};
        SDL_AudioStream *sink = SDL_CreateAudioStream(&stereo, &stereo);
        while (!stop.load()) {
            AudioStreamCallback(nullptr, sink, 3200, 3200);
            SDL_ClearAudioStream(sink);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        SDL_DestroyAudioStream(sink);
    });
    RtlApuUnlock();
    uint32_t level = dsp_available(dsp_);
    bool still_producer = corvane_audio_producer_active();
    stop = true;
    audio.join();
    corvane_audio_set_throttle_timeout_for_test(0);
    EXPECT_LE(level, (uint32_t)kAudioThrottleLevel);
    EXPECT_TRUE(still_producer);  // it returned because the ring drained, not on the timeout
}

TEST_F(HostAudioOutputTest, StalledConsumerIsWaitedForOnceUntilACallbackRuns)
{
    produce(5000, 10, 10);
    corvane_audio_set_producer_active(true);
    RtlApuLock();
    RtlApuUnlock();  // nobody drains: gives up after 0.25 s and drops the producer mark
    EXPECT_FALSE(corvane_audio_producer_active());

    corvane_audio_set_producer_active(true);
    RtlApuLock();
    RtlApuUnlock();  // the audio thread has not run since: no second wait, so no second timeout
    EXPECT_TRUE(corvane_audio_producer_active());

    request(4);  // a callback runs (and leaves the ring above 4096)
    ASSERT_GT(dsp_available(dsp_), (uint32_t)kAudioThrottleLevel);
    RtlApuLock();
    RtlApuUnlock();  // waits again and times out again
    EXPECT_FALSE(corvane_audio_producer_active());
}

TEST_F(HostAudioOutputTest, OnlyTheOutermostUnlockOfTheProducerThrottles)
{
    produce(5000, 10, 10);
    // Another thread (a debug server, say) never waits, however deep it nests.
    std::thread other([] {
        for (int i = 0; i < 3; i++)
            RtlApuLock();
        for (int i = 0; i < 3; i++)
            RtlApuUnlock();
        EXPECT_FALSE(corvane_audio_producer_active());
    });
    other.join();

    corvane_audio_set_producer_active(true);
    for (int i = 0; i < 3; i++)
        RtlApuLock();
    RtlApuUnlock();
    RtlApuUnlock();
    EXPECT_TRUE(corvane_audio_producer_active());  // inner releases never wait (nor time out)
    RtlApuUnlock();
    EXPECT_FALSE(corvane_audio_producer_active());  // the outermost one waited, nobody drained
    EXPECT_EQ(RtlApuLockDepth(), 0);
}

// Run-ahead's speculative frames leave nothing in the ring: they never wait for the device to drain it.
TEST_F(HostAudioOutputTest, ASpeculativeFrameNeverWaitsForTheDevice)
{
    produce(5000, 10, 10);
    corvane_audio_set_producer_active(true);
    RtlSetSpeculativeFrame(1);
    RtlApuLock();
    RtlApuUnlock();  // nobody drains, but a speculative frame does not wait: no timeout
    EXPECT_TRUE(corvane_audio_producer_active());
    RtlApuLock();
    RtlSetSpeculativeFrame(0);
    RtlApuUnlock();  // the real frame's outermost release waits again, and times out
    EXPECT_FALSE(corvane_audio_producer_active());
}

TEST_F(HostAudioOutputTest, DeviceStreamIsPulledByTheAudioThreadOnceResumed)
{
    uint64_t before = corvane_audio_callback_count();
    produce(4000, 10, 10);
    corvane_audio_set_paused(false);
    for (int i = 0; i < 200 && corvane_audio_callback_count() == before; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    corvane_audio_set_paused(true);
    EXPECT_GT(corvane_audio_callback_count(), before);
    EXPECT_NE(g_audio_device, 0u);
    EXPECT_EQ(corvane_audio_stream_rate(), 48000);

    // Reopened at another rate: the block follows the stream's rate.
    corvane_audio_close();
    EXPECT_EQ(g_audio_device, 0u);
    ASSERT_TRUE(corvane_audio_open(11025));
    EXPECT_EQ(g_frames_per_block, 184);
    EXPECT_EQ(RtlAudioOutputRate(), 11025.0);
}

}  // namespace
