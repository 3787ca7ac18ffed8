// Interpreter bridge idle detection (see the header): the spin detector, the stable-poll and joypad-wait
// gates with their cooperative yield, the $D9 idle-loop shortcut and the vblank fast-forward.
// Threading: emulation thread only.
#include "runtime/interp_bridge_idle.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "console/cart.h"
#include "console/dma.h"
#include "console/snes.h"
#include "platform/platform_switches.h"
#include "runtime/cpu_state.h"

namespace {

// A repeated state counts while it lies at most this many steps after the snapshot it equals.
constexpr int64_t kIdleWindowSteps = 256;

// The joypad-wait pattern: the eight bytes before its BEQ, LDA $4218; BNE +5; LDA $4219.
constexpr uint8_t kJoypadWaitBytes[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
constexpr uint8_t kOpBeq = 0xF0;
constexpr uint8_t kOpBpl = 0x10;
constexpr uint8_t kOpBmi = 0x30;

// The $D9 loop: LDA $D9; BEQ back to the load (displacement -4).
constexpr uint8_t kD9LoopBytes[4] = {0xA5, 0xD9, 0xF0, 0xFC};
constexpr uint16_t kD9FlagAddress = 0x00D9;
// The instruction after the two-byte branch: where the loop falls through when the flag is set.
constexpr uint32_t kD9ExitPc = kIdleD9BranchPc + 2;
// The loop only runs while this game's split IRQ is armed for its line.
constexpr uint16_t kD9SplitLine = 216;
// One pass of the loop in CPU cycles and master clocks: LDA dp (3 cycles, 18 clocks), BEQ taken (3, 18)
// or not taken (2, 12).
constexpr uint32_t kD9LoadCycles = 3, kD9LoadMaster = 18;
constexpr uint32_t kD9TakenCycles = 3, kD9TakenMaster = 18;
constexpr uint32_t kD9FallCycles = 2, kD9FallMaster = 12;

// The vblank poll loops of this game: each row is the PB:PC of a poll instruction or of the branch that
// follows it (only the loads match a guard pattern below; the branches are listed as the game's tables
// list them). Sorted.
constexpr uint32_t kVblankPollSites[] = {
    0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87,
    0xC2DB39, 0xC2DB3E, 0xC618D1, 0xC618D6, 0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A,
    0xCA6D13, 0xCA6D18, 0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553,
};

// A guard pattern of a poll site: the load of HVBJOY ($4212) found there, what one pass of its loop
// costs, and where the branch after the load lies.
struct PollGuard {
    uint8_t opcode;       // $AD LDA absolute, $AF LDA long (any bank byte)
    uint8_t length;       // of the load; the branch opcode follows it
    uint32_t loop_master; // master clocks of one pass of the loop
};
constexpr PollGuard kPollGuards[] = {
    {0xAD, 3, 42},
    {0xAF, 4, 48},
};

// Vertical blank starts at line 225; the fast-forward aims at its first clock.
constexpr uint64_t kVblankStartOffset = (uint64_t)kSnesVblankLine * kSnesMasterClocksPerLine;  // 306,900
// The frames of the boot, in which the fast-forward stays off.
constexpr int32_t kVffFirstFrame = 11;
// The audio unit is paid the skipped time in pieces it can take at once (about 9,000 SPC700 cycles,
// below the console's catch-up cap), at most this many of them; the rest stays owed.
constexpr uint64_t kVffApuChunk = 188220;
constexpr int kVffApuChunksMax = 64;

struct IdleVerdicts {
    int8_t d9_guard = -1;  // -1 not yet compared, 0 mismatch (shortcut off), 1 match
    // On: the frame drivers' runs (interp_bridge_run_until_wake) skip the spun-out passes and go on, so a
    // quiescent exit changes no result. Tests may turn it off to compare.
    bool spin_enabled = true;
};
IdleVerdicts s_verdicts;

static_assert(offsetof(Interp816, x) == offsetof(Interp816, a) + 2 && offsetof(Interp816, y) == offsetof(Interp816, a) + 4 &&
                  offsetof(Interp816, sp) == offsetof(Interp816, a) + 6 &&
                  offsetof(Interp816, pc) == offsetof(Interp816, a) + 8 &&
                  offsetof(Interp816, dp) == offsetof(Interp816, a) + 10 &&
                  offsetof(Interp816, pb) == offsetof(Interp816, a) + 12 &&
                  offsetof(Interp816, db) == offsetof(Interp816, a) + 13 &&
                  offsetof(Interp816, flag_c) == offsetof(Interp816, a) + 14 &&
                  offsetof(Interp816, flag_e) == offsetof(Interp816, a) + 22,
              "the registers and flags of the core are read as one 23-byte block");
constexpr uint64_t kRegsTailMask = 0x00FFFFFFFFFFFFFFull;  // the byte after flag_e is not a register

inline InterpIdleState capture(const Interp816 *core, uint64_t write_epoch, uint64_t read_epoch)
{
    InterpIdleState s;
    std::memcpy(s.regs, &core->a, sizeof(s.regs));
    s.regs[2] &= kRegsTailMask;
    s.write_epoch = write_epoch;
    s.read_epoch = read_epoch;
    return s;
}

inline bool same_state(const InterpIdleState &a, const InterpIdleState &b)
{
    return ((a.regs[0] ^ b.regs[0]) | (a.regs[1] ^ b.regs[1]) | (a.regs[2] ^ b.regs[2]) |
            (a.write_epoch ^ b.write_epoch) | (a.read_epoch ^ b.read_epoch)) == 0;
}

inline uint8_t state_hash(const InterpIdleState &s)
{
    constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
    uint64_t h = s.regs[0] * kMix;
    h = (h ^ s.regs[1]) * kMix;
    h = (h ^ s.regs[2]) * kMix;
    h = (h ^ s.write_epoch) * kMix;
    h = (h ^ s.read_epoch) * kMix;
    return (uint8_t)(h >> 56);
}

inline uint32_t core_pc24(const Interp816 *core) { return (uint32_t)core->pb << 16 | core->pc; }

// pc24 moved by n bytes within its bank.
inline uint32_t in_bank(uint32_t pc24, int32_t n)
{
    return (pc24 & 0xFF0000) | ((pc24 + (uint32_t)n) & 0xFFFF);
}

// A look at code bytes through the bridge bus that counts as no read: the detectors' peeks must not make
// the guest's state look as if it had moved.
uint8_t peek(CpuState *cpu, uint32_t pc24)
{
    BridgeBusState &bus = interp_bridge_state().bus;
    uint64_t volatile_epoch = bus.volatile_read_epoch;
    uint64_t continuous_epoch = bus.continuous_read_epoch;
    uint8_t value = bridge_bus_read(cpu, pc24 & 0xFFFFFF);
    bus.volatile_read_epoch = volatile_epoch;
    bus.continuous_read_epoch = continuous_epoch;
    return value;
}

// Ends the run with a resume event and the resume PC set: the common tail of the run-ending mechanisms.
int exit_with_resume(CpuState *cpu, Interp816 *core, uint8_t site, uint32_t pc24)
{
    BridgeState &b = interp_bridge_state();
    pc24 &= 0xFFFFFF;
    resume_ring_note(site, kResumeSet, b.run.resume_pc24, pc24, core->sp);
    b.run.resume_pc24 = pc24;
    sync_interp_to_cpu(core, cpu);
    bridge_apu_flush(cpu);
    return kIdleExit;
}

}  // namespace

void interp_idle_reset_verdicts() { s_verdicts = IdleVerdicts{}; }

void interp_idle_set_spin_detector(bool on) { s_verdicts.spin_enabled = on; }

void interp_idle_run_begin(InterpIdleRun *idle)
{
    // Only what marks slots occupied is cleared: the snapshots themselves are written before being read.
    idle->clocks = 0;
    idle->spin_off = 0;
    idle->measurable = 1;
    idle->spin_used = 0;
    std::memset(idle->spin_filter, 0, sizeof(idle->spin_filter));
    std::memset(idle->poll, 0, sizeof(idle->poll));
    idle->poll_slot = 0;
}

// ---------------------------------------------------------------------------------------------------
// Spin detector
//
// Every step's state goes into slot (step mod 64). A state that equals an earlier snapshot for the first
// time is stored with one hit; when it comes again and finds a snapshot that already has a hit, the guest
// has been in the same state three times with nothing changing in between: the run ends "quiescent".
// Reads of the low work-RAM mirror and of registers count as continuous reads, so a loop polling them is
// never quiescent; one polling bank $7E/$7F and writing nothing is.

// The i flag of a captured state.
inline uint8_t state_flag_i(const InterpIdleState &s)
{
    constexpr size_t kAt = offsetof(Interp816, flag_i) - offsetof(Interp816, a);
    uint8_t bytes[sizeof(s.regs)];
    std::memcpy(bytes, s.regs, sizeof(bytes));
    return bytes[kAt];
}

// At a quiescent exit: the pass from the snapshot `from` (the state's second visit) to the present step
// (its third), instruction by instruction from the ring. Nothing is measured when a step of the pass is
// missing from the ring (a step the $D9 shortcut or a hook completed), when it bounced into translated
// code (whose time and reads the bridge does not see), or when a pre-opcode hook could take part.
static void measure_pass(const CpuState *cpu, const InterpIdleRun *idle, const InterpSpinSnapshot &from,
                         int32_t step)
{
    BridgeSpinPass &pass = interp_bridge_state().run.spin_pass;
    pass.exit_step = step;
    pass.steps = 0;
    const int32_t steps = step - from.step;
    if (!idle->measurable || steps <= 0 || steps > (int32_t)kBridgeSpinPassMax ||
        from.bounces != g_interp_bridge_bounces)
        return;
    uint8_t unmasked = 0;
    for (int32_t k = 0; k < steps; k++) {
        const uint32_t slot = (uint32_t)(from.step + k) % kIdleSpinSlots;
        const InterpSpinSnapshot &at = idle->spin[slot];
        if (!((idle->spin_used >> slot) & 1) || at.step != from.step + k)
            return;
        uint64_t next_clocks = idle->clocks, next_cycles = cpu->cpu_cycles;
        if (k + 1 < steps) {
            const InterpSpinSnapshot &next = idle->spin[(uint32_t)(from.step + k + 1) % kIdleSpinSlots];
            next_clocks = next.clocks;
            next_cycles = next.cycles;
        }
        pass.step_clocks[k] = (uint32_t)(next_clocks - at.clocks);
        pass.step_cycles[k] = (uint32_t)(next_cycles - at.cycles);
        unmasked |= state_flag_i(at.state) == 0;
    }
    pass.steps = steps;
    pass.clocks = idle->clocks - from.clocks;
    pass.cycles = cpu->cpu_cycles - from.cycles;
    pass.reads_volatile = interp_bridge_state().bus.volatile_read_epoch != from.volatile_epoch;
    pass.irq_unmasked = unmasked;
}

int interp_idle_spin(CpuState *cpu, Interp816 *core, InterpIdleRun *idle, int32_t step)
{
    if (!s_verdicts.spin_enabled || idle->spin_off)
        return kIdleGoOn;
    BridgeState &b = interp_bridge_state();
    const InterpIdleState now = capture(core, g_interp_bridge_write_epoch, b.bus.continuous_read_epoch);
    const uint8_t hash = state_hash(now);
    bool seen = false;
    if (idle->spin_filter[hash] != 0) {
        for (uint64_t used = idle->spin_used; used != 0; used &= used - 1) {
            const InterpSpinSnapshot &snap = idle->spin[__builtin_ctzll(used)];
            // The step counter restarts after progress: a snapshot from before it lies "ahead" and
            // still takes part (its epochs differ anyway).
            if ((int64_t)step - snap.step > kIdleWindowSteps || !same_state(snap.state, now))
                continue;
            if (snap.hits != 0) {
                measure_pass(cpu, idle, snap, step);
                b.run.quiescent_yield = 1;
                return exit_with_resume(cpu, core, kResumeQuiescent, core_pc24(core));
            }
            seen = true;
        }
    }
    const uint32_t slot = (uint32_t)step % kIdleSpinSlots;
    if ((idle->spin_used >> slot) & 1)
        idle->spin_filter[idle->spin_hash[slot]]--;
    idle->spin[slot] = InterpSpinSnapshot{now,          step, seen ? 1u : 0u, idle->clocks, cpu->cpu_cycles,
                                          b.bus.volatile_read_epoch, g_interp_bridge_bounces};
    idle->spin_hash[slot] = hash;
    idle->spin_filter[hash]++;
    idle->spin_used |= 1ull << slot;
    return kIdleGoOn;
}

// ---------------------------------------------------------------------------------------------------
// Stable-poll and joypad-wait gates

int32_t bridge_cooperative_yield(CpuState *cpu, Interp816 *core, uint32_t target_pc24, int32_t scheduler_word,
                                 uint8_t site)
{
    BridgeState &b = interp_bridge_state();
    target_pc24 &= 0xFFFFFF;
    if (scheduler_word != 0) {
        resume_ring_note(site, kResumeSet, b.run.resume_pc24, target_pc24, core->sp);
        b.run.resume_pc24 = target_pc24;
    } else {
        resume_ring_note(site, kResumeUnwindArm, b.unwind.active ? b.unwind.pc24 : 0, target_pc24, core->sp);
        b.unwind.active = 1;
        b.unwind.pc24 = target_pc24;
        b.unwind.owner_depth = b.run.depth - 1;
        b.unwind.is_deadline = 0;
    }
    sync_interp_to_cpu(core, cpu);
    bridge_apu_flush(cpu);
    return 1;
}

// A backward transfer to pc: its state is compared with the last one seen at the same PC.
static bool stable_poll(const Interp816 *core, InterpIdleRun *idle, int32_t step, uint32_t pc)
{
    const BridgeState &b = interp_bridge_state();
    const InterpIdleState now = capture(core, g_interp_bridge_write_epoch, b.bus.volatile_read_epoch);
    int32_t slot = -1;
    for (int32_t k = (int32_t)kIdlePollSlots - 1; k >= 0; k--) {
        if (idle->poll[k].step != 0 && idle->poll[k].pc24 == pc) {
            slot = k;
            break;
        }
    }
    if (slot >= 0) {
        const InterpPollSnapshot &snap = idle->poll[slot];
        if ((int64_t)step - snap.step <= kIdleWindowSteps && same_state(snap.state, now))
            return true;
    } else {
        slot = (int32_t)(idle->poll_slot++ % kIdlePollSlots);
    }
    idle->poll[slot] = InterpPollSnapshot{pc, now, step};
    return false;
}

// LDA $4218; BNE +5; LDA $4219; BEQ back, at its BEQ with no button down: the target of the branch.
static bool joypad_wait(CpuState *cpu, const Interp816 *core, uint32_t pc, uint8_t op, uint32_t *target)
{
    if (op != kOpBeq || !core->flag_z)
        return false;
    for (int32_t k = 0; k < 8; k++) {
        if (peek(cpu, in_bank(pc, k - 8)) != kJoypadWaitBytes[k])
            return false;
    }
    int8_t displacement = (int8_t)peek(cpu, in_bank(pc, 1));
    if (displacement >= 0)
        return false;
    *target = in_bank(pc, 2 + displacement);
    return true;
}

int interp_idle_poll_gate(CpuState *cpu, Interp816 *core, InterpIdleRun *idle, int32_t step, uint32_t prev_pc24,
                          int32_t scheduler_word)
{
    const uint32_t pc = core_pc24(core);
    const uint8_t op = peek(cpu, pc);
    // A transfer back by at most 64 bytes within the bank closes a short loop.
    bool backward = (prev_pc24 & 0xFF0000) == (pc & 0xFF0000) && prev_pc24 > pc && prev_pc24 - pc <= 64;
    if (backward && stable_poll(core, idle, step, pc)) {
        bridge_cooperative_yield(cpu, core, pc, scheduler_word, kResumeStablePoll);
        return kIdleExit;
    }
    uint32_t target = 0;
    if (joypad_wait(cpu, core, pc, op, &target)) {
        bridge_cooperative_yield(cpu, core, target, scheduler_word, kResumeJoypadWait);
        return kIdleExit;
    }
    return kIdleGoOn;
}

// ---------------------------------------------------------------------------------------------------
// $D9 idle-loop shortcut
//
// The game waits at $C0:84B2 for its split IRQ handler to set the byte at $00D9. While the flag is 0 each
// pass only costs time; the shortcut runs the passes as arithmetic on the clock until the flag is set, the
// IRQ line rises or the deadline comes.

static bool d9_guard_matches(CpuState *cpu)
{
    if (s_verdicts.d9_guard < 0) {
        bool match = true;
        for (uint32_t k = 0; k < sizeof(kD9LoopBytes); k++)
            match = match && peek(cpu, kIdleD9LoadPc + k) == kD9LoopBytes[k];
        s_verdicts.d9_guard = match ? 1 : 0;
    }
    return s_verdicts.d9_guard == 1;
}

// One piece of the loop's time: the CPU's cycles and clock, the machine and the coprocessors with them.
static void d9_charge(CpuState *cpu, uint32_t cycles, uint32_t master)
{
    cpu->cpu_cycles += cycles;
    cpu->master_cycles += master;
    snes_sync_master_clock(g_snes, cpu->master_cycles);
    cart_sync_coprocessors(g_snes->cart, cpu->master_cycles);
    cpu->master_prev = cpu->master_cycles;
}

// The loop is left at $84B6, after its branch: the core goes on from there, the loop counted as one step.
static int d9_leave(CpuState *cpu, Interp816 *core, int32_t *step)
{
    core->pc = (uint16_t)kD9ExitPc;
    d9_charge(cpu, kD9FallCycles, kD9FallMaster);
    *step += 1;
    return kIdleStepDone;
}

int interp_idle_d9_loop(CpuState *cpu, Interp816 *core, int32_t *step)
{
    Snes *snes = g_snes;
    if (!snes || core->flag_i || !core->flag_m || core->flag_e || core->dp != 0)
        return kIdleGoOn;
    if (!snes->vIrqEnabled || snes->vTimer != kD9SplitLine || !d9_guard_matches(cpu))
        return kIdleGoOn;
    const uint64_t deadline = interp_bridge_state().run.master_deadline;
    auto deadline_reached = [&] { return deadline != 0 && cpu->master_cycles >= deadline; };
    auto irq_up = [&] { return !core->flag_i && snes->inIrq; };
    for (;;) {
        const uint32_t pc = core_pc24(core);
        if (irq_up())
            return exit_with_resume(cpu, core, kResumeD9Irq, pc);
        if (deadline_reached())
            return exit_with_resume(cpu, core, kResumeD9Deadline, pc);
        if (pc == kIdleD9BranchPc) {
            if (!core->flag_z)
                return d9_leave(cpu, core, step);
            core->pc = (uint16_t)kIdleD9LoadPc;
            d9_charge(cpu, kD9TakenCycles, kD9TakenMaster);
            continue;
        }
        d9_charge(cpu, kD9LoadCycles, kD9LoadMaster);
        const uint8_t flag = cpu->ram[kD9FlagAddress];
        core->a = (uint16_t)((core->a & 0xFF00) | flag);
        core->flag_z = flag == 0;
        core->flag_n = flag >> 7;
        if (irq_up())
            return exit_with_resume(cpu, core, kResumeD9Irq, kIdleD9BranchPc);
        if (deadline_reached())
            return exit_with_resume(cpu, core, kResumeD9Deadline, kIdleD9BranchPc);
        if (!core->flag_z)
            return d9_leave(cpu, core, step);
        d9_charge(cpu, kD9TakenCycles, kD9TakenMaster);
    }
}

// ---------------------------------------------------------------------------------------------------
// Vblank fast-forward
//
// At a poll of HVBJOY that waits for vertical blank to start (BPL) or to end (BMI), the clock moves in one
// step to where the poll would first see the change, in whole passes of the loop, so that the guest sees
// the beam exactly where an interpreted loop would have found it. The poll instruction then runs as usual.

static bool is_poll_site(uint32_t pc)
{
    for (uint32_t site : kVblankPollSites) {
        if (site == pc)
            return true;
        if (site > pc)
            return false;
    }
    return false;
}

static const PollGuard *poll_guard(CpuState *cpu, uint32_t pc)
{
    uint8_t op = peek(cpu, pc);
    if (peek(cpu, in_bank(pc, 1)) != 0x12 || peek(cpu, in_bank(pc, 2)) != 0x42)
        return nullptr;
    for (const PollGuard &guard : kPollGuards)
        if (guard.opcode == op)
            return &guard;
    return nullptr;
}

// Master clocks to skip from offset (the position in the frame) at a BPL poll: up to just before a V-IRQ
// line still ahead in the visible part, else to the first pass that reaches line 225. 0: nothing to skip.
static uint64_t skip_to_vblank(const Snes *snes, uint64_t offset, uint64_t u)
{
    if (snes->vIrqEnabled && snes->vPos < snes->vTimer && snes->vTimer <= kSnesLastVisibleLine) {
        uint64_t irq_line = (uint64_t)snes->vTimer * kSnesMasterClocksPerLine;
        if (offset >= irq_line)
            return 0;
        uint64_t need = irq_line - offset - 1;
        return need >= u ? need - need % u : 0;
    }
    if (offset > kVblankStartOffset || kVblankStartOffset - offset < u)
        return 0;
    return (kVblankStartOffset - 1 - offset + u) / u * u;
}

// At a BMI poll in vertical blank with no V-IRQ still to come in it: the most whole passes before the
// frame's end.
static uint64_t skip_to_frame_end(const Snes *snes, uint64_t offset, uint64_t u)
{
    bool irq_ahead = snes->vIrqEnabled && snes->vTimer >= snes->vPos && snes->vTimer < kSnesLinesPerFrame;
    if (irq_ahead)
        return 0;
    uint64_t rest = kSnesMasterClocksPerFrame - offset;
    return rest >= u ? rest - rest % u : 0;
}

// The skipped time is owed to the audio unit, paid in pieces it can take.
static void pay_apu_for_skip(CpuState *cpu, uint64_t skip)
{
    BridgeBusState &bus = interp_bridge_state().bus;
    uint64_t owed = bus.apu_pending_master + skip;
    for (int k = 0; k < kVffApuChunksMax && owed > 0; k++) {
        uint64_t chunk = owed < kVffApuChunk ? owed : kVffApuChunk;
        bus.apu_pending_master = chunk;
        bridge_apu_flush(cpu);
        owed -= chunk;
    }
    bus.apu_pending_master = owed;
}

int interp_idle_vblank_ff_at(CpuState *cpu, Interp816 *core)
{
    Snes *snes = g_snes;
    const uint32_t pc = core_pc24(core);
    if (!snes || g_switches.no_vblank_ff || !is_poll_site(pc))
        return kIdleGoOn;
    const bool log = g_switches.vff_log;
    const uint64_t master = cpu->master_cycles;
    const uint64_t offset = master % kSnesMasterClocksPerFrame;
    const uint64_t debt = interp_bridge_state().bus.apu_pending_master;
    if (log)
        std::fprintf(stderr, "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
                     snes_frame_counter, pc, (unsigned long long)master, (unsigned long long)offset, snes->vPos,
                     snes->hPos, (unsigned long long)snes->masterClock, (unsigned long long)debt);
    if (snes_frame_counter < kVffFirstFrame || snes->hIrqEnabled)
        return kIdleGoOn;
    const PollGuard *guard = poll_guard(cpu, pc);
    if (!guard)
        return kIdleGoOn;
    const uint8_t branch = peek(cpu, in_bank(pc, guard->length));
    const uint64_t u = guard->loop_master;
    uint64_t skip = 0;
    if (branch == kOpBpl && snes->vPos >= 1 && snes->vPos <= kSnesLastVisibleLine)
        skip = skip_to_vblank(snes, offset, u);
    else if (branch == kOpBmi && snes->vPos >= kSnesVblankLine && snes->vPos < kSnesLinesPerFrame)
        skip = skip_to_frame_end(snes, offset, u);
    if (skip == 0)
        return kIdleGoOn;
    const uint64_t target = master + skip;
    if (log)
        std::fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n",
                     snes_frame_counter, pc, (unsigned long long)master, snes->vPos, snes->hPos,
                     (unsigned long long)debt, (unsigned long long)target, (unsigned long long)skip);
    pay_apu_for_skip(cpu, skip);
    cpu->master_cycles = target;
    snes_sync_master_clock(snes, target);
    return kIdleGoOn;
}

