// MSU-1 device against real files in a temporary directory: how CORVANE_MSU1 and the ROM path pick
// the base, the pack search, the ID and status registers, the data file, and tracks that play, loop,
// stop, resample and mix at a volume.
#include "console/msu1.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform_apu_lock.h"
#include "platform/platform_switches.h"
#include "runtime/audio_output.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Frame {
    int16_t left;
    int16_t right;
};

// Each frame is written left then right, each sample as 16-bit little-endian; with `header` set,
// the bytes "MSU1" and a 32-bit little-endian loop point come first, so (-2, 3) alone gives FE FF
// 03 00 and a header adds 8 bytes.
std::vector<uint8_t> pcm_bytes(const std::vector<Frame> &frames, bool header = false, uint32_t loop = 0)
{
    std::vector<uint8_t> bytes;
    if (header) {
        // The loop tests show the loop point counts frames: 3 restarts playback at the fourth
        // frame.
        bytes = {'M', 'S', 'U', '1', static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8),
                 static_cast<uint8_t>(loop >> 16), static_cast<uint8_t>(loop >> 24)};
    }
    for (const Frame &f : frames) {
        for (int16_t s : {f.left, f.right}) {
            bytes.push_back(static_cast<uint8_t>(s));
            // Going through uint16_t makes the shift unsigned, so a negative sample's high byte is
            // its two's-complement high byte (-2 gives 0xFF).
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        }
    }
    return bytes;
}

// Frame k is (k * scale, -k * scale).
std::vector<Frame> ramp(int count, int scale = 1)
{
    std::vector<Frame> frames;
    // With scale 100 this gives (0, 0), (100, -100), (200, -200); on a ramp the mixed value shows
    // which source frame was played.
    for (int k = 0; k < count; ++k)
        frames.push_back({static_cast<int16_t>(k * scale), static_cast<int16_t>(-k * scale)});
    return frames;
}

std::vector<Frame> constant(int count, int16_t left, int16_t right)
{
    return std::vector<Frame>(count, Frame{left, right});
}

class Msu1Test : public ::testing::Test {
protected:
    // The resolver and environment are cleared and the switches reloaded before msu1_init, so the
    // init sees the device off; the rate goes back to 44100 because several tests change it.
    void TearDown() override
    {
        msu1_set_track_resolver(nullptr, nullptr);
        unsetenv("CORVANE_MSU1");
        switches_reload();
        msu1_init();  // closes the files before the directory goes
        RtlSetAudioOutputRate(44100);
    }

    // Turns the device on with CORVANE_MSU1 = value; returns what it printed.
    std::string start(const std::string &value)
    {
        // The switches are reloaded after every environment change and before msu1_init.
        setenv("CORVANE_MSU1", value.c_str(), 1);
        switches_reload();
        // Only the init is captured, so the returned text is exactly what it printed.
        testing::internal::CaptureStdout();
        msu1_init();
        return testing::internal::GetCapturedStdout();
    }

    void start_with_base(const std::string &name) { start((dir_ / name).string()); }

    void write_track(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        testsupport::write_file(dir_ / name, bytes);
    }

    void select(uint16_t track)
    {
        // The low byte goes first; the tests read the status right after the high-byte write to
        // $2005.
        msu1_write(0x2004, static_cast<uint8_t>(track));
        msu1_write(0x2005, static_cast<uint8_t>(track >> 8));
    }

    // In the values seen here, bit 0 is always set, 0x08 marks a missing track, 0x10 playing and
    // 0x20 repeat: 0x09, 0x21, 0x11 and 0x31.
    uint8_t status() { return msu1_read(0x2000); }

    // Mixes `count` frames into a buffer that starts at (base_l, base_r).
    std::vector<Frame> mix(int count, int16_t base_l = 0, int16_t base_r = 0)
    {
        // The buffer is pre-filled so a test can see that msu1_mix adds to what is there: base
        // 1000 plus a sample of 10000 reads back 11000.
        std::vector<int16_t> buffer;
        for (int i = 0; i < count; ++i) {
            buffer.push_back(base_l);
            buffer.push_back(base_r);
        }
        // The mix runs under the APU lock, which is released before the buffer is read back.
        RtlApuLock();
        msu1_mix(buffer.data(), count);
        RtlApuUnlock();
        std::vector<Frame> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back({buffer[i * 2], buffer[i * 2 + 1]});
        return frames;
    }

