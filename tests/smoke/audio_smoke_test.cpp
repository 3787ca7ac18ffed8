// End-to-end check of the audio chain: an SDL3 audio stream on the dummy driver takes samples and
// the device drains them.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(AudioSmoke, DummyDeviceDrainsTheStream)
{
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
    EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");

    SDL_AudioSpec format{SDL_AUDIO_F32, 2, 48000};
    SDL_AudioStream *stream =
        SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format, nullptr, nullptr);
    ASSERT_NE(stream, nullptr) << SDL_GetError();

    std::vector<float> samples(4800 * 2);  // 0.1 s of a 440 Hz tone
    for (size_t i = 0; i < samples.size() / 2; i++) {
        float v = 0.25f * std::sin(2.0f * 3.14159265f * 440.0f * float(i) / 48000.0f);
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    ASSERT_TRUE(SDL_PutAudioStreamData(stream, samples.data(), int(samples.size() * sizeof(float))));
    EXPECT_GT(SDL_GetAudioStreamQueued(stream), 0);
    ASSERT_TRUE(SDL_ResumeAudioStreamDevice(stream));

    Uint64 deadline = SDL_GetTicks() + 30000;  // 0.1 s of sound; a busy machine may take far longer
    while (SDL_GetAudioStreamQueued(stream) > 0 && SDL_GetTicks() < deadline)
        SDL_Delay(10);
    EXPECT_EQ(SDL_GetAudioStreamQueued(stream), 0);

    SDL_DestroyAudioStream(stream);
    SDL_Quit();
}
