// The save-state browser on the real runtime: the demo cartridge runs in process, slots are saved and
// loaded through the snapshot services into a temporary directory, and what the player sees is read back
// from the panel's pixels (text compared with the same words drawn alone) and the OSD's toast image.
#include <gtest/gtest.h>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "overlays/snes_netplay.h"
#include "overlays/snes_osd.h"
#include "overlays/snes_overlay_draw.h"
#include "overlays/snes_savestate_menu.h"
#include "platform/platform_files.h"
#include "runtime/battery_save.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Pad button bits as the browser's poll and filter functions take them.
enum : uint32_t {
    kB = 0x001,
    kSelect = 0x004,
    kUp = 0x010,
    kDown = 0x020,
    kA = 0x100,
    kX = 0x200,
    kR = 0x800,
};

// The panel's width, used as the row stride whenever a panel pixel is looked up.
constexpr int32_t kW = kStatePanelWidth;
// Colours the tests expect to find in the panel; pixels are compared by exact value.
constexpr uint32_t kBackground = 0xFF0F1118u;
constexpr uint32_t kBar = 0xFF171B25u;
constexpr uint32_t kGold = 0xFFFFD24Du;
constexpr uint32_t kCardSelected = 0xFF2B2830u;
constexpr uint32_t kCard = 0xFF191D27u;
constexpr uint32_t kCardOutline = 0xFF303746u;

// A frozen clock: the ticks never move and the counter and frequency are zero, so a toast's image
// should depend only on what was posted, and a toast can be compared with the same toast posted
// again.
uint32_t osd_ticks()
{
    return 5000;
}
uint64_t osd_counter()
{
    return 0;
}
uint64_t osd_frequency()
{
    return 0;
}

std::vector<uint32_t> panel_pixels()
{
    const uint32_t *pixels = nullptr;
    int32_t width = 0, height = 0;
    // An image of any other size gives an empty vector, which shows_text reports as a failure
    // instead of indexing outside the panel.
    if (!snes_savestate_menu_overlay_image(&pixels, &width, &height) || width != kW || height != kStatePanelHeight)
        return {};
    return std::vector<uint32_t>(pixels, pixels + (size_t)width * height);
}

// Whether the block of the panel that the text covers at (x, y) equals the text drawn alone on background.
testing::AssertionResult shows_text(const std::vector<uint32_t> &panel, int32_t x, int32_t y, const std::string &text,
                                    uint32_t colour, uint32_t background, int32_t scale = 1)
{
    if (panel.empty())
        return testing::AssertionFailure() << "the browser shows no panel";
    // Each character takes an 8 by 8 cell times the scale, so "SAVE STATES" at scale 2 is a 176 by
    // 16 block.
    int32_t w = (int32_t)text.size() * 8 * scale;
    int32_t h = 8 * scale;
    std::vector<uint32_t> expected((size_t)w * h, background);
    snes_ovl_draw_text(expected.data(), w, h, 0, 0, text.c_str(), colour, scale);
    // Every pixel of the block must match, and the first mismatch is reported with its panel
    // coordinates.
    for (int32_t j = 0; j < h; j++)
        for (int32_t i = 0; i < w; i++)
            if (panel[(size_t)(y + j) * kW + x + i] != expected[(size_t)j * w + i])
                return testing::AssertionFailure() << "\"" << text << "\" not at (" << x << ", " << y << "): pixel ("
                                                   << x + i << ", " << y + j << ")";
    return testing::AssertionSuccess();
}

testing::AssertionResult shows_status(const std::string &status)
{
    // The status line sits at (20, 436) in gold on the footer bar.
    return shows_text(panel_pixels(), 20, 436, status, kGold, kBar);
}

// The OSD's toast image, and the one the same toast gives when posted alone.
std::vector<uint32_t> osd_image()
{
    const uint32_t *pixels = nullptr;
    int32_t width = 0, height = 0;
    if (!snes_osd_image(&pixels, &width, &height))
        return {};
    std::vector<uint32_t> image(pixels, pixels + (size_t)width * height);
    // The width is appended so two images with the same pixels but different shapes still compare
    // unequal.
    image.push_back((uint32_t)width);
    return image;
}

template <typename Post> std::vector<uint32_t> osd_image_of(Post post)
{
    // Resetting first makes the image hold only the toast just posted.
    snes_osd_reset();
    post();
    return osd_image();
}

uint32_t le32(const std::vector<uint8_t> &bytes, size_t at)
{
    // The top byte is widened before its shift, because it would otherwise be shifted as an int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | (uint32_t)bytes[at + 3] << 24;
}

std::vector<uint8_t> thumb_file(uint32_t width, uint32_t height, uint32_t fill, size_t extra = 0)
{
    // A side file is a 12-byte header (magic, width, height, little-endian) and then 128 by 112
    // pixels, so 12 + 57,344 = 57,356 bytes; pixel i is fill + i, which lets a test check the
    // first and last pixels, and extra zero bytes can be appended.
    std::vector<uint8_t> bytes(kStateThumbFileSize + extra, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; k++)
            bytes[at + k] = (uint8_t)(v >> (8 * k));
    };
    put(0, kStateThumbMagic);
    put(4, width);
    put(8, height);
    for (int32_t i = 0; i < kStateThumbPixels; i++)
        put(12 + 4 * (size_t)i, fill + (uint32_t)i);
    return bytes;
}

class SavestateBrowser : public testing::Test {
  protected:
    void SetUp() override
    {
        old_cwd_ = fs::current_path();
        // The tests work in a fresh temporary directory so relative save paths, such as the saves
        // folder the unreadable-slot cases remove and relink, stay inside it; the old directory
        // comes back in TearDown.
        fs::current_path(dir_.path());
        RtlSetSaveRoot(nullptr);
        RtlSetQuickSaveRoot(nullptr);
        RtlSetImageSaveFolder(nullptr);
        platform_files_set_faults(nullptr);
        OsdClock clock = {osd_ticks, osd_counter, osd_frequency};
        snes_osd_set_clock(&clock);
        snes_osd_reset();
        snes_netplay_set_test_match(nullptr);
        snes_savestate_menu_set_compose(nullptr);
        image_ = testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
        ASSERT_FALSE(image_.empty()) << "demo.sfc was not built";
        snes_generic_frame_driver_set_boot_policy(nullptr);
        RtlRegisterGame(snes_generic_frame_driver_game_info("voltaris"));
        ASSERT_NE(SnesInit(image_.data(), image_.size()), nullptr);
        // A few frames run first, so frame_ and the browser's live thumbnail already hold a
        // picture before any test saves.
        run_frames(3);
    }

