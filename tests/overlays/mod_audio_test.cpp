// Mod audio: registration limits (sizes that wrap in 32 bits among them), the voice choice and handle
// validity, the mixer's step, channel mapping, interpolation, saturation and loops, voices freed by the
// mixer, a two-thread stress run under the APU lock, and the runtime's renderer, resets and loads on the
// demo machine.
#include "overlays/mod_audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/snes.h"
#include "platform/platform_apu_lock.h"
#include "runtime/audio_output.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/rollback.h"
#include "runtime/snapshot.h"
#include "support/test_support.h"

namespace {

// Clips registered at this rate and mixed at it advance exactly one clip frame per output frame at
// normal pitch, so a constant clip comes out unchanged frame for frame.
constexpr uint32_t kRate = 48000;

// Stops every voice, then empties all 64 registry rows. Unregistering an id that holds nothing is
// a no-op, so this can run whatever a test left behind.
void clear_all()
{
    snes_mod_audio_stop_all();
    for (int32_t id = 1; id <= 64; id++)
        snes_mod_audio_unregister(id);
}

// Clearing in both SetUp and TearDown means ids are handed out from 1 and voices from the first
// one in every test, whatever the previous test did.
class ModAudioTest : public ::testing::Test {
protected:
    void SetUp() override { clear_all(); }
    void TearDown() override { clear_all(); }

    // A mono or stereo clip whose frame i holds sample(i) on every channel.
    static int32_t clip(uint32_t frames, uint32_t rate, uint32_t channels, int16_t (*sample)(uint32_t))
    {
        // The count is widened to size_t before multiplying, so frames * channels cannot wrap in
        // 32 bits.
        std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
        // Samples are interleaved: frame i, channel c sits at i * channels + c.
        for (uint32_t i = 0; i < frames; i++)
            for (uint32_t c = 0; c < channels; c++)
                pcm[i * channels + c] = sample(i);
        // Returns the new clip id, or 0 if registration refused the clip.
        return snes_mod_audio_register_pcm_s16(pcm.data(), frames, rate, channels);
    }

    // The defaults give 1000 mono frames at kRate, which is longer than any block these tests mix,
    // so a one-shot on it is still playing afterwards.
    static int32_t constant_clip(int16_t value, uint32_t frames = 1000, uint32_t channels = 1)
    {
        std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels, value);
        return snes_mod_audio_register_pcm_s16(pcm.data(), frames, kRate, channels);
    }

    // The buffer starts out holding fill because the mixer adds into what is already there; a
    // non-zero fill shows that addition.
    static std::vector<int16_t> mix(uint32_t frames, uint32_t channels = 1, int16_t fill = 0,
                                    uint32_t rate = kRate)
    {
        std::vector<int16_t> out(static_cast<size_t>(frames) * channels, fill);
        // The mixer runs under the APU lock here, as it does on the audio thread in the stress
        // test.
        RtlApuLock();
        snes_mod_audio_mix(out.data(), frames, rate, channels);
        RtlApuUnlock();
        return out;
    }

    // The low four bits of a handle hold the voice number counted from 1 (so voice index 0 reads
    // as 1). The bits above must match the voice's generation, which is why flipping 0x10 makes a
    // handle stale.
    static uint32_t voice_of(int32_t handle) { return static_cast<uint32_t>(handle) & 0xF; }
};

// Each output sample equals the clip frame it came from, so a mixed block reads off which frames
// played. This works up to frame 32767.
int16_t frame_index(uint32_t i)
{
    return static_cast<int16_t>(i);
}

// ---------------------------------------------------------------------------------------------------
// Registration

