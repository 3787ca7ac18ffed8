// SuperFX services on top of the core, through a synthetic SuperFX cartridge: PC hooks (visits, redirects,
// the table's order), the widescreen mode (parameters, the launch's checks, a re-rendered job checked
// pixel by pixel in the planes, the step guard), the presentation replay shadow, and replays of a job on
// a caller's record with and without hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chips/gsu_board.h"
#include "chips/superfx.h"

namespace {

using gsutest::Bytes;
using gsutest::GsuAsm;
using gsutest::GsuBoard;

struct HookLog {
    std::vector<uint32_t> visits;
    int redirect_to = -1; // redirect the first visit there
};

// Logs the visited 24-bit PC, then redirects only when that visit is the first one logged (size 1
// after the push), so later visits, including ones at the target, are only recorded.
void count_visit(SuperFx *chip, uint32_t pc24, void *user, const SuperFxPcHook *)
{
    auto *log = static_cast<HookLog *>(user);
    log->visits.push_back(pc24);
    if (log->redirect_to >= 0 && log->visits.size() == 1)
        superfx_hook_redirect(chip, (uint16_t)log->redirect_to);
}

// Does nothing; used where a test needs a callback distinct from count_visit, or only needs to
// fill the table.
void other_hook(SuperFx *, uint32_t, void *, const SuperFxPcHook *) {}

// R1 counts three passes of a loop whose first instruction is at the returned address.
uint16_t place_counting_loop(GsuAsm &a)
{
    // R12 = 3 is the LOOP counter and MOVE R13,R15 gives LOOP its jump-back address, so the INC at
    // top runs three times: three hook visits and R1 ending at 3.
    a.iwt(12, 3).move(13, 15);
    uint16_t top = a.here();
    a.inc(1).loop().nop().stop().nop();
    return top;
}

// ---------------------------------------------------------------------------------------------------
// PC hooks

using GsuBoardHooks = GsuBoard;

// A hook that does not redirect is called once each time execution reaches its address, and the
// instruction there still runs, so R1 still counts all three passes.
TEST_F(GsuBoardHooks, HookWithoutRedirectRunsOncePerVisitAndExecutionGoesOn)
{
    GsuAsm a(0x8000);
    uint16_t top = place_counting_loop(a);
    place(a);
    load();
    HookLog log;
    ASSERT_TRUE(superfx_set_pc_hook(gsu(), top, count_visit, &log));
    launch(0x8000);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(log.visits, (std::vector<uint32_t>{top, top, top}));
    EXPECT_EQ(superfx_reg(gsu(), 1), 3);
}

// The first visit at $8000 redirects to $8100, so IBT R0,#1 is skipped and R0 ends at 2 from the
// target code. R5 shows the target ran once. The target's own hook fires once, on the following
// step.
TEST_F(GsuBoardHooks, RedirectReplacesTheHookedInstruction)
{
    GsuAsm a(0x8000);
    a.ibt(0, 1).stop().nop();
    GsuAsm other(0x8100);
    other.ibt(0, 2).inc(5).stop().nop();
    place(a);
    place(other);
    load();
    HookLog log, at_target;
    log.redirect_to = 0x8100;
    ASSERT_TRUE(superfx_set_pc_hook(gsu(), 0x008000, count_visit, &log));
    ASSERT_TRUE(superfx_set_pc_hook(gsu(), 0x008100, count_visit, &at_target));
    launch(0x8000);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(log.visits, (std::vector<uint32_t>{0x008000}));
    EXPECT_EQ(at_target.visits, (std::vector<uint32_t>{0x008100}))
        << "the step ends at the redirect: the target is the next opcode about to execute";
    EXPECT_EQ(superfx_reg(gsu(), 0), 2) << "IBT R0,#1 at the hooked address never ran";
    EXPECT_EQ(superfx_reg(gsu(), 5), 1);
}

// Removal moves the last entry into the gap, so order is not kept. Addresses are masked to 24
// bits. Setting an existing address replaces its callback. Removing an absent address still
// returns true.
TEST_F(GsuBoardHooks, HookTableKeepsAddressesAndMovesTheLastIntoARemovedSlot)
{
    load();
    HookLog log;
    ASSERT_TRUE(superfx_set_pc_hook(gsu(), 0x018000, count_visit, &log));
    ASSERT_TRUE(superfx_set_pc_hook(gsu(), 0x018010, count_visit, &log));
    ASSERT_TRUE(superfx_set_pc_hook(gsu(), 0xFF018020, count_visit, &log)); // 24 bits kept
    ASSERT_TRUE(superfx_set_pc_hook(gsu(), 0x018030, count_visit, &log));
    ASSERT_EQ(gsu()->hook_count, 4);
    EXPECT_EQ(gsu()->hooks[2].address, 0x018020u);
    ASSERT_TRUE(superfx_set_pc_hook(gsu(), 0x018010, nullptr, nullptr));
    ASSERT_EQ(gsu()->hook_count, 3);
    EXPECT_EQ(gsu()->hooks[0].address, 0x018000u);
    EXPECT_EQ(gsu()->hooks[1].address, 0x018030u) << "the last entry moved into the removed slot";
    EXPECT_EQ(gsu()->hooks[2].address, 0x018020u);
    ASSERT_TRUE(superfx_set_pc_hook(gsu(), 0x018000, other_hook, nullptr));
    EXPECT_EQ(gsu()->hooks[0].callback, other_hook) << "an existing address gets the new callback";
    EXPECT_TRUE(superfx_set_pc_hook(gsu(), 0x019999, nullptr, nullptr));
    EXPECT_EQ(gsu()->hook_count, 3) << "removing an absent address changes nothing";
    // 3 remaining entries plus 40 new ones make 43; capacity grows 8, 16, 32, 64, since 43 no
    // longer fits in 32.
    for (uint32_t k = 0; k < 40; k++)
        ASSERT_TRUE(superfx_set_pc_hook(gsu(), 0x020000 + k, other_hook, nullptr));
    EXPECT_EQ(gsu()->hook_count, 43);
    EXPECT_EQ(gsu()->hook_capacity, 64) << "doubling from 8";
    superfx_clear_pc_hooks(gsu());
    EXPECT_EQ(gsu()->hook_count, 0);
    // A null chip is refused.
    EXPECT_FALSE(superfx_set_pc_hook(nullptr, 1, other_hook, nullptr));
}

// ---------------------------------------------------------------------------------------------------
// Widescreen

// A job that draws row 2 from column [left] to column [count] of RAM words $0100/$0102 in colour 5, then
// flushes the pixel caches with RPIX.
const uint16_t kLeftWord = 0x0100, kCountWord = 0x0102, kJob = 0x8000;
// Loads R1 = [left] and R4 = [count], and sets R2 = 2 as the row. Each PLOT advances R1, so with
// left 0 and count 20 there are 21 plots, covering columns 0 to 20.
GsuAsm row_job()
{
    GsuAsm a(kJob);
    a.ibt(0, 5).color();
    a.iwt(3, kLeftWord).to(1).ldw(3);
    a.iwt(3, kCountWord).to(4).ldw(3);
    a.from(4).to(12).sub(1).inc(12); // R12 = count - left + 1
    // R13 takes the address of the PLOT that follows, so LOOP repeats PLOT until R12 runs out.
    a.ibt(2, 2).move(13, 15);
    a.plot().loop().nop();
    a.rpix().stop().nop();
    return a;
}

// Plots (3, 5) in colour 9: a picture already in RAM when the row job starts.
GsuAsm dot_job()
{
    // Placed at $9000, away from kJob, so launching it is never taken for the widescreen or
    // shadowed job.
    GsuAsm a(0x9000);
    a.ibt(0, 9).color().ibt(1, 3).ibt(2, 5).plot().rpix().stop().nop();
    return a;
}

// prepare places both jobs, loads the cartridge, sets the screen mode and writes the two parameter
// words that row_job reads.
class Widescreen : public GsuBoard {
protected:
    void prepare(uint16_t left, uint16_t count)
    {
        place(row_job());
        place(dot_job());
        load();
        io_write(0x303A, 0x01); // 4 bpp, 128 lines
        set_word(kLeftWord, left);
        set_word(kCountWord, count);
    }
    // Writes the low byte first, in the little-endian order that LDW reads.
    void set_word(uint16_t at, uint16_t value)
    {
        set_ram(at, (uint8_t)value);
        set_ram(at + 1u, (uint8_t)(value >> 8));
    }
    // Moves the board clock on by 600 before each launch, then fails the test if the job never
    // reaches STOP.
    void run_job(uint16_t pc)
    {
        sync_to(clock + 600);
        launch(pc);
        ASSERT_TRUE(run_to_stop());
    }
};

// Widescreen settings are ignored in mode 0, and mode 7 is refused. In mode 1, extra 300 becomes
// 288 and height 224 becomes 192, and the planes and snapshots are allocated. Extra 0 turns
// widescreen off but keeps the given height.
TEST_F(Widescreen, ParametersAreClampedAndNeedMode1)
{
    load();
    superfx_set_widescreen(gsu(), 100, 0, kJob, kLeftWord, kCountWord, 100);
    EXPECT_EQ(gsu()->extra_width, 0) << "mode 0 keeps widescreen off";
    superfx_set_enhancement_mode(gsu(), 7);
    EXPECT_EQ(superfx_get_enhancement_mode(gsu()), 0u);
    superfx_set_enhancement_mode(gsu(), 1);
    superfx_set_widescreen(gsu(), 300, 0, kJob, kLeftWord, kCountWord, 224);
    EXPECT_EQ(gsu()->extra_width, 288);
    EXPECT_EQ(gsu()->height, 192);
    for (uint8_t *plane : gsu()->wide_plane)
        ASSERT_NE(plane, nullptr);
    ASSERT_NE(gsu()->job_snapshot, nullptr);
    ASSERT_NE(gsu()->ram_snapshot, nullptr);
    superfx_set_widescreen(gsu(), 0, 0, kJob, kLeftWord, kCountWord, 100);
    EXPECT_EQ(gsu()->extra_width, 0);
    EXPECT_EQ(gsu()->height, 100);
    uint16_t words[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Ten words are offered; only 8 are kept.
    superfx_set_widescreen_replay_zero_words(gsu(), words, 10);
    EXPECT_EQ(gsu()->cleared_word_count, 8);
    // A null list clears the words whatever count is given.
    superfx_set_widescreen_replay_zero_words(gsu(), nullptr, 3);
    EXPECT_EQ(gsu()->cleared_word_count, 0);
}

// With the enhancement mode left at 0, a launch arms nothing and every getter reports an inactive,
// empty widescreen.
TEST_F(Widescreen, Mode0GettersGiveNothingAndTheLaunchTakesNoSnapshot)
{
    prepare(0, 20);
    run_job(kJob);
    EXPECT_EQ(gsu()->job_snapshot, nullptr);
    EXPECT_EQ(gsu()->armed, 0);
    EXPECT_FALSE(superfx_get_widescreen_frame(gsu(), nullptr, nullptr, nullptr, nullptr));
    SuperFxWidescreenInfo info;
    ASSERT_TRUE(superfx_widescreen_info(gsu(), &info));
    EXPECT_EQ(info.active, 0);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.colour, nullptr);
    uint16_t words[6];
    superfx_viewport_words(gsu(), words);
    EXPECT_EQ(words[5], 0);
}

// The launch refuses to arm when count is below left, or when the row 2 × extra + count + 1 is
// wider than 800. The live job still runs to STOP, and no frame or stride is produced.
TEST_F(Widescreen, JobsThatDoNotFitAreNotReRendered)
{
    struct Case {
        const char *name;
        uint16_t left, count, extra;
    } cases[] = {
        {"count below left", 10, 5, 16},
        {"row wider than 800", 0, 300, 288}, // 2 x 288 + 300 + 1 = 877
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh cartridge for each case keeps one case's settings from leaking into the next.
        cart_free(cart);
        cart = nullptr;
        prepare(c.left, c.count);
        superfx_set_enhancement_mode(gsu(), 1);
        superfx_set_widescreen(gsu(), c.extra, 0, kJob, kLeftWord, kCountWord, 8);
        launch(kJob);
        EXPECT_EQ(gsu()->armed, 0);
        ASSERT_TRUE(run_to_stop());
        EXPECT_EQ(gsu()->frame_fresh, 0);
        EXPECT_EQ(gsu()->stride, 0);
    }
}

TEST_F(Widescreen, StoppedJobIsReRenderedWiderIntoThePlanes)
{
    const uint16_t w = 16, c = 20;
    // 2 × 16 + 20 + 1 = 53 columns: the core row plus W extra on each side.
    const uint32_t stride = 2 * w + c + 1;
    prepare(0, c);
    // Drawn before widescreen is enabled, so the dot lives only in RAM when the widescreen job
    // launches.
    run_job(0x9000); // the picture in RAM before the job: one dot
    superfx_set_enhancement_mode(gsu(), 1);
    superfx_set_widescreen(gsu(), w, 0, kJob, kLeftWord, kCountWord, 8);
    run_job(kJob);
    ASSERT_EQ(gsu()->stride, stride);
    ASSERT_EQ(gsu()->frame_fresh, 1);

    // The live job drew columns 0-20 of row 2 into RAM, and the RAM words are the game's own still.
    for (uint32_t x = 0; x <= c; x++)
        ASSERT_EQ(gsutest::pixel_in_ram(cart->sram, 0, 4, 0, false, x, 2), 5) << x;
    EXPECT_EQ(ram(kLeftWord), 0);
    EXPECT_EQ(ram(kCountWord), c);

    // The frame is latched before it is read back.
    superfx_latch_widescreen_frame(gsu());
    const uint8_t *colour = nullptr, *coverage = nullptr;
    uint16_t got_stride = 0;
    uint8_t got_height = 0;
    ASSERT_TRUE(superfx_get_widescreen_frame(gsu(), &colour, &coverage, &got_stride, &got_height));
    EXPECT_EQ(got_stride, stride);
    EXPECT_EQ(got_height, 8);
    // Row 2: the re-run drew from column L + W to column C + 2W; the launch picture (the dot at (3, 5))
    // sits W columns in.
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < stride; x++) {
            uint8_t want_colour = 0, want_cover = 0;
            if (y == 2 && x >= w) {
                want_colour = 5;
                want_cover = 1;
            }
            if (y == 5 && x == w + 3)
                want_colour = 9; // pre-filled from RAM, not drawn by the job
            ASSERT_EQ(colour[y * stride + x], want_colour) << "x " << x << " y " << y;
            ASSERT_EQ(coverage[y * stride + x], want_cover) << "x " << x << " y " << y;
        }
    }
    SuperFxWidescreenInfo info;
    ASSERT_TRUE(superfx_widescreen_info(gsu(), &info));
    // info.extra is W, core_width_minus_one is C, and width matches the stride of 53.
    EXPECT_EQ(info.extra, w);
    EXPECT_EQ(info.core_width_minus_one, c);
    EXPECT_EQ(info.width, stride);
    EXPECT_EQ(info.active, 1);
    EXPECT_EQ(info.ready, 1);
    EXPECT_EQ(info.last_task, kJob);
    EXPECT_EQ(info.colour, colour);
}

