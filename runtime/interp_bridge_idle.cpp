// Interpreter bridge idle detection (see the header): the spin detector, the stable-poll and joypad-wait
// gates with their cooperative yield, the $D9 idle-loop shortcut and the vblank fast-forward.
// Threading: emulation thread only.
#include "runtime/interp_bridge_idle.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "chips/superfx.h"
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
constexpr size_t kRegsBytes = offsetof(Interp816, flag_e) - offsetof(Interp816, a) + 1;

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
    const uint64_t volatile_epoch = bus.volatile_read_epoch, continuous_epoch = bus.continuous_read_epoch;
    const uint64_t chip_reads = bus.chip_reads, chip_volatile_reads = bus.chip_volatile_reads;
    uint8_t value = bridge_bus_read(cpu, pc24 & 0xFFFFFF);
    bus.volatile_read_epoch = volatile_epoch;
    bus.continuous_read_epoch = continuous_epoch;
    bus.chip_reads = chip_reads;
    bus.chip_volatile_reads = chip_volatile_reads;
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
    std::memset(idle->spin_bucket, 0, sizeof(idle->spin_bucket));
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
inline uint8_t regs_flag_i(const uint64_t (&regs)[3])
{
    constexpr size_t kAt = offsetof(Interp816, flag_i) - offsetof(Interp816, a);
    uint8_t bytes[sizeof(regs)];
    std::memcpy(bytes, regs, sizeof(bytes));
    return bytes[kAt];
}

inline uint8_t state_flag_i(const InterpIdleState &s) { return regs_flag_i(s.regs); }

