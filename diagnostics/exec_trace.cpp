// Execution trace hooks and their rings (see exec_trace.h). The block and call traces live on debug-ring
// storage: a default run keeps a share of their records within the always-on budget, and the arming
// commands give them their full capacity. The RTS and OAM-block traces record only inside a window that
// a command sets, so their static storage is never touched in a default run; anchors are allocated when
// a command turns them on.
// Threading: emulation thread for the hooks; the server thread changes flags, windows and indexes
// (atomics) and reads records while the emulation thread is held.
#include "diagnostics/exec_trace.h"

#include "console/snes.h"
#include "diagnostics/cpu_trace.h"
#include "diagnostics/debug_ring.h"
#include "diagnostics/debug_server_internal.h"
#include "platform/platform_switches.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/program_module.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Raised once per debug_on_block_enter call. Block-trace records and anchors are stamped with it,
// and an anchor is taken only when it is a multiple of the anchor interval.
uint64_t g_block_counter = 0;
AnchorState g_anchor;
BlockTraceState g_block_trace;
BreakState g_break;
CycAnchorState g_cyc_anchor;
CallTraceState g_call_trace;
ProfileState g_profile;
// Window traces record a value only when it lies in the inclusive lo..hi window. Setting a window
// also empties its ring, and lo 1 with hi 0 matches nothing.
WindowTraceState g_rts_trace;
WindowTraceState g_oam_block;

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Record counts used when the debug-ring budget lets a ring record in a default run. Arming grows
// the ring to its full capacity, keeping what it holds.
enum : uint64_t {
    // Records a default run keeps (within the always-on budget) until a command arms the full ring.
    kBlockTraceDefault = 65536,
    kCallTraceDefault = 32768,
};

// State private to this file. current_block_pc is atomic because the server thread reads it while
// the guest runs. The cyc ring is written on every block without a hold. tracker holds distinct
// routine-name pointers, and its count is published with release. The rts and oam_block rings are
// fixed arrays indexed modulo their capacity.
struct ExecTraceModule {
    bool ready = false;
    std::atomic<uint32_t> current_block_pc{0};
    DebugRing block_storage;
    DebugRing call_storage;
    // Null until exec_anchor_enable allocates it, so take_anchor and exec_anchor_slot test it
    // first.
    WramAnchor *anchors = nullptr;

    uint64_t cyc_index = 0;
    uint32_t cyc_pc[kCycRingCapacity];
    uint64_t cyc_cycles[kCycRingCapacity];

    const char *tracker[kFuncTrackerMax];
    std::atomic<uint32_t> tracker_count{0};

    RtsTraceEntry rts[kRtsTraceCapacity];
    OamBlockEntry oam_block[kOamBlockCapacity];

    // The trap switch is parsed lazily on the first RTS and only once. trap_on and trap_source
    // keep the result until exec_trace_reset_for_test clears trap_read.
    bool trap_read = false;
    bool trap_on = false;
    uint32_t trap_source = 0;
};

ExecTraceModule g;

// Taken at static initialisation, so latch clock_ms is milliseconds since process start, not since
// the first frame.
const auto kProcessStart = std::chrono::steady_clock::now();

// The text cut to field - 1 characters and terminated; empty for none.
void copy_name(char *out, size_t field, const char *text)
{
    size_t i = 0;
    if (text) {
        for (; i + 1 < field && text[i]; i++)
            out[i] = text[i];
    }
    out[i] = 0;
}

// With depth entries on the routine stack, index depth - 1 is the top and depth - 2 the one below
// it. For example, depth 3 returns entry 1. Fewer than two entries, or a depth above
// kTirvoStackMax, give null.
const char *caller_name()
{
    int32_t depth = g_tirvo_stack_top;
    if (depth >= 2 && depth <= kTirvoStackMax)
        return g_tirvo_stack[depth - 2];
    return nullptr;
}