// The live run reads [left] = 0, so ADD #0 sets Z, BNE falls through and the job stops. The re-run
// reads [left] as W = 8, so BNE keeps branching to itself. The guard must end it with a message on
// stderr, and no fresh frame follows.
TEST_F(Widescreen, ReRenderThatNeverStopsIsCutByItsGuard)
{
    // Stops at once when [left] is 0 (the live run); spins when the re-run moves it to W.
    GsuAsm a(kJob);
    a.iwt(3, kLeftWord).to(1).ldw(3).from(1).to(1).add_imm(0); // R1 + 0: Z when [left] is 0
    uint16_t spin = a.here();
    a.bne_to(spin).nop().stop().nop();
    place(a);
    load();
    superfx_set_enhancement_mode(gsu(), 1);
    superfx_set_widescreen(gsu(), 8, 0, kJob, kLeftWord, kCountWord, 4);
    // Stderr is captured so the guard's exact message can be compared.
    testing::internal::CaptureStderr();
    launch(kJob);
    bool stopped = run_to_stop();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(err, "[superfx] widescreen replay exceeded guard\n");
    EXPECT_EQ(gsu()->frame_fresh, 0);
}

// ---------------------------------------------------------------------------------------------------
// Presentation replay and replays on the caller's record

struct ShadowLog {
    int prepared = 0;
    int done = 0;
    SuperFx *last = nullptr;
    Bytes shadow_row;
};

