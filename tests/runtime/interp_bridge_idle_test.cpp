// Interpreter bridge idle detection over a real machine: the spin detector (quiescent on the third visit
// of an unchanged state), the stable-poll and joypad-wait gates of loop-mode runs, the $D9 idle-loop
// shortcut and the vblank fast-forward at the demo cartridge's two wait helpers, and at poll sites of
// images built here; each switch, and the process-wide guard verdict with its reset.
#include "runtime/interp_bridge_idle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chips/gsu_board.h"
#include "chips/superfx.h"
#include "console/cart.h"
#include "console/machine_fixture.h"
#include "console/snes.h"
#include "platform/platform_switches.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"
#include "runtime/program_module.h"
#include "support/test_support.h"

namespace {

struct Code {
    uint32_t offset;  // image offset = bank $C0 offset on this HiROM board ($C2: + $20000)
    std::vector<uint8_t> bytes;
};

// Loops of an image built here. Each starts at its first byte.
constexpr uint32_t kLongPoll = 0xC01000;    // LDA $7E0010; BEQ back: no read the bus counts
constexpr uint32_t kDirectPoll = 0xC01100;  // LDA $10; BEQ back: a low work-RAM mirror read
constexpr uint32_t kWriteLoop = 0xC01200;   // STA $7E0020; BRA back
constexpr uint32_t kSelfJump = 0xC01300;    // JMP to itself
constexpr uint32_t kJoypadWait = 0xC01400;  // LDA $4218; BNE +5; LDA $4219; BEQ back to the first load
constexpr uint32_t kNmiFlagWait = 0xC01500; // LDA $4210; BPL back; WAI: reads a register the bus does not count
constexpr uint32_t kLongVblank = 0xC20B51;  // a poll site: LDA $004212 (long); BMI back; WAI
constexpr uint32_t kLongBpl = 0xC20B82;     // a poll site: LDA $004212 (long); BPL back; WAI
constexpr uint32_t kOtherLoad = 0xC2DB39;   // a poll site whose load is not HVBJOY: LDA $4213; BPL back; WAI

const Code kProgram[] = {
    {0x1000, {0xAF, 0x10, 0x00, 0x7E, 0xF0, 0xFA}},
    {0x1100, {0xA5, 0x10, 0xF0, 0xFC}},
    {0x1200, {0x8F, 0x20, 0x00, 0x7E, 0x80, 0xFA}},
    {0x1300, {0x4C, 0x00, 0x13}},
    {0x1400, {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42, 0xF0, 0xF6, 0xCB}},
    {0x1500, {0xAD, 0x10, 0x42, 0x10, 0xFB, 0xCB}},
    {0x20B51, {0xAF, 0x12, 0x42, 0x00, 0x30, 0xFA, 0xCB}},
    {0x20B82, {0xAF, 0x12, 0x42, 0x00, 0x10, 0xFA, 0xCB}},
    {0x2DB39, {0xAD, 0x13, 0x42, 0x10, 0xFB, 0xCB}},
    // A different loop where the demo keeps its $D9 wait: LDA $DA; BEQ back.
    {0x84B2, {0xA5, 0xDA, 0xF0, 0xFC, 0xCB}},
};

std::vector<uint8_t> built_image()
{
    machinetest::HeaderFields fields;
    fields.mapMode = 0x21;  // HiROM, banks $C0-$C3
    std::vector<uint8_t> image = machinetest::make_image(0x40000, 0xFFC0, fields);
    for (const Code &c : kProgram)
        std::memcpy(&image[c.offset], c.bytes.data(), c.bytes.size());
    return image;
}

const std::vector<uint8_t> &demo_image()
{
    static const std::vector<uint8_t> image = testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
    return image;
}

// The master clock at the first instruction executed at a given PC (0: not reached).
uint32_t s_watch_pc;
uint64_t s_watch_master;

void watch_hook(uint32_t pc24, uint8_t, uint8_t)
{
    if (pc24 == s_watch_pc && s_watch_master == 0)
        s_watch_master = g_cpu.master_cycles;
}

void set_switch(const char *name, const char *value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
    switches_reload();
}

// Where and when an until-wake run ended and the machine with it, for comparing a run with the spin
// detector against one without.
struct WakeOutcome {
    int32_t result;
    std::string site;
    uint32_t resume;
    uint64_t master, cycles, machine, refresh_phase, refresh_upto, irq_latches, steps;
    uint16_t h, v, a, x, y;
    uint8_t p, in_irq, open_bus;
    // The SuperFX, when the board has one.
    uint64_t gsu_steps, gsu_clock;
    int64_t gsu_credit;
    uint16_t gsu_sfr, gsu_r15, gsu_r12;
    uint8_t gsu_irq;
};

// Runs the guest from start under a deadline one frame ahead, as the frame drivers do.
WakeOutcome run_to_wake(uint32_t start)
{
    uint64_t steps = g_interp_bridge_steps;
    interp_bridge_set_master_deadline(g_cpu.master_cycles + kSnesMasterClocksPerFrame);
    WakeOutcome o{};
    o.result = interp_bridge_run_until_wake(&g_cpu, start);
    interp_bridge_set_master_deadline(0);
    InterpResumeEvent e{};
    o.site = interp_bridge_resume_get(interp_bridge_resume_total() - 1, &e) ? interp_bridge_resume_site_name(e.site)
                                                                             : "none";
    o.resume = interp_bridge_lle_resume_pc();
    o.master = g_cpu.master_cycles;
    o.cycles = g_cpu.cpu_cycles;
    o.machine = g_snes->masterClock;
    snes_refresh_state_get(&o.refresh_phase, &o.refresh_upto);
    o.irq_latches = g_snes->irqLatches;
    o.steps = g_interp_bridge_steps - steps;
    o.h = g_snes->hPos;
    o.v = g_snes->vPos;
    o.a = g_cpu.A;
    o.x = g_cpu.X;
    o.y = g_cpu.Y;
    o.p = g_cpu.P;
    o.in_irq = g_snes->inIrq;
    o.open_bus = g_cpu.open_bus;
    if (const SuperFx *gsu = g_snes->cart ? g_snes->cart->superfx : nullptr) {
        o.gsu_steps = gsu->instruction_count;
        o.gsu_clock = gsu->master_clock;
        o.gsu_credit = gsu->clock_credit;
        o.gsu_sfr = gsu->sfr;
        o.gsu_r15 = gsu->r[15].value;
        o.gsu_r12 = gsu->r[12].value;
        o.gsu_irq = gsu->irq_pending;
    }
    return o;
}

void expect_same_wake(const WakeOutcome &on, const WakeOutcome &off)
{
    EXPECT_EQ(on.site, off.site);
    EXPECT_EQ(on.result, off.result);
    EXPECT_EQ(on.resume, off.resume);
    EXPECT_EQ(on.master, off.master);
    EXPECT_EQ(on.cycles, off.cycles);
    EXPECT_EQ(on.machine, off.machine);
    EXPECT_EQ(on.refresh_phase, off.refresh_phase);
    EXPECT_EQ(on.refresh_upto, off.refresh_upto);
    EXPECT_EQ(on.irq_latches, off.irq_latches);
    EXPECT_EQ(on.h, off.h);
    EXPECT_EQ(on.v, off.v);
    EXPECT_EQ(on.a, off.a);
    EXPECT_EQ(on.x, off.x);
    EXPECT_EQ(on.y, off.y);
    EXPECT_EQ(on.p, off.p);
    EXPECT_EQ(on.in_irq, off.in_irq);
    // The step-cap report reads the opcode at the PC for its first report at a PC, which moves the open bus.
    if (off.site != "step_cap") {
        EXPECT_EQ(on.open_bus, off.open_bus);
    }
    EXPECT_EQ(on.gsu_steps, off.gsu_steps);
    EXPECT_EQ(on.gsu_clock, off.gsu_clock);
    EXPECT_EQ(on.gsu_credit, off.gsu_credit);
    EXPECT_EQ(on.gsu_sfr, off.gsu_sfr);
    EXPECT_EQ(on.gsu_r15, off.gsu_r15);
    EXPECT_EQ(on.gsu_r12, off.gsu_r12);
    EXPECT_EQ(on.gsu_irq, off.gsu_irq);
}

class IdleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        interp_idle_reset_verdicts();
        interp_idle_set_spin_detector(true);
        RtlRegisterGame(snes_generic_frame_driver_game_info("idle"));
    }

    void TearDown() override
    {
        g_interp_bridge_pc_hook = nullptr;
        for (const char *name : {"CORVANE_NO_POLLGATE", "CORVANE_NO_D9FF", "CORVANE_NO_VBLANK_FF", "CORVANE_VFF_LOG",
                                 "CORVANE_INTERP_STEP_CAP"})
            unsetenv(name);
        switches_reload();
        interp_idle_reset_verdicts();
        snes_frame_counter = 0;
        SnesFree();
        RtlRegisterGame(nullptr);
    }

    // Brings the machine up over the image; the guest in native mode with 8-bit registers, D = DB = 0,
    // interrupts enabled, the clock and the beam at `master`.
    void bring_up(const std::vector<uint8_t> &image, uint64_t master = 0)
    {
        ASSERT_FALSE(image.empty());
        ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);
        interp_bridge_reset_run_state();
        interp_bridge_lle_took_quiescent();
        interp_bridge_lle_took_wai();
        g_cpu.e = 0;
        g_cpu.m = 1;
        g_cpu.x = 1;
        g_cpu.i = 0;
        g_cpu.D = 0;
        g_cpu.DB = 0;
        g_cpu.S = 0x1FF0;
        g_cpu.master_cycles = master;
        g_cpu.master_prev = master;
        snes_sync_master_clock(g_snes, master);
        snes_refresh_exempt();
    }

    // An RTS at S = $1FF0 lands on a WAI of bank $C0, which ends an until-quiescent run.
    static void return_to_a_wai()
    {
        const std::vector<uint8_t> &image = demo_image();
        uint32_t wai = 0;
        for (uint32_t k = 0; k < 0x10000 && !wai; k++)
            if (image[k] == 0xCB)
                wai = k;
        ASSERT_NE(wai, 0u);
        g_ram[0x1FF1] = (uint8_t)(wai - 1);
        g_ram[0x1FF2] = (uint8_t)((wai - 1) >> 8);
    }

    static int32_t run_until_quiescent(uint32_t pc24, uint64_t deadline)
    {
        interp_bridge_set_master_deadline(deadline);
        int32_t result = interp_bridge_run_until_quiescent(&g_cpu, pc24);
        interp_bridge_set_master_deadline(0);
        return result;
    }

    // Runs the guest from start to its wake-up on the image twice, without and with the spin detector,
    // each time on a fresh machine prepared by set_up.
    void run_off_and_on(const std::vector<uint8_t> &image, uint32_t start, WakeOutcome *off, WakeOutcome *on,
                        const std::function<void()> &set_up)
    {
        for (bool spin : {false, true}) {
            bring_up(image, 5000);
            interp_idle_set_spin_detector(spin);
            set_up();
            *(spin ? on : off) = run_to_wake(start);
            SnesFree();
        }
    }

    static std::string last_site()
    {
        InterpResumeEvent e{};
        if (!interp_bridge_resume_get(interp_bridge_resume_total() - 1, &e))
            return "none";
        return interp_bridge_resume_site_name(e.site);
    }
};