// At a quiescent exit: the pass from the snapshot `from` (the state's second visit) to the present step
// (its third), instruction by instruction from the ring: each instruction's time, its registers and open
// bus at its start, and the chip registers it read. Nothing is measured when a step of the pass is missing
// from the ring (a step the $D9 shortcut or a hook completed), when it bounced into translated code (whose
// time and reads the bridge does not see), when a pre-opcode hook could take part, or when the pass reads
// more chip registers than the record holds.
static void measure_pass(const CpuState *cpu, const InterpIdleRun *idle, const InterpSpinSnapshot &from,
                         int32_t step)
{
    const BridgeBusState &bus = interp_bridge_state().bus;
    BridgeSpinPass &pass = interp_bridge_state().run.spin_pass;
    pass.exit_step = step;
    pass.steps = 0;
    const int32_t steps = step - from.step;
    const uint64_t chip_bytes = bus.chip_reads - from.chip_reads;
    if (!idle->measurable || steps <= 0 || steps > (int32_t)kBridgeSpinPassMax ||
        from.bounces != g_interp_bridge_bounces || chip_bytes > kBridgeSpinPassChipReadsMax)
        return;
    uint8_t unmasked = 0;
    for (int32_t k = 0; k < steps; k++) {
        const uint32_t slot = (uint32_t)(from.step + k) % kIdleSpinSlots;
        const InterpSpinSnapshot &at = idle->spin[slot];
        if (!((idle->spin_used >> slot) & 1) || at.step != from.step + k)
            return;
        uint64_t next_clocks = idle->clocks, next_cycles = cpu->cpu_cycles;
        uint64_t next_volatile = bus.volatile_read_epoch;
        if (k + 1 < steps) {
            const InterpSpinSnapshot &next = idle->spin[(uint32_t)(from.step + k + 1) % kIdleSpinSlots];
            next_clocks = next.clocks;
            next_cycles = next.cycles;
            next_volatile = next.volatile_epoch;
        }
        if (next_volatile - at.volatile_epoch > 0xFF)
            return;
        pass.step_clocks[k] = (uint32_t)(next_clocks - at.clocks);
        pass.step_cycles[k] = (uint32_t)(next_cycles - at.cycles);
        pass.step_volatile[k] = (uint8_t)(next_volatile - at.volatile_epoch);
        pass.step_open_bus[k] = at.open_bus;
        pass.chip_first[k] = (uint8_t)(at.chip_reads - from.chip_reads);
        std::memcpy(pass.step_regs[k], at.state.regs, sizeof(pass.step_regs[k]));
        unmasked |= state_flag_i(at.state) == 0;
    }
    pass.chip_first[steps] = (uint8_t)chip_bytes;
    for (uint64_t j = 0; j < chip_bytes; j++)
        pass.chip_reads[j] = bus.chip_read_ring[(from.chip_reads + j) % kBridgeChipReadRing];
    pass.steps = steps;
    pass.clocks = idle->clocks - from.clocks;
    pass.cycles = cpu->cpu_cycles - from.cycles;
    // Chip-register reads are volatile; the pass may be skipped only when they are all its volatile reads.
    pass.reads_volatile = bus.volatile_read_epoch - from.volatile_epoch !=
                          bus.chip_volatile_reads - from.chip_volatile_reads;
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
    // Only the slots whose state hashes alike can hold an equal one; they are searched in slot order.
    for (uint64_t alike = idle->spin_bucket[hash]; alike != 0; alike &= alike - 1) {
        const InterpSpinSnapshot &snap = idle->spin[__builtin_ctzll(alike)];
        // The step counter restarts after progress: a snapshot from before it lies "ahead" and still takes
        // part (its epochs differ anyway).
        if ((int64_t)step - snap.step > kIdleWindowSteps || !same_state(snap.state, now))
            continue;
        if (snap.hits != 0) {
            measure_pass(cpu, idle, snap, step);
            b.run.quiescent_yield = 1;
            return exit_with_resume(cpu, core, kResumeQuiescent, core_pc24(core));
        }
        seen = true;
    }
    const uint32_t slot = (uint32_t)step % kIdleSpinSlots;
    const uint64_t bit = 1ull << slot;
    if (idle->spin_used & bit)
        idle->spin_bucket[idle->spin_hash[slot]] &= ~bit;
    idle->spin[slot] = InterpSpinSnapshot{now,
                                          step,
                                          seen ? 1u : 0u,
                                          idle->clocks,
                                          cpu->cpu_cycles,
                                          b.bus.volatile_read_epoch,
                                          g_interp_bridge_bounces,
                                          b.bus.chip_reads,
                                          b.bus.chip_volatile_reads,
                                          cpu->open_bus};
    idle->spin_hash[slot] = hash;
    idle->spin_bucket[hash] |= bit;
    idle->spin_used |= bit;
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
// A loop found quiescent repeats the same pass, writing nothing and reading nothing that changes (or only
// the registers of a SuperFX that keep answering the same), until the deadline, an IRQ or a change in what
// it reads ends it. Its passes are not run again: the clock moves over them exactly as the interpreter
// would have moved it (the pass's own clocks, the DRAM refresh they come to, the beam, the coprocessor and
// the APU debt), and the guest goes on in the state it would have reached. Two ways:
//  - at once, over all the whole passes that end before the first thing that could wake the loop, when
//    nothing beside the CPU moves by itself (no chip at work);
//  - instruction by instruction without executing, while a SuperFX works: at every boundary the run
//    core's own tests are made (the IRQ line, the deadline) and each chip register the instruction reads
//    is looked at; the first boundary where anything would go otherwise ends the skip there.
// The interpreter runs the rest up to the wake-up itself.

// Whether something beside the guest's CPU, other than a SuperFX, could change what the loop reads or wake
// it: another cartridge chip (it runs on its own clock, raises IRQs, answers reads by time), or the beam's
// HDMA, which may write work RAM ($2180 or a B-to-A channel).
static bool other_works_beside(const Snes *snes)
{
    const Cart *cart = snes->cart;
    if (cart && (cart->cx4 || cart->dsp1 || cart->sa1 || cart->sdd1))
        return true;
    if (cart && cart->superfx && cart->type != kCartSuperFx)
        return true;
    if (snes->hdmaBeamOff || !snes->dma)
        return false;
    for (const DmaChannel &ch : snes->dma->channel) {
        if (ch.hdmaActive && (ch.fromB || (ch.bAdr + 3 >= 0x80 && ch.bAdr <= 0x83)))
            return true;
    }
    return false;
}

// Whether the chip-register reads pass.chip_reads[first, end) would return now what they returned in the
// measured pass, and leave the chip as it is.
static bool chip_reads_hold(const SuperFx *gsu, const BridgeSpinPass &pass, uint32_t first, uint32_t end)
{
    for (uint32_t j = first; j < end; j++) {
        const BridgeChipRead &read = pass.chip_reads[j];
        bool changes_chip = false;
        if (superfx_cpu_peek_io(gsu, (uint16_t)read.addr24, &changes_chip) != read.value || changes_chip)
            return false;
    }
    return true;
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

// The instructions of the measured loop that may be gone over from the present boundary before the run
// would reach its step cap (a run that reaches it is abandoned there); 0 when the loop cannot be skipped at
// all.
static int64_t skippable_steps(const CpuState *cpu, const BridgeSpinPass &pass, uint64_t deadline)
{
    Snes *snes = g_snes;
    if (pass.steps == 0 || pass.reads_volatile || !snes || cpu != &g_cpu || other_works_beside(snes))
        return 0;
    uint64_t phase = 0, charged_upto = 0;
    snes_refresh_state_get(&phase, &charged_upto);
    if (cpu->master_cycles == 0 || charged_upto != cpu->master_cycles || cpu->master_cycles >= deadline)
        return 0;
    // The carried step count stays a pass short of the cap.
    const int64_t room = (int64_t)g_switches.interp_step_cap - pass.exit_step - 2 * (int64_t)pass.steps;
    return room > 0 ? room : 0;
}

// How many whole passes may be skipped at once from the present boundary, 0 when none: nothing beside the
// CPU may move by itself (a SuperFX must be quiet and answer the loop's reads as before).
static uint64_t passes_at_once(const CpuState *cpu, const BridgeSpinPass &pass, uint64_t deadline,
                               int64_t room)
{
    Snes *snes = g_snes;
    const SuperFx *gsu = snes->cart ? snes->cart->superfx : nullptr;
    if (gsu && !(superfx_is_quiet(gsu) && chip_reads_hold(gsu, pass, 0, pass.chip_first[pass.steps])))
        return 0;
    // The run ends at the first instruction boundary at or past the deadline.
    uint64_t limit = deadline - 1;
    if (pass.irq_unmasked) {
        // A raised line is taken at the loop's first step with i clear: nothing to skip. Otherwise the
        // line rises once the beam is past the next IRQ point; every boundary up to that point is safe.
        if (interp_bridge_irq_line_up())
            return 0;
        if (snes->hIrqEnabled || snes->vIrqEnabled) {
            if (snes->masterClock > cpu->master_cycles)
                return 0;
            uint64_t at = 0;
            if (snes_next_irq_master(snes, snes->masterClock, &at))
                limit = std::min(limit, at);
        }
    }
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

static void skip_at_once(CpuState *cpu, const BridgeSpinPass &pass, uint64_t passes)
{
    // All passes but the last at once; the last one instruction by instruction, so that the machine ends
    // where the interpreter's own syncs would have left it.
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
    // The chip-register reads the passes would have made count as they would have.
    BridgeBusState &bus = interp_bridge_state().bus;
    for (int32_t k = 0; k < pass.steps; k++) {
        bus.volatile_read_epoch += passes * pass.step_volatile[k];
        bus.chip_volatile_reads += passes * pass.step_volatile[k];
    }
}

// Goes over the loop's instructions one by one without executing them, from the present boundary (the
// pass's first instruction), at most `most` of them. Returns how many it went over.
static uint64_t skip_by_instruction(CpuState *cpu, const BridgeSpinPass &pass, uint64_t deadline, uint64_t most)
{
    const SuperFx *gsu = g_snes->cart ? g_snes->cart->superfx : nullptr;
    BridgeBusState &bus = interp_bridge_state().bus;
    uint64_t done = 0;
    for (uint32_t k = 0; done < most; done++, k = k + 1 == (uint32_t)pass.steps ? 0 : k + 1) {
        // The run core's tests at the start of a step, then what the instruction would read.
        if (!regs_flag_i(pass.step_regs[k]) && interp_bridge_irq_line_up())
            break;
        if (cpu->master_cycles >= deadline)
            break;
        if (!chip_reads_hold(gsu, pass, pass.chip_first[k], pass.chip_first[k + 1]))
            break;
        charge_instruction(cpu, pass.step_clocks[k], pass.step_cycles[k]);
        bus.volatile_read_epoch += pass.step_volatile[k];
        bus.chip_volatile_reads += pass.step_volatile[k];
    }
    return done;
}

// The guest goes on at the start of instruction k of the pass: its registers, flags and open bus as they
// were there.
static void resume_within_pass(CpuState *cpu, const BridgeSpinPass &pass, uint32_t k)
{
    Interp816 core{};
    load_interp_from_cpu(&core, cpu);
    std::memcpy(&core.a, pass.step_regs[k], kRegsBytes);
    sync_interp_to_cpu(&core, cpu);
    cpu->open_bus = pass.step_open_bus[k];
    interp_bridge_state().run.resume_pc24 = core_pc24(&core);
}

uint64_t interp_idle_spin_skip(CpuState *cpu, uint64_t deadline, bool last)
{
    BridgeRunState &run = interp_bridge_state().run;
    const BridgeSpinPass &pass = run.spin_pass;
    const int64_t room = skippable_steps(cpu, pass, deadline);
    uint64_t steps = 0;
    if (room > 0) {
        const uint64_t passes = passes_at_once(cpu, pass, deadline, room);
        if (passes > 0) {
            skip_at_once(cpu, pass, passes);
            steps = passes * (uint64_t)pass.steps;
        } else if (g_snes->cart && g_snes->cart->superfx) {
            steps = skip_by_instruction(cpu, pass, deadline, (uint64_t)room);
            if (steps % (uint64_t)pass.steps != 0)
                resume_within_pass(cpu, pass, (uint32_t)(steps % (uint64_t)pass.steps));
        }
    }
    run.carry_pending = 1;
    run.carry_step = pass.exit_step + (int32_t)steps;
    run.carry_spin_off = steps == 0 || last;
    return steps;
}