    void TearDown() override
    {
        // Closing the browser and passing empty pads releases any buttons still withheld or held
        // from a test, so the next test starts with nothing pending.
        if (snes_savestate_menu_is_open())
            snes_savestate_menu_close();
        snes_savestate_menu_filter_guest_input(0);
        snes_savestate_menu_poll_open(0);
        snes_netplay_set_test_match(nullptr);
        snes_savestate_menu_set_compose(nullptr);
        platform_files_set_faults(nullptr);
        snes_osd_set_clock(nullptr);
        snes_osd_reset();
        SnesFree();
        RtlRegisterGame(nullptr);
        fs::current_path(old_cwd_);
    }

    // Frames as the host runs them: the guest, the picture, then the picture noted for the thumbnail.
    void run_frames(int32_t count, uint32_t pad = 0)
    {
        for (int32_t i = 0; i < count; i++) {
            RtlRunFrame(pad);
            // The target is cleared and bound again each frame, and the drawn frame is noted, so
            // the live thumbnail is always the last frame run.
            frame_.assign(256 * 224, 0);
            PpuBeginDrawing(g_ppu, frame_.data(), 256 * 4, 1);
            PpuBindFrameBufferSize(g_ppu, frame_.data(), frame_.size() * sizeof(uint32_t));
            g_rtl_game_info->draw_ppu_frame();
            snes_savestate_menu_note_frame(frame_.data(), 256, 224);
        }
    }

    // Opens as Select held, then R pressed.
    void open_browser()
    {
        // The opening needs Select held first and R pressed while it is held; the two navigation
        // polls that follow let the gesture be released, so the next tap is seen as a fresh press
        // and does not close the browser.
        snes_savestate_menu_poll_open(kSelect);
        ASSERT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 1);
        ASSERT_TRUE(snes_savestate_menu_is_open());
        snes_savestate_menu_poll_nav(kSelect | kR, 0);
        snes_savestate_menu_poll_nav(0, 0);
    }

    // A press and release of a pad button inside the browser.
    void tap(uint32_t button)
    {
        // Both polls use time 0, so a tap is one press and one release with no auto-repeat.
        snes_savestate_menu_poll_nav(button, 0);
        snes_savestate_menu_poll_nav(0, 0);
    }

    std::string slot_path(int32_t slot)
    {
        // Slot indices start at 0, so slot_path(3) is the file of the card named SLOT 04.
        char path[kSavePathSize];
        RtlSaveSlotPath(slot, path, sizeof(path));
        return path;
    }

    // The live thumbnail the last frame gives: the nearest-neighbour shrink, fully opaque.
    std::vector<uint32_t> expected_thumb(const std::vector<uint32_t> &frame, int32_t width, int32_t height)
    {
        std::vector<uint32_t> thumb(kStateThumbPixels);
        // Nearest-neighbour shrink: thumbnail pixel (x, y) takes frame pixel (x * width / 128, y *
        // height / 112), so from a 256 by 224 frame pixel (10, 5) comes from (20, 10); the top
        // byte is forced to 0xFF.
        for (int32_t y = 0; y < kStateThumbHeight; y++)
            for (int32_t x = 0; x < kStateThumbWidth; x++)
                thumb[(size_t)y * kStateThumbWidth + x] =
                    frame[(size_t)(y * height / kStateThumbHeight) * width + x * width / kStateThumbWidth] |
                    0xFF000000u;
        return thumb;
    }

    std::vector<uint32_t> thumb_pixels_of(const std::string &path)
    {
        std::vector<uint32_t> pixels(kStateThumbPixels);
        // An empty result on a failed read makes any comparison with an expected thumbnail fail.
        if (!snes_savestate_menu_read_thumb(path.c_str(), pixels.data()))
            return {};
        return pixels;
    }

    testsupport::TempDir dir_;
    fs::path old_cwd_;
    std::vector<uint8_t> image_;
    std::vector<uint32_t> frame_;
};

// ---- opening, closing, moving ------------------------------------------------------------------------------

TEST_F(SavestateBrowser, SelectHeldAndRPressedOpensAndRAgainCloses)
{
    // Select alone does nothing; the opening fires on R's press while Select is held, and not
    // again while the browser is open.
    EXPECT_EQ(snes_savestate_menu_poll_open(kSelect), 0);
    EXPECT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 1);
    EXPECT_TRUE(snes_savestate_menu_is_open());
    EXPECT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 0) << "no second opening while open";

    snes_savestate_menu_poll_nav(kSelect | kR, 0);
    EXPECT_TRUE(snes_savestate_menu_is_open()) << "the opening gesture still held does not close it";
    // Closing takes a new R press: R is released with Select still held, then pressed again.
    snes_savestate_menu_poll_nav(kSelect, 0);
    snes_savestate_menu_poll_nav(kSelect | kR, 0);
    EXPECT_FALSE(snes_savestate_menu_is_open());
    // Select and R stay withheld from the game until each is released.
    EXPECT_EQ(snes_savestate_menu_filter_guest_input(kSelect | kR | kA), kA);
    EXPECT_EQ(snes_savestate_menu_filter_guest_input(kSelect), 0u);
    EXPECT_EQ(snes_savestate_menu_filter_guest_input(kSelect | kR), kR) << "Select is still held, R came back";
    EXPECT_EQ(snes_savestate_menu_filter_guest_input(0), 0u);
    EXPECT_EQ(snes_savestate_menu_filter_guest_input(kSelect | kR), kSelect | kR);
}