uint32_t call_depth()
{
    return (uint32_t)g_tirvo_stack_top;
}

// The mask wraps any offset into work RAM, which relies on kSnesWramSize being a power of two.
// Callers here pass 16-bit offsets.
uint8_t wram_byte(uint32_t offset)
{
    return g_ram[offset & (kSnesWramSize - 1)];
}

// The next slot of a ring on debug-ring storage with a 32-bit write index; null without storage.
void *push_slot(DebugRing &storage, std::atomic<uint32_t> &write_index, std::atomic<int32_t> &held)
{
    if (!storage.records)
        return nullptr;
    uint32_t index = write_index.load(kRelaxed);
    void *slot = debug_ring_slot(&storage, index);
    write_index.store(index + 1, kRelaxed);
    int32_t h = held.load(kRelaxed);
    if ((uint64_t)h < storage.capacity)
        held.store(h + 1, kRelaxed);
    return slot;
}

// i counts from the oldest held record. For example, with write index 10 and held 4, i 0 reads
// index 6 and i 3 reads index 9. The unsigned subtraction stays right after the 32-bit write index
// wraps.
const void *ring_at(const DebugRing &storage, const std::atomic<uint32_t> &write_index,
                    const std::atomic<int32_t> &held, uint32_t i)
{
    int32_t h = held.load(kRelaxed);
    if (!storage.records || h <= 0 || i >= (uint32_t)h)
        return nullptr;
    uint32_t index = write_index.load(kRelaxed) - (uint32_t)h + i;
    return debug_ring_slot(&storage, index);
}

// Grows a ring to its full capacity keeping what it holds at the same indexes.
bool ring_arm(DebugRing &storage, std::atomic<uint32_t> &write_index, std::atomic<int32_t> &held)
{
    storage.write_index = write_index.load(kRelaxed);
    storage.held = (uint64_t)held.load(kRelaxed);
    if (!debug_ring_arm(&storage))
        return false;
    held.store((int32_t)storage.held, kRelaxed);
    return true;
}

// The hooks can run before anything has called exec_trace_init, so they set up the ring storage on
// first use.
void ensure_ready()
{
    if (!g.ready)
        exec_trace_init();
}

// Both bounds are inclusive. The n ranges come from the parallel lo and hi arrays.
bool in_ranges(const std::atomic<uint32_t> *lo, const std::atomic<uint32_t> *hi, int32_t n, uint32_t pc)
{
    for (int32_t i = 0; i < n; i++) {
        if (pc >= lo[i].load(kRelaxed) && pc <= hi[i].load(kRelaxed))
            return true;
    }
    return false;
}

// ---- debug_on_block_enter's steps ----

void take_anchor()
{
    // Needs both an active flag and allocated slots. Interval 0 is skipped here, although
    // exec_anchor_enable never stores 0.
    if (!g_anchor.active.load(kRelaxed) || !g.anchors)
        return;
    uint32_t interval = g_anchor.interval.load(kRelaxed);
    // For example, with interval 4096, anchors are taken at blocks 4096, 8192 and so on. Each
    // copies the first kAnchorWramBytes of work RAM into slot write_index % kAnchorSlots.
    if (interval == 0 || g_block_counter % interval != 0)
        return;
    uint32_t index = g_anchor.write_index.load(kRelaxed);
    WramAnchor &anchor = g.anchors[index % kAnchorSlots];
    anchor.block_index = g_block_counter;
    anchor.frame = (uint32_t)snes_frame_counter;
    std::memcpy(anchor.wram, g_ram, kAnchorWramBytes);
    g_anchor.write_index.store(index + 1, kRelaxed);
    // count stops at kAnchorSlots; after that, new anchors overwrite the oldest slot.
    if (g_anchor.count.load(kRelaxed) < kAnchorSlots)
        g_anchor.count.store(g_anchor.count.load(kRelaxed) + 1, kRelaxed);
}

