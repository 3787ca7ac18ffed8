// Rewind on the demo cartridge with the real runtime, in process: the configuration from the host's
// defaults and the environment, the ring's capture and wrap, the commit that restores a snapshot and
// drops the newer ones, a refused snapshot, the filmstrip's opening and stepping, and its picture (the
// time label, the timeline, the six cells with their thumbnails and frames, the footer).
#include "game/demo_fixture.h"

#include "overlays/snes_overlay_draw.h"
#include "overlays/snes_rewind.h"
#include "runtime/snapshot.h"
#include "support/scoped_env.h"

#include <string>

namespace {

constexpr uint32_t kStripBackground = 0xFF101014;
constexpr uint32_t kCellFrame = 0xFF404048;
constexpr uint32_t kWhite = 0xFFFFFFFF;

uint64_t wram_fingerprint()
{
    return demofix::fnv64(g_ram, kSnesWramSize);
}

// The snapshot the runtime would write now, hashed.
uint64_t snapshot_hash()
{
    static std::vector<uint8_t> buffer(4u << 20);
    uint64_t size = RtlSaveSnapshotToMemory(buffer.data(), buffer.size());
    EXPECT_GT(size, 0u);
    return demofix::fnv64(buffer.data(), (size_t)size);
}

struct Rewind : testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(demofix::boot(demofix::demo_image()));
        snes_rewind_shutdown();
        snes_rewind_set_defaults(1, kRewindDepthDefault, kRewindIntervalDefault);
    }
    void TearDown() override
    {
        snes_rewind_shutdown();
        SnesFree();
    }

    // Configures with the given interval (environment) and the host's default depth.
    void configure(const char *interval, const char *depth = nullptr)
    {
        env.set("CORVANE_REWIND_INTERVAL", interval);
        env.set("CORVANE_REWIND_DEPTH", depth);
        snes_rewind_shutdown();
        testing::internal::CaptureStderr();
        snes_rewind_configure();
        testing::internal::GetCapturedStderr();
    }

    // One host frame: the frame, its picture to rewind (or a solid picture of the given colour), and
    // the frame note.
    void frame(uint32_t solid = 0)
    {
        demofix::run_frame(demofix::scripted_pad(frame_number++), &pixels);
        if (solid)
            pixels.assign(pixels.size(), solid);
        snes_rewind_note_framebuffer(pixels.data(), demofix::kWidth, demofix::kHeight);
        snes_rewind_note_frame();
    }

    // Frames until `captures` more snapshots were taken (interval 1: one per frame).
    void capture(int32_t captures)
    {
        for (int32_t i = 0; i < captures * snes_rewind_interval(); i++)
            frame();
    }

    const uint32_t *strip()
    {
        const uint32_t *image = nullptr;
        int32_t w = 0, h = 0;
        EXPECT_EQ(snes_rewind_overlay_image(&image, &w, &h), 1);
        EXPECT_EQ(w, kRewindStripWidth);
        EXPECT_EQ(h, kRewindStripHeight);
        return image;
    }

    testsupport::ScopedEnv env;
    std::vector<uint32_t> pixels;
    int32_t frame_number = 0;
};

// ---- configuration ------------------------------------------------------------------------------------