    testsupport::TempDir temp_;
    // temp_ is declared first, so it already exists when dir_ is initialised from it.
    fs::path dir_ = temp_.path();
};

TEST_F(Msu1Test, EnvironmentDecidesWhereTheBaseComesFrom)
{
    EXPECT_EQ(start(""), "");
    EXPECT_FALSE(msu1_enabled());
    unsetenv("CORVANE_MSU1");
    switches_reload();
    msu1_init();
    EXPECT_FALSE(msu1_enabled());
    EXPECT_EQ(msu1_read(0x2002), 0);  // nothing answers while off
    // A ROM path given while the device is off does not turn it on.
    msu1_set_rom_path("game.sfc");
    EXPECT_FALSE(msu1_enabled());

    // "0" and "1x" are base paths; only the four words (any case) wait for the ROM path.
    for (const char *value : {"0", "1x"}) {
        EXPECT_EQ(start(value), std::string("[MSU-1] enabled: base='") + value + "'\n");
        EXPECT_TRUE(msu1_enabled()) << value;
    }
    for (const char *value : {"1", "on", "TRUE", "Auto"}) {
        EXPECT_EQ(start(value), "[MSU-1] enabled: base='(awaiting ROM path)'\n") << value;
        EXPECT_FALSE(msu1_enabled()) << value;
        // An empty ROM path leaves a waiting device off.
        msu1_set_rom_path("");
        EXPECT_FALSE(msu1_enabled()) << value;
    }
}

TEST_F(Msu1Test, RomPathLosesOnlyAnExtensionAfterTheLastSeparator)
{
    struct Case {
        const char *rom;
        const char *base;
    };
    // In "music.pack/game" the only dot comes before the last separator, so nothing is cut; in the
    // other two only the final extension goes.
    const Case cases[] = {
        {"music.pack/game", "music.pack/game"},
        {"music/game.sfc", "music/game"},
        {"music.pack\\game.smc", "music.pack\\game"},
    };
    std::vector<uint8_t> data = {0x5A, 0xA5};
    for (const Case &c : cases) {
        // Only the parent directories are made; the ROM file itself is never written, so only its
        // path string matters.
        fs::create_directories((dir_ / c.rom).parent_path());
        testsupport::write_file(dir_ / (std::string(c.base) + ".msu"), data);
        // Each pass starts the device again, so no ROM path is left over from the previous pass.
        start("TRUE");
        msu1_set_rom_path((dir_ / c.rom).string().c_str());
        ASSERT_TRUE(msu1_enabled()) << c.rom;
        EXPECT_EQ(msu1_read(0x2001), 0x5A) << c.rom;  // the data file is "<base>.msu"
        // 0xA5 is the second data byte, so the later path is ignored and the first data file stays
        // open and moves on.
        msu1_set_rom_path((dir_ / "other.sfc").string().c_str());  // the first path stays
        EXPECT_EQ(msu1_read(0x2001), 0xA5) << c.rom;
    }
}

TEST_F(Msu1Test, PackSearchPicksThePrefixWithTheMostTracks)
{
    fs::path pack = dir_ / "pack";
    fs::create_directory(pack);
    for (const char *name : {"a-1.pcm", "a-2.pcm", "b-1.pcm", "-12.pcm", "ab12.pcm", "a-1.wav", "c-1.txt"})
        testsupport::write_file(pack / name, pcm_bytes(constant(4, 100, 100)));
    // A trailing "//" on the directory still finds the pack; prefix "a" wins with two tracks (a-1,
    // a-2), and no other name gives any prefix more.
    std::string printed = start(pack.string() + "//");
    EXPECT_EQ(printed, "[MSU-1] pack base auto-detected: " + (pack / "a").string() +
                           " (2 tracks)\n[MSU-1] enabled: base='" + (pack / "a").string() + "'\n");
    // Track 2 exists under base "pack/a" as a-2.pcm, so no missing bit is set.
    select(2);
    EXPECT_EQ(status(), 0x01);

    // A directory with no track files keeps the directory itself as the base.
    fs::create_directory(dir_ / "empty");
    EXPECT_EQ(start((dir_ / "empty").string()), "[MSU-1] enabled: base='" + (dir_ / "empty").string() + "'\n");
}