void record_block(uint32_t pc, uint16_t a, uint16_t x, uint16_t y)
{
    if (!g_block_trace.enabled.load(kRelaxed))
        return;
    int32_t n = g_block_trace.nranges.load(kRelaxed);
    // A range count of 0 records every PC. Otherwise a PC outside all ranges is skipped.
    if (n > 0 && !in_ranges(g_block_trace.lo, g_block_trace.hi, n, pc))
        return;
    auto *e = (BlockTraceEntry *)push_slot(g.block_storage, g_block_trace.write_index, g_block_trace.held);
    // Null when the ring has no storage, which is the case for an armed-only ring before its
    // arming command.
    if (!e)
        return;
    e->frame = (uint32_t)snes_frame_counter;
    e->depth = call_depth();
    e->pc = pc;
    e->a = a;
    e->x = x;
    e->y = y;
    e->block_index = g_block_counter;
    copy_name(e->func, sizeof(e->func), g_last_tirvo_func);
}

// step_pending is cleared first, so after release the next block does not park again for the same
// step. parked_pc is visible to the server only while the guest waits here, and is 0 again
// afterwards.
void park_at_block(uint32_t pc)
{
    g_break.step_pending.store(0, kRelaxed);
    g_break.parked_pc.store(pc, kRelaxed);
    // A sequentially consistent store, because debug_server_wait_if_paused on this thread and the
    // releasing command on the server thread both use this word.
    g_dbg_run.paused.store(1);
    debug_server_wait_if_paused();
    g_break.parked_pc.store(0, kRelaxed);
}

bool breakpoint_hit(uint32_t pc)
{
    // A pending block step parks at whatever block comes next, whatever its PC.
    if (g_break.step_pending.load(kRelaxed))
        return true;
    // The count is raised only after its PC is stored (release): a PC below it is complete.
    int32_t n = g_break.count.load(std::memory_order_acquire);
    // The clamp keeps the scan inside pcs even if the count was raised past the array.
    if (n > (int32_t)kBreakPcMax)
        n = kBreakPcMax;
    for (int32_t i = 0; i < n; i++) {
        if (g_break.pcs[i].load(kRelaxed) == pc)
            return true;
    }
    return false;
}

// ---- dbg_rts_trace's steps ----

void rts_trap(CpuState *cpu, uint32_t source, uint16_t entry_s, uint16_t ret_s, uint32_t popped, uint8_t hrv)
{
    if (!g.trap_read) {
        g.trap_read = true;
        const char *text = g_switches.trap_rts;
        if (text && text[0]) {
            g.trap_on = true;
            // The switch text is read as a hex number; text that is not hex gives 0.
            g.trap_source = (uint32_t)std::strtoul(text, nullptr, 16);
        }
    }
    if (!g.trap_on || g.trap_source != source)
        return;
    // The stacked return address is read from entry_s + 1 (low byte) and entry_s + 2 (high byte).
    // The offsets wrap within 16 bits as a stack address does.
    uint32_t ret_lo = ((uint32_t)wram_byte((uint16_t)(entry_s + 2)) << 8) | wram_byte((uint16_t)(entry_s + 1));
    // One is added because the 65816 stacks a return address minus one, and the bank comes from
    // entry_s + 3. For example, bytes $34 $12 $80 give $801235; the add wraps within the bank.
    uint32_t frame_at_entry = ((ret_lo + 1) & 0xFFFF) | ((uint32_t)wram_byte((uint16_t)(entry_s + 3)) << 16);
    const char *caller = caller_name();
    std::fprintf(stderr,
                 "[trap-rts $%06X] f%d entry_s=$%04X ret_s=$%04X s_eq=%d hrv=%u popped=$%06X frame@entry=$%06X "
                 "pop_has_body=%d caller=%s\n",
                 source, snes_frame_counter, entry_s, ret_s, entry_s == ret_s ? 1 : 0, hrv, popped, frame_at_entry,
                 cpu_dispatch_has_entry(cpu, popped) ? 1 : 0, caller ? caller : "?");
    std::fflush(stderr);
}