TEST_F(ModAudioTest, RegistrationRefusesBadClipsWithoutReadingThem)
{
    // Eight samples are all there is behind the pointer: a size check that wraps would copy far past them.
    std::vector<int16_t> pcm(8, 1);
    // Each row must be refused with 0. The wrapping rows are sized so that frames * channels * 2
    // bytes overflows 32 bits to a small number or to zero.
    struct Case {
        const char *what;
        const int16_t *samples;
        uint32_t frames, rate, channels;
    } cases[] = {
        {"null samples", nullptr, 4, kRate, 1},
        {"no frames", pcm.data(), 0, kRate, 1},
        {"rate 7,999", pcm.data(), 4, 7999, 1},
        {"rate 192,001", pcm.data(), 4, 192001, 1},
        {"no channels", pcm.data(), 4, kRate, 0},
        {"3 channels", pcm.data(), 2, kRate, 3},
        {"16 MiB + 2 bytes", pcm.data(), 8u * 1024 * 1024 + 1, kRate, 1},
        {"2^30 + 1 stereo frames (4 bytes in 32 bits)", pcm.data(), (1u << 30) + 1, kRate, 2},
        {"2^31 mono frames (0 bytes in 32 bits)", pcm.data(), 1u << 31, kRate, 1},
        {"2^31 + 2 mono frames (4 bytes in 32 bits)", pcm.data(), (1u << 31) + 2, kRate, 1},
        {"0xFFFFFFFF stereo frames", pcm.data(), 0xFFFFFFFFu, kRate, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(snes_mod_audio_register_pcm_s16(c.samples, c.frames, c.rate, c.channels), 0) << c.what;
    // Rate bounds are inclusive: 8000 and 192000 are both accepted. Refusals use no id, so the
    // first two successes get 1 and 2.
    EXPECT_EQ(snes_mod_audio_register_pcm_s16(pcm.data(), 4, 8000, 2), 1) << "the lowest rate, stereo";
    EXPECT_EQ(snes_mod_audio_register_pcm_s16(pcm.data(), 8, 192000, 1), 2) << "the highest rate";
}

TEST_F(ModAudioTest, SixteenMebibytesFitOnceUntilUnregistered)
{
    // 8 Mi samples of 2 bytes each are exactly the 16 MiB budget shared by all registered clips.
    std::vector<int16_t> big(8u * 1024 * 1024, 7);
    int16_t one = 1;
    ASSERT_EQ(snes_mod_audio_register_pcm_s16(big.data(), static_cast<uint32_t>(big.size()), kRate, 1), 1);
    // A single extra sample (2 bytes) pushes past the budget while the big clip holds it.
    EXPECT_EQ(snes_mod_audio_register_pcm_s16(&one, 1, kRate, 1), 0);
    snes_mod_audio_unregister(1);
    // Unregistering gives the bytes back, and id 1 is free again.
    EXPECT_EQ(snes_mod_audio_register_pcm_s16(&one, 1, kRate, 1), 1);
    // 16 MiB less 2 bytes beside the one-frame clip fills the budget exactly.
    EXPECT_EQ(snes_mod_audio_register_pcm_s16(big.data(), static_cast<uint32_t>(big.size() - 1), kRate, 1), 2);
    EXPECT_EQ(snes_mod_audio_register_pcm_s16(&one, 1, kRate, 1), 0);
}

// The registry has 64 rows, numbered 1 to 64.
TEST_F(ModAudioTest, SixtyFourRowsAndTheLowestFreeIdFirst)
{
    int16_t one = 1;
    for (int32_t id = 1; id <= 64; id++)
        ASSERT_EQ(snes_mod_audio_register_pcm_s16(&one, 1, kRate, 1), id);
    EXPECT_EQ(snes_mod_audio_register_pcm_s16(&one, 1, kRate, 1), 0) << "the 65th clip";
    snes_mod_audio_unregister(40);
    snes_mod_audio_unregister(7);
    snes_mod_audio_unregister(0);   // no such ids: nothing happens
    snes_mod_audio_unregister(65);
    // 7 comes back before 40 even though 40 was freed first: the search takes the lowest free id,
    // not the most recently freed one.
    EXPECT_EQ(snes_mod_audio_register_pcm_s16(&one, 1, kRate, 1), 7);
    EXPECT_EQ(snes_mod_audio_register_pcm_s16(&one, 1, kRate, 1), 40);
    EXPECT_EQ(snes_mod_audio_register_pcm_s16(&one, 1, kRate, 1), 0);
}

// ---------------------------------------------------------------------------------------------------
// Voices and handles

TEST_F(ModAudioTest, FullVoicesTakeOverOneShotsFromTheCursor)
{
    int32_t id = constant_clip(100);
    std::vector<int32_t> handles;
    // With every voice free, each play takes the lowest free voice, so handles come out for voices
    // 1 to 8 in order.
    for (uint32_t v = 0; v < 8; v++) {
        handles.push_back(snes_mod_audio_play_voice(id, 100));
        ASSERT_EQ(voice_of(handles.back()), v + 1) << "the lowest free voice";
    }
    // All eight voices are busy one-shots, so the ninth takes over the voice at the cursor (voice
    // 1). The cursor then moves on, so the tenth takes voice 2.
    int32_t ninth = snes_mod_audio_play_voice(id, 100);
    int32_t tenth = snes_mod_audio_play_voice(id, 100);
    EXPECT_EQ(voice_of(ninth), 1u);
    EXPECT_EQ(voice_of(tenth), 2u);
    EXPECT_EQ(snes_mod_audio_voice_active(ninth), 1);
    // The taken-over voices got a new generation, so the old handles fail every call with 0 and
    // change nothing.
    for (int32_t lost : {handles[0], handles[1]}) {
        EXPECT_EQ(snes_mod_audio_voice_active(lost), 0);
        EXPECT_EQ(snes_mod_audio_set_voice_gain(lost, 50), 0);
        EXPECT_EQ(snes_mod_audio_set_voice_pitch(lost, 2048), 0);
        EXPECT_EQ(snes_mod_audio_stop_voice(lost), 0);
    }
    EXPECT_EQ(snes_mod_audio_voice_active(ninth), 1) << "the stale handle's stop left the new voice alone";
    // The refused gain change to 50 left voice 0 at the gain the ninth play set.
    EXPECT_EQ(snes_mod_audio_test_voice(0)->gain, 100);
    // snes_mod_audio_play reports success as 1, not as a handle, and refuses an unregistered id
    // with 0.
    EXPECT_EQ(snes_mod_audio_play(99, 100), 0) << "no such clip";
    EXPECT_EQ(snes_mod_audio_play(id, 100), 1);
}

TEST_F(ModAudioTest, LoopingVoicesAreSkippedUnlessAllLoop)
{
    int32_t id = constant_clip(100);
    // Voices 0 and 1 loop, the rest are one-shots: the search from the cursor (0) passes the loops.
    snes_mod_audio_play_loop(id, 100, 0, 0);
    snes_mod_audio_play_loop(id, 100, 0, 0);
    for (int k = 0; k < 6; k++)
        snes_mod_audio_play_voice(id, 100);
    // The six one-shots filled voices 2 to 7. With every voice busy, the search from cursor 0
    // skips the two looping voices and takes the first one-shot, voice index 2 (handle voice 3).
    EXPECT_EQ(voice_of(snes_mod_audio_play_voice(id, 100)), 3u);
    // The looping voice 0 was passed over and still loops.
    EXPECT_EQ(snes_mod_audio_test_voice(0)->loop, 1);

    // All eight loop: the cursor's voice goes, then the next.
    snes_mod_audio_stop_all();
    std::vector<int32_t> loops;
    for (int k = 0; k < 8; k++)
        loops.push_back(snes_mod_audio_play_loop(id, 100, 0, 0));
    // When every voice loops there is nothing to skip, so the voice at the cursor is taken. The
    // next request takes the following voice even though it is a one-shot.
    EXPECT_EQ(voice_of(snes_mod_audio_play_loop(id, 100, 0, 0)), 1u);
    EXPECT_EQ(voice_of(snes_mod_audio_play_voice(id, 100)), 2u);
    EXPECT_EQ(snes_mod_audio_voice_active(loops[0]), 0);
    EXPECT_EQ(snes_mod_audio_voice_active(loops[2]), 1);
}

TEST_F(ModAudioTest, HandlesNameTheVoiceAndItsGeneration)
{
    int32_t id = constant_clip(100);
    int32_t handle = snes_mod_audio_play_voice(id, 100);
    ASSERT_NE(handle, 0);

    // Clamps.
    ASSERT_EQ(snes_mod_audio_set_voice_gain(handle, 500), 1);
    EXPECT_EQ(snes_mod_audio_test_voice(0)->gain, 200);
    ASSERT_EQ(snes_mod_audio_set_voice_gain(handle, -5), 1);
    EXPECT_EQ(snes_mod_audio_test_voice(0)->gain, 0);
    ASSERT_EQ(snes_mod_audio_set_voice_pitch(handle, 1), 1);
    EXPECT_EQ(snes_mod_audio_test_voice(0)->pitch, 256);
    ASSERT_EQ(snes_mod_audio_set_voice_pitch(handle, 100000), 1);
    EXPECT_EQ(snes_mod_audio_test_voice(0)->pitch, 4096);

    // Busy voices everywhere, yet these never name one.
    for (int k = 0; k < 8; k++)
        snes_mod_audio_play_voice(id, 100);
    // Invalid handles: 0, negatives, a voice field of 0, 9 or 15 (outside 1..8), and handles with
    // a generation bit flipped. Each one reads as inactive even with every voice busy.
    for (int32_t bad : {0, -1, INT_MIN, handle & ~0xF, (handle & ~0xF) | 9, (handle & ~0xF) | 0xF,
                        handle ^ 0x10, handle ^ 0x40000000})
        EXPECT_EQ(snes_mod_audio_voice_active(bad), 0) << std::hex << bad;

    int32_t live = snes_mod_audio_play_voice(id, 100);
    // The reset generation counts stop_all calls; this one call must raise it by exactly one.
    uint32_t resets = snes_mod_audio_reset_generation();
    snes_mod_audio_stop_all();
    EXPECT_EQ(snes_mod_audio_reset_generation(), resets + 1);
    // Every handle issued before stop_all is stale afterwards, so all four calls return 0.
    EXPECT_EQ(snes_mod_audio_voice_active(live), 0);
    EXPECT_EQ(snes_mod_audio_set_voice_gain(live, 50), 0);
    EXPECT_EQ(snes_mod_audio_set_voice_pitch(live, 2048), 0);
    EXPECT_EQ(snes_mod_audio_stop_voice(live), 0);
    // The cursor went back to 0: with everything looping, voice 0 is the first taken over.
    for (int k = 0; k < 8; k++)
        snes_mod_audio_play_loop(id, 100, 0, 0);
    EXPECT_EQ(voice_of(snes_mod_audio_play_voice(id, 100)), 1u);

    int32_t stopped = snes_mod_audio_play_voice(id, 100);
    // A stop succeeds once and frees the voice by clearing its clip to 0. The same handle then
    // fails because it is stale.
    EXPECT_EQ(snes_mod_audio_stop_voice(stopped), 1);
    EXPECT_EQ(snes_mod_audio_test_voice(voice_of(stopped) - 1)->clip, 0u);
    EXPECT_EQ(snes_mod_audio_stop_voice(stopped), 0);
}

TEST_F(ModAudioTest, UnregisterFreesOnlyItsOwnVoices)
{
    int32_t a = constant_clip(100);
    int32_t b = constant_clip(200);
    int32_t ha = snes_mod_audio_play_voice(a, 100);
    int32_t hb = snes_mod_audio_play_voice(b, 100);
    // Unregistering a clip also frees the voices playing it; the voice on clip b keeps running.
    snes_mod_audio_unregister(a);
    EXPECT_EQ(snes_mod_audio_voice_active(ha), 0);
    EXPECT_EQ(snes_mod_audio_voice_active(hb), 1);
    // Only clip b's constant 200 reaches the output.
    EXPECT_EQ(mix(1)[0], 200);
    EXPECT_EQ(snes_mod_audio_play(a, 100), 0);
}

// ---------------------------------------------------------------------------------------------------
// Mixing

TEST_F(ModAudioTest, StepFollowsTheRatesAndThePitch)
{
    int32_t id = constant_clip(0, 100000);
    ASSERT_NE(id, 0);
    std::vector<int16_t> pcm(100000, 0);
    // A 22050 Hz clip mixed at 48000 Hz steps 22050/48000 = 0.459375 frames per output frame. In
    // 32.32 fixed point that is 0.459375 * 2^32 = 1973000601.6, truncated to 1973000601.
    int32_t slow = snes_mod_audio_register_pcm_s16(pcm.data(), 100000, 22050, 1);
    int32_t handle = snes_mod_audio_play_voice(slow, 100);
    ModAudioVoice *voice = snes_mod_audio_test_voice(0);
    mix(1);
    EXPECT_EQ(voice->position, 1973000601u);
    // Pitch 1024 is normal speed, so 2048 doubles the step. The result 3946001202 is exactly twice
    // the truncated step, so the pitch is applied after the rate step is truncated.
    ASSERT_EQ(snes_mod_audio_set_voice_pitch(handle, 2048), 1);
    voice->position = 0;
    mix(1);
    EXPECT_EQ(voice->position, 3946001202u);
    // A pitch at or below 0 (out of the setter's reach) plays at normal speed.
    voice->pitch = 0;
    voice->position = 0;
    mix(3);
    // Three output frames add the base step three times.
    EXPECT_EQ(voice->position, uint64_t{3} * 1973000601u);
}

TEST_F(ModAudioTest, ChannelsGainAndSaturation)
{
    // Each row sets a clip's sides, the clip and output channel counts, a gain, and the value the
    // output buffer starts with, then gives the expected output.
    struct Case {
        const char *what;
        int16_t clip_left, clip_right;
        uint32_t clip_channels, out_channels;
        int32_t gain;
        int16_t fill;
        int16_t out_left, out_right;
    } cases[] = {
        {"stereo into mono averages", 1000, 3001, 2, 1, 100, 0, 2000, 0},
        {"stereo into mono, negative average", -1000, -2001, 2, 1, 100, 0, -1500, 0},
        {"mono into stereo feeds both", 1500, 0, 1, 2, 100, 0, 1500, 1500},
        {"stereo into stereo keeps the sides", 1000, -3000, 2, 2, 100, 0, 1000, -3000},
        {"mono into mono", -700, 0, 1, 1, 100, 0, -700, 0},
        {"added to what the buffer holds", 1000, -1000, 2, 2, 100, 300, 1300, -700},
        {"gain 50 halves (toward zero)", 1001, -1001, 2, 2, 50, 0, 500, -500},
        {"gain 0 is silent", 1000, 1000, 1, 2, 0, 5, 5, 5},
        {"gain 200 saturates high", 32767, 32767, 1, 2, 200, 0, 32767, 32767},
        {"gain 200 saturates low", -32768, -32768, 1, 2, 200, 0, -32768, -32768},
        {"saturation after the buffer's own sample", 30000, -30000, 2, 2, 100, 5000, 32767, -25000},
    };
    for (const Case &c : cases) {
        clear_all();
        std::vector<int16_t> pcm;
        // Sixteen identical frames cover the four output frames mixed at equal rates, so every
        // frame must show the same value.
        for (int i = 0; i < 16; i++) {
            pcm.push_back(c.clip_left);
            if (c.clip_channels == 2)
                pcm.push_back(c.clip_right);
        }
        int32_t id = snes_mod_audio_register_pcm_s16(pcm.data(), 16, kRate, c.clip_channels);
        ASSERT_NE(id, 0) << c.what;
        ASSERT_EQ(snes_mod_audio_play(id, c.gain), 1) << c.what;
        std::vector<int16_t> out = mix(4, c.out_channels, c.fill);
        for (uint32_t f = 0; f < 4; f++) {
            // For one input, stereo to mono is (1000 + 3001) / 2 = 2000 with the fraction
            // truncated. Gain 50 gives 1001 * 50 / 100 = 500 after truncating 500.5. The buffer's
            // 5000 is added before clamping, so 30000 + 5000 clamps to 32767 while -30000 + 5000
            // stays -25000.
            EXPECT_EQ(out[f * c.out_channels], c.out_left) << c.what << ", frame " << f;
            if (c.out_channels == 2) {
                EXPECT_EQ(out[f * 2 + 1], c.out_right) << c.what << ", frame " << f;
            }
        }
    }
}

TEST_F(ModAudioTest, VoicesAddUpBeforeTheClamp)
{
    int32_t loud = constant_clip(20000);
    int32_t quiet = constant_clip(-15000);
    snes_mod_audio_play(loud, 100);
    snes_mod_audio_play(loud, 100);
    snes_mod_audio_play(quiet, 100);
    // 20000 + 20000 - 15000: the sum is clamped once, not after every voice.
    EXPECT_EQ(mix(1)[0], 25000);
}

TEST_F(ModAudioTest, InterpolationRoundsTowardZeroAndOneShotsEnd)
{
    // A quarter step per output frame from 0 down to -3: -0.75, -1.5, -2.25 truncate toward zero.
    static const int16_t ramp[] = {0, -3};
    // At a quarter of the output rate each output frame moves a quarter frame. Output frames 4 to
    // 7 sit between the last clip frame and the end, and hold -3 instead of interpolating further.
    // At position 2.0 the voice ends and the last two frames are silent.
    int32_t id = snes_mod_audio_register_pcm_s16(ramp, 2, kRate / 4, 1);
    int32_t handle = snes_mod_audio_play_voice(id, 100);
    std::vector<int16_t> out = mix(10);
    EXPECT_EQ(out, (std::vector<int16_t>{0, 0, -1, -2, -3, -3, -3, -3, 0, 0}));
    EXPECT_EQ(snes_mod_audio_voice_active(handle), 0) << "freed when it reached the clip's end";

    // At half rate the half-way points interpolate: 500 between 0 and 1000, and 0 between 1000 and
    // -1000. The final -1000 is held for half a step, then the voice ends.
    static const int16_t wave[] = {0, 1000, -1000};
    id = snes_mod_audio_register_pcm_s16(wave, 3, kRate / 2, 1);
    snes_mod_audio_play(id, 100);
    EXPECT_EQ(mix(8), (std::vector<int16_t>{0, 500, 1000, 0, -1000, -1000, 0, 0}));
}

TEST_F(ModAudioTest, LoopsAreSettledAgainstTheClip)
{
    int32_t id = clip(1000, kRate, 1, frame_index);
    // The mixed samples name the clip frames that played, because the clip was built from
    // frame_index.
    auto frames_played = [&](uint32_t count) { return mix(count); };
    auto run = [](int16_t first, int16_t last) {
        std::vector<int16_t> v;
        for (int32_t i = first; i <= last; i++)
            v.push_back(static_cast<int16_t>(i));
        return v;
    };

    // Start 100, end 0: the whole clip once from frame 0, then 100..999 over and over.
    int32_t handle = snes_mod_audio_play_loop(id, 100, 100, 0);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(frames_played(1000), run(0, 999));
    // After the first pass, each wrap returns to frame 100 and plays 900 frames to the clip's end.
    EXPECT_EQ(frames_played(900), run(100, 999));
    EXPECT_EQ(frames_played(3), run(100, 102));
    snes_mod_audio_stop_voice(handle);

    // Start 1200, end 0: the start falls back to 0, so the whole clip loops.
    handle = snes_mod_audio_play_loop(id, 100, 1200, 0);
    ASSERT_NE(handle, 0);
    // An end of 0 means the clip's end, 1000 here. A start at or past the clip's end falls back to
    // 0.
    EXPECT_EQ(snes_mod_audio_test_voice(0)->loop_start, 0u);
    EXPECT_EQ(snes_mod_audio_test_voice(0)->loop_end, 1000u);
    frames_played(1000);
    EXPECT_EQ(frames_played(3), run(0, 2));
    snes_mod_audio_stop_voice(handle);

    // An end inside the clip.
    handle = snes_mod_audio_play_loop(id, 100, 10, 20);
    // Loop 10..20 excludes its end: frames 0 to 19 play once, then the loop goes back to 10 and
    // plays 10 to 14 in the last five frames.
    EXPECT_EQ(frames_played(25), [&] {
        std::vector<int16_t> v = run(0, 19);
        std::vector<int16_t> again = run(10, 14);
        v.insert(v.end(), again.begin(), again.end());
        return v;
    }());
    snes_mod_audio_stop_voice(handle);

    // A step longer than the loop lands on the loop's start exactly.
    handle = snes_mod_audio_play_loop(id, 100, 100, 102);
    ASSERT_NE(handle, 0);
    ModAudioVoice *voice = snes_mod_audio_test_voice(0);
    // Positions are 32.32 fixed point: frame 99 with no fraction. Pitch 4096 moves four frames per
    // output frame.
    voice->position = uint64_t{99} << 32;
    voice->pitch = 4096;
    frames_played(1);
    EXPECT_EQ(voice->position, uint64_t{101} << 32) << "99 + 4 = 103, back by the loop's 2 frames";
    // 100.5 frames; the half frame is dropped when the position snaps to the loop start.
    voice->position = (uint64_t{100} << 32) | 0x80000000u;
    frames_played(1);
    EXPECT_EQ(voice->position, uint64_t{100} << 32) << "104.5 - 2 is still past the loop: its start exactly";
    snes_mod_audio_stop_voice(handle);

    struct Refused {
        uint32_t start, end;
    } refused[] = {{999, 1000}, {999, 0}, {0, 1}, {5, 1}, {1, 2}};
    for (const Refused &r : refused)
        EXPECT_EQ(snes_mod_audio_play_loop(id, 100, r.start, r.end), 0) << r.start << ".." << r.end;
    // Voice 0 was freed by the last stop_voice, and none of the refused loops claimed it.
    EXPECT_EQ(snes_mod_audio_test_voice(0)->clip, 0u) << "a refused loop touches no voice";
    static const int16_t one = 5;
    int32_t single = snes_mod_audio_register_pcm_s16(&one, 1, kRate, 1);
    EXPECT_EQ(snes_mod_audio_play_loop(single, 100, 0, 0), 0) << "a one-frame clip cannot loop";
    EXPECT_EQ(snes_mod_audio_play_loop(99, 100, 0, 0), 0);
}

TEST_F(ModAudioTest, MixerFreesVoicesItCannotPlay)
{
    // A 50-frame constant clip; the looping fourth voice has no end, so it keeps sounding.
    int32_t id = constant_clip(100, 50);
    int32_t past_end = snes_mod_audio_play_voice(id, 100);
    int32_t lost_clip = snes_mod_audio_play_voice(id, 100);
    int32_t bad_id = snes_mod_audio_play_voice(id, 100);
    int32_t fine = snes_mod_audio_play_loop(id, 100, 0, 0);
    // Frame 50 is the clip's end, so this one-shot has nothing left to play.
    snes_mod_audio_test_voice(0)->position = uint64_t{50} << 32;
    snes_mod_audio_test_voice(1)->clip = 63;  // an empty row
    snes_mod_audio_test_voice(2)->clip = 65;  // beyond the registry
    // The buffer's 7 plus the one healthy voice's 100 gives 107. The three broken voices add
    // nothing and are freed.
    EXPECT_EQ(mix(1, 1, 7)[0], 107) << "only the healthy voice sounds";
    EXPECT_EQ(snes_mod_audio_voice_active(past_end), 0);
    EXPECT_EQ(snes_mod_audio_voice_active(lost_clip), 0);
    EXPECT_EQ(snes_mod_audio_voice_active(bad_id), 0);
    EXPECT_EQ(snes_mod_audio_voice_active(fine), 1);
    // A voice with an id outside the registry has its clip cleared to 0, the same mark a stop
    // leaves.
    EXPECT_EQ(snes_mod_audio_test_voice(2)->clip, 0u);
}

TEST_F(ModAudioTest, MixerRefusesBadBlocks)
{
    int32_t id = constant_clip(100);
    snes_mod_audio_play(id, 100);
    // The buffer is prefilled with 3 so that any write by a refused call would show.
    std::vector<int16_t> out(8, 3);
    struct Case {
        int16_t *buffer;
        uint32_t frames, rate, channels;
    } cases[] = {
        {nullptr, 4, kRate, 2}, {out.data(), 0, kRate, 2}, {out.data(), 4, 7999, 2},
        {out.data(), 4, 192001, 2}, {out.data(), 4, kRate, 0}, {out.data(), 4, kRate, 3},
    };
    // Null buffers, zero frames, rates outside 8000..192000 and channel counts other than 1 or 2
    // are all refused before any voice moves.
    for (const Case &c : cases) {
        snes_mod_audio_mix(c.buffer, c.frames, c.rate, c.channels);
        EXPECT_EQ(out, std::vector<int16_t>(8, 3));
        EXPECT_EQ(snes_mod_audio_test_voice(0)->position, 0u);
    }
    // The in-range call adds the voice's 100 to the 3 already there.
    snes_mod_audio_mix(out.data(), 1, 8000, 1);
    EXPECT_EQ(out[0], 103) << "8,000 Hz is in range";
}

// ---------------------------------------------------------------------------------------------------
// Threads

TEST_F(ModAudioTest, MixingOnAnotherThreadWhileClipsComeAndGo)
{
    // Every clip sample lies within +-1000 and every gain at most 100: eight voices stay within +-8000.
    std::atomic<bool> done{false};
    // Counts output samples outside the ±8000 bound set out above; any such sample means the mixer
    // read bad data or combined voices wrongly.
    std::atomic<int32_t> out_of_range{0};
    std::atomic<int32_t> blocks{0};
    std::thread audio([&] {
        // 128 stereo frames per block. The block is zeroed each time because the mixer adds into
        // it.
        std::vector<int16_t> block(128 * 2);
        while (!done.load()) {
            std::fill(block.begin(), block.end(), 0);
            // The lock is held only around the mix, so the main thread's calls fall between
            // blocks.
            RtlApuLock();
            snes_mod_audio_mix(block.data(), 128, kRate, 2);
            RtlApuUnlock();
            for (int16_t s : block)
                if (s < -8000 || s > 8000)
                    out_of_range++;
            blocks++;
        }
    });

    // A fixed seed makes the sequence of operations repeat from run to run.
    std::mt19937 rng(45);
    std::vector<int32_t> handles;
    for (int round = 0; round < 4000; round++) {
        // Six outcomes: register, unregister, one-shot, loop, pitch-and-stop, and (in the two
        // remaining cases) an occasional stop_all.
        switch (rng() % 6) {
        case 0: {
            uint32_t frames = 1 + rng() % 400;
            uint32_t channels = 1 + rng() % 2;
            std::vector<int16_t> pcm(frames * channels);
            for (int16_t &s : pcm)
                s = static_cast<int16_t>(static_cast<int32_t>(rng() % 2001) - 1000);
            // The rate lies within 8000..192000 inclusive, so only the size budget or a full
            // registry can refuse the clip.
            snes_mod_audio_register_pcm_s16(pcm.data(), frames, 8000 + rng() % 184001, channels);
            break;
        }
        case 1:
            snes_mod_audio_unregister(1 + static_cast<int32_t>(rng() % 64));
            break;
        case 2:
            // The random id may be empty and gain 0 is possible. A refused play stores handle 0,
            // which the later calls reject.
            handles.push_back(snes_mod_audio_play_voice(1 + static_cast<int32_t>(rng() % 64), rng() % 101));
            break;
        case 3:
            // The random loop bounds are often refused or settled against the clip; either way the
            // handle goes into the list.
            handles.push_back(snes_mod_audio_play_loop(1 + static_cast<int32_t>(rng() % 64), rng() % 101,
                                                       rng() % 300, rng() % 300));
            break;
        case 4:
            if (!handles.empty()) {
                int32_t h = handles[rng() % handles.size()];
                // The pitch stays within 256..4096, the setter's own range. A stale handle makes
                // this and the stop return 0 without effect.
                snes_mod_audio_set_voice_pitch(h, 256 + static_cast<int32_t>(rng() % 3841));
                snes_mod_audio_stop_voice(handles[rng() % handles.size()]);
            }
            break;
        default:
            if (rng() % 16 == 0)
                snes_mod_audio_stop_all();
            break;
        }
        // Every 500 rounds the main thread yields so the audio thread gets time to mix while clips
        // change.
        if (round % 500 == 0)
            std::this_thread::yield();
    }
    // Let the audio thread mix at least a few blocks over the final state too (a guard, not a timing).
    int32_t seen = blocks.load();
    // Waiting for four more blocks than were counted means the final state is mixed before the
    // thread is stopped.
    while (blocks.load() < seen + 4)
        std::this_thread::yield();
    done = true;
    audio.join();
    EXPECT_EQ(out_of_range.load(), 0);
    // Confirms the audio thread mixed at all, so the range check above was not vacuous.
    EXPECT_GT(blocks.load(), 0);
}

// ---------------------------------------------------------------------------------------------------
// Through the runtime on the demo machine

class ModAudioRuntimeTest : public ModAudioTest {
protected:
    // The demo cartridge image read in SetUp and handed to SnesInit.
    std::vector<uint8_t> image;
    // A copy of the driver's game info, kept as a member so the pointer passed to RtlRegisterGame
    // stays alive until TearDown registers nullptr.
    RtlGameInfo info{};

    void SetUp() override
    {
        ModAudioTest::SetUp();
        image = testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
        // An empty image means the demo cartridge is absent, and nothing after this can run.
        ASSERT_FALSE(image.empty()) << "demo.sfc was not built";
        snes_generic_frame_driver_set_boot_policy(nullptr);
        info = *snes_generic_frame_driver_game_info("demo");
        RtlRegisterGame(&info);
        ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);
        RtlSetAudioOutputRate(kRate);
        RtlAudioOutputReset();
    }

    void TearDown() override
    {
        // The machine is freed before the game is unregistered, and mod audio is cleared last by
        // the base fixture.
        SnesFree();
        RtlRegisterGame(nullptr);
        ModAudioTest::TearDown();
    }

    // A looping clip of a constant playing; returns its handle.
    int32_t start_loop()
    {
        // 64 frames of 1234 looping over the whole clip, so every rendered frame carries exactly
        // 1234 from it.
        int32_t id = constant_clip(1234, 64);
        return snes_mod_audio_play_loop(id, 100, 0, 0);
    }
};

TEST_F(ModAudioRuntimeTest, RendererMixesALoopingClip)
{
    std::vector<int16_t> quiet(512 * 2, 0);
    // Renders one block with no mod voice before the clip starts.
    RtlRenderAudio(quiet.data(), 512, 2);
    std::vector<int16_t> with(512 * 2, 0);
    int32_t handle = start_loop();
    ASSERT_NE(handle, 0);
    RtlRenderAudio(with.data(), 512, 2);
    RtlRenderAudio(quiet.data(), 512, 2);  // whatever the S-DSP side gives now, without the clip below
    snes_mod_audio_stop_voice(handle);
    std::vector<int16_t> without(512 * 2, 0);
    RtlRenderAudio(without.data(), 512, 2);
    // No frame ran, so the S-DSP side is the same silence in both blocks: the difference is the clip,
    // on every frame of the block (it loops over its 64 frames).
    for (size_t k = 0; k < with.size(); k++)
        ASSERT_EQ(with[k] - without[k], 1234) << "sample " << k;
}

TEST_F(ModAudioRuntimeTest, ResetsAndLoadsStopVoicesButRollbackKeepsThem)
{
    // Three frames give the machine a state to save in all three snapshot forms.
    for (int k = 0; k < 3; k++)
        RtlRunFrame(0);
    std::vector<uint8_t> snapshot(4u << 20);
    // Returns the bytes written into the 4 MiB buffer, and 0 if nothing was written.
    uint64_t snapshot_size = RtlSaveSnapshotToMemory(snapshot.data(), snapshot.size());
    ASSERT_GT(snapshot_size, 0u);
    // The rollback buffer is sized from the runtime's own bound, not a guess.
    std::vector<uint8_t> rollback(RtlRollbackSnapshotBound());
    uint64_t rollback_size = RtlRollbackSaveToMemory(rollback.data(), rollback.size());
    ASSERT_GT(rollback_size, 0u);
    testsupport::TempDir dir;
    std::string path = (dir.path() / "slot.sav").string();
    ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));

    // stops tells whether the action must free mod voices and raise the reset generation. Only the
    // rollback load keeps them.
    struct Case {
        const char *what;
        std::function<bool()> act;
        bool stops;
    } cases[] = {
        {"RtlReset", [] { RtlReset(0); return true; }, true},
        {"RtlLoadSnapshot", [&] { return RtlLoadSnapshot(path.c_str()); }, true},
        {"RtlLoadSnapshotFromMemory", [&] { return RtlLoadSnapshotFromMemory(snapshot.data(), snapshot_size); },
         true},
        {"RtlRollbackLoadFromMemory", [&] { return RtlRollbackLoadFromMemory(rollback.data(), rollback_size); },
         false},
    };
    for (const Case &c : cases) {
        // A fresh loop each case, because the previous case's action or clear_all freed the last
        // one.
        int32_t handle = start_loop();
        ASSERT_NE(handle, 0) << c.what;
        uint32_t resets = snes_mod_audio_reset_generation();
        ASSERT_TRUE(c.act()) << c.what;
        EXPECT_EQ(snes_mod_audio_voice_active(handle), c.stops ? 0 : 1) << c.what;
        // A stopping action raises the generation by exactly one; the rollback load leaves it
        // unchanged.
        EXPECT_EQ(snes_mod_audio_reset_generation(), resets + (c.stops ? 1 : 0)) << c.what;
        // Empties the registry so the next case's clip does not count against the 64 rows or the
        // budget alongside this one.
        clear_all();
    }
}

}  // namespace