// ---------------------------------------------------------------------------------------------------
// Spin detector

TEST_F(IdleTest, AnUnchangedLoopIsQuiescentOnItsThirdVisit)
{
    struct Case {
        const char *name;
        uint32_t start;
        uint64_t steps;  // instructions executed before the exit
    } cases[] = {
        {"a long load of bank $7E", kLongPoll, 4},
        {"a jump to itself", kSelfJump, 2},
    };
    bring_up(built_image());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_ram[0x0010] = 0;
        // Entered with the registers and flags the loop's load leaves, so its first visit is already the
        // state that repeats.
        g_cpu.A = 0;
        g_cpu.z = 1;
        g_cpu.n = 0;
        uint64_t steps = g_interp_bridge_steps;
        uint64_t deadline = g_cpu.master_cycles + 100000;
        EXPECT_EQ(run_until_quiescent(c.start, deadline), 1);
        EXPECT_EQ(g_interp_bridge_steps - steps, c.steps);
        EXPECT_EQ(last_site(), "quiescent");
        EXPECT_EQ(interp_bridge_lle_resume_pc(), c.start);
        EXPECT_EQ(interp_bridge_lle_took_quiescent(), 1);
        EXPECT_LT(g_cpu.master_cycles, deadline);
    }
}

TEST_F(IdleTest, LoopsThatReadTheLowMirrorOrWriteAreNeverQuiescent)
{
    struct Case {
        const char *name;
        uint32_t start;
    } cases[] = {
        {"a direct-page load (the bank-0 mirror of $7E:0010)", kDirectPoll},
        {"a loop that stores in each pass", kWriteLoop},
    };
    bring_up(built_image());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_ram[0x0010] = 0;
        uint64_t steps = g_interp_bridge_steps;
        uint64_t deadline = g_cpu.master_cycles + 4000;
        EXPECT_EQ(run_until_quiescent(c.start, deadline), 1);
        EXPECT_EQ(last_site(), "deadline");
        EXPECT_GE(g_cpu.master_cycles, deadline);
        EXPECT_GT(g_interp_bridge_steps - steps, 100u);
        EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0);
    }
}