// Counts each preparation and always returns 1; the test then expects exactly one completed shadow
// run.
uint8_t keep_shadow(void *user, SuperFx *, uint8_t *)
{
    static_cast<ShadowLog *>(user)->prepared += 1;
    return 1;
}

// Records which record finished and copies its first 0x400 RAM bytes, so they can be compared with
// the live RAM once the job is done.
void shadow_done(void *user, SuperFx *shadow)
{
    auto *log = static_cast<ShadowLog *>(user);
    log->done += 1;
    log->last = shadow;
    if (shadow)
        log->shadow_row.assign(shadow->ram, shadow->ram + 0x400);
}

// The shadow can only be set in mode 2. In mode 2 one run of kJob prepares and completes the copy
// once. The copy ends stopped, with the same first 0x400 bytes as the live RAM. A job at another
// address does not trigger it.
TEST_F(Widescreen, PresentationShadowRunsAPreparedCopyAfterTheJob)
{
    prepare(0, 20);
    ShadowLog log;
    EXPECT_FALSE(superfx_set_presentation_replay(gsu(), 0, kJob, keep_shadow, shadow_done, &log)) << "mode 2 only";
    superfx_set_enhancement_mode(gsu(), 2);
    ASSERT_TRUE(superfx_set_presentation_replay(gsu(), 0, kJob, keep_shadow, shadow_done, &log));
    run_job(kJob);
    EXPECT_EQ(log.prepared, 1);
    EXPECT_EQ(log.done, 1);
    ASSERT_EQ(log.last, &gsu()->shadow->record);
    EXPECT_FALSE(superfx_is_running(log.last));
    EXPECT_EQ(log.shadow_row, Bytes(cart->sram, cart->sram + 0x400)) << "the copy drew what the job drew";
    run_job(0x9000);
    EXPECT_EQ(log.prepared, 1) << "another job is not the shadowed one";
}