// ---------------------------------------------------------------------------------------------------
// Skip over a spinning loop
//
// A loop found quiescent repeats the same pass, reading nothing that changes and writing nothing, until
// the deadline or an IRQ ends it. Its passes are not run again: the clock moves over all the whole passes
// that end before the first of those, exactly as the interpreter would have moved it (the pass's own
// clocks, the DRAM refresh they come to, the beam line by line, the APU debt), and the guest goes on at
// the same PC in the same state. The interpreter runs the rest up to the wake-up itself.

// Whether something beside the guest's CPU could change what the loop reads or wake it: a cartridge chip
// (it runs on its own clock, raises IRQs, answers reads by time), or the beam's HDMA, which may write work
// RAM ($2180 or a B-to-A channel).
static bool machine_works_beside(const Snes *snes)
{
    const Cart *cart = snes->cart;
    if (cart && (cart->superfx || cart->cx4 || cart->dsp1 || cart->sa1 || cart->sdd1))
        return true;
    if (snes->hdmaBeamOff || !snes->dma)
        return false;
    for (const DmaChannel &ch : snes->dma->channel) {
        if (ch.hdmaActive && (ch.fromB || (ch.bAdr + 3 >= 0x80 && ch.bAdr <= 0x83)))
            return true;
    }
    return false;
}