TEST_F(IdleTest, TheSpinDetectorCanBeTurnedOff)
{
    bring_up(built_image());
    interp_idle_set_spin_detector(false);
    uint64_t deadline = g_cpu.master_cycles + 4000;
    EXPECT_EQ(run_until_quiescent(kSelfJump, deadline), 1);
    EXPECT_EQ(last_site(), "deadline");
    interp_idle_set_spin_detector(true);
    EXPECT_EQ(run_until_quiescent(kSelfJump, g_cpu.master_cycles + 4000), 1);
    EXPECT_EQ(last_site(), "quiescent");
}

// The frame drivers' run does not end at a quiescent exit: it skips the loop's passes up to the next
// thing that can wake the guest and goes on. Whatever wakes it, the run must end exactly where and when a
// run without the spin detector ends: same exit, PC, registers, CPU and master clocks, DRAM refresh phase,
// beam and IRQ latches.
TEST_F(IdleTest, ARunSkippingASpunOutLoopEndsExactlyAsOneThatSpun)
{
    struct Case {
        const char *name;
        uint32_t start;
        uint8_t i;
        int32_t h_timer;  // -1: H-IRQ off
        int32_t v_timer;  // -1: V-IRQ off
        const char *step_cap;
        const char *site;
        int skips;  // 1: far fewer instructions interpreted with the detector on; -1: not fewer; 0: either
    } cases[] = {
        {"a jump to itself until the deadline", kSelfJump, 0, -1, -1, nullptr, "deadline", 1},
        {"a poll of bank $7E woken by an H-IRQ a line away", kLongPoll, 0, 200, -1, nullptr, "irq_pending", 0},
        {"a poll of bank $7E woken by a V-IRQ", kLongPoll, 0, -1, 180, nullptr, "irq_pending", 1},
        {"a poll of bank $7E woken by an H- and V-IRQ", kLongPoll, 0, 120, 150, nullptr, "irq_pending", 1},
        {"H-IRQs masked: every line's IRQ point passes", kSelfJump, 1, 40, -1, nullptr, "deadline", 1},
        {"H- and V-IRQ masked", kLongPoll, 1, 300, 20, nullptr, "deadline", 1},
        {"the step cap ends the run", kSelfJump, 0, -1, -1, "5000", "step_cap", 1},
        {"a poll of $4210 (vblank's flag) is not skipped", kNmiFlagWait, 0, -1, -1, nullptr, "wai", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WakeOutcome off, on;
        run_off_and_on(built_image(), c.start, &off, &on, [&] {
            set_switch("CORVANE_INTERP_STEP_CAP", c.step_cap);
            g_ram[0x0010] = 0;
            g_cpu.A = 0x1234;
            g_cpu.i = c.i;
            g_snes->hIrqEnabled = c.h_timer >= 0;
            g_snes->hTimer = (uint16_t)(c.h_timer >= 0 ? c.h_timer : 0);
            g_snes->vIrqEnabled = c.v_timer >= 0;
            g_snes->vTimer = (uint16_t)(c.v_timer >= 0 ? c.v_timer : 0);
        });
        EXPECT_EQ(off.site, c.site);
        expect_same_wake(on, off);
        if (c.skips > 0) {
            EXPECT_LT(on.steps * 20, off.steps) << on.steps << " instructions interpreted against " << off.steps;
        }
        if (c.skips < 0) {
            EXPECT_GE(on.steps, off.steps);
        }
    }
}

// The same on a SuperFX board, the loops running from work RAM while the GSU runs a counting job (the
// test launches it): polls of its status register, a jump to itself, with its IRQ on or off. Whether
// the skip goes at once (GSU stopped) or instruction by instruction (GSU at work, its status or IRQ line
// ending the loop at any boundary), the run ends as the interpreted one does, the GSU with it.
TEST_F(IdleTest, ALoopBesideASuperFxEndsExactlyAsOneThatSpun)
{
    constexpr uint32_t kLoopAt = 0x7E2000;
    const std::vector<uint8_t> status_poll = {0xAD, 0x30, 0x30, 0x89, 0x20, 0xD0, 0xF9, 0xCB};  // LDA $3030; BIT #$20; BNE; WAI
    const std::vector<uint8_t> word_poll = {0xAD, 0x30, 0x30, 0x29, 0x20, 0x00, 0xD0, 0xF8, 0xCB};  // 16-bit A: LDA $3030; AND #$0020
    const std::vector<uint8_t> self_jump = {0x80, 0xFE};  // BRA to itself
    struct Case {
        const char *name;
        const std::vector<uint8_t> &loop;
        bool launch;
        uint8_t cfgr;  // bit 7 masks the GSU's IRQ
        uint8_t i, m;
        const char *site;
        int skips;  // as above
    } cases[] = {
        {"a status poll, i set, until the GSU stops", status_poll, true, 0x80, 1, 1, "wai", 0},
        {"a status poll woken by the GSU's IRQ", status_poll, true, 0x00, 0, 1, "irq_pending", 0},
        {"a 16-bit poll that sees the IRQ flag rise", word_poll, true, 0x00, 1, 0, "wai", 0},
        {"a jump to itself woken by the GSU's IRQ", self_jump, true, 0x00, 0, 1, "irq_pending", 0},
        {"a jump to itself while the GSU works, IRQ masked", self_jump, true, 0x80, 0, 1, "deadline", 0},
        {"a jump to itself beside a stopped GSU", self_jump, false, 0x00, 0, 1, "deadline", 1},
    };
    // The GSU's job at $00:8000: R12 = 3000; LOOP back to itself; STOP.
    gsutest::GsuAsm job(0x8000);
    job.iwt(12, 3000).iwt(13, 0x8006).loop().nop().stop().nop();
    machinetest::HeaderFields fields;
    fields.cartType = 0x15;
    fields.ramSizeByte = 0x05;
    std::vector<uint8_t> image = machinetest::make_image(0x20000, 0x7FC0, fields);
    std::memcpy(image.data(), job.code.data(), job.code.size());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WakeOutcome off, on;
        run_off_and_on(image, kLoopAt, &off, &on, [&] {
            std::memcpy(&g_ram[kLoopAt & 0xFFFF], c.loop.data(), c.loop.size());
            g_cpu.i = c.i;
            g_cpu.m = c.m;
            SuperFx *gsu = g_snes->cart->superfx;
            cart_sync_coprocessors(g_snes->cart, g_cpu.master_cycles);
            superfx_cpu_write_io(gsu, 0x3037, c.cfgr);
            if (c.launch) {
                superfx_cpu_write_io(gsu, 0x301E, 0x00);
                superfx_cpu_write_io(gsu, 0x301F, 0x80);
            }
        });
        EXPECT_EQ(off.site, c.site);
        expect_same_wake(on, off);
        EXPECT_LT(on.steps, off.steps);
        if (c.skips > 0) {
            EXPECT_LT(on.steps * 20, off.steps) << on.steps << " instructions interpreted against " << off.steps;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Stable-poll and joypad-wait gates (loop-mode runs; the yield PC is never reached)

TEST_F(IdleTest, LoopModeYieldsAtAStablePollAndAtAJoypadWait)
{
    struct Case {
        const char *name;
        uint32_t start;
        const char *site;
        uint64_t steps;
    } cases[] = {
        {"a poll of the low work-RAM mirror", kDirectPoll, "stable_poll", 4},
        {"the joypad-wait bytes", kJoypadWait, "joypad_wait", 3},
    };
    bring_up(built_image());
    for (bool gate_off : {false, true}) {
        set_switch("CORVANE_NO_POLLGATE", gate_off ? "1" : nullptr);
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (gate_off ? ", gate off" : ""));
            g_ram[0x0010] = 0;
            interp_bridge_set_lle_resume_pc(0);
            uint64_t steps = g_interp_bridge_steps;
            int32_t result = interp_bridge_run_loop(&g_cpu, c.start, 0xC0FFF0, 0x0300, 1);
            if (gate_off) {
                EXPECT_EQ(result, 0);  // nothing ends the loop but the step cap
                EXPECT_EQ(last_site(), "step_cap");
                continue;
            }
            EXPECT_EQ(result, 1);
            EXPECT_EQ(g_interp_bridge_steps - steps, c.steps);
            EXPECT_EQ(last_site(), c.site);
            EXPECT_EQ(interp_bridge_lle_resume_pc(), c.start) << "yields to the loop head";
        }
    }
}

TEST_F(IdleTest, ALoopThatStoresIsNeverStable)
{
    bring_up(built_image());
    uint64_t steps = g_interp_bridge_steps;
    EXPECT_EQ(interp_bridge_run_loop(&g_cpu, kWriteLoop, 0xC0FFF0, 0x0300, 1), 0);
    EXPECT_EQ(last_site(), "step_cap");
    EXPECT_EQ(g_interp_bridge_steps - steps, (uint64_t)g_switches.interp_step_cap);
}

// ---------------------------------------------------------------------------------------------------
// $D9 idle-loop shortcut, at the demo's wait helper ($C0:84B2: LDA $D9; BEQ back; STZ $D9; RTS)

class D9Test : public IdleTest {
protected:
    void arm(const std::vector<uint8_t> &image, uint64_t master)
    {
        bring_up(image, master);
        g_snes->vIrqEnabled = 1;
        g_snes->vTimer = 216;
        g_ram[0x00D9] = 0;
        return_to_a_wai();
    }
};

// With the flag 0 the loop costs 36 master clocks a pass, 18 for the load and 18 for the branch, and 3 CPU
// cycles each; the run ends where the deadline finds it.
TEST_F(D9Test, ZeroFlagRunsToTheDeadlineAt36ClocksAPass)
{
    struct Case {
        uint64_t after;      // deadline after the start
        uint32_t resume;
        uint64_t clocks;     // clocks the run used
    } cases[] = {
        {3600, 0xC084B2, 3600},      // 100 passes: the branch met the deadline
        {3601, 0xC084B4, 3618},      // the load of the 101st met it
        {3618, 0xC084B4, 3618},
        {3619, 0xC084B2, 3636},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.after);
        arm(demo_image(), 2000);
        uint64_t start = g_cpu.master_cycles, cycles = g_cpu.cpu_cycles, steps = g_interp_bridge_steps;
        EXPECT_EQ(run_until_quiescent(0xC084B2, start + c.after), 1);
        EXPECT_EQ(last_site(), "d9_deadline");
        EXPECT_EQ(interp_bridge_lle_resume_pc(), c.resume);
        EXPECT_EQ(g_cpu.master_cycles - start, c.clocks);
        EXPECT_EQ(g_cpu.cpu_cycles - cycles, c.clocks / 6);
        EXPECT_EQ(g_interp_bridge_steps, steps) << "nothing was interpreted";
        EXPECT_EQ(g_snes->masterClock, g_cpu.master_cycles) << "the beam kept in step";
        SnesFree();
    }
}

