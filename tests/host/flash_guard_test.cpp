// Flash guard on uniform and patterned frames: the scene-cut softening over two frames, the flash window
// opened by reversals, the worked sequences of black and white frames, limits and argument checks.
#include "host/tirvo_flash_guard.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Lets each test's guard be freed through the library's own destroy call, including when an ASSERT
// ends the test early.
struct GuardDeleter {
    void operator()(FlashGuard *g) const { tirvo_flash_guard_destroy(g); }
};
using GuardPtr = std::unique_ptr<FlashGuard, GuardDeleter>;

// Frames are 16 by 8 pixels, and a pitch of kW * 4 bytes means rows carry no padding.
constexpr int32_t kW = 16;
constexpr int32_t kH = 8;

// Puts the same level in all three colour bytes with the top byte 0xFF, so grey(0x80) is
// 0xFF808080; levels above 255 would carry into higher bytes.
uint32_t grey(uint32_t level)
{
    return 0xFF000000u | level * 0x010101u;
}

// Runs one uniform frame of `level` through the guard; returns the level shown (blue byte of a pixel,
// all pixels checked alike) and the apply result.
struct Shown {
    int32_t result;
    uint32_t level;
};
Shown run(FlashGuard *guard, uint32_t level)
{
    std::vector<uint32_t> frame((size_t)kW * kH, grey(level));
    int32_t result = tirvo_flash_guard_apply(guard, frame.data(), kW, kH, kW * 4);
    for (uint32_t p : frame)
        EXPECT_EQ(p, frame[0]);
    uint32_t p = frame[0];
    // The three colour bytes must still match after apply, so on a grey frame the guard moves each
    // colour byte by the same amount.
    EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
    EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
    EXPECT_EQ(p >> 24, 0xFFu);  // byte 3 is the current pixel's
    return {result, p & 0xFF};
}

struct Step {
    uint32_t input;
    uint32_t shown;
    int32_t result;
};

// All steps go through one guard in order, so each expected level depends on every earlier frame;
// the frame index in a failure points to the first one that drifted.
void run_table(FlashGuard *guard, const std::vector<Step> &steps)
{
    for (size_t i = 0; i < steps.size(); i++) {
        Shown s = run(guard, steps[i].input);
        EXPECT_EQ(s.level, steps[i].shown) << "frame " << i;
        EXPECT_EQ(s.result, steps[i].result) << "frame " << i;
    }
}

TEST(FlashGuard, SceneCutReachesTheScreenOverTwoSoftenedFrames)
{
    GuardPtr guard(tirvo_flash_guard_create());
    ASSERT_TRUE(guard);
    EXPECT_EQ(tirvo_flash_guard_get_limit(guard.get()), 12);
    // With the default limit of 12, the first jump from black shows 11, the next 22, and the third
    // passes whole. The two softened frames are the 2 limited_frames, and largest_step records the
    // 255 step asked for, not the 11 shown.
    run_table(guard.get(), {{0, 0, 0}, {255, 11, 1}, {255, 22, 1}, {255, 255, 0}, {255, 255, 0}});
    FlashGuardStats stats;
    tirvo_flash_guard_get_stats(guard.get(), &stats);
    EXPECT_EQ(stats.frames, 5u);
    EXPECT_EQ(stats.limited_frames, 2u);
    EXPECT_EQ(stats.reversals, 0u);
    EXPECT_EQ(stats.largest_step, 255);
    EXPECT_EQ(stats.window_open, 0);
}

TEST(FlashGuard, AlternatingFramesOpenTheWindowOnceAndStayLimited)
{
    GuardPtr guard(tirvo_flash_guard_create());
    std::vector<Step> steps = {{0, 0, 0}, {255, 11, 1}};
    for (int i = 0; i < 10; i++) {
        steps.push_back({0, 0, 0});     // within the limit of the 11 shown: passes
        steps.push_back({255, 11, 1});  // limited every time while the window is open
    }
    run_table(guard.get(), steps);
    FlashGuardStats stats;
    tirvo_flash_guard_get_stats(guard.get(), &stats);
    // Only the first fall back to black counts as a reversal and opens the window; the later ones
    // fall inside it, so the count stays 1 and the window is still open at the end.
    EXPECT_EQ(stats.reversals, 1u);
    EXPECT_EQ(stats.window_open, 1);
}