// The order decides ties. A non-zero hrv with an unchanged stack is a host return, before any
// dispatch lookup. For example, with hrv 0, popped not found, stacks differing and no ancestor
// found, the result is MISS_UNWIND.
uint8_t rts_decision(bool s_equal, bool found, uint8_t hrv, uint16_t ret_s)
{
    if (hrv != 0 && s_equal)
        return kRtsHostReturn;
    if (found)
        return kRtsDispatch;
    if (s_equal)
        return kRtsMissUnwind;
    return cpu_resolve_ancestor_skip(ret_s) >= 0 ? kRtsAncestorSkip : kRtsMissUnwind;
}

bool in_window(const WindowTraceState &w, uint32_t value)
{
    return value >= w.lo.load(kRelaxed) && value <= w.hi.load(kRelaxed);
}

// Always returns a slot: once held reaches capacity, each new record overwrites the oldest one.
template <typename Record> Record *window_slot(WindowTraceState &w, Record *records, uint32_t capacity)
{
    uint32_t index = w.write_index.load(kRelaxed);
    w.write_index.store(index + 1, kRelaxed);
    uint32_t held = w.held.load(kRelaxed);
    if (held < capacity)
        w.held.store(held + 1, kRelaxed);
    return &records[index % capacity];
}

// Uses the same oldest-first indexing as ring_at, over a fixed array instead of debug-ring
// storage.
template <typename Record>
const Record *window_at(const WindowTraceState &w, const Record *records, uint32_t capacity, uint32_t i)
{
    uint32_t held = w.held.load(kRelaxed);
    if (i >= held)
        return nullptr;
    return &records[(w.write_index.load(kRelaxed) - held + i) % capacity];
}

// The caller is taken from the routine stack at the moment of the call, and the depth is the
// stack's depth at that moment.
void record_call(const char *name)
{
    if (!g_call_trace.enabled.load(kRelaxed))
        return;
    auto *e = (CallTraceEntry *)push_slot(g.call_storage, g_call_trace.write_index, g_call_trace.held);
    if (!e)
        return;
    e->frame = (uint32_t)snes_frame_counter;
    e->depth = call_depth();
    copy_name(e->func, sizeof(e->func), name);
    copy_name(e->caller, sizeof(e->caller), caller_name());
}

}  // namespace

// ---- storage ----

void exec_trace_init()
{
    if (g.ready)
        return;
    // ready is set before setup and regardless of its result, so a failed always-on setup is not
    // retried by later ensure_ready calls.
    g.ready = true;
    if (!debug_ring_init_always_on(&g.block_storage, "block trace", sizeof(BlockTraceEntry), kBlockTraceDefault,
                                   kBlockTraceCapacity))
        debug_ring_init_armed(&g.block_storage, "block trace", sizeof(BlockTraceEntry), kBlockTraceCapacity);
    // A ring the budget cannot hold records nothing until its arming command.
    if (!debug_ring_init_always_on(&g.call_storage, "call trace", sizeof(CallTraceEntry), kCallTraceDefault,
                                   kCallTraceCapacity))
        debug_ring_init_armed(&g.call_storage, "call trace", sizeof(CallTraceEntry), kCallTraceCapacity);
}

uint32_t exec_current_block_pc()
{
    return g.current_block_pc.load(kRelaxed);
}

// ---- hooks ----

