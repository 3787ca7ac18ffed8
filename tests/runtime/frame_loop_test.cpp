// Runtime bring-up and the frame loop, end to end over the assembled frame-loop test cartridge
// (HiROM): the bus's runtime side installed by bring-up, NMI frame counting, pad words, the input
// filter, the 64-round cap, fingerprints, reset, STP (also in the last clocks of a frame), the watchdog
// trip and the HDMA replay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "console/apu.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/apu_sync.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"
#include "runtime/line_timing_scene.h"
#include "runtime/register_dispatch.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kCounter = 0x0010;
constexpr uint32_t kPadCopy = 0x0012;
constexpr uint32_t kIrqCount = 0x0014;
constexpr uint32_t kStpProbe = 0x0030;
constexpr uint32_t kStpDelay = 0x0032;
constexpr uint32_t kEntryIrqStorm = 0x008010;
constexpr uint32_t kEntryStp = 0x008020;
constexpr uint32_t kEntryStpLate = 0x008030;

constexpr uint32_t kA = 1u << 8;
constexpr uint32_t kLeft = kRtlPadLeft;

uint16_t ram_word(uint32_t address)
{
    return (uint16_t)(g_ram[address] | g_ram[address + 1] << 8);
}

class FrameLoopTest : public ::testing::Test {
protected:
    std::vector<uint8_t> image;

    void SetUp() override
    {
        image = testsupport::read_file(testsupport::cartridge_dir() / "frameloop.sfc");
        ASSERT_FALSE(image.empty()) << "frameloop.sfc was not assembled";
        snes_generic_frame_driver_set_boot_policy(nullptr);
    }

    void TearDown() override
    {
        SnesFree();
        snes_generic_frame_driver_set_boot_policy(nullptr);
        RtlRegisterGame(nullptr);
        watchdog_set_clock_source(nullptr);
        g_interp_bridge_pc_hook = nullptr;
    }

    void bring_up(const RtlGameInfo *info)
    {
        RtlRegisterGame(info);
        ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);
    }

    void bring_up() { bring_up(snes_generic_frame_driver_game_info("frameloop")); }

    static void frames(int n, uint32_t input = 0)
    {
        for (int k = 0; k < n; k++)
            RtlRunFrame(input);
    }

    static void boot_at(uint32_t entry)
    {
        FrameDriverBootPolicy policy{};
        policy.entry = entry;
        snes_generic_frame_driver_set_boot_policy(&policy);
    }
};

TEST_F(FrameLoopTest, NmiCounterShowsNMinusOneAfterNFrames)
{
    bring_up();
    for (int n = 1; n <= 12; n++) {
        RtlRunFrame(0);
        EXPECT_EQ(ram_word(kCounter), n - 1) << "after frame " << n;
        EXPECT_EQ(snes_frame_counter, n);
        EXPECT_EQ(g_fp_max_frame, n - 1);
    }
}

TEST_F(FrameLoopTest, OppositeDirectionsReachThePadsCleared)
{
    bring_up();
    struct Case {
        uint32_t input;
        uint16_t pad1, pad2;
    } cases[] = {
        {kRtlPadUp | kRtlPadDown | kA, (uint16_t)kA, 0},
        {kRtlPadLeft | kRtlPadRight, 0, 0},
        {kLeft, (uint16_t)kLeft, 0},
        {(kRtlPadUp | kRtlPadDown | kLeft) << 12, 0, (uint16_t)kLeft},
        {kRtlPadUp | (kRtlPadDown << 12), (uint16_t)kRtlPadUp, (uint16_t)kRtlPadDown},
    };
    for (const Case &c : cases) {
        RtlRunFrame(c.input);
        EXPECT_EQ(joypad_get_pad(0), c.pad1) << std::hex << c.input;
        EXPECT_EQ(joypad_get_pad(1), c.pad2) << std::hex << c.input;
        EXPECT_EQ(g_snes->pad1State, c.pad1);
        EXPECT_EQ(g_snes->pad2State, c.pad2);
    }
    RtlSetPadState(0, (uint16_t)(kRtlPadUp | kRtlPadDown | kA | 0xF000));
    EXPECT_EQ(RtlGetPadState(0), kA);
    EXPECT_EQ(g_snes->pad1State, kA);
}