TEST_F(Msu1Test, PackFoundByPaddedOrUppercaseNamesAlsoPlaysByThem)
{
    fs::path pack = dir_ / "pack";
    fs::create_directory(pack);
    testsupport::write_file(pack / "a-1.pcm", pcm_bytes(constant(4, 1, 1)));
    testsupport::write_file(pack / "a-2.pcm", pcm_bytes(constant(4, 2, 2)));
    testsupport::write_file(pack / "b-01.pcm", pcm_bytes(constant(4, 11, -11)));
    testsupport::write_file(pack / "b-02.pcm", pcm_bytes(constant(4, 12, -12)));
    testsupport::write_file(pack / "b-10.pcm", pcm_bytes(constant(4, 20, -20)));
    testsupport::write_file(pack / "b-3.PCM", pcm_bytes(constant(4, 13, -13)));
    std::string printed = start(pack.string());
    // Prefix "b" has four tracks (b-01, b-02, b-10, b-3.PCM) against a's two.
    EXPECT_NE(printed.find((pack / "b").string() + " (4 tracks)"), std::string::npos) << printed;

    RtlSetAudioOutputRate(44100);
    struct Case {
        uint16_t track;
        int16_t left;
    };
    // Each track number reaches its zero-padded or uppercase file: 1 gives b-01's 11 and 3 gives
    // b-3.PCM's 13.
    for (const Case c : {Case{1, 11}, Case{2, 12}, Case{3, 13}, Case{10, 20}}) {
        select(c.track);
        ASSERT_EQ(status(), 0x01) << "track " << c.track;
        // Writing 1 to $2007 plays without repeat; writing 3 plays with repeat (status 0x31
        // below).
        msu1_write(0x2007, 1);
        EXPECT_EQ(mix(1)[0].left, c.left) << "track " << c.track;
    }
    select(4);
    // No b-4 file exists, so track 4 reports missing.
    EXPECT_EQ(status(), 0x09);
}

TEST_F(Msu1Test, IdentificationAndFreshStatus)
{
    start_with_base("game");
    // The six ID bytes sit at $2002-$2007; with no track selected and no data file the status is
    // 0x01.
    char id[7] = {};
    for (int i = 0; i < 6; ++i)
        id[i] = static_cast<char>(msu1_read(static_cast<uint16_t>(0x2002 + i)));
    EXPECT_STREQ(id, "S-MSU1");
    EXPECT_EQ(status(), 0x01);
}

TEST_F(Msu1Test, DataFileReadsSequentiallyFromTheSeekPosition)
{
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    testsupport::write_file(dir_ / "game.msu", data);
    start_with_base("game");

    EXPECT_EQ(msu1_read(0x2001), data[0]);
    EXPECT_EQ(msu1_read(0x2001), data[1]);
    // The seek happens on the write to $2003, with the offset little-endian in $2000-$2003.
    msu1_write(0x2000, 0x05);
    msu1_write(0x2001, 0x01);
    msu1_write(0x2002, 0x00);
    EXPECT_EQ(msu1_read(0x2001), data[2]);
    msu1_write(0x2003, 0x00);
    EXPECT_EQ(msu1_read(0x2001), data[0x105]);
    EXPECT_EQ(msu1_read(0x2001), data[0x106]);
    // Only the top byte changes; the lower three kept from before give 0x01000105, beyond the 300
    // bytes, so reads return 0.
    msu1_write(0x2003, 0x01);  // 0x01000105: past the end
    EXPECT_EQ(msu1_read(0x2001), 0);
    msu1_write(0x2000, 0x2B);
    msu1_write(0x2001, 0x01);
    // 0x12B is 299, the last index of the 300-byte file.
    msu1_write(0x2003, 0x00);  // 0x12B: the last byte, then the end
    EXPECT_EQ(msu1_read(0x2001), data[0x12B]);
    EXPECT_EQ(msu1_read(0x2001), 0);
}

TEST_F(Msu1Test, MissingDataFileReadsZeroAndIsNotOpenedLater)
{
    start_with_base("game");
    EXPECT_EQ(msu1_read(0x2001), 0);
    // The data file is opened only by msu1_init; a file created afterwards stays unread even after
    // a seek.
    testsupport::write_file(dir_ / "game.msu", {9, 9, 9});
    msu1_write(0x2003, 0);
    EXPECT_EQ(msu1_read(0x2001), 0);
    EXPECT_EQ(status(), 0x01);
}