TEST_F(Rewind, ConfigurationFromHostDefaultsAndEnvironment)
{
    struct Case {
        int host_enabled;
        int32_t host_depth, host_interval;  // 0: keep what the host gave before
        const char *rewind, *depth, *interval;
        int enabled;
        int32_t expected_depth, expected_interval;
    } cases[] = {
        // The fixture gave the host's defaults 60 and 6.
        {1, 0, 0, nullptr, nullptr, nullptr, 1, 60, 6},
        {1, 0, 0, nullptr, "2", nullptr, 1, 4, 6},
        {1, 0, 0, nullptr, "1000", "0", 1, 240, 1},
        {1, 0, 0, nullptr, "-5", "61", 1, 4, 60},
        {1, 0, 0, "", nullptr, nullptr, 1, 60, 6},  // set but empty: rewind stays on
        // The host's values; the environment over them.
        {1, 30, 3, nullptr, nullptr, nullptr, 1, 30, 3},
        {1, 0, 0, nullptr, "", "", 1, 30, 3},  // empty values count as unset; 0 keeps the host's values
        {1, 30, 3, nullptr, "10", nullptr, 1, 10, 3},
        // The host's depth is held to the environment's range: a hand-edited config.ini cannot ask for
        // thousands of slots.
        {1, 5000, 3, nullptr, nullptr, nullptr, 1, 240, 3},
        {1, 2, 3, nullptr, nullptr, nullptr, 1, 4, 3},
        // Off: from the environment even when the host enables it, or from the host.
        {1, 30, 3, "0", nullptr, nullptr, 0, 0, 0},
        {1, 30, 3, "0ff", "20", nullptr, 0, 0, 0},
        {0, 30, 3, "1", nullptr, nullptr, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("rewind=") + (c.rewind ? c.rewind : "(unset)") +
                     " depth=" + (c.depth ? c.depth : "(unset)") + " interval=" + (c.interval ? c.interval : "(unset)"));
        env.set("CORVANE_REWIND", c.rewind);
        env.set("CORVANE_REWIND_DEPTH", c.depth);
        env.set("CORVANE_REWIND_INTERVAL", c.interval);
        snes_rewind_shutdown();
        snes_rewind_set_defaults(c.host_enabled, c.host_depth, c.host_interval);
        testing::internal::CaptureStderr();
        snes_rewind_configure();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(snes_rewind_enabled(), c.enabled);
        if (!c.enabled) {
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(snes_rewind_depth(), c.expected_depth);
        EXPECT_EQ(snes_rewind_interval(), c.expected_interval);
        char line[128];
        std::snprintf(line, sizeof line, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n",
                      c.expected_depth, c.expected_interval, c.expected_depth * c.expected_interval / 60.0);
        EXPECT_EQ(err, line);
    }
    // Configuring again without a shutdown changes nothing.
    env.set("CORVANE_REWIND_DEPTH", "100");
    snes_rewind_configure();
    EXPECT_EQ(snes_rewind_enabled(), 0);
}

// ---- capture ------------------------------------------------------------------------------------------

TEST_F(Rewind, CapturesOnTheIntervalMeasureOnceAndCarryTheLiveThumbnail)
{
    env.set("CORVANE_REWIND_INTERVAL", "3");
    testing::internal::CaptureStderr();
    snes_rewind_configure();
    // Before any picture: the first snapshot has no thumbnail.
    demofix::run_frame(0, &pixels);
    snes_rewind_note_frame();
    snes_rewind_note_frame();
    EXPECT_EQ(snes_rewind_count(), 0);
    snes_rewind_note_frame();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(snes_rewind_count(), 1);
    EXPECT_EQ(snes_rewind_slot_at(0)->has_thumb, 0);
    EXPECT_EQ(snes_rewind_slot_at(0)->valid, 1);
    size_t size = snes_rewind_slot_at(0)->used;
    char line[128];
    std::snprintf(line, sizeof line, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", size,
                  60.0 * (double)size / 1048576.0);
    EXPECT_TRUE(err.find(line) != std::string::npos) << err;
    EXPECT_EQ(snes_rewind_slot_at(0)->capacity, size + size / 8 + 4096);

    // Three more frames with a picture: the thumbnail is its 128 x 112 downscale, alpha forced.
    for (int i = 0; i < 3; i++)
        frame();
    ASSERT_EQ(snes_rewind_count(), 2);
    const RewindSlot *slot = snes_rewind_slot_at(0);
    ASSERT_EQ(slot->has_thumb, 1);
    for (int32_t y : {0, 55, 111})
        for (int32_t x : {0, 64, 127})
            EXPECT_EQ(slot->thumb[y * 128 + x], pixels[(size_t)(y * 224 / 112) * 256 + x * 2] | 0xFF000000u)
                << x << "," << y;
}

TEST_F(Rewind, SixtyOneCapturesAtDepthSixtyKeepTheNewestSixty)
{
    configure("1");
    ASSERT_EQ(snes_rewind_depth(), 60);
    std::vector<uint64_t> taken;
    for (int i = 0; i < 61; i++) {
        frame();
        taken.push_back(snapshot_hash());
    }
    ASSERT_EQ(snes_rewind_count(), 60);
    EXPECT_EQ(snes_rewind_head(), 1);
    auto blob_hash = [](int32_t selection) {
        const RewindSlot *slot = snes_rewind_slot_at(selection);
        return demofix::fnv64(slot->blob, slot->used);
    };
    EXPECT_EQ(blob_hash(0), taken[60]);
    EXPECT_EQ(blob_hash(59), taken[1]);  // the first one taken was overwritten
    EXPECT_EQ(snes_rewind_slot_at(60), nullptr);
}

// ---- commit -------------------------------------------------------------------------------------------

TEST_F(Rewind, CommittingSelectionThreeOfTenRestoresItAndDropsTheNewer)
{
    configure("1");
    std::vector<uint64_t> fingerprints;
    for (int i = 0; i < 10; i++) {
        frame();
        fingerprints.push_back(wram_fingerprint());
    }
    ASSERT_EQ(snes_rewind_open(), 1);
    for (int i = 0; i < 3; i++)
        snes_rewind_step(-1);
    ASSERT_EQ(snes_rewind_selection(), 3);
    RewindSlot *restored = snes_rewind_slot_at(3);
    snes_rewind_commit();

    EXPECT_EQ(snes_rewind_is_open(), 0);
    EXPECT_EQ(snes_rewind_count(), 7);
    EXPECT_EQ(snes_rewind_selection(), 0);
    EXPECT_EQ(snes_rewind_slot_at(0), restored);
    EXPECT_EQ(wram_fingerprint(), fingerprints[6]);
    // The next capture goes into the slot after the restored one.
    frame();
    EXPECT_EQ(snes_rewind_count(), 8);
    EXPECT_EQ(snes_rewind_slot_at(1), restored);
    EXPECT_EQ(snes_rewind_slot_at(0), restored + 1);
}

TEST_F(Rewind, ARefusedSnapshotChangesNeitherRingNorMachine)
{
    configure("1");
    for (int i = 0; i < 10; i++)
        frame();
    RewindSlot *slot = snes_rewind_slot_at(3);
    std::memset(slot->blob, 0x5A, 16);  // the stream's header no longer reads as a snapshot
    uint64_t before_ram = wram_fingerprint();
    demofix::Registers before_regs = demofix::registers_of(g_cpu);
    int32_t head = snes_rewind_head();

    ASSERT_EQ(snes_rewind_open(), 1);
    for (int i = 0; i < 3; i++)
        snes_rewind_step(-1);
    testing::internal::CaptureStderr();
    snes_rewind_commit();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[snes_rewind] snapshot 3 refused; staying put\n");
    EXPECT_EQ(snes_rewind_is_open(), 0);
    EXPECT_EQ(snes_rewind_count(), 10);
    EXPECT_EQ(snes_rewind_head(), head);
    EXPECT_EQ(snes_rewind_slot_at(3), slot);
    EXPECT_EQ(wram_fingerprint(), before_ram);
    EXPECT_EQ(demofix::registers_of(g_cpu), before_regs);
}

// ---- the filmstrip ------------------------------------------------------------------------------------

TEST_F(Rewind, OpensWithTwoSnapshotsOnTheNewestAndStepsStayWithinTheRing)
{
    configure("1");
    frame();
    EXPECT_EQ(snes_rewind_open(), 0);
    EXPECT_EQ(snes_rewind_overlay_image(nullptr, nullptr, nullptr), 0);
    frame();
    ASSERT_EQ(snes_rewind_open(), 1);
    EXPECT_EQ(snes_rewind_selection(), 0);
    snes_rewind_step(1);  // newer than the newest
    EXPECT_EQ(snes_rewind_selection(), 0);
    for (int i = 0; i < 5; i++)
        snes_rewind_step(-1);  // older than the oldest
    EXPECT_EQ(snes_rewind_selection(), 1);
    // Open, the ring neither captures nor takes pictures.
    frame(0xFF123456);
    EXPECT_EQ(snes_rewind_count(), 2);
    snes_rewind_close();
    EXPECT_EQ(snes_rewind_is_open(), 0);
    EXPECT_EQ(snes_rewind_selection(), 0);
    EXPECT_EQ(snes_rewind_overlay_image(nullptr, nullptr, nullptr), 0);
}

TEST_F(Rewind, TimeLabelIsTheSelectionInSecondsRightAligned)
{
    struct Case {
        const char *interval;
        int32_t back;
        const char *label;
    } cases[] = {{"6", 5, "-0.5S"}, {"6", 10, "-1.0S"}, {"4", 15, "-1.0S"}, {"4", 0, "-0.0S"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.label) + " at interval " + c.interval);
        configure(c.interval);
        capture(c.back + 2);
        ASSERT_EQ(snes_rewind_open(), 1);
        for (int32_t i = 0; i < c.back; i++)
            snes_rewind_step(-1);
        const uint32_t *image = strip();
        // The label alone over the background, right edge at column 500.
        std::vector<uint32_t> expected((size_t)kRewindStripWidth * 16, kStripBackground);
        int32_t left = 500 - 16 * (int32_t)std::strlen(c.label);
        snes_ovl_draw_text(expected.data(), kRewindStripWidth, 16, left, 0, c.label, 0xFFE2E5EB, 2);
        for (int32_t y = 0; y < 16; y++)
            for (int32_t x = 200; x < kRewindStripWidth; x++)
                ASSERT_EQ(image[(size_t)(10 + y) * kRewindStripWidth + x], expected[(size_t)y * kRewindStripWidth + x])
                    << x << "," << y;
        snes_rewind_close();
    }
}