TEST_F(FrameLoopTest, GuestReadsThePadWordThroughAutoRead)
{
    bring_up();
    frames(4, kRtlPadUp | kRtlPadDown | kA);
    // JOY1 holds the buttons in the auto-read order: B Y Select Start Up Down Left Right from bit 15.
    EXPECT_EQ(ram_word(kPadCopy), 0x0080) << "A only: Up and Down were cleared";
}

static int s_filter_calls = 0;
static bool s_filter_pass = false;
static bool filter(uint32_t *input)
{
    s_filter_calls++;
    *input = kA;  // rewrites the word when it lets the frame through
    return s_filter_pass;
}

TEST_F(FrameLoopTest, InputFilterCanSkipTheFrameOrRewriteTheWord)
{
    static RtlGameInfo info;
    info = *snes_generic_frame_driver_game_info("frameloop");
    info.input_filter = filter;
    bring_up(&info);
    s_filter_pass = true;
    frames(5);
    ASSERT_EQ(ram_word(kCounter), 4);
    EXPECT_EQ(joypad_get_pad(0), kA);
    uint64_t clock = g_cpu.master_cycles;

    s_filter_pass = false;
    frames(3);
    EXPECT_EQ(ram_word(kCounter), 4);
    EXPECT_EQ(snes_frame_counter, 5);
    EXPECT_EQ(g_cpu.master_cycles, clock);
    EXPECT_EQ(s_filter_calls, 8);
}

TEST_F(FrameLoopTest, FrameEndsAfter64RoundsBeforeTheDeadline)
{
    bring_up();
    boot_at(kEntryIrqStorm);
    frames(2);
    // Frame 1 set up the V-IRQ at line 100 that nobody acknowledges: every round of frame 2 ends at
    // once on the raised line and its handler runs, 64 times, well before the frame's clock is spent.
    uint64_t start = g_cpu.master_cycles;
    uint16_t irqs = ram_word(kIrqCount);
    RtlRunFrame(0);
    EXPECT_EQ(snes_generic_frame_driver_last_rounds(), kFrameDriverMaxRounds);
    EXPECT_LT(g_cpu.master_cycles - start, (uint64_t)kSnesMasterClocksPerFrame);
    EXPECT_GE(ram_word(kIrqCount) - irqs, 64);
}

TEST_F(FrameLoopTest, MaskedIrqWaitsButTheVIrqStillRunsWhileDrawing)
{
    bring_up();
    boot_at(kEntryIrqStorm);
    frames(2);
    g_cpu.i = 1;  // the line stays up, but the guest has masked it
    uint16_t irqs = ram_word(kIrqCount);
    RtlRunFrame(0);
    EXPECT_EQ(ram_word(kIrqCount), irqs);
    EXPECT_EQ(snes_generic_frame_driver_last_rounds(), 1u) << "one round runs to the deadline";

    snes_generic_frame_driver_draw_ppu_frame();
    EXPECT_EQ(ram_word(kIrqCount), irqs + 1) << "the V-IRQ at line 100 runs whatever I says";
    EXPECT_EQ(g_snes->inIrq, 0);
    EXPECT_EQ(g_cpu.i, 1) << "RTI gave back the interrupted P";
    EXPECT_EQ(g_cpu.S, 0x1FFF) << "the interrupt frame was popped again";
}

TEST_F(FrameLoopTest, NmiDisabledRunsNoHandler)
{
    bring_up();
    boot_at(kEntryIrqStorm);  // leaves NMI off
    frames(6);
    EXPECT_EQ(ram_word(kCounter), 0);
}

TEST_F(FrameLoopTest, TwoRunsGiveIdenticalFingerprintRings)
{
    auto run = [&](std::vector<uint64_t> *ring) {
        bring_up();
        for (int k = 0; k < 40; k++)
            RtlRunFrame(k % 7 == 0 ? kA : (uint32_t)k << 4);
        ring->assign(g_fp_ring, g_fp_ring + 40);
        SnesFree();
    };
    std::vector<uint64_t> first, second;
    run(&first);
    run(&second);
    EXPECT_EQ(first, second);
    EXPECT_NE(first[0], first[39]);
}

TEST_F(FrameLoopTest, FingerprintIsFnv1a64OfTheWholeWorkRam)
{
    bring_up();
    frames(9);
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t k = 0; k < 0x20000; k++) {
        h ^= g_ram[k];
        h *= 0x100000001B3ull;
    }
    EXPECT_EQ(g_fp_ring[8], h);
    EXPECT_EQ(rtl_fnv1a64(g_ram, 0x20000), h);
}