void debug_on_block_enter(uint32_t pc24, uint16_t a, uint16_t x, uint16_t y)
{
    ensure_ready();
    g_block_counter += 1;
    // Masked to 24 bits before publishing. The server thread reads it through
    // exec_current_block_pc at any time.
    g.current_block_pc.store(pc24 & 0xFFFFFF, kRelaxed);
    // Each block adds a flat 24 to the cycle estimate, whatever the block's length.
    g_main_cpu_cycles_estimate += 24;
    take_anchor();
    record_block(pc24, a, x, y);
    // A park between frames (--paused, step, run_to_frame) is served where the host waits between
    // frames, never here: the guest code of the draw hook must not be held half-way through a frame.
    if (g_dbg_run.paused.load(kRelaxed))
        return;
    // Fast path: unless a breakpoint is armed or a block step is pending, no PC comparison is
    // done.
    if (!g_break.armed.load(kRelaxed) && !g_break.step_pending.load(kRelaxed))
        return;
    if (breakpoint_hit(pc24))
        park_at_block(pc24);
}

// Keeps the PC and cycle count of every traced block in a ring that wraps modulo kCycRingCapacity.
// It also latches a pair of anchors: latch 0 at each pass of pc[0], then latch 1 at the first
// pc[1] after that. Once hit[1] is set, neither latch changes. For example, pc[0] at 1000 and
// again at 1500, then pc[1] at 2300, latches 1500 and 2300.
void debug_server_on_trace_block(CpuState *cpu, uint32_t pc24)
{
    uint64_t cycles = cpu ? cpu->cpu_cycles : 0;
    uint32_t slot = (uint32_t)(g.cyc_index % kCycRingCapacity);
    g.cyc_pc[slot] = pc24;
    g.cyc_cycles[slot] = cycles;
    g.cyc_index += 1;
    if (g_cyc_anchor.hit[1].load(kRelaxed))
        return;
    if (pc24 == g_cyc_anchor.pc[0].load(kRelaxed)) {
        g_cyc_anchor.latch[0].store(cycles, kRelaxed);
        g_cyc_anchor.hit[0].store(1, kRelaxed);
    }
    if (g_cyc_anchor.hit[0].load(kRelaxed) && pc24 == g_cyc_anchor.pc[1].load(kRelaxed)) {
        g_cyc_anchor.latch[1].store(cycles, kRelaxed);
        g_cyc_anchor.hit[1].store(1, kRelaxed);
    }
}

void dbg_oam_block_trace(CpuState *cpu, uint32_t pc24)
{
    // Records nothing once the boundary is frozen, outside the window, or without a CPU state.
    if (cpu_trace_boundary_frozen() || !in_window(g_oam_block, pc24) || !cpu)
        return;
    OamBlockEntry *e = window_slot(g_oam_block, g.oam_block, kOamBlockCapacity);
    e->frame = (uint32_t)snes_frame_counter;
    e->depth = call_depth();
    e->pc = pc24;
    e->A = cpu->A;
    e->X = cpu->X;
    e->Y = cpu->Y;
    e->S = cpu->S;
    e->D = cpu->D;
    e->DB = cpu->DB;
    e->PB = cpu->PB;
    e->P = cpu->P;
    // The x flag goes in bit 0 and the m flag in bit 1.
    e->mx = (uint8_t)((cpu->x ? 1 : 0) | (cpu->m ? 2 : 0));
    // Words are read from work RAM little-endian, with the low byte at the lower address.
    e->e3 = (uint16_t)(wram_byte(0xE3) | (wram_byte(0xE4) << 8));
    e->e6 = wram_byte(0xE6);
    e->e8 = wram_byte(0xE8);
    e->ea = (uint16_t)(wram_byte(0xEA) | (wram_byte(0xEB) << 8));
    copy_name(e->func, sizeof(e->func), g_last_tirvo_func);
    copy_name(e->caller, sizeof(e->caller), caller_name());
}