// The machine to the CPU's clock. A beam IRQ point holds it just after the point; the guest's next
// instruction would carry it on, which changes nothing the loop sees.
static void catch_up_machine(Snes *snes, uint64_t master)
{
    for (uint32_t k = 0; k < kSnesLinesPerFrame * 4 && snes->masterClock < master; k++) {
        uint64_t before = snes->masterClock;
        snes_sync_master_clock(snes, master);
        if (snes->masterClock == before)
            break;
    }
}

// The whole passes that end at or before `limit`: the largest n with start + n passes + their refresh
// <= limit. The refresh grows with the span, so the search is a bisection.
static uint64_t passes_before(uint64_t start, uint64_t limit, uint64_t pass_clocks, uint64_t most)
{
    if (limit <= start || pass_clocks == 0)
        return 0;
    auto end_after = [&](uint64_t n) {
        uint64_t span = n * pass_clocks;
        return start + span + snes_refresh_due(span);
    };
    uint64_t lo = 0, hi = std::min<uint64_t>((limit - start) / pass_clocks, most);
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo + 1) / 2;
        if (end_after(mid) <= limit)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// How many passes of the measured loop may be skipped from the present boundary, 0 when none.
static uint64_t passes_to_skip(const CpuState *cpu, const BridgeSpinPass &pass, uint64_t deadline)
{
    Snes *snes = g_snes;
    if (pass.steps == 0 || pass.reads_volatile || !snes || cpu != &g_cpu || machine_works_beside(snes))
        return 0;
    uint64_t phase = 0, charged_upto = 0;
    snes_refresh_state_get(&phase, &charged_upto);
    if (cpu->master_cycles == 0 || charged_upto != cpu->master_cycles || cpu->master_cycles >= deadline)
        return 0;
    // The run ends at the first instruction boundary at or past the deadline.
    uint64_t limit = deadline - 1;
    if (pass.irq_unmasked && (snes->hIrqEnabled || snes->vIrqEnabled)) {
        // A raised line is taken at the loop's first step with i clear: nothing to skip. Otherwise the
        // line rises once the beam is past the next IRQ point; every boundary up to that point is safe.
        if (snes->inIrq || snes->masterClock > cpu->master_cycles)
            return 0;
        uint64_t at = 0;
        if (snes_next_irq_master(snes, snes->masterClock, &at))
            limit = std::min(limit, at);
    }
    // A run that reaches the step cap is abandoned there: the carried step count stays a pass short of it.
    const int64_t room = (int64_t)g_switches.interp_step_cap - pass.exit_step - 2 * (int64_t)pass.steps;
    if (room <= 0)
        return 0;
    return passes_before(cpu->master_cycles, limit, pass.clocks, (uint64_t)room / (uint64_t)pass.steps);
}