// The per-frame fingerprint hashes again only the blocks that changed and reuses what each unchanged block
// did to the hash for the same incoming low byte: after any change, none, or a change of buffer, it must
// still be the plain hash of the whole work RAM.
TEST(WramFingerprint, FollowsEveryChangeOfWorkRam)
{
    std::vector<uint8_t> ram(0x20000);
    std::mt19937 rng(5);
    for (uint8_t &b : ram)
        b = (uint8_t)rng();
    struct Change {
        const char *name;
        std::vector<uint32_t> offsets;  // bytes flipped before the call
    } changes[] = {
        {"first call", {}},
        {"nothing changed", {}},
        {"the first byte", {0}},
        {"the last byte", {0x1FFFF}},
        {"the last byte of a block", {0x4FFF}},
        {"the first byte of a block", {0x5000}},
        {"two distant blocks", {0x123, 0x1A000}},
        {"the same byte back", {0x123}},
        {"nothing changed again", {}},
    };
    for (const Change &c : changes) {
        for (uint32_t offset : c.offsets)
            ram[offset] ^= 0x5A;
        EXPECT_EQ(rtl_wram_fingerprint(ram.data()), rtl_fnv1a64(ram.data(), ram.size())) << c.name;
    }
    // Another buffer: what counts is what it holds.
    std::vector<uint8_t> copy = ram;
    copy[0x10000] ^= 1;
    EXPECT_EQ(rtl_wram_fingerprint(copy.data()), rtl_fnv1a64(copy.data(), copy.size()));
    EXPECT_EQ(rtl_wram_fingerprint(ram.data()), rtl_fnv1a64(ram.data(), ram.size()));
    // Frames as a game makes them: the first block changes every frame (its counter takes only a few values,
    // so the blocks after it meet the same incoming states again), now and then another block changes.
    for (int frame = 0; frame < 600; frame++) {
        ram[0x10] = (uint8_t)(frame % 7);
        ram[0x11] = (uint8_t)(frame % 5);
        if (frame % 37 == 0)
            ram[(size_t)rng() % ram.size()] ^= (uint8_t)(1 + rng() % 255);
        ASSERT_EQ(rtl_wram_fingerprint(ram.data()), rtl_fnv1a64(ram.data(), ram.size())) << "frame " << frame;
    }
}

TEST_F(FrameLoopTest, SnesInitWorksWithoutRegisteredGameInfo)
{
    RtlRegisterGame(nullptr);
    ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);
    EXPECT_STREQ(rtl_game_title(), "unknown");
    RtlRunFrame(0);
    EXPECT_EQ(snes_frame_counter, 1);
    RtlReset(0);
    EXPECT_EQ(snes_frame_counter, 0);
}

TEST_F(FrameLoopTest, SnesInitWithoutRomGivesTwoKiBOfSram)
{
    RtlRegisterGame(snes_generic_frame_driver_game_info("frameloop"));
    ASSERT_NE(SnesInit(nullptr, 0), nullptr);
    EXPECT_EQ(g_rom, nullptr);
    EXPECT_EQ(g_sram_size, 2048u);
    ASSERT_NE(g_sram, nullptr);
    EXPECT_EQ(g_snes->cart->sramSize, 2048u);
    for (uint32_t k = 0; k < g_sram_size; k++)
        ASSERT_EQ(g_sram[k], 0);
}

// A second bring-up over a running machine frees the first (the leak checker fails the test otherwise), and
// so does one whose image the loader refuses; the new machine runs from its first frame.
TEST_F(FrameLoopTest, SnesInitOverARunningMachineFreesTheOldOne)
{
    bring_up();
    frames(5);
    const uint8_t too_short[16] = {};
    EXPECT_EQ(SnesInit(too_short, sizeof too_short), nullptr);
    bring_up();
    EXPECT_EQ(snes_frame_counter, 0);
    frames(3);
    EXPECT_EQ(snes_frame_counter, 3);
    bring_up();
    frames(1);
    EXPECT_EQ(snes_frame_counter, 1);
}