// The split IRQ's line (216) comes while the loop waits: the run ends for it at the piece that raised it.
TEST_F(D9Test, TheIrqLineEndsTheLoopWhereItRose)
{
    const uint64_t line216 = 216ull * kSnesMasterClocksPerLine;
    struct Case {
        uint64_t before;  // start this many clocks before line 216
        uint32_t resume;
        uint64_t clocks;
    } cases[] = {
        {100, 0xC084B2, 108},  // a branch crossed the line
        {110, 0xC084B4, 126},  // a load did
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        arm(demo_image(), line216 - c.before);
        EXPECT_EQ(run_until_quiescent(0xC084B2, line216 + 10000), 1);
        EXPECT_EQ(last_site(), "d9_irq");
        EXPECT_EQ(interp_bridge_lle_resume_pc(), c.resume);
        EXPECT_EQ(g_cpu.master_cycles - (line216 - c.before), c.clocks);
        EXPECT_EQ(g_snes->inIrq, 1);
        SnesFree();
    }
}

// A set flag leaves the loop at $84B6, the instruction after the two-byte branch, as one step; the code
// after it runs as usual.
TEST_F(D9Test, ASetFlagLeavesTheLoopAndTheCodeAfterItRuns)
{
    arm(demo_image(), 2000);
    g_ram[0x00D9] = 0x80;
    s_watch_pc = 0xC084B6;
    s_watch_master = 0;
    g_interp_bridge_pc_hook = watch_hook;
    uint64_t steps = g_interp_bridge_steps;
    EXPECT_EQ(run_until_quiescent(0xC084B2, 100000), 1);
    EXPECT_EQ(last_site(), "wai");
    EXPECT_EQ(s_watch_master, 2000u + 18 + 12) << "the load and the branch not taken";
    EXPECT_EQ(g_ram[0x00D9], 0) << "STZ $D9 ran";
    EXPECT_EQ(g_cpu.A & 0xFF, 0x80);
    EXPECT_EQ(g_interp_bridge_steps - steps, 3u) << "STZ, RTS and the WAI";
}