TEST_F(SavestateBrowser, BBackspaceAndEscapeCloseAndRepeatedOrOtherKeysDoNot)
{
    open_browser();
    tap(kB);
    EXPECT_FALSE(snes_savestate_menu_is_open());
    for (int32_t key : {8, 27}) {
        open_browser();
        // Backspace (8) and escape (27) marked as repeats do not close the browser, and an unbound
        // key such as 'x' changes nothing; only the fresh press closes.
        snes_savestate_menu_handle_key(key, 1);
        snes_savestate_menu_handle_key('x', 0);
        EXPECT_TRUE(snes_savestate_menu_is_open()) << key;
        snes_savestate_menu_handle_key(key, 0);
        EXPECT_FALSE(snes_savestate_menu_is_open()) << key;
    }
    snes_savestate_menu_handle_key('3', 0);
    EXPECT_EQ(snes_savestate_menu_selected(), 0) << "keys do nothing while closed";
}

TEST_F(SavestateBrowser, KeysSelectSlotsAndTheWindowFollowsTheSelection)
{
    open_browser();
    struct Case {
        int32_t key;
        int32_t slot;
        const char *counter;
    };
    // Keys '1' to '9', '0', '-' and '=' pick slots 0 to 11 and 'q' the quick slot 12; the
    // three-card window keeps the selection in the middle where it can, so slot 4 shows cards
    // 04-06, and at the end it stops at 11-13 for both slot 11 and slot 12.
    const Case cases[] = {
        {'1', 0, "01-03 / 13"},  {'5', 4, "04-06 / 13"},  {'9', 8, "08-10 / 13"},  {'0', 9, "09-11 / 13"},
        {'-', 10, "10-12 / 13"}, {'=', 11, "11-13 / 13"}, {'q', 12, "11-13 / 13"}, {'2', 1, "01-03 / 13"},
    };
    for (const Case &c : cases) {
        snes_savestate_menu_handle_key(c.key, 0);
        EXPECT_EQ(snes_savestate_menu_selected(), c.slot) << (char)c.key;
        EXPECT_TRUE(shows_text(panel_pixels(), 20, 42, c.counter, 0xFF7F8796u, kBackground)) << (char)c.key;
    }
    // A capital Q and a repeated key select nothing, so the selection stays on slot 1.
    snes_savestate_menu_handle_key('Q', 0);
    snes_savestate_menu_handle_key('5', 1);
    EXPECT_EQ(snes_savestate_menu_selected(), 1) << "capitals and repeats select nothing";
}

TEST_F(SavestateBrowser, UpAndDownWrapBetweenTheFirstAndTheQuickSlot)
{
    open_browser();
    snes_savestate_menu_handle_key('1', 0);
    // Up from the first slot wraps to the quick slot, and Down from the quick slot back to the
    // first.
    tap(kUp);
    EXPECT_EQ(snes_savestate_menu_selected(), 12);
    tap(kDown);
    EXPECT_EQ(snes_savestate_menu_selected(), 0);
    snes_savestate_menu_poll_nav(kUp | kDown, 0);
    EXPECT_EQ(snes_savestate_menu_selected(), 1) << "Down wins when both are held";
}

TEST_F(SavestateBrowser, HeldDownMovesAtOnceThenAfter350ThenEvery90Milliseconds)
{
    open_browser();
    // The tick wraps during the hold: times compare by signed difference.
    const uint32_t start = 0xFFFFFF00u;
    std::vector<uint32_t> moves;
    int32_t selected = snes_savestate_menu_selected();
    for (uint32_t t = 0; t <= 600; t++) {
        snes_savestate_menu_poll_nav(kDown, start + t);
        if (snes_savestate_menu_selected() != selected) {
            moves.push_back(t);
            selected = snes_savestate_menu_selected();
        }
    }
    // A new press moves at once, the first repeat comes 350 ticks later, then one every 90: moves
    // at 0, 350, 440 and 530 within 600 ticks.
    EXPECT_EQ(moves, (std::vector<uint32_t>{0, 350, 440, 530}));
    // Releasing and pressing again moves at once.
    snes_savestate_menu_poll_nav(0, start + 601);
    snes_savestate_menu_poll_nav(kDown, start + 602);
    // Releasing resets the repeat, so the next press moves at once; Up right after Down counts as
    // a new direction and moves at once too.
    EXPECT_EQ(snes_savestate_menu_selected(), (selected + 1) % 13);
    // Up after Down is a new direction: at once as well.
    snes_savestate_menu_poll_nav(kUp, start + 603);
    EXPECT_EQ(snes_savestate_menu_selected(), selected);
}

// ---- save and load -----------------------------------------------------------------------------------------

TEST_F(SavestateBrowser, XSavesTheSelectedSlotWithItsThumbnailFile)
{
    open_browser();
    snes_savestate_menu_handle_key('4', 0);
    tap(kX);
    EXPECT_TRUE(snes_savestate_menu_is_open());
    // Saving keeps the browser open, writes "SAVED SLOT 04" on the status line and posts the same
    // toast that the slot-saved helper gives.
    EXPECT_TRUE(shows_status("SAVED SLOT 04"));
    EXPECT_EQ(osd_image(), osd_image_of([] { snes_osd_push_slot_saved(4); }));
    ASSERT_GT(fs::file_size(slot_path(3)), 0u);

    std::vector<uint8_t> side = testsupport::read_file(slot_path(3) + ".thumb");
    // The side file must be exactly the 57,356 bytes of header and 128 by 112 pixels, with the
    // live thumbnail of the last frame.
    ASSERT_EQ(side.size(), 57356u);
    EXPECT_EQ(std::string(side.begin(), side.begin() + 4), "STHB");
    EXPECT_EQ(le32(side, 4), 128u);
    EXPECT_EQ(le32(side, 8), 112u);
    std::vector<uint32_t> expected = expected_thumb(frame_, 256, 224);
    bool equal = true;
    for (int32_t i = 0; i < kStateThumbPixels; i++)
        equal &= le32(side, 12 + 4 * (size_t)i) == expected[(size_t)i];
    EXPECT_TRUE(equal) << "the side file holds the last frame shrunk, alpha 0xFF";

    // The card shows it: box pixel (i, j) takes thumbnail pixel (i*128/116, j*112/100).
    std::vector<uint32_t> panel = panel_pixels();
    // Cards are 112 pixels apart from a top of 52; the picture box starts 3 below a card's top at
    // x 108, and box pixel (57, 50) takes thumbnail pixel (62, 56).
    int32_t top = 52 + 112 * 1; // SLOT 04 is the middle card of 03-05
    for (auto [i, j] : {std::pair{1, 1}, {57, 50}, {114, 98}})
        EXPECT_EQ(panel[(size_t)(top + 3 + j) * kW + 108 + i], expected[(size_t)(j * 112 / 100) * 128 + i * 128 / 116])
            << i << "," << j;
}