// SnesFree undoes SnesInit: every global that pointed into the machine is cleared, a second call has
// nothing to free, the bus no longer charges the runtime's clock for a machine of its own (a console
// test after a runtime test), and the next bring-up starts the same as the first.
TEST_F(FrameLoopTest, SnesFreeUndoesSnesInitAndTheMachineComesUpAgain)
{
    bring_up();
    frames(5);
    ASSERT_NE(g_snes_cpu, nullptr);
    ASSERT_NE(g_ppu, nullptr);
    ASSERT_NE(g_dma, nullptr);
    ASSERT_NE(g_rom, nullptr);
    SnesFree();
    EXPECT_EQ(g_snes, nullptr);
    EXPECT_EQ(g_snes_cpu, nullptr);
    EXPECT_EQ(g_ppu, nullptr);
    EXPECT_EQ(g_dma, nullptr);
    EXPECT_EQ(g_rom, nullptr);
    EXPECT_EQ(g_sram, nullptr);
    EXPECT_EQ(g_sram_size, 0u);
    SnesFree();

    // A one-channel DMA of 16 bytes on a bare machine: its time goes to the machine's own clock.
    Snes *bare = snes_init(g_ram);
    ASSERT_NE(bare, nullptr);
    snes_reset(bare, true);
    const uint8_t dma_setup[][2] = {{0x00, 0x00}, {0x01, 0x18}, {0x02, 0x00}, {0x03, 0x00},
                                    {0x04, 0x7E}, {0x05, 0x10}, {0x06, 0x00}};
    for (const auto &reg : dma_setup)
        snes_write(bare, 0x004300 | reg[0], reg[1]);
    uint64_t guest_clock = g_cpu.master_cycles;
    uint64_t machine_clock = bare->masterClock;
    snes_write(bare, 0x00420B, 0x01);
    EXPECT_GT(bare->masterClock, machine_clock);
    EXPECT_EQ(g_cpu.master_cycles, guest_clock) << "the runtime's clock hook stayed on the bus";
    snes_free(bare);

    bring_up();
    frames(5);
    EXPECT_EQ(ram_word(kCounter), 4) << "a second bring-up starts over like the first";
}

// A write observer that takes every $2140 write for itself, counting them.
int s_port0_writes_seen;
int take_port0_writes(uint16_t address, uint8_t)
{
    if (address != 0x2140)
        return 0;
    s_port0_writes_seen += 1;
    return 1;
}

TEST_F(FrameLoopTest, SnesInitHandsTheBusTheRuntimesSideOfTheApuPorts)
{
    s_port0_writes_seen = 0;
    ASSERT_EQ(RtlAddApuPortObserver(take_port0_writes), 1);

    // A bare machine, as a console test has it: the byte goes straight to the audio unit's port.
    snes_install_runtime_funcs(nullptr);
    Snes *bare = snes_init(g_ram);
    ASSERT_NE(bare, nullptr);
    snes_write(bare, 0x002140, 0x5A);
    EXPECT_EQ(bare->apu->cpuPorts[0], 0x5A);
    EXPECT_EQ(s_port0_writes_seen, 0);
    snes_free(bare);

    // After bring-up the same write goes through the runtime, whose observers see it.
    bring_up();
    snes_write(g_snes, 0x002140, 0x5A);
    EXPECT_EQ(s_port0_writes_seen, 1);
    EXPECT_NE(g_snes->apu->cpuPorts[0], 0x5A) << "the observer consumed the write";
    RtlRemoveApuPortObserver(take_port0_writes);
}

TEST_F(FrameLoopTest, SnesInitRefusesAnImageThatDoesNotLoad)
{
    RtlRegisterGame(nullptr);
    std::vector<uint8_t> tiny(100, 0xEA);
    EXPECT_EQ(SnesInit(tiny.data(), tiny.size()), nullptr);
    EXPECT_NE(g_snes, nullptr) << "the machine stays allocated";
    // An empty image (a 0-byte file read whole) is too short like any other, not the absence of one.
    SnesFree();
    EXPECT_EQ(SnesInit(tiny.data(), 0), nullptr);
}