// Laid over the frozen picture, the strip hides what lies under it: the game's text must not show
// through between the cells.
TEST_F(Rewind, TheStripHidesThePictureUnderIt)
{
    configure("1");
    capture(3);
    ASSERT_EQ(snes_rewind_open(), 1);
    const uint32_t *image = strip();
    const int32_t w = kRewindStripWidth, h = kRewindStripHeight;
    for (uint32_t under : {0xFFFFFFFFu, 0xFF000000u}) {
        std::vector<uint32_t> screen((size_t)w * h, under);
        snes_ovl_blit_panel_rect(screen.data(), w * 4, w, h, image, w, h, 0, 0, w, h);
        for (size_t i = 0; i < screen.size(); i++)
            ASSERT_EQ(screen[i], image[i]) << "pixel " << i % w << "," << i / w << " over " << std::hex << under;
    }
    snes_rewind_close();
}

TEST_F(Rewind, FourSnapshotsFillCellsTwoToFiveOldestFirst)
{
    configure("1");
    demofix::run_frame(0, &pixels);  // before any picture: no thumbnail
    snes_rewind_note_frame();
    const uint32_t colours[3] = {0xFF0000C0, 0xFF00C000, 0xFFC00000};
    for (uint32_t colour : colours)
        frame(colour);
    ASSERT_EQ(snes_rewind_open(), 1);
    const uint32_t *image = strip();
    auto at = [&](int32_t x, int32_t y) { return image[(size_t)y * kRewindStripWidth + x]; };
    auto cell_x = [](int32_t k) { return 12 + 78 * k; };

    for (int32_t k : {0, 1}) {
        EXPECT_EQ(at(cell_x(k) + 36, 70), kStripBackground) << "cell " << k;
        EXPECT_EQ(at(cell_x(k) - 1, 41), kStripBackground) << "cell " << k;
    }
    EXPECT_EQ(at(cell_x(2) + 36, 70), 0xFF202028u);  // the oldest, without a thumbnail
    for (int32_t k = 3; k < 6; k++)
        EXPECT_EQ(at(cell_x(k) + 36, 70), colours[k - 3]) << "cell " << k;
    EXPECT_EQ(at(cell_x(3), 42), colours[0]);
    EXPECT_EQ(at(cell_x(3) + 71, 104), colours[0]);
    // Frames: one pixel in grey around the others, two in white (inward) around the selected newest.
    for (int32_t k = 2; k < 5; k++) {
        EXPECT_EQ(at(cell_x(k) - 1, 41), kCellFrame) << "cell " << k;
        EXPECT_EQ(at(cell_x(k) + 72, 105), kCellFrame) << "cell " << k;
    }
    EXPECT_EQ(at(cell_x(5) - 1, 41), kWhite);
    EXPECT_EQ(at(cell_x(5), 42), kWhite);
    EXPECT_EQ(at(cell_x(5) + 72, 105), kWhite);
    EXPECT_EQ(at(cell_x(5) + 71, 104), kWhite);
    EXPECT_EQ(at(cell_x(5) + 1, 43), colours[2]);

    // The timeline: the newest lights it whole, the oldest its two leftmost columns.
    for (int32_t y = 30; y < 34; y++) {
        EXPECT_EQ(at(12, y), 0xFFE0E0E0u);
        EXPECT_EQ(at(499, y), 0xFFE0E0E0u);
        EXPECT_EQ(at(500, y), kStripBackground);
    }
    for (int i = 0; i < 3; i++)
        snes_rewind_step(-1);
    image = strip();
    EXPECT_EQ(at(13, 31), 0xFFE0E0E0u);
    EXPECT_EQ(at(14, 31), 0xFF303030u);
    EXPECT_EQ(at(499, 31), 0xFF303030u);
    EXPECT_EQ(at(cell_x(2) - 1, 41), kWhite);  // the selection moved to the oldest
    EXPECT_EQ(at(cell_x(5) - 1, 41), kCellFrame);

    // The footer bar and its two button icons.
    EXPECT_EQ(at(0, 132), 0xFF171B25u);
    EXPECT_EQ(at(511, 175), 0xFF171B25u);
    EXPECT_EQ(at(12 + 9, 145), 0xFF6BE06Bu);   // top of the A icon's ring
    EXPECT_EQ(at(120 + 9, 145), 0xFFFF6B6Bu);  // top of the B icon's ring
}

TEST_F(Rewind, WindowOfSixFollowsTheSelectionThroughALongRing)
{
    configure("1");
    for (uint32_t i = 0; i < 12; i++)
        frame(0xFF000000u | (i + 1));  // snapshot i carries blue level i + 1
    ASSERT_EQ(snes_rewind_open(), 1);
    auto shown = [&](int32_t k) {
        const uint32_t *image = strip();
        return (int32_t)(12 - (image[(size_t)60 * kRewindStripWidth + 12 + 78 * k + 36] & 0xFF));
    };
    // Selection 0: selections 5..0 from the left. Selection 7: the window starts 3 older (4..9).
    for (int32_t k = 0; k < 6; k++)
        EXPECT_EQ(shown(k), 5 - k) << "cell " << k;
    for (int i = 0; i < 7; i++)
        snes_rewind_step(-1);
    for (int32_t k = 0; k < 6; k++)
        EXPECT_EQ(shown(k), 9 - k) << "cell " << k;
    // At the oldest the window is the six oldest.
    for (int i = 0; i < 10; i++)
        snes_rewind_step(-1);
    for (int32_t k = 0; k < 6; k++)
        EXPECT_EQ(shown(k), 11 - k) << "cell " << k;
}

}  // namespace