// Tracker entries and profile counters are matched by pointer identity. The same text at another
// address counts as a different routine. Once kFuncTrackerMax or kProfileMax entries exist, new
// routines are not added there. Call-trace recording goes on regardless of the profile flag.
void debug_server_profile_push(const char *routine_name)
{
    ensure_ready();
    uint32_t tracked = g.tracker_count.load(kRelaxed);
    bool known = false;
    for (uint32_t i = 0; i < tracked && !known; i++)
        known = g.tracker[i] == routine_name;
    if (!known && tracked < kFuncTrackerMax) {
        g.tracker[tracked] = routine_name;
        // The release store pairs with the acquire load in exec_func_tracker_count, so a reader
        // that sees the count also sees the pointer.
        g.tracker_count.store(tracked + 1, std::memory_order_release);
    }
    record_call(routine_name);
    if (!g_profile.enabled.load(kRelaxed))
        return;
    uint32_t count = g_profile.count.load(kRelaxed);
    for (uint32_t i = 0; i < count; i++) {
        if (g_profile.counters[i].name == routine_name) {
            g_profile.counters[i].calls += 1;
            return;
        }
    }
    if (count < kProfileMax) {
        g_profile.counters[count] = {routine_name, 1};
        g_profile.count.store(count + 1, std::memory_order_release);
    }
}

// Unlike debug_server_profile_push, this feeds only the call trace, not the tracker or profile
// counters.
void debug_on_tirvo_stack_push(const char *routine_name)
{
    ensure_ready();
    record_call(routine_name);
}

// Counters accumulate from exec_profile_clear, not per frame. Each latch snapshots the current top
// entries into slot latch_write % kLatchSlots. For example, with calls A 5, B 9, C 9 and kLatchTop
// 2, the picks are B then C.
void debug_server_profile_latch(uint64_t frame)
{
    if (!g_profile.enabled.load(kRelaxed))
        return;
    uint32_t slot = g_profile.latch_write.load(kRelaxed) % kLatchSlots;
    ProfileLatch &latch = g_profile.latches[slot];
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kProcessStart).count();
    uint32_t count = g_profile.count.load(kRelaxed);
    latch.frame = (uint32_t)frame;
    latch.clock_ms = ms;
    latch.counted = count;
    g_profile.frame_num = (int32_t)frame;
    g_profile.frame_ms = ms;
    g_profile.latched = 1;
    // Each pick is the most-called counter not yet picked; a tie goes to the earlier counter.
    bool picked[kProfileMax] = {};
    uint32_t n = 0;
    for (; n < kLatchTop && n < count; n++) {
        int32_t best = -1;
        for (uint32_t i = 0; i < count; i++) {
            if (!picked[i] && (best < 0 || g_profile.counters[i].calls > g_profile.counters[best].calls))
                best = (int32_t)i;
        }
        // best is never negative here because n < count guarantees at least one unpicked counter.
        picked[best] = true;
        latch.top[n] = g_profile.counters[best];
    }
    latch.top_count = n;
    g_profile.latch_write.store(g_profile.latch_write.load(kRelaxed) + 1, kRelaxed);
    uint32_t held = g_profile.latch_count.load(kRelaxed);
    if (held < kLatchSlots)
        g_profile.latch_count.store(++held, kRelaxed);
    std::fprintf(stderr, "  [profile] LATCH frame=%d %.0fms %d funcs (latch %d/%d)\n", (int32_t)frame, ms, (int)count,
                 (int)held, (int)kLatchSlots);
}

void dbg_rts_trace(CpuState *cpu, uint32_t source, uint16_t entry_s, uint16_t ret_s, uint32_t popped, uint8_t hrv)
{
    // The trap runs before the freeze and window checks, so it reports even when nothing is
    // recorded.
    rts_trap(cpu, source, entry_s, ret_s, popped, hrv);
    if (cpu_trace_boundary_frozen() || !in_window(g_rts_trace, source))
        return;
    // Without a CPU state, the popped address is counted as not found.
    bool found = cpu && cpu_dispatch_has_entry(cpu, popped);
    bool s_equal = entry_s == ret_s;
    uint8_t decision = rts_decision(s_equal, found, hrv, ret_s);
    RtsTraceEntry *e = window_slot(g_rts_trace, g.rts, kRtsTraceCapacity);
    e->frame = (uint32_t)snes_frame_counter;
    e->source = source;
    e->popped = popped;
    e->entry_s = entry_s;
    e->ret_s = ret_s;
    e->s_after = cpu ? cpu->S : 0;
    e->hrv = hrv;
    e->s_equal = s_equal ? 1 : 0;
    e->decision = decision;
    e->found = found ? 1 : 0;
    e->game_word = (uint16_t)(wram_byte(0xE3) | (wram_byte(0xE4) << 8));
    copy_name(e->func, sizeof(e->func), g_last_tirvo_func);
    // The first return that skips to an ancestor freezes the boundary ring and these two traces; the
    // CPU trace ring keeps recording.
    if (decision == kRtsAncestorSkip)
        cpu_trace_set_boundary_frozen(true);
}