TEST_F(FrameLoopTest, ResetSendsTheGuestBackToItsResetVector)
{
    bring_up();
    frames(10);
    ASSERT_EQ(ram_word(kCounter), 9);
    g_cpu.A = 0x1234;
    g_cpu.e = 0;
    uint64_t clock = g_cpu.master_cycles;
    uint64_t generation = RtlStateGeneration();
    RtlReset(kRtlResetKeepSram);
    EXPECT_EQ(snes_frame_counter, 0);
    EXPECT_EQ(RtlStateGeneration(), generation + 1);
    EXPECT_EQ(snes_generic_frame_driver_resume_pc(), 0u);
    EXPECT_EQ(g_cpu.A, 0);
    EXPECT_EQ(g_cpu.e, 1);
    EXPECT_EQ(g_cpu.S, 0x01FF);
    EXPECT_EQ(g_cpu.master_cycles, clock) << "the APU timeline relies on the clocks";
    EXPECT_EQ(g_snes->masterClock, clock);
    frames(3);
    EXPECT_EQ(ram_word(kCounter), 2) << "the reset code ran again and cleared the counter";
}

TEST_F(FrameLoopTest, ResetKeepsOrClearsSram)
{
    RtlRegisterGame(nullptr);
    ASSERT_NE(SnesInit(nullptr, 0), nullptr);
    g_sram[5] = 0x77;
    RtlReset(kRtlResetKeepSram);
    EXPECT_EQ(g_sram[5], 0x77);
    RtlReset(0);
    EXPECT_EQ(g_sram[5], 0);
}

TEST_F(FrameLoopTest, StpHoldsUntilReset)
{
    bring_up();
    boot_at(kEntryStp);
    frames(5);
    EXPECT_TRUE(snes_generic_frame_driver_cpu_stopped());
    EXPECT_EQ(g_ram[kStpProbe], 1) << "the instruction after STP must never run";
    uint64_t clock = g_cpu.master_cycles;
    RtlRunFrame(0);
    EXPECT_EQ(g_cpu.master_cycles - clock, (uint64_t)kSnesMasterClocksPerFrame) << "time goes on while stopped";

    snes_generic_frame_driver_set_boot_policy(nullptr);
    RtlReset(kRtlResetKeepSram);
    EXPECT_FALSE(snes_generic_frame_driver_cpu_stopped());
    frames(4);
    EXPECT_EQ(ram_word(kCounter), 3);
    EXPECT_EQ(g_ram[kStpProbe], 1);
}

// The master clock when the late-STP entry's STP is about to run: the instruction after the store
// that sets the probe to 1. Zero until then.
uint64_t s_stp_clock = 0;

void note_stp(uint32_t, uint8_t, uint8_t)
{
    if (s_stp_clock == 0 && g_ram[kStpProbe] == 1)
        s_stp_clock = g_cpu.master_cycles;
}

// A STP that lands in the last few clocks of a frame leaves the core stalled for only a handful of
// steps before the deadline ends the round; the guest must stay stopped all the same. The delay that
// puts the STP as late as the first frame allows is found by bisection: the STP of the next larger
// delay falls past the frame's end.
TEST_F(FrameLoopTest, StpJustBeforeTheFrameDeadlineHoldsUntilReset)
{
    g_interp_bridge_pc_hook = note_stp;
    uint64_t frame_end = 0;
    auto first_frame = [&](uint16_t delay) {
        SnesFree();
        FrameDriverBootPolicy policy{};
        policy.pokes[0] = {0x7E0000 | kStpDelay, (uint8_t)delay};
        policy.pokes[1] = {0x7E0000 | (kStpDelay + 1), (uint8_t)(delay >> 8)};
        policy.pokes[2] = {0x7E0000 | kStpProbe, 0};
        policy.poke_count = 3;
        policy.entry = kEntryStpLate;
        snes_generic_frame_driver_set_boot_policy(&policy);
        bring_up();
        s_stp_clock = 0;
        frame_end = g_cpu.master_cycles + kSnesMasterClocksPerFrame;
        RtlRunFrame(0);
        return s_stp_clock != 0;
    };
    testing::internal::CaptureStderr();
    uint32_t reached = 1, missed = 0xFFFF;
    ASSERT_TRUE(first_frame((uint16_t)reached));
    ASSERT_FALSE(first_frame((uint16_t)missed));
    while (missed - reached > 1) {
        uint32_t middle = (reached + missed) / 2;
        (first_frame((uint16_t)middle) ? reached : missed) = middle;
    }
    ASSERT_TRUE(first_frame((uint16_t)reached));
    testing::internal::GetCapturedStderr();
    ASSERT_LT(s_stp_clock, frame_end);
    EXPECT_LT(frame_end - s_stp_clock, 96u) << "the STP is among the frame's last clocks";

    EXPECT_TRUE(snes_generic_frame_driver_cpu_stopped());
    frames(4);
    EXPECT_TRUE(snes_generic_frame_driver_cpu_stopped());
    EXPECT_EQ(g_ram[kStpProbe], 1) << "the instruction after STP must never run";

    snes_generic_frame_driver_set_boot_policy(nullptr);
    RtlReset(kRtlResetKeepSram);
    EXPECT_FALSE(snes_generic_frame_driver_cpu_stopped());
    frames(4);
    EXPECT_EQ(ram_word(kCounter), 3);
}