TEST_F(Msu1Test, MissingTrackSetsBit3AndRefusesToPlay)
{
    write_track("game-1.pcm", pcm_bytes(constant(8, 500, 500)));
    start_with_base("game");
    select(7);
    EXPECT_EQ(status(), 0x09);
    msu1_write(0x2007, 3);
    // On a missing track, repeat (0x20) is stored but play (0x10) is not, so the mix below adds
    // nothing.
    EXPECT_EQ(status(), 0x29);  // repeat is taken, play is not
    EXPECT_EQ(mix(4)[0].left, 0);

    select(1);
    // Selecting another track keeps the repeat bit; the play write of 1 then clears it, giving
    // 0x11.
    EXPECT_EQ(status(), 0x21);
    msu1_write(0x2007, 1);
    EXPECT_EQ(status(), 0x11);
    EXPECT_EQ(mix(4)[3].left, 500);
}

TEST_F(Msu1Test, TrackWithoutRepeatPlaysToItsEndAndStops)
{
    RtlSetAudioOutputRate(44100);  // one source frame per output frame
    // The header's loop point of 2 is ignored, because repeat is off.
    write_track("game-3.pcm", pcm_bytes(ramp(6, 100), true, 2));
    start_with_base("game");
    select(3);
    msu1_write(0x2007, 1);
    std::vector<Frame> out = mix(4, 1, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i].left, 1 + i * 100) << i;
    // Pausing does not move the position: after resuming, the next frame is frame 4 (400).
    msu1_write(0x2007, 0);  // pause, then resume where it was
    EXPECT_EQ(mix(2)[0].left, 0);
    msu1_write(0x2007, 1);
    out = mix(4);
    EXPECT_EQ(out[0].left, 400);
    EXPECT_EQ(out[1].left, 500);
    EXPECT_EQ(out[1].right, -500);
    EXPECT_EQ(out[2].left, 0);  // the end: silence and the play bit drops
    EXPECT_EQ(out[3].left, 0);
    EXPECT_EQ(status(), 0x01);
}

TEST_F(Msu1Test, RepeatingTrackLoopsAtItsLoopPointAcrossCalls)
{
    RtlSetAudioOutputRate(44100);
    write_track("game-2.pcm", pcm_bytes(ramp(10, 100), true, 3));
    start_with_base("game");
    select(2);
    msu1_write(0x2007, 3);
    EXPECT_EQ(status(), 0x31);

    // 0..9 once, then 3..9 forever; calls of different sizes, including ones longer than the loop.
    std::vector<int16_t> expected;
    // 4+9+25+1+30+3+50 is 122 mixed frames: frames 0 to 9, then 3 to 9 over and over; expected is
    // cut to that length.
    for (int k = 0; k < 10; ++k)
        expected.push_back(static_cast<int16_t>(k * 100));
    while (expected.size() < 200)
        for (int k = 3; k < 10; ++k)
            expected.push_back(static_cast<int16_t>(k * 100));
    std::vector<int16_t> got;
    for (int count : {4, 9, 25, 1, 30, 3, 50})
        for (const Frame &f : mix(count))
            got.push_back(f.left);
    expected.resize(got.size());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(status(), 0x31);
}

TEST_F(Msu1Test, LoopPointPastTheEndStopsInsteadOfSpinning)
{
    RtlSetAudioOutputRate(44100);
    // The loop point of 50 lies beyond the four frames, so after frame 3 the output is silent and
    // only repeat stays set (0x21).
    write_track("game-2.pcm", pcm_bytes(ramp(4, 100), true, 50));
    start_with_base("game");
    select(2);
    msu1_write(0x2007, 3);
    std::vector<Frame> out = mix(8);
    EXPECT_EQ(out[3].left, 300);
    EXPECT_EQ(out[4].left, 0);
    EXPECT_EQ(status(), 0x21);
}

TEST_F(Msu1Test, SevenByteTrackIsHeaderlessAudio)
{
    RtlSetAudioOutputRate(44100);
    // Seven bytes are too short for the 8-byte header, so they are played as raw audio: one whole
    // frame, then a leftover byte that is not a frame.
    write_track("game-5.pcm", {'M', 'S', 'U', '1', 0x02, 0x00, 0x00});
    start_with_base("game");
    select(5);
    ASSERT_EQ(status(), 0x01);
    msu1_write(0x2007, 1);
    std::vector<Frame> out = mix(2);
    EXPECT_EQ(out[0].left, 0x534D);  // "MS"
    EXPECT_EQ(out[0].right, 0x3155);  // "U1"
    EXPECT_EQ(out[1].left, 0);
    EXPECT_EQ(status(), 0x01);
}