TEST_F(SavestateBrowser, QuickSlotSavesAndLoadsWithItsOwnTexts)
{
    open_browser();
    // The quick slot has its own wording for empty, saved and loaded; a successful load closes the
    // browser while an empty one keeps it open.
    snes_savestate_menu_handle_key('q', 0);
    tap(kA);
    EXPECT_TRUE(shows_status("QUICK SLOT IS EMPTY"));
    EXPECT_EQ(osd_image(), osd_image_of([] { snes_osd_push("Quick slot is empty", 0); }));
    tap(kX);
    EXPECT_TRUE(shows_status("QUICK STATE SAVED"));
    EXPECT_EQ(osd_image(), osd_image_of([] { snes_osd_push("Quick state saved", 0); }));
    EXPECT_TRUE(fs::exists(slot_path(12) + ".thumb"));
    tap(kA);
    EXPECT_FALSE(snes_savestate_menu_is_open());
    EXPECT_EQ(osd_image(), osd_image_of([] { snes_osd_push("Quick state loaded", 0); }));
}

TEST_F(SavestateBrowser, LoadingAnEmptySlotSaysSoAndStaysOpen)
{
    open_browser();
    snes_savestate_menu_handle_key('4', 0);
    tap(kA);
    EXPECT_TRUE(snes_savestate_menu_is_open());
    EXPECT_TRUE(shows_status("SLOT 04 IS EMPTY"));
    EXPECT_EQ(osd_image(), osd_image_of([] { snes_osd_push_slot_empty(4); }));
    // An empty file is no state either.
    RtlEnsureSaveDir();
    // A zero-length slot file counts as empty, not as a failed load.
    testsupport::write_file(slot_path(3), {});
    tap(kA);
    EXPECT_TRUE(shows_status("SLOT 04 IS EMPTY"));
    // A move clears the status.
    tap(kDown);
    std::vector<uint32_t> panel = panel_pixels();
    // Any move clears the status, so a pixel inside the status text's area shows the bare bar
    // colour.
    EXPECT_EQ(panel[(size_t)440 * kW + 24], kBar);
}

// A slot whose file is there but cannot be read (a link into a share that is gone, a folder under its name,
// the whole saves folder a link to a share that is gone) is no empty slot: the card says CANNOT BE READ
// where an empty one says NEW SLOT, and a load says so with the reason, on the status line and the display.
TEST_F(SavestateBrowser, ASlotThatIsThereButCannotBeReadIsSaidSoAndNeverShownAsNew)
{
    struct Case {
        const char *what;
        // Each case lays out the slot's file its own way; every_slot marks the case where the
        // whole saves folder is unreachable, so slot 1 must be unreadable too and not merely
        // empty.
        void (*lay_out)(const std::string &slot_file);
        const char *why;
        bool every_slot;  // the whole folder is out of reach
    } cases[] = {
        {"a link into a share that is gone",
         [](const std::string &slot_file) {
             fs::create_directories("saves");
             fs::create_symlink(fs::current_path() / "share/save.sav", slot_file);
         },
         "its link leads nowhere", false},
        {"a folder under its name", [](const std::string &slot_file) { fs::create_directories(slot_file); },
         "it is a folder", false},
        {"the saves folder a link to a share that is gone",
         [](const std::string &) { fs::create_symlink(fs::current_path() / "share/saves", "saves"); },
         "link saves leads nowhere", true},
    };
    const int32_t top = 52;  // SLOT 01's card, the first of the three shown
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("saves");
        c.lay_out(slot_path(0));
        // Unreadable and empty are separate states, so such a slot is never offered as a new slot.
        EXPECT_EQ(snes_savestate_menu_slot_state(0), kSlotFileUnreadable);
        EXPECT_EQ(snes_savestate_menu_slot_state(1), c.every_slot ? kSlotFileUnreadable : kSlotFileEmpty);

        open_browser();
        snes_savestate_menu_handle_key('1', 0);
        std::vector<uint32_t> panel = panel_pixels();
        EXPECT_TRUE(shows_text(panel, 242, top + 42, "CANNOT BE READ", 0xFFFFFFFFu, kCardSelected));
        EXPECT_TRUE(shows_text(panel, 126, top + 46, "UNREADABLE", 0xFF9AA3B2u, 0xFF242A35u));
        tap(kA);
        EXPECT_TRUE(snes_savestate_menu_is_open());
        EXPECT_TRUE(shows_status("SLOT 01 CANNOT BE READ"));
        // The toast names the slot counting from 1 and adds the reason for that case.
        const std::string toast = "Slot 1 cannot be read: " + std::string(c.why);
        EXPECT_EQ(osd_image(), osd_image_of([&] { snes_osd_push(toast.c_str(), 0); }));
        snes_savestate_menu_close();
        // The slot key's words are the same.
        snes_osd_reset();
        // The result reporter used outside the browser must produce the same toast as the
        // browser's load.
        snes_savestate_menu_say_result(0, kSlotUnreadable);
        EXPECT_EQ(osd_image(), osd_image_of([&] { snes_osd_push(toast.c_str(), 0); }));
    }
    fs::remove_all("saves");
}

TEST_F(SavestateBrowser, SuccessfulLoadRestoresTheStateClosesAndWithholdsTheHeldA)
{
    open_browser();
    snes_savestate_menu_handle_key('4', 0);
    tap(kX);
    // A hash of the work RAM fingerprints the saved state, so the load can be checked by comparing
    // hashes.
    uint64_t saved_ram = rtl_fnv1a64(g_ram, sizeof(g_ram));
    snes_savestate_menu_close();
    // Twenty frames with this pad bit held (Right, per the run's comment) change the RAM, so a
    // matching hash after the load proves the state was restored.
    run_frames(20, 1u << 7); // Right held: the demo's state moves on
    ASSERT_NE(rtl_fnv1a64(g_ram, sizeof(g_ram)), saved_ram);

    open_browser();
    // The browser reopens on slot 4 chosen before, so pressing A alone loads it and closes the
    // browser.
    snes_savestate_menu_poll_nav(kA, 0);
    EXPECT_FALSE(snes_savestate_menu_is_open());
    EXPECT_EQ(rtl_fnv1a64(g_ram, sizeof(g_ram)), saved_ram);
    EXPECT_EQ(osd_image(), osd_image_of([] { snes_osd_push_slot_loaded(4); }));
    // The A that loaded stays withheld from the game until it is released, while other buttons
    // pass; after one release A reaches the game again.
    EXPECT_EQ(snes_savestate_menu_filter_guest_input(kA), 0u) << "the A that loaded never reaches the game";
    EXPECT_EQ(snes_savestate_menu_filter_guest_input(kA | kB), kB);
    EXPECT_EQ(snes_savestate_menu_filter_guest_input(0), 0u);
    EXPECT_EQ(snes_savestate_menu_filter_guest_input(kA), kA) << "released once, A is the game's again";
}