TEST_F(FrameLoopTest, BootPolicyPokesBeforeTheEntryAndKeepsAtMostEight)
{
    FrameDriverBootPolicy policy{};
    policy.poke_count = 9;
    for (uint32_t k = 0; k < kFrameDriverMaxPokes; k++)
        policy.pokes[k] = {0x7E0100u + k, (uint8_t)(0xA0 + k)};
    snes_generic_frame_driver_set_boot_policy(&policy);
    EXPECT_EQ(snes_generic_frame_driver_boot_policy()->poke_count, 8u);
    bring_up();
    RtlRunFrame(0);
    for (uint32_t k = 0; k < kFrameDriverMaxPokes; k++)
        EXPECT_EQ(g_ram[0x100 + k], 0xA0 + k);
    snes_generic_frame_driver_set_boot_policy(nullptr);
    EXPECT_EQ(snes_generic_frame_driver_boot_policy()->poke_count, 0u);
    EXPECT_EQ(snes_generic_frame_driver_boot_policy()->entry, 0u);
}

// ---- watchdog --------------------------------------------------------------------------------------

static uint64_t s_fake_ms = 0;
static uint64_t fake_clock()
{
    return s_fake_ms;
}
// Before an interpreted instruction: time jumps past the limit and the watchdog is asked as often as
// translated code would ask it in that time (it looks at the clock only every so many calls).
static void slow_instruction(uint32_t, uint8_t, uint8_t)
{
    s_fake_ms += 6000;
    for (int k = 0; k < 1 << 20; k++)
        WatchdogCheck();
}

TEST_F(FrameLoopTest, WatchdogTripEndsTheFrameAndTheNextStartsClean)
{
    watchdog_set_clock_source(fake_clock);
    bring_up();
    frames(5);
    ASSERT_EQ(ram_word(kCounter), 4);

    g_interp_bridge_pc_hook = slow_instruction;
    RtlRunFrame(0);
    g_interp_bridge_pc_hook = nullptr;
    EXPECT_TRUE(watchdog_tripped());
    EXPECT_EQ(snes_frame_counter, 6) << "the cut-off frame still completes";
    EXPECT_EQ(interp_bridge_depth(), 0);
    EXPECT_EQ(g_interp_apu_driving, 0);
    EXPECT_EQ(g_tirvo_stack_top, 0);

    uint16_t counter = ram_word(kCounter);
    frames(3);
    EXPECT_FALSE(watchdog_tripped());
    EXPECT_EQ(ram_word(kCounter), counter + 3) << "the guest runs on normally";
}

// ---- HDMA replay -----------------------------------------------------------------------------------

// One HDMA channel aimed at INIDISP with its table at $7E:1000; each step is (lines to run, INIDISP
// expected after them, channel ended). INIDISP is set to $EE before every step, so $EE means "nothing
// written during the step".
struct HdmaStep {
    int lines;
    uint8_t inidisp;
    bool ended;
};

static void run_hdma_table(const std::vector<uint8_t> &table, const std::vector<HdmaStep> &steps)
{
    linetiming::aim_channel0_at_inidisp(table);
    g_corvane_last_hdmaen = 0x01;
    SimpleHdma state;
    SimpleHdma_Init(&state, 0);
    int line = 0;
    for (const HdmaStep &step : steps) {
        g_ppu->inidisp = 0xEE;
        for (int k = 0; k < step.lines; k++, line++)
            SimpleHdma_DoLine(&state);
        EXPECT_EQ(g_ppu->inidisp, step.inidisp) << "table[0]=$" << std::hex << (int)table[0] << " line " << std::dec
                                                << line;
        EXPECT_EQ(state.table == nullptr, step.ended) << "table[0]=$" << std::hex << (int)table[0] << " line "
                                                      << std::dec << line;
    }
}