TEST(FlashGuard, ThreeBlackThreeWhiteRuns)
{
    GuardPtr guard(tirvo_flash_guard_create());
    // The expected levels move at most 12 per limited frame: 255, 243, 231, 219 on the way down,
    // then up 11 at a time to 252, after which the last 255 is within the limit and shows
    // unchanged.
    run_table(guard.get(), {
                               {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                               {255, 11, 1}, {255, 22, 1}, {255, 255, 0},
                               {0, 243, 1}, {0, 231, 1}, {0, 219, 1},
                               {255, 230, 1}, {255, 241, 1}, {255, 252, 1},
                               {255, 255, 0},  // within 12 of 252
                           });
    FlashGuardStats stats;
    tirvo_flash_guard_get_stats(guard.get(), &stats);
    EXPECT_EQ(stats.reversals, 1u);  // the second reversal falls inside the open window
}

TEST(FlashGuard, SoftensPixelsTowardTheShownFrameOnlyInColourBytes)
{
    GuardPtr guard(tirvo_flash_guard_create());
    // A patterned first frame, then one whose mean jumps: every pixel moves by g/256 of its own step.
    std::vector<uint32_t> frame((size_t)kW * kH);
    // Odd pixels are 0x10000000 (colour bytes zero) and even ones 0x20102030; the copy kept in
    // first gives each byte's old value.
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = (i % 2) ? 0x10000000u : 0x20102030u;
    std::vector<uint32_t> first = frame;
    EXPECT_EQ(tirvo_flash_guard_apply(guard.get(), frame.data(), kW, kH, kW * 4), 0);
    std::vector<uint32_t> bright((size_t)kW * kH, 0x7FF0F0F0u);
    EXPECT_EQ(tirvo_flash_guard_apply(guard.get(), bright.data(), kW, kH, kW * 4), 1);
    for (size_t i = 0; i < bright.size(); i++) {
        uint32_t p = bright[i];
        // The top byte comes from the incoming frame (0x7F) and is not blended with the first
        // frame's 0x10 or 0x20.
        EXPECT_EQ(p >> 24, 0x7Fu);
        for (int shift = 0; shift < 24; shift += 8) {
            int32_t h = (int32_t)((first[i] >> shift) & 0xFF);
            int32_t c = 0xF0;
            int32_t v = (int32_t)((p >> shift) & 0xFF);
            // Every colour byte lands strictly between its old value and 0xF0, including the zero
            // bytes of odd pixels: softened, but still moved.
            EXPECT_GT(v, h);
            EXPECT_LT(v, c);
        }
    }
}

TEST(FlashGuard, LimitClampsAndZeroTurnsItOff)
{
    GuardPtr guard(tirvo_flash_guard_create());
    // Limits outside 0..255 are clamped. A limit of 0 turns the guard off: the jump to 255 shows
    // whole, and frames stays 0, so a guard that is off counts no frames.
    tirvo_flash_guard_set_limit(guard.get(), 300);
    EXPECT_EQ(tirvo_flash_guard_get_limit(guard.get()), 255);
    tirvo_flash_guard_set_limit(guard.get(), -5);
    EXPECT_EQ(tirvo_flash_guard_get_limit(guard.get()), 0);
    run_table(guard.get(), {{0, 0, 0}, {255, 255, 0}, {0, 0, 0}});
    FlashGuardStats stats;
    tirvo_flash_guard_get_stats(guard.get(), &stats);
    EXPECT_EQ(stats.frames, 0u);
    EXPECT_EQ(tirvo_flash_guard_get_limit(nullptr), 0);
}

TEST(FlashGuard, ResetAndSizeChangeForgetThePreviousFrameButKeepStatistics)
{
    GuardPtr guard(tirvo_flash_guard_create());
    run_table(guard.get(), {{0, 0, 0}, {255, 11, 1}});
    // After a reset, 255 passes as if it were a first frame, and the fall to 0 is limited to 243.
    tirvo_flash_guard_reset(guard.get());
    run_table(guard.get(), {{255, 255, 0}, {0, 243, 1}});
    // A frame twice as wide, with its pitch doubled to match, also passes unchanged despite the
    // jump from 243 to 0. Statistics carry across both the reset and the size change: 5 frames, 2
    // limited.
    std::vector<uint32_t> wide((size_t)kW * 2 * kH, grey(0));
    EXPECT_EQ(tirvo_flash_guard_apply(guard.get(), wide.data(), kW * 2, kH, kW * 8), 0);
    FlashGuardStats stats;
    tirvo_flash_guard_get_stats(guard.get(), &stats);
    EXPECT_EQ(stats.frames, 5u);
    EXPECT_EQ(stats.limited_frames, 2u);
}

TEST(FlashGuard, BadArgumentsReturnZero)
{
    GuardPtr guard(tirvo_flash_guard_create());
    std::vector<uint32_t> frame((size_t)kW * kH, grey(0));
    // A pitch one byte shorter than a row is rejected like the null pointers and the zero width,
    // and none of these calls adds to frames.
    EXPECT_EQ(tirvo_flash_guard_apply(guard.get(), frame.data(), kW, kH, kW * 4 - 1), 0);
    EXPECT_EQ(tirvo_flash_guard_apply(nullptr, frame.data(), kW, kH, kW * 4), 0);
    EXPECT_EQ(tirvo_flash_guard_apply(guard.get(), nullptr, kW, kH, kW * 4), 0);
    EXPECT_EQ(tirvo_flash_guard_apply(guard.get(), frame.data(), 0, kH, kW * 4), 0);
    FlashGuardStats stats;
    tirvo_flash_guard_get_stats(guard.get(), &stats);
    EXPECT_EQ(stats.frames, 0u);
    // These calls pass a null guard or a null stats pointer and are expected only to return.
    tirvo_flash_guard_get_stats(nullptr, &stats);
    EXPECT_EQ(stats.frames, 0u);
    tirvo_flash_guard_get_stats(guard.get(), nullptr);
    tirvo_flash_guard_set_limit(nullptr, 5);
    tirvo_flash_guard_reset(nullptr);
    tirvo_flash_guard_destroy(nullptr);
}

}  // namespace