// Each missing precondition leaves the loop to the interpreter, which runs it to the plain deadline.
TEST_F(D9Test, WithoutItsPreconditionsTheLoopIsInterpreted)
{
    struct Case {
        const char *name;
        void (*spoil)();
    } cases[] = {
        {"V-IRQ on another line", [] { g_snes->vTimer = 215; }},
        {"V-IRQ off", [] { g_snes->vIrqEnabled = 0; }},
        {"16-bit accumulator", [] { g_cpu.m = 0; }},
        {"direct page moved", [] { g_cpu.D = 0x0100; }},
        {"interrupts masked", [] { g_cpu.i = 1; }},
        {"switch CORVANE_NO_D9FF", [] { set_switch("CORVANE_NO_D9FF", "1"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        arm(demo_image(), 2000);
        c.spoil();
        uint64_t steps = g_interp_bridge_steps;
        EXPECT_EQ(run_until_quiescent(0xC084B2, 2000 + 3600), 1);
        EXPECT_EQ(last_site(), "deadline");
        EXPECT_GT(g_interp_bridge_steps - steps, 50u);
        set_switch("CORVANE_NO_D9FF", nullptr);
        SnesFree();
    }
}

// The guard bytes are compared once per process: another loop at $C0:84B2 turns the shortcut off for
// good, until the verdicts are reset.
TEST_F(D9Test, AGuardMismatchTurnsTheShortcutOffUntilTheVerdictsAreReset)
{
    arm(built_image(), 2000);
    EXPECT_EQ(run_until_quiescent(0xC084B2, 2000 + 3600), 1);
    EXPECT_EQ(last_site(), "deadline") << "the other loop is interpreted";
    SnesFree();

    arm(demo_image(), 2000);
    EXPECT_EQ(run_until_quiescent(0xC084B2, 2000 + 3600), 1);
    EXPECT_EQ(last_site(), "deadline") << "the verdict holds for the process";
    SnesFree();

    interp_idle_reset_verdicts();
    arm(demo_image(), 2000);
    EXPECT_EQ(run_until_quiescent(0xC084B2, 2000 + 3600), 1);
    EXPECT_EQ(last_site(), "d9_deadline");
}

// ---------------------------------------------------------------------------------------------------
// Vblank fast-forward: the clock at the poll instruction's first execution, after the fast-forward looked

struct VffCase {
    const char *name;
    uint32_t site;
    uint64_t start;   // master clock, which is also the position in the frame (the beam's first frame)
    uint8_t virq;     // V-IRQ on, at line vtimer
    uint16_t vtimer;
    uint64_t first;   // the clock at the poll's first execution
};

class VffTest : public IdleTest {
protected:
    void arm(const VffCase &c)
    {
        bring_up(c.site == kDemoVblank ? demo_image() : built_image(), c.start);
        g_snes->vIrqEnabled = c.virq;
        g_snes->vTimer = c.vtimer;
        snes_frame_counter = 11;
        return_to_a_wai();
        s_watch_pc = c.site;
        s_watch_master = 0;
        g_interp_bridge_pc_hook = watch_hook;
    }

    static constexpr uint32_t kDemoVblank = 0xC0849E;  // LDA $4212; BPL back; LDA $4212; BMI back; RTS
    static constexpr uint64_t kLine100 = 100 * 1364;
    static constexpr uint64_t kLine240 = 240 * 1364 + 500;
};

TEST_F(VffTest, APollLoopSkipsWholePassesToWhereTheBeamChanges)
{
    const VffCase cases[] = {
        // Line 100, dot 0, u = 42: 170,520 clocks, to 306,920, the first multiple of 42 past 306,900.
        {"BPL at the demo's helper", kDemoVblank, kLine100, 0, 0, 306920},
        {"BPL, long load (u = 48)", kLongBpl, kLine100, 0, 0, kLine100 + 170544},
        // A V-IRQ at line 150 still ahead: the skip stops short of its line (need 68,199 -> 68,166).
        {"BPL before a V-IRQ", kDemoVblank, kLine100, 1, 150, kLine100 + 68166},
        {"BPL with the V-IRQ in vertical blank", kDemoVblank, kLine100, 1, 240, 306920},
        // Line 240: the most whole passes of 48 before the frame's end, 29,508 clocks away.
        {"BMI in vertical blank", kLongVblank, kLine240, 0, 0, kLine240 + 29472},
        {"BMI with the V-IRQ behind", kLongVblank, kLine240, 1, 230, kLine240 + 29472},
        // Nothing to skip: where the beam cannot reach by waiting, and at a load that is not HVBJOY's.
        {"BMI with a V-IRQ still to come", kLongVblank, kLine240, 1, 250, kLine240},
        {"BPL in vertical blank", kDemoVblank, kLine240, 0, 0, kLine240},
        {"another register's load", kOtherLoad, kLine100, 0, 0, kLine100},
    };
    for (const VffCase &c : cases) {
        SCOPED_TRACE(c.name);
        arm(c);
        run_until_quiescent(c.site, 0);
        EXPECT_EQ(s_watch_master, c.first);
        SnesFree();
    }
}

TEST_F(VffTest, NothingIsSkippedInTheBootFramesWithAnHIrqADeadlineOrTheSwitch)
{
    const VffCase base = {"", kDemoVblank, kLine100, 0, 0, kLine100};
    struct Case {
        const char *name;
        void (*spoil)();
        uint64_t deadline;
    } cases[] = {
        {"frame 10", [] { snes_frame_counter = 10; }, 0},
        {"H-IRQ on", [] { g_snes->hIrqEnabled = 1; g_snes->hTimer = 300; }, 0},
        {"a deadline armed", [] {}, kLine100 + 5000},
        {"switch CORVANE_NO_VBLANK_FF", [] { set_switch("CORVANE_NO_VBLANK_FF", "1"); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        arm(base);
        c.spoil();
        run_until_quiescent(base.site, c.deadline);
        EXPECT_EQ(s_watch_master, base.first);
        set_switch("CORVANE_NO_VBLANK_FF", nullptr);
        SnesFree();
    }
}

TEST_F(VffTest, TheLogShowsTheEntryAndTheSkip)
{
    set_switch("CORVANE_VFF_LOG", "1");
    arm({"", kDemoVblank, kLine100, 0, 0, 0});
    testing::internal::CaptureStderr();
    run_until_quiescent(kDemoVblank, 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[VFF] entry f=11 pc=C0849E m=136400 intra=136400 v=100 h=0 beamML=136400 apu_pend="),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[VFF] fire f=11 pc=C0849E m=136400 v=100 h=0 d="), std::string::npos) << log;
    EXPECT_NE(log.find(" target=306920 skip=170520\n"), std::string::npos) << log;
}

}  // namespace