// The replay is refused outside mode 2, over the live RAM, onto the live record, with 65536 hooks,
// with a null hook list, or with a hook whose callback is null. A valid replay runs on the image
// and leaves the live GSU untouched.
TEST_F(Widescreen, ReplayOnTheCallersRecordWithAndWithoutHooks)
{
    prepare(0, 20);
    SuperFx target{};
    Bytes image(cart->sramSize, 0);
    // The zeroed image gives left 0 and this sets count 20, so the replay draws columns 0 to 20 of
    // row 2 just as the live job would.
    image[kCountWord] = 20;
    launch(kJob); // running: the replay starts from here
    EXPECT_FALSE(superfx_replay_snapshot(gsu(), image.data(), &target)) << "mode 2 only";
    superfx_set_enhancement_mode(gsu(), 2);
    EXPECT_FALSE(superfx_replay_snapshot(gsu(), cart->sram, &target)) << "not over the live RAM";
    EXPECT_FALSE(superfx_replay_snapshot(gsu(), image.data(), gsu()));

    HookLog log;
    std::vector<SuperFxPcHook> hooks(65536, SuperFxPcHook{0x8000, count_visit, &log});
    EXPECT_FALSE(superfx_replay_snapshot_with_hooks(gsu(), image.data(), &target, hooks.data(), 65536));
    EXPECT_FALSE(superfx_replay_snapshot_with_hooks(gsu(), image.data(), &target, nullptr, 1));
    hooks[0].callback = nullptr;
    EXPECT_FALSE(superfx_replay_snapshot_with_hooks(gsu(), image.data(), &target, hooks.data(), 2));
    // IBT R0,#5 takes two bytes and COLOR one, so IWT R3 sits at kJob + 3. The 0xAB top byte is
    // dropped, as the 24-bit visit below shows.
    hooks[0] = SuperFxPcHook{0xAB000000u | (uint32_t)(kJob + 3), count_visit, &log}; // IWT R3 after COLOR
    ASSERT_TRUE(superfx_replay_snapshot_with_hooks(gsu(), image.data(), &target, hooks.data(), 1));
    EXPECT_EQ(log.visits, (std::vector<uint32_t>{kJob + 3u}));
    // After the replay the target is stopped, holds no hooks, shadow or enhancement mode, and its
    // RAM points at the image.
    EXPECT_FALSE(superfx_is_running(&target));
    EXPECT_EQ(target.hooks, nullptr);
    EXPECT_EQ(target.hook_count, 0);
    EXPECT_EQ(target.ram, image.data());
    EXPECT_EQ(target.enhancement_mode, 0u);
    EXPECT_EQ(target.shadow, nullptr);
    EXPECT_TRUE(superfx_is_running(gsu())) << "the live GSU did not move";
    EXPECT_EQ(gsu()->instruction_count, 0u);
    EXPECT_EQ(gsutest::pixel_in_ram(image.data(), 0, 4, 0, false, 7, 2), 5) << "the copy drew row 2 into the image";
    EXPECT_EQ(gsutest::pixel_in_ram(cart->sram, 0, 4, 0, false, 7, 2), 0) << "and not into the live RAM";

    Bytes again(cart->sramSize, 0);
    again[kCountWord] = 20;
    // A second replay from the same launch state onto an identically prepared image gives
    // byte-identical output.
    ASSERT_TRUE(superfx_replay_snapshot(gsu(), again.data(), &target));
    EXPECT_EQ(again, image);
}

} // namespace