// One instruction's time as the run core charges it.
static void charge_instruction(CpuState *cpu, uint32_t clocks, uint32_t cycles)
{
    cpu->cpu_cycles += cycles;
    cpu->master_cycles += clocks;
    snes_refresh_charge();
    cpu->master_prev = cpu->master_cycles;
    snes_sync_master_clock(g_snes, cpu->master_cycles);
    cart_sync_coprocessors(g_snes->cart, cpu->master_cycles);
    bridge_apu_debt_add(cpu, clocks);
}

uint64_t interp_idle_spin_skip(CpuState *cpu, uint64_t deadline, bool last)
{
    BridgeRunState &run = interp_bridge_state().run;
    const BridgeSpinPass &pass = run.spin_pass;
    const uint64_t passes = passes_to_skip(cpu, pass, deadline);
    if (passes > 0) {
        // All passes but the last at once; the last one instruction by instruction, so that the machine
        // ends where the interpreter's own syncs would have left it.
        const uint64_t bulk = (passes - 1) * pass.clocks;
        cpu->cpu_cycles += (passes - 1) * pass.cycles;
        cpu->master_cycles += bulk;
        snes_refresh_charge();
        cpu->master_prev = cpu->master_cycles;
        catch_up_machine(g_snes, cpu->master_cycles);
        cart_sync_coprocessors(g_snes->cart, cpu->master_cycles);
        pay_apu_for_skip(cpu, bulk);
        for (int32_t k = 0; k < pass.steps; k++)
            charge_instruction(cpu, pass.step_clocks[k], pass.step_cycles[k]);
    }
    run.carry_pending = 1;
    run.carry_step = pass.exit_step + (int32_t)(passes * (uint64_t)pass.steps);
    run.carry_spin_off = passes == 0 || last;
    return passes;
}