// ---- accessors ----

const char *exec_rts_decision_name(uint32_t decision)
{
    static const char *const kNames[] = {"HOST_RETURN", "DISPATCH", "MISS_UNWIND", "ANCESTOR_SKIP"};
    // Names are indexed by decision value 0 to 3; any other value is named HOST_RETURN.
    return decision < 4 ? kNames[decision] : kNames[0];
}

const WramAnchor *exec_anchor_slot(uint32_t slot)
{
    return g.anchors && slot < kAnchorSlots ? &g.anchors[slot] : nullptr;
}

// The slot array is allocated zeroed on the first enable and kept afterwards. Interval 0 becomes
// 1, which takes an anchor at every block. Enabling again does not clear the slots already taken.
bool exec_anchor_enable(uint32_t interval)
{
    if (!g.anchors)
        g.anchors = (WramAnchor *)std::calloc(kAnchorSlots, sizeof(WramAnchor));
    if (!g.anchors)
        return false;
    g_anchor.interval.store(interval ? interval : 1, kRelaxed);
    g_anchor.active.store(1, kRelaxed);
    return true;
}

// Only stops new anchors; the slots and their count stay readable.
void exec_anchor_disable()
{
    g_anchor.active.store(0, kRelaxed);
}

const BlockTraceEntry *exec_block_trace_at(uint32_t i)
{
    return (const BlockTraceEntry *)ring_at(g.block_storage, g_block_trace.write_index, g_block_trace.held, i);
}

// The ring is grown before the trace is enabled. On failure the trace stays as it was and false is
// returned.
bool exec_block_trace_arm()
{
    ensure_ready();
    if (!ring_arm(g.block_storage, g_block_trace.write_index, g_block_trace.held))
        return false;
    g_block_trace.enabled.store(1, kRelaxed);
    return true;
}

void exec_block_trace_reset()
{
    // The trace is disabled before its index is cleared, so the hook stops recording first.
    g_block_trace.enabled.store(0, kRelaxed);
    g_block_trace.nranges.store(0, kRelaxed);
    g_block_trace.write_index.store(0, kRelaxed);
    g_block_trace.held.store(0, kRelaxed);
    if (g.ready)
        debug_ring_disarm(&g.block_storage);  // the records' pages go back; default-run size again
}

// Either the default-run count or the full capacity, depending on whether the ring has been armed.
uint64_t exec_block_trace_capacity()
{
    return g.block_storage.capacity;
}

uint64_t exec_cyc_ring_index()
{
    return g.cyc_index;
}

// The slot is wrapped modulo the ring capacity, and null outputs are skipped. exec_cyc_ring_index
// gives the total number of blocks, from which a reader finds the newest slots.
void exec_cyc_ring_slot(uint32_t slot, uint32_t *pc, uint64_t *cycles)
{
    slot %= kCycRingCapacity;
    if (pc)
        *pc = g.cyc_pc[slot];
    if (cycles)
        *cycles = g.cyc_cycles[slot];
}