TEST_F(SavestateBrowser, FailedSaveAndLoadReportTheSlot)
{
    open_browser();
    snes_savestate_menu_handle_key('2', 0);
    // A folder where the slot file should be: the save and the load both fail.
    RtlEnsureSaveDir();
    // A folder at the slot's path makes the save fail; replacing it with a file of bytes that are
    // not a state makes the load fail while the browser stays open.
    fs::create_directories(slot_path(1));
    tap(kX);
    EXPECT_TRUE(shows_status("SAVE FAILED: SLOT 02"));
    fs::remove(slot_path(1));
    testsupport::write_file(slot_path(1), {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e'});
    tap(kA);
    EXPECT_TRUE(snes_savestate_menu_is_open());
    EXPECT_TRUE(shows_status("LOAD FAILED: SLOT 02"));
}

// ---- thumbnails through the compose hook and saves made elsewhere ---------------------------------------

struct ComposeCase {
    int32_t result, width, height;
    bool used;
};
ComposeCase s_compose_case;
int32_t s_compose_calls;

int32_t test_compose(uint32_t *pixels, size_t capacity, int32_t *out_width, int32_t *out_height)
{
    s_compose_calls++;
    // The hook is always offered room for 262,144 pixels, which is 512 by 512.
    EXPECT_EQ(capacity, 262144u);
    // The hook always fills a 64 by 32 picture with a zero top byte, and reports the case's result
    // and size whatever it drew.
    for (size_t i = 0; i < 64 * 32; i++)
        pixels[i] = 0x00123456u + (uint32_t)i;
    *out_width = s_compose_case.width;
    *out_height = s_compose_case.height;
    return s_compose_case.result;
}

TEST_F(SavestateBrowser, ComposeHookPictureIsUsedOnlyWhenItFits)
{
    std::vector<uint32_t> composed(64 * 32);
    for (size_t i = 0; i < composed.size(); i++)
        composed[i] = 0x00123456u + (uint32_t)i;
    // The composed picture is used only when the hook returns nonzero and gives positive sizes
    // whose product fits the capacity: 65536 by 65536 wraps to 0 in 32 bits, and 513 by 512 is one
    // row more than the 512 by 512 that fits.
    const ComposeCase cases[] = {
        {1, 64, 32, true},    {0, 64, 32, false},       {1, 0, 32, false},
        {1, 64, -1, false},   {1, 65536, 65536, false}, // the product wraps to 0 in 32 bits
        {1, 513, 512, false},                           // one row over the capacity
    };
    snes_savestate_menu_set_compose(test_compose);
    open_browser();
    for (const ComposeCase &c : cases) {
        s_compose_case = c;
        s_compose_calls = 0;
        snes_savestate_menu_close();
        // A fresh frame before each save means a refused picture falls back to the latest live
        // frame.
        run_frames(1); // the live thumbnail is the latest frame again
        open_browser();
        snes_savestate_menu_handle_key('1', 0); // the browser reopens on the slot chosen last
        tap(kX);
        EXPECT_EQ(s_compose_calls, 1);
        // Even the composed picture is stored with its top byte forced to 0xFF, through the same
        // nearest-neighbour shrink as a frame.
        std::vector<uint32_t> expected = c.used ? expected_thumb(composed, 64, 32) : expected_thumb(frame_, 256, 224);
        EXPECT_EQ(thumb_pixels_of(slot_path(0) + ".thumb"), expected) << c.width << "x" << c.height;
    }
}

TEST_F(SavestateBrowser, SaveMadeOutsideTheBrowserRewritesThatSlotsThumbnail)
{
    RtlEnsureSaveDir();
    std::string side = slot_path(5) + ".thumb";
    // A side file with a different picture is laid down first, so the test can see that noting the
    // save rewrote it with the live thumbnail.
    testsupport::write_file(side, thumb_file(128, 112, 0xFF000000u));
    ASSERT_TRUE(RtlSaveLoad(1, 5));
    snes_savestate_menu_note_slot_saved(5);
    EXPECT_EQ(thumb_pixels_of(side), expected_thumb(frame_, 256, 224));
    // Slots outside 0..12 are ignored.
    snes_savestate_menu_note_slot_saved(13);
    snes_savestate_menu_note_slot_saved(-1);
    EXPECT_FALSE(fs::exists(slot_path(13) + ".thumb"));
}

TEST_F(SavestateBrowser, FramesNotedWhileOpenOrEmptyLeaveTheLiveThumbnail)
{
    std::vector<uint32_t> before = expected_thumb(frame_, 256, 224);
    std::vector<uint32_t> white(256 * 224, 0xFFFFFFFFu);
    // A null frame or one with zero width or height is ignored, and frames noted while the browser
    // is open do not replace the live thumbnail, so the saved thumbnail is still that of the last
    // frame before opening.
    snes_savestate_menu_note_frame(nullptr, 256, 224);
    snes_savestate_menu_note_frame(white.data(), 0, 224);
    snes_savestate_menu_note_frame(white.data(), 256, 0);
    open_browser();
    snes_savestate_menu_handle_key('1', 0); // the browser reopens on the slot chosen last
    snes_savestate_menu_note_frame(white.data(), 256, 224);
    tap(kX);
    EXPECT_EQ(thumb_pixels_of(slot_path(0) + ".thumb"), before);
}

// ---- the side file ------------------------------------------------------------------------------------------

TEST_F(SavestateBrowser, SideFileReaderAcceptsOnlyTheExactHeaderAndAllPixels)
{
    std::string path = (dir_ / "slot.thumb").string();
    uint32_t pixels[kStateThumbPixels];
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        bool accepted;
        const char *line; // what the refusal names
    };
    std::vector<uint8_t> bad_magic = thumb_file(128, 112, 0);
    bad_magic[0] = 'T';
    // Trailing bytes after the pixels are accepted; a wrong width, height or magic is refused with
    // one line that starts with the browser's prefix, names the path and says what was wrong.
    const Case cases[] = {
        {"exact", thumb_file(128, 112, 0xFF000000u), true, nullptr},
        {"trailing bytes", thumb_file(128, 112, 0xFF000000u, 9), true, nullptr},
        {"height 111", thumb_file(128, 111, 0), false, "128x111"},
        {"width 256", thumb_file(256, 112, 0), false, "256x112"},
        {"magic", bad_magic, false, "magic"},
    };
    for (const Case &c : cases) {
        testsupport::write_file(path, c.bytes);
        testing::internal::CaptureStderr();
        bool read = snes_savestate_menu_read_thumb(path.c_str(), pixels);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read, c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(err, "") << c.what;
            EXPECT_EQ(pixels[0], 0xFF000000u);
            EXPECT_EQ(pixels[kStateThumbPixels - 1], 0xFF000000u + kStateThumbPixels - 1);
        } else {
            EXPECT_EQ(err.rfind("[savestate_menu] ", 0), 0u) << err;
            EXPECT_NE(err.find(path), std::string::npos) << err;
            EXPECT_NE(err.find(c.line), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
    testing::internal::CaptureStderr();
    // A side file that does not exist is refused without any line, as a slot that never had a
    // thumbnail.
    EXPECT_FALSE(snes_savestate_menu_read_thumb((dir_ / "absent.thumb").c_str(), pixels));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a missing side file is simply absent";
}

// Every length inside the header and near the end of the pixels, and a stride through the rest.
TEST_F(SavestateBrowser, TruncatedSideFilesAreRefused)
{
    std::string path = (dir_ / "slot.thumb").string();
    testsupport::write_file(path, thumb_file(128, 112, 0xFF000000u));
    uint32_t pixels[kStateThumbPixels];
    std::vector<off_t> lengths;
    // Every length inside the first 64 bytes and the last 64 before the full size, plus each
    // multiple of 97 between them, is tried once.
    for (off_t length = kStateThumbFileSize - 1; length >= 0; length--)
        if (length < 64 || length >= kStateThumbFileSize - 64 || length % 97 == 0)
            lengths.push_back(length);
    int32_t accepted = 0;
    testing::internal::CaptureStderr();
    for (off_t length : lengths) {
        ASSERT_EQ(truncate(path.c_str(), length), 0);
        accepted += snes_savestate_menu_read_thumb(path.c_str(), pixels);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(accepted, 0);
    // One line per refusal, each naming the file.
    size_t named = 0;
    // Each refusal names the file once and ends one line, so both counts must equal the number of
    // lengths tried.
    for (size_t at = err.find(path); at != std::string::npos; at = err.find(path, at + 1))
        named++;
    EXPECT_EQ(named, lengths.size());
    EXPECT_EQ((size_t)std::count(err.begin(), err.end(), '\n'), lengths.size());
    // The messages differ by case: one byte short reports 57,355 of 57,356, and 11 bytes reports
    // that no whole 12-byte header is there.
    EXPECT_NE(err.find("refused: short, 57355 of 57356 bytes\n"), std::string::npos);
    EXPECT_NE(err.find("refused: only 11 bytes, no whole header\n"), std::string::npos);
}

TEST_F(SavestateBrowser, DamagedSideFileShowsTheSlotWithoutAPicture)
{
    RtlEnsureSaveDir();
    ASSERT_TRUE(RtlSaveLoad(1, 0));
    // A side file with a wrong height is refused when the panel draws, and the refusal is printed
    // with the file's path.
    testsupport::write_file(slot_path(0) + ".thumb", thumb_file(128, 111, 0xFFFFFFFFu));
    testing::internal::CaptureStderr();
    open_browser();
    std::vector<uint32_t> panel = panel_pixels();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(slot_path(0) + ".thumb"), std::string::npos) << err;
    // The slot still shows as SAVED, only without a picture, while the next card, with no state at
    // all, reads NEW.
    EXPECT_TRUE(shows_text(panel, 142, 52 + 46, "SAVED", 0xFF9AA3B2u, 0xFF242A35u));
    EXPECT_TRUE(shows_text(panel, 142, 52 + 112 + 46, "NEW", 0xFF707887u, 0xFF242A35u));
}

TEST_F(SavestateBrowser, FailedSideFileWriteKeepsThePreviousFileByteForByte)
{
    RtlEnsureSaveDir();
    ASSERT_TRUE(RtlSaveLoad(1, 2));
    std::string side = slot_path(2) + ".thumb";
    std::vector<uint8_t> old_file = thumb_file(128, 112, 0xFF0000FFu);
    testsupport::write_file(side, old_file);
    std::vector<std::string> names_before = testsupport::file_names(fs::path(side).parent_path());
    // The disk fills half-way through the new side file.
    PlatformFileFaults faults = {kStateThumbFileSize / 2, false, false};
    platform_files_set_faults(&faults);
    testing::internal::CaptureStderr();
    snes_savestate_menu_note_slot_saved(2);
    std::string err = testing::internal::GetCapturedStderr();
    platform_files_set_faults(nullptr);
    // The old side file must survive byte for byte and the folder must hold the same names, so no
    // half-written file is left behind.
    EXPECT_EQ(testsupport::read_file(side), old_file);
    EXPECT_EQ(testsupport::file_names(fs::path(side).parent_path()), names_before) << "no partial file is left";
    EXPECT_EQ(err.rfind("[savestate_menu] could not write thumbnail " + side + ": ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The slot still shows the picture it had.
    open_browser();
    snes_savestate_menu_handle_key('3', 0);
    std::vector<uint32_t> panel = panel_pixels();
    // The card still shows the old picture: box pixel (50, 50) takes thumbnail pixel (55, 56),
    // whose value in thumb_file is 0xFF0000FF plus 56 * 128 + 55.
    EXPECT_EQ(panel[(size_t)(52 + 112 + 3 + 50) * kW + 108 + 50],
              0xFF0000FFu + (50 * 112 / 100) * 128 + 50 * 128 / 116);
}

// ---- the panel ------------------------------------------------------------------------------------------------

TEST_F(SavestateBrowser, PanelLaysOutHeaderCardsDatesAndFooter)
{
    // UTC makes the card's printed time equal the time given to timegm, whatever zone the host
    // uses; TZ is cleared again at the end.
    setenv("TZ", "UTC", 1);
    tzset();
    RtlEnsureSaveDir();
    ASSERT_TRUE(RtlSaveLoad(1, 1));
    struct tm when = {};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 9;
    when.tm_hour = 17;
    when.tm_min = 5;
    struct utimbuf times = {timegm(&when), timegm(&when)};
    // The slot file's modification time is what the card prints as its save time.
    ASSERT_EQ(utime(slot_path(1).c_str(), &times), 0);

    open_browser();
    snes_savestate_menu_handle_key('2', 0); // SLOT 02 selected: cards 01, 02, 03
    std::vector<uint32_t> panel = panel_pixels();
    ASSERT_FALSE(panel.empty());
    auto at = [&](int32_t x, int32_t y) { return panel[(size_t)y * kW + x]; };

    // The header bar covers the rows above y 40, and the background starts below it.
    EXPECT_EQ(at(0, 0), kBar);
    EXPECT_EQ(at(511, 39), kBar);
    EXPECT_EQ(at(0, 40), kBackground);
    EXPECT_TRUE(shows_text(panel, 20, 12, "SAVE STATES", kGold, kBar, 2));
    EXPECT_TRUE(shows_text(panel, 384, 16, "SELECT+R MENU", 0xFFB8BDC8u, kBar));
    EXPECT_TRUE(shows_text(panel, 20, 42, "01-03 / 13", 0xFF7F8796u, kBackground));

    // Three cards 112 pixels apart; with SLOT 02 selected the window shows 01 to 03.
    const int32_t tops[3] = {52, 164, 276};
    // Card 0 (SLOT 01): not selected, empty.
    EXPECT_EQ(at(20, tops[0] + 50), kCardOutline);
    EXPECT_EQ(at(30, tops[0] + 60), kCard);
    EXPECT_TRUE(shows_text(panel, 32, tops[0] + 14, "SLOT 01", 0xFFE2E5EBu, kCard));
    EXPECT_TRUE(shows_text(panel, 242, tops[0] + 42, "NEW SLOT", 0xFFB2B8C2u, kCard));
    // Card 1 (SLOT 02): selected, saved at the time set above, no side file (saved outside the browser).
    EXPECT_EQ(at(20, tops[1] + 50), kGold);
    EXPECT_EQ(at(491, tops[1] + 105), kGold);
    EXPECT_EQ(at(30, tops[1] + 60), kCardSelected);
    EXPECT_TRUE(shows_text(panel, 32, tops[1] + 14, "SLOT 02", kGold, kCardSelected));
    EXPECT_TRUE(shows_text(panel, 242, tops[1] + 42, "2024-03-09 17:05", 0xFFFFFFFFu, kCardSelected));
    EXPECT_TRUE(shows_text(panel, 420, tops[1] + 84, "SELECT", kGold, kCardSelected));
    EXPECT_TRUE(shows_text(panel, 142, tops[1] + 46, "SAVED", 0xFF9AA3B2u, 0xFF242A35u));
    EXPECT_EQ(at(108, tops[1] + 3), 0xFF3A4352u);
    // Footer: bar, the three button icons with their words, the hints.
    EXPECT_EQ(at(0, 388), kBar);
    EXPECT_EQ(at(511, 447), kBar);
    struct Icon {
        int32_t x;
        char letter;
        uint32_t colour;
        const char *word;
    };
    for (const Icon &icon : {Icon{20, 'A', 0xFF6BE06Bu, "LOAD"}, Icon{116, 'X', 0xFF5FA8FFu, "SAVE"},
                             Icon{212, 'B', 0xFFFF6B6Bu, "BACK"}}) {
        // Each footer icon is compared with the same button drawn alone on a 19 by 19 block of bar
        // colour, with its word 24 pixels to the right.
        std::vector<uint32_t> expected(19 * 19, kBar);
        snes_ovl_draw_button(expected.data(), 19, 19, 0, 0, icon.letter, icon.colour);
        bool same = true;
        for (int32_t j = 0; j < 19; j++)
            for (int32_t i = 0; i < 19; i++)
                same &= at(icon.x + i, 398 + j) == expected[(size_t)j * 19 + i];
        EXPECT_TRUE(same) << icon.letter;
        EXPECT_TRUE(shows_text(panel, icon.x + 24, 402, icon.word, 0xFFE2E5EBu, kBar));
    }
    EXPECT_TRUE(shows_text(panel, 316, 402, "UP DOWN SLOT", 0xFF7F8796u, kBar));
    EXPECT_TRUE(shows_text(panel, 20, 422, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK", 0xFFB8BDC8u, kBar));
    // With no status, the status line area is bare bar colour.
    EXPECT_EQ(at(24, 440), kBar) << "no status";
    unsetenv("TZ");
    tzset();
}

TEST_F(SavestateBrowser, ClosedBrowserGivesNoImage)
{
    // The outputs start with junk values so the test can see a closed browser reset all three to
    // null and 0.
    const uint32_t *pixels = reinterpret_cast<const uint32_t *>(this);
    int32_t width = 7, height = 7;
    EXPECT_EQ(snes_savestate_menu_overlay_image(&pixels, &width, &height), 0);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    open_browser();
    // Once open, null output pointers are accepted and the image is still reported as present.
    EXPECT_EQ(snes_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 1);
}

TEST(SavestateBrowserViewport, LargestCentredFourByThree)
{
    struct Case {
        int32_t width, height, x, y, w, h;
    };
    // The viewport is the largest 4:3 area centred in the window: at 1280 by 720 the height limits
    // it to 960 wide at x 160, at 800 by 1000 the width limits it to 600 high at y 200, at 1 by 1
    // the height rounds down to 0, and a zero or negative size gives all zeros.
    const Case cases[] = {
        {1280, 720, 160, 0, 960, 720},
        {640, 480, 0, 0, 640, 480},
        {800, 1000, 0, 200, 800, 600},
        {0, 480, 0, 0, 0, 0},
        {640, 0, 0, 0, 0, 0},
        {-5, 10, 0, 0, 0, 0},
        {1, 1, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        int32_t x = -1, y = -1, w = -1, h = -1;
        snes_savestate_menu_viewport(c.width, c.height, &x, &y, &w, &h);
        EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{c.x, c.y, c.w, c.h}))
            << c.width << "x" << c.height;
    }
    snes_savestate_menu_viewport(1280, 720, nullptr, nullptr, nullptr, nullptr);
}

// ---- during a match ---------------------------------------------------------------------------------------

TEST_F(SavestateBrowser, MatchHostHasTwelveSlotsAndAsksEveryPeer)
{
    open_browser();
    // The quick slot is chosen before the match, so the test can show a match's browser does not
    // start on it.
    snes_savestate_menu_handle_key('q', 0);
    snes_savestate_menu_close();
    snes_savestate_menu_poll_open(0);

    NetplayTestMatch match = {};
    match.is_host = 1;
    match.menu_open = 0;
    match.menu_ready = 1;
    snes_netplay_set_test_match(&match);
    // During a match the host can only open the browser once the netplay layer reports the menu
    // open.
    EXPECT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 0) << "opening needs the netplay layer's consent";
    snes_savestate_menu_poll_open(0);
    match.menu_open = 1;
    ASSERT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 1);
    EXPECT_EQ(snes_savestate_menu_selected(), 0) << "the quick slot does not exist in a match";
    EXPECT_TRUE(shows_status("PAUSING EVERY PEER ON ONE FRAME..."));
    snes_savestate_menu_poll_nav(kSelect | kR, 0);
    snes_savestate_menu_poll_nav(0, 0);

    // A match has twelve slots and no quick slot: Up wraps to slot 11 and the counter reads out of
    // 12, and 'q' selects nothing.
    tap(kUp);
    EXPECT_EQ(snes_savestate_menu_selected(), 11);
    EXPECT_TRUE(shows_text(panel_pixels(), 20, 42, "10-12 / 12", 0xFF7F8796u, kBackground));
    tap(kDown);
    EXPECT_EQ(snes_savestate_menu_selected(), 0);
    snes_savestate_menu_handle_key('q', 0);
    EXPECT_EQ(snes_savestate_menu_selected(), 0);
    // The Up and Down moves are each passed to the netplay layer; the ignored 'q' adds none.
    EXPECT_EQ(match.cursor_moves, 2) << "every move is mirrored";

    // While the netplay layer accepts a save the browser only reports it as saving on every peer
    // and writes no file itself; when refused, it reports busy.
    match.menu_save = 1;
    tap(kX);
    EXPECT_TRUE(shows_status("SAVING SLOT 01 ON EVERY PEER"));
    EXPECT_FALSE(fs::exists(slot_path(0))) << "the netplay layer saves, not the browser";
    match.menu_save = 0;
    tap(kX);
    EXPECT_TRUE(shows_status("BUSY - TRY AGAIN: SLOT 01"));
    tap(kA);
    // A load of an empty slot is answered locally and never sent to the netplay layer.
    EXPECT_TRUE(shows_status("SLOT 01 IS EMPTY"));
    EXPECT_EQ(match.load_requests, 0);
    // The netplay layer's write of slot 0 goes through the browser, which also writes the slot's
    // side file.
    ASSERT_EQ(snes_savestate_menu_netplay_write_slot(0), 1);
    EXPECT_TRUE(fs::exists(slot_path(0) + ".thumb"));
    match.menu_load = 1;
    tap(kA);
    EXPECT_TRUE(shows_status("LOADING SLOT 01 ON EVERY PEER"));
    EXPECT_TRUE(snes_savestate_menu_is_open());

    // While the match is paused, B only asks the netplay layer to close, and the browser stays
    // open until the layer hides it.
    match.menu_paused = 1;
    tap(kB);
    EXPECT_TRUE(snes_savestate_menu_is_open()) << "the host's netplay close ends a paused menu";
    EXPECT_EQ(match.close_requests, 1);
    snes_savestate_menu_netplay_hide();
    EXPECT_FALSE(snes_savestate_menu_is_open());
}

TEST_F(SavestateBrowser, MatchPeerOnlyMirrorsTheHostsMenu)
{
    NetplayTestMatch match = {};
    match.menu_open = 1;
    match.menu_ready = 1;
    snes_netplay_set_test_match(&match);
    snes_savestate_menu_poll_open(0);
    // A peer that is not the host cannot open the shared menu with the gesture; it only opens when
    // the netplay layer shows it.
    EXPECT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 0) << "only the host opens the shared menu";

    snes_savestate_menu_netplay_show();
    ASSERT_TRUE(snes_savestate_menu_is_open());
    EXPECT_TRUE(shows_text(panel_pixels(), 20, 422, "NETPLAY: THE HOST CONTROLS THIS MENU", 0xFFB8BDC8u, kBar));
    // On a peer, pad taps and keys neither move the selection nor close the browser.
    tap(kDown);
    tap(kB);
    snes_savestate_menu_handle_key(27, 0);
    EXPECT_TRUE(snes_savestate_menu_is_open());
    EXPECT_EQ(snes_savestate_menu_selected(), 0);

    snes_savestate_menu_netplay_cursor(7);
    EXPECT_EQ(snes_savestate_menu_selected(), 7);
    // Slot 12 does not exist in a match, so that cursor is ignored and the selection stays at 7.
    snes_savestate_menu_netplay_cursor(12);
    EXPECT_EQ(snes_savestate_menu_selected(), 7);
    // The slot number is passed from 0 and shown counting from 1, so 7 prints as 08.
    snes_savestate_menu_netplay_status("LOADED SLOT %02d", 7);
    EXPECT_TRUE(shows_status("LOADED SLOT 08"));
    // Writing slot 12 is refused, since a match has no quick slot.
    EXPECT_EQ(snes_savestate_menu_netplay_write_slot(12), 0);
    snes_savestate_menu_netplay_hide();
    EXPECT_FALSE(snes_savestate_menu_is_open());
}

} // namespace
