// Run-ahead and rewind through the game's executable as a child process (copied into its own directory,
// SDL's dummy drivers): run-ahead 2 under an input script presents the plain run's pictures two frames
// early on held stretches and leaves the same per-frame state trace; the pad self-test opens the rewind
// filmstrip with its gesture and closes it from the pad, and the rewind dump shows the filmstrip's footer
// at the bottom of the doubled frozen frame.
#include <gtest/gtest.h>

#include "host_child.h"

#include <cstring>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

#ifdef CORVANE_VOLTARIS_EXE

std::string demo_rom()
{
    return (testsupport::cartridge_dir() / "demo.sfc").string();
}

// present,frame,alpha,crc32,luma rows by frame.
std::map<uint32_t, uint32_t> presented_crcs(const fs::path &csv)
{
    std::map<uint32_t, uint32_t> crcs;
    std::istringstream in(hostchild::read_text(csv));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        unsigned present = 0, frame = 0, crc = 0;
        double alpha = 0;
        if (std::sscanf(line.c_str(), "%u,%u,%lf,%x", &present, &frame, &alpha, &crc) == 4)
            crcs[frame] = crc;
    }
    return crcs;
}

// The script below, frame by frame (frame 1 is the first): 8 idle, Right from 9 to 32, an idle frame,
// Down from 34 to 53, an idle frame, 6 idle, Left+Up from 61 to 84, then idle.
constexpr const char *kScript = "wait 8\npress right 24\npress down 20\nwait 6\npress left+up 24\n";
constexpr uint32_t kRunFrames = 90;

uint32_t script_pad(uint32_t frame)
{
    if (frame >= 9 && frame <= 32)
        return 1;
    if (frame >= 34 && frame <= 53)
        return 2;
    if (frame >= 61 && frame <= 84)
        return 3;
    return 0;
}

// The pad stays the same from a few frames before to a few after (an off-by-one in the model above
// cannot make a frame count as held).
bool held_around(uint32_t frame, uint32_t ahead)
{
    if (frame < 3)
        return false;
    for (uint32_t f = frame - 3; f <= frame + ahead + 3; f++)
        if (script_pad(f) != script_pad(frame))
            return false;
    return true;
}

struct Exe : testing::Test {
    // A run in its own folder under the test's directory: the demo counts its start-ups in its battery
    // save, so two runs compared must not share one.
    hostchild::Result run(const std::string &folder, const std::vector<std::string> &args,
                          const std::map<std::string, std::string> &env)
    {
        fs::path where = dir / folder;
        fs::create_directories(where);
        fs::path exe = hostchild::install(CORVANE_VOLTARIS_EXE, where, "voltaris");
        return hostchild::run(exe, args, where, env);
    }
    testsupport::TempDir dir;
};

TEST_F(Exe, RunaheadTwoPresentsThePlainPicturesTwoFramesEarlyWithTheSameStateTrace)
{
    fs::path script = dir / "script.txt";
    testsupport::write_file(script, std::vector<uint8_t>(kScript, kScript + std::strlen(kScript)));
    std::map<std::string, std::string> env = {{"CORVANE_RUN_FRAMES", std::to_string(kRunFrames)}};
    env["CORVANE_PRESENT_LOG"] = "presents.csv";
    env["CORVANE_STATE_TRACE"] = "trace.csv";
    hostchild::Result plain = run("plain", {"--script", script.string(), demo_rom()}, env);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(hostchild::contains(plain.err, "[runahead]")) << plain.err;

    env["CORVANE_RUNAHEAD"] = "2";
    hostchild::Result ahead = run("ahead", {"--script", script.string(), demo_rom()}, env);
    ASSERT_EQ(ahead.status, 0) << ahead.err;
    EXPECT_TRUE(hostchild::contains(ahead.err, "[runahead] 2 frame(s)\n")) << ahead.err;
    EXPECT_TRUE(hostchild::contains(ahead.err, "] exit: RUN_FRAMES reached after 90 frames\n")) << ahead.err;

    std::string plain_trace = hostchild::read_text(dir / "plain" / "trace.csv");
    EXPECT_FALSE(plain_trace.empty());
    EXPECT_EQ(hostchild::read_text(dir / "ahead" / "trace.csv"), plain_trace);

    std::map<uint32_t, uint32_t> plain_crcs = presented_crcs(dir / "plain" / "presents.csv");
    std::map<uint32_t, uint32_t> ahead_crcs = presented_crcs(dir / "ahead" / "presents.csv");
    ASSERT_EQ(plain_crcs.size(), kRunFrames);
    ASSERT_EQ(ahead_crcs.size(), kRunFrames);
    int compared = 0, moving = 0;
    for (uint32_t frame = 1; frame + 2 <= kRunFrames; frame++) {
        if (!held_around(frame, 2))
            continue;
        EXPECT_EQ(ahead_crcs[frame], plain_crcs[frame + 2]) << "frame " << frame;
        compared++;
        moving += plain_crcs[frame] != plain_crcs[frame + 2];
    }
    EXPECT_GT(compared, 45);
    EXPECT_GT(moving, 25);  // the sprite moves on those stretches: the pictures really are two frames on
}

TEST_F(Exe, PadSelftestOpensAndClosesTheFilmstripAndTheDumpShowsItsFooter)
{
    hostchild::Result r = run("pad", {demo_rom()}, {{"CORVANE_OVERLAY_SELFTEST_PAD", "20"},
                                             {"CORVANE_RUN_FRAMES", "200"},
                                             {"CORVANE_REWIND_DUMP", "rewind.ppm"}});
    EXPECT_TRUE(hostchild::contains(r.err, "[snes_rewind] 60 snapshots every 6 frames (6.0s of history)\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "[overlay_selftest_pad] frame 80: holding Select+R3 on the pad\n"))
        << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "rewind filmstrip OPEN")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "rewind filmstrip CLOSED after ")) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "rewind never opened")) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "rewind did not close")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "[overlay_dump] wrote rewind.ppm (512x448, rewind filmstrip)\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] exit: RUN_FRAMES reached after 200 frames\n")) << r.err;

    std::vector<uint8_t> ppm = testsupport::read_file(dir / "pad" / "rewind.ppm");
    const std::string header = "P6\n512 448\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + 512u * 448u * 3u);
    ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + (long)header.size()), header);
    auto pixel = [&](int x, int y) {
        const uint8_t *p = ppm.data() + header.size() + ((size_t)y * 512 + (size_t)x) * 3;
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    };
    // Rows 404 to 447: the footer bar, right of its two buttons and words.
    for (int y = 404; y < 448; y++)
        for (int x = 200; x < 512; x += 7)
            ASSERT_EQ(pixel(x, y), 0x171B25u) << x << "," << y;
    EXPECT_EQ(pixel(0, 404), 0x171B25u);
    EXPECT_NE(pixel(300, 403), 0x171B25u);  // above it, the strip's translucent body
}

#endif

}  // namespace