TEST_F(Msu1Test, At48kHzA480FrameCallConsumes441AndCarriesOne)
{
    RtlSetAudioOutputRate(48000);
    // The track has no header, so its frames start at byte 0.
    write_track("game-1.pcm", pcm_bytes(ramp(2000)));
    start_with_base("game");
    select(1);
    msu1_write(0x2007, 1);
    std::vector<Frame> first = mix(480);
    // On a ramp the interpolated value is the source position itself.
    for (int i : {0, 1, 12, 240, 479})
        EXPECT_EQ(first[i].left, static_cast<int16_t>(i * 44100 / 48000)) << i;
    std::vector<Frame> second = mix(480);
    // 480 output frames cover 480*44100/48000 = 441 source frames exactly, so the second call
    // starts at frame 441 and its frame 479 is 441+440.
    EXPECT_EQ(second[0].left, 441);
    EXPECT_EQ(second[0].right, -441);
    EXPECT_EQ(second[479].left, 441 + 440);
}

TEST_F(Msu1Test, VolumeScalesAndTheSumSaturates)
{
    RtlSetAudioOutputRate(44100);
    write_track("game-1.pcm", pcm_bytes(constant(100, 10000, -10000)));
    start_with_base("game");
    select(1);
    msu1_write(0x2007, 1);
    struct Case {
        uint8_t volume;
        int16_t base;
        int16_t left;
        int16_t right;
    };
    // The sample is scaled by volume/255 (10000*128/255 is 5019), then added to the base and
    // clamped: 30000+10000 gives 32767, and -30000-10000 gives -32768.
    const Case cases[] = {
        {255, 1000, 11000, -9000},
        {128, 1000, 1000 + 10000 * 128 / 255, 1000 - 10000 * 128 / 255},
        {0, 1000, 1000, 1000},
        {255, 30000, 32767, 20000},
        {255, -30000, -20000, -32768},
    };
    for (const Case &c : cases) {
        msu1_write(0x2006, c.volume);
        Frame f = mix(1, c.base, c.base)[0];
        EXPECT_EQ(f.left, c.left) << int(c.volume) << " " << c.base;
        EXPECT_EQ(f.right, c.right) << int(c.volume) << " " << c.base;
    }
}

TEST_F(Msu1Test, VolumeZeroStillAdvancesTheTrack)
{
    RtlSetAudioOutputRate(44100);
    write_track("game-1.pcm", pcm_bytes(ramp(100)));
    start_with_base("game");
    select(1);
    msu1_write(0x2007, 1);
    msu1_write(0x2006, 0);
    // At volume 0 nothing is added, but the ten frames are still used up: at 255 the next frame is
    // frame 10.
    EXPECT_EQ(mix(10)[9].left, 0);
    msu1_write(0x2006, 255);
    EXPECT_EQ(mix(1)[0].left, 10);
}

// Maps track n to "custom_<n>.raw"; track 9 has no file, track 8 gives an empty path.
int custom_resolver(void *context, const char *, uint16_t track, char *path, size_t size)
{
    // Returning 0 means the track has no file; returning 1 means a path was written into `path`,
    // which holds `size` bytes.
    if (track == 9)
        return 0;
    if (track == 8) {
        path[0] = 0;
        return 1;
    }
    // `context` is the pointer given to msu1_set_track_resolver, here the test's dir_.
    const fs::path *dir = static_cast<const fs::path *>(context);
    std::snprintf(path, size, "%s/custom_%u.raw", dir->c_str(), static_cast<unsigned>(track));
    return 1;
}

TEST_F(Msu1Test, ResolverReplacesTheTrackNaming)
{
    RtlSetAudioOutputRate(44100);
    write_track("custom_300.raw", pcm_bytes(constant(4, 77, 78)));
    write_track("game-300.pcm", pcm_bytes(constant(4, 1, 1)));
    start_with_base("game");
    msu1_set_track_resolver(custom_resolver, &dir_);
    select(300);
    ASSERT_EQ(status(), 0x01);
    msu1_write(0x2007, 1);
    // 77 is from custom_300.raw, not game-300.pcm's 1, so the resolver is used instead of the
    // base-name lookup.
    EXPECT_EQ(mix(1)[0].left, 77);
    // Track 8 gives an empty path, 9 gives no file, and 5 names a custom_5.raw that does not
    // exist: each reports missing.
    for (uint16_t track : {8, 9, 5}) {
        select(track);
        EXPECT_EQ(status(), 0x09) << track;
    }
}

}  // namespace