void exec_cyc_anchor_reset()
{
    for (int i = 0; i < 2; i++) {
        // 0xFFFFFFFF matches no 24-bit PC, so neither anchor latches until a command sets them.
        g_cyc_anchor.pc[i].store(0xFFFFFFFFu, kRelaxed);
        g_cyc_anchor.hit[i].store(0, kRelaxed);
        g_cyc_anchor.latch[i].store(0, kRelaxed);
    }
}

const CallTraceEntry *exec_call_trace_at(uint32_t i)
{
    return (const CallTraceEntry *)ring_at(g.call_storage, g_call_trace.write_index, g_call_trace.held, i);
}

bool exec_call_trace_arm()
{
    ensure_ready();
    if (!ring_arm(g.call_storage, g_call_trace.write_index, g_call_trace.held))
        return false;
    g_call_trace.enabled.store(1, kRelaxed);
    return true;
}

void exec_call_trace_reset()
{
    g_call_trace.enabled.store(0, kRelaxed);
    g_call_trace.write_index.store(0, kRelaxed);
    g_call_trace.held.store(0, kRelaxed);
    if (g.ready)
        debug_ring_disarm(&g.call_storage);  // the records' pages go back; default-run size again
}

uint64_t exec_call_trace_capacity()
{
    return g.call_storage.capacity;
}

uint32_t exec_func_tracker_count()
{
    return g.tracker_count.load(std::memory_order_acquire);
}

const char *exec_func_tracker_at(uint32_t i)
{
    return i < exec_func_tracker_count() ? g.tracker[i] : nullptr;
}

// The count is zeroed before the counters, so a reader never sees a count covering stale entries.
void exec_profile_clear()
{
    g_profile.count.store(0, kRelaxed);
    std::memset(g_profile.counters, 0, sizeof(g_profile.counters));
}

const RtsTraceEntry *exec_rts_trace_at(uint32_t i)
{
    return window_at(g_rts_trace, g.rts, kRtsTraceCapacity, i);
}

const OamBlockEntry *exec_oam_block_at(uint32_t i)
{
    return window_at(g_oam_block, g.oam_block, kOamBlockCapacity, i);
}

// Changing the window empties the ring, so records from the old window never mix with the new one.
void exec_rts_trace_set_window(uint32_t lo, uint32_t hi)
{
    g_rts_trace.lo.store(lo, kRelaxed);
    g_rts_trace.hi.store(hi, kRelaxed);
    g_rts_trace.write_index.store(0, kRelaxed);
    g_rts_trace.held.store(0, kRelaxed);
}

void exec_oam_block_set_window(uint32_t lo, uint32_t hi)
{
    g_oam_block.lo.store(lo, kRelaxed);
    g_oam_block.hi.store(hi, kRelaxed);
    g_oam_block.write_index.store(0, kRelaxed);
    g_oam_block.held.store(0, kRelaxed);
}

void exec_trace_reset_for_test()
{
    ensure_ready();
    g_anchor.active = 0;
    g_anchor.interval = 4096;
    g_anchor.write_index = 0;
    g_anchor.count = 0;
    exec_block_trace_reset();
    g_break.count = 0;
    g_break.armed = 0;
    g_break.step_pending = 0;
    g_break.parked_pc = 0;
    g.cyc_index = 0;
    exec_cyc_anchor_reset();
    exec_call_trace_reset();
    // After the reset the call trace is enabled again, as in a default run, on its default-size
    // storage.
    g_call_trace.enabled = 1;
    g.tracker_count = 0;
    g_profile.enabled = 0;
    exec_profile_clear();
    g_profile.latch_write = 0;
    g_profile.latch_count = 0;
    g_profile.frame_num = -1;
    g_profile.frame_ms = 0.0;
    g_profile.latched = 0;
    // lo 1 with hi 0 is an empty window, so the RTS and OAM-block traces record nothing until a
    // command sets a window.
    exec_rts_trace_set_window(1, 0);
    exec_oam_block_set_window(1, 0);
    // Clearing trap_read makes the next RTS read the trap switch again.
    g.trap_read = false;
    g.trap_on = false;
}