TEST_F(FrameLoopTest, HdmaReplayCountsLinesAndEndsAtAZeroCount)
{
    bring_up();
    // A first count of 0 ends the channel without a write.
    run_hdma_table({0x00, 0x0F}, {{1, 0xEE, true}});
    // $80: one transfer, then 127 idle lines, then the next descriptor (0: the end).
    run_hdma_table({0x80, 0x05, 0x00}, {{1, 0x05, false}, {127, 0xEE, false}, {1, 0xEE, true}});
    // Repeat with a count of 3: a byte on each of three lines.
    run_hdma_table({0x83, 0x01, 0x02, 0x03, 0x00}, {{1, 0x01, false}, {2, 0x03, false}, {1, 0xEE, true}});
    // No repeat: one byte per descriptor, held for its count of lines.
    run_hdma_table({0x02, 0x09, 0x01, 0x04, 0x00}, {{1, 0x09, false}, {1, 0xEE, false}, {1, 0x04, false},
                                                   {1, 0xEE, true}});
}

TEST_F(FrameLoopTest, HdmaChannelOffOrLeavingMemoryStops)
{
    bring_up();
    DmaChannel &ch = g_dma->channel[1];
    ch.aBank = 0x7E;
    ch.aAdr = 0x1000;
    g_corvane_last_hdmaen = 0x00;
    SimpleHdma state;
    SimpleHdma_Init(&state, 1);
    EXPECT_EQ(state.table, nullptr);

    // Indirect, two bytes per line from $7F:FFFF: the first is the last byte of work RAM, the second
    // would lie beyond it, so the channel ends after one write.
    g_corvane_last_hdmaen = 0x02;
    ch.indirect = 1;
    ch.indBank = 0x7F;
    ch.bAdr = 0x00;
    ch.mode = 1;
    const uint8_t table[] = {0x01, 0xFF, 0xFF};
    std::memcpy(g_ram + 0x1000, table, sizeof table);
    g_ram[0x1FFFF] = 0x0A;
    SimpleHdma_Init(&state, 1);
    ASSERT_NE(state.table, nullptr);
    g_ppu->inidisp = 0x42;
    SimpleHdma_DoLine(&state);
    EXPECT_EQ(g_ppu->inidisp, 0x0A);
    EXPECT_EQ(state.table, nullptr);
}

// The draw's line timing, as the console has it: HDMA runs late in each line and a V-IRQ at line L
// lands while L is being drawn, so both show from the next line on. The fixture's cartridge gets an IRQ
// handler of its own (at $00:9000, the native IRQ vector aimed at it) that turns the backdrop red; an
// HDMA table keeps INIDISP at forced blank for lines 0-4 and turns the screen on from its transfer on
// line 5. With the backdrop green, the rows (row r = line r + 1) must be: 0-4 black, 5-99 green, 100 on
// red.
TEST_F(FrameLoopTest, HdmaAndVIrqWritesShowFromTheLineAfterTheirs)
{
    const uint8_t handler[] = {0xE2, 0x20,             // SEP #$20
                               0x9C, 0x21, 0x21,       // STZ CGADD
                               0xA9, 0x1F,             // LDA #$1F (red)
                               0x8D, 0x22, 0x21,       // STA CGDATA
                               0x9C, 0x22, 0x21,       // STZ CGDATA
                               0x40};                  // RTI
    std::memcpy(image.data() + 0x9000, handler, sizeof handler);
    image[0xFFEE] = 0x00;
    image[0xFFEF] = 0x90;
    bring_up();
    boot_at(kEntryIrqStorm); // V-IRQ at line 100, I cleared, then a spin loop
    frames(2);
    g_cpu.i = 1; // the run takes the IRQ no more; the draw still runs it at line 100

    linetiming::green_backdrop_alone();
    linetiming::aim_channel0_at_inidisp({0x05, 0x80, 0x01, 0x0F, 0x00});
    g_corvane_last_hdmaen = 0x01;
    linetiming::expect_rows(linetiming::draw_frame(snes_generic_frame_driver_draw_ppu_frame), 5, 100);
}

}  // namespace
