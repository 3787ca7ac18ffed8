// Interpreter bridge tier entries, LLE scheduler interface and yield-unwind: how translated code hands a
// target to the interpreter and converts the run's result into the translated-routine convention, how a
// translated routine deep in native frames hands control back to the run that owns its bounce, the
// diagnostic rings (resume events, control edges, recent steps) and the "SRBI" rollback block.
// Threading: emulation thread only; the rings carry no lock (readers bound every read by the totals).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/snes.h"
#include "platform/platform_switches.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/tier2_capture.h"

// Tier entries count into the coverage capture's tally (interp_tier_hit_count, cleared by its reset).
static uint64_t &s_tier_hits = g_tier2_tier_hits;

// Ring of control-transfer records: g_interp_edges_n counts records ever written and never wraps,
// and record k lives in slot k masked by the capacity, so the newest capacity records survive and
// older ones are overwritten.
InterpEdge g_interp_edges[kInterpEdgeCapacity];
uint64_t g_interp_edges_n = 0;
// Ring of resume-PC events, filled by resume_ring_note at slot total mod capacity; readers check a
// sequence number with ring_seq_ok before trusting its slot.
InterpResumeEvent g_resume_ring[kInterpResumeCapacity];
uint64_t g_resume_ring_n = 0;
// Ring of recent interpreter steps, laid out like the other two rings; this file only reads it, in
// interp_bridge_dump_recent_steps.
InterpRecentStep g_itrace_recent[kInterpRecentCapacity];
uint64_t g_itrace_recent_n = 0;
// Null until the static initializer below stores interp_bridge_dump_recent here.
InterpRecentDumpHook g_interp_recent_dump_hook = nullptr;

// One name per InterpResumeSite.
constexpr int kResumeSiteCount = kResumeStop + 1;
// Indexed by the site value passed to resume_ring_note, so the order must follow the
// InterpResumeSite enum; the array holds kResumeStop + 1 names.
static const char *const k_resume_site_names[kResumeSiteCount] = {
    "irq_pending", "deadline",        "d9_irq",       "d9_deadline",     "quiescent", "stable_poll",
    "joypad_wait", "nested_handoff",  "yield_flag",   "wai",             "deadline_unwind",
    "yield_unwind", "yield_primitive", "step_cap",    "external",        "rollback",
    "stop",
};
// Indexed by the kind value of a resume event (kResumeSet, kResumeUnwindArm, the consume kind and
// kResumeRestore); anything outside 0..3 prints as "?".
static const char *const k_resume_kind_names[4] = {"set", "unwind_arm", "unwind_consume", "restore"};
// Slot 0 is never returned: interp_bridge_edge_kind_name accepts only kinds 1..8, so kind 0 and
// out-of-range kinds both print "?".
static const char *const k_edge_kind_names[9] = {"?",        "branch",   "jump",     "call",  "return",
                                                 "vector",   "external", "aot_call", "entry"};

// ---------------------------------------------------------------------------------------------------
// Rings

void resume_ring_note(uint8_t site, uint8_t kind, uint32_t old_pc, uint32_t new_pc, uint16_t s)
{
    // Appends one event and overwrites the oldest once the ring is full; both PCs are cut to 24
    // bits, and the run depths are truncated to a byte, so a depth of 256 would read as 0.
    BridgeState &b = interp_bridge_state();
    InterpResumeEvent &e = g_resume_ring[g_resume_ring_n % kInterpResumeCapacity];
    e.old_pc = old_pc & 0xFFFFFF;
    e.new_pc = new_pc & 0xFFFFFF;
    e.frame = snes_frame_counter;
    e.s = s;
    e.site = site;
    e.kind = kind;
    e.bridge_depth = (uint8_t)b.run.depth;
    e.sched_depth = (uint8_t)b.run.sched_depth;
    g_resume_ring_n++;
}

// Records one control transfer; a loop that takes the same edge again bumps that edge's count
// instead of adding a record. For example, a three-edge loop run 100 times leaves three records
// with counts near 100.
void interp_edge_note(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s)
{
    // The mask used here and the modulo used by the readers pick the same slot only when the
    // capacity is a power of two.
    static_assert((kInterpEdgeCapacity & (kInterpEdgeCapacity - 1)) == 0, "the edge ring is indexed by a mask");
    constexpr uint32_t kMask = kInterpEdgeCapacity - 1;
    to &= 0xFFFFFF;
    uint64_t total = g_interp_edges_n;
    // A loop repeats the same few edges: the newest eight records are looked at, newest first.
    uint32_t recent = total < 8 ? (uint32_t)total : 8;
    // When total is 0 this wraps, but recent is then 0 and the loop below never reads it.
    uint32_t newest = (uint32_t)(total - 1);
    // A match must have the same from, to and kind; opcode and S are kept from the first time the
    // edge was seen.
    for (uint32_t k = 0; k < recent; k++) {
        InterpEdge &e = g_interp_edges[(newest - k) & kMask];
        if (e.from == from && e.to == to && e.kind == kind) {
            e.count++;
            e.last_frame = snes_frame_counter;
            return;
        }
    }
    // No recent match: a new record with count 1 and first and last frame both set to now. Only
    // this path advances the total.
    InterpEdge &e = g_interp_edges[(uint32_t)total & kMask];
    e = {from, to, snes_frame_counter, snes_frame_counter, 1, s, kind, opcode};
    g_interp_edges_n++;
}

// A sequence number is readable if it was written (seq < total) and not yet overwritten (at most
// capacity behind the total). With capacity 256 and total 300, only seqs 44..299 pass.
static bool ring_seq_ok(uint64_t seq, uint64_t total, uint32_t capacity)
{
    return seq < total && total - seq <= capacity;
}

uint64_t interp_bridge_resume_total() { return g_resume_ring_n; }
uint32_t interp_bridge_resume_capacity() { return kInterpResumeCapacity; }

// Copies one event and returns 1; returns 0 for a null out, a future seq or an overwritten seq,
// and leaves *out untouched in that case.
int interp_bridge_resume_get(uint64_t seq, InterpResumeEvent *out)
{
    if (!out || !ring_seq_ok(seq, g_resume_ring_n, kInterpResumeCapacity))
        return 0;
    *out = g_resume_ring[seq % kInterpResumeCapacity];
    return 1;
}

// Maps a site value to its name, giving "?" for anything outside the table.
const char *interp_bridge_resume_site_name(int site)
{
    return (site >= 0 && site < kResumeSiteCount) ? k_resume_site_names[site] : "?";
}

const char *interp_bridge_resume_kind_name(int kind)
{
    return (kind >= 0 && kind < 4) ? k_resume_kind_names[kind] : "?";
}

uint64_t interp_bridge_edge_total() { return g_interp_edges_n; }
uint32_t interp_bridge_edge_capacity() { return kInterpEdgeCapacity; }

// Same contract as interp_bridge_resume_get, applied to the edge ring.
int interp_bridge_edge_get(uint64_t seq, InterpEdge *out)
{
    if (!out || !ring_seq_ok(seq, g_interp_edges_n, kInterpEdgeCapacity))
        return 0;
    *out = g_interp_edges[seq % kInterpEdgeCapacity];
    return 1;
}

const char *interp_bridge_edge_kind_name(int kind) { return (kind >= 1 && kind <= 8) ? k_edge_kind_names[kind] : "?"; }

// How many records a dump prints: at most what the ring still holds, min(total, capacity). A
// positive n up to that number narrows it, while n <= 0 or a larger n prints everything held. With
// 10 records written and n = 64, the dump prints 10.
static int dump_count(uint64_t total, uint32_t capacity, int n)
{
    int count = (int)(total < capacity ? total : capacity);
    if (n > 0 && n <= count)
        count = n;
    return count;
}

void interp_bridge_dump_resume_ring(int n, FILE *file)
{
    // A null file sends the dump to stderr.
    FILE *f = file ? file : stderr;
    int count = dump_count(g_resume_ring_n, kInterpResumeCapacity, n);
    std::fprintf(f, "[interp_resume] last %d resume-PC writes (of %llu total):\n", count,
                 (unsigned long long)g_resume_ring_n);
    // count never exceeds the total, so the start sequence cannot underflow; the loop goes oldest
    // to newest.
    for (uint64_t seq = g_resume_ring_n - (uint64_t)count; seq < g_resume_ring_n; seq++) {
        const InterpResumeEvent &e = g_resume_ring[seq % kInterpResumeCapacity];
        std::fprintf(f, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", e.frame,
                     interp_bridge_resume_site_name(e.site), interp_bridge_resume_kind_name(e.kind), e.old_pc, e.new_pc,
                     e.s, e.bridge_depth, e.sched_depth);
    }
}

void interp_bridge_dump_recent_edges(int n, FILE *file)
{
    FILE *f = file ? file : stderr;
    int count = dump_count(g_interp_edges_n, kInterpEdgeCapacity, n);
    std::fprintf(f, "[interp_edges] last %d control transfers (of %llu recorded):\n", count,
                 (unsigned long long)g_interp_edges_n);
    for (uint64_t seq = g_interp_edges_n - (uint64_t)count; seq < g_interp_edges_n; seq++) {
        const InterpEdge &e = g_interp_edges[seq % kInterpEdgeCapacity];
        std::fprintf(f, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", e.first_frame, e.last_frame,
                     interp_bridge_edge_kind_name(e.kind), e.from, e.to, e.opcode, e.s, e.count);
    }
}

void interp_bridge_dump_recent_steps(int n, FILE *file)
{
    FILE *f = file ? file : stderr;
    int count = dump_count(g_itrace_recent_n, kInterpRecentCapacity, n);
    std::fprintf(f, "[interp_recent] last %d interp steps (of %llu total):\n", count,
                 (unsigned long long)g_itrace_recent_n);
    for (uint64_t seq = g_itrace_recent_n - (uint64_t)count; seq < g_itrace_recent_n; seq++) {
        const InterpRecentStep &e = g_itrace_recent[seq % kInterpRecentCapacity];
        std::fprintf(f, "  f%-6d $%06X op=%02X sp=%04X\n", e.frame, e.pc, e.opcode, e.s);
    }
}

// The edge dump gets a quarter of n, or n itself when n < 4: n = 40 prints 10 edges, n = 2 prints
// 2, and n = 0 prints all held. The resume dump always asks for 64.
void interp_bridge_dump_recent(int n, FILE *file)
{
    interp_bridge_dump_recent_steps(n, file);
    interp_bridge_dump_recent_edges(n < 4 ? n : n / 4, file);
    interp_bridge_dump_resume_ring(64, file);
}

// The diagnostics find the dump through this hook; installed before main so it exists at any crash.
static void itrace_install_dump_hook() { g_interp_recent_dump_hook = interp_bridge_dump_recent; }
static const int s_itrace_hook_installed = (itrace_install_dump_hook(), 1);

// ---------------------------------------------------------------------------------------------------
// Yield-unwind and the scheduler interface

void interp_bridge_clear_unwind()
{
    // Drops the armed unwind only; next_is_deadline, the bounce exclusions and the scheduler
    // policy are kept.
    BridgeState &b = interp_bridge_state();
    b.unwind.active = 0;
    b.unwind.pc24 = 0;
    b.unwind.owner_depth = 0;
    b.unwind.is_deadline = 0;
}

// Arms a yield-unwind to resume_pc24 and returns kInterpYieldUnwind, which each translated frame
// passes upward until the run at the current bounce owner depth consumes it. A second call before
// that run consumes the first replaces the target, and the ring records the old target as the old
// PC.
uint32_t interp_bridge_lle_yield_unwind(CpuState *cpu, uint32_t resume_pc24)
{
    const SwitchRange &trap = g_switches.trap_yield;
    BridgeState &b = interp_bridge_state();
    resume_pc24 &= 0xFFFFFF;
    // Diagnostic only: a resume PC inside the configured trap range prints one line and changes
    // nothing else.
    if (trap.set && resume_pc24 >= trap.lo && resume_pc24 <= trap.hi) {
        std::fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n", snes_frame_counter,
                     resume_pc24, cpu ? cpu->S : 0, g_last_tirvo_func ? g_last_tirvo_func : "?",
                     b.unwind.next_is_deadline, b.run.bounce_owner_depth);
        std::fflush(stderr);
    }
    cpu_take_tailcall_return_context(nullptr, nullptr);
    resume_ring_note(kResumeYieldPrimitive, kResumeUnwindArm, b.unwind.active ? b.unwind.pc24 : 0, resume_pc24,
                     cpu ? cpu->S : 0);
    b.unwind.pc24 = resume_pc24;
    b.unwind.active = 1;
    // The consuming run is the one that owned the bounce when the unwind was armed; if
    // bounce_owner_depth is 0 here, the unwind has owner depth 0.
    b.unwind.owner_depth = b.run.bounce_owner_depth;
    // A deadline detected by interp_bridge_lle_master_deadline_reached marks only this one unwind,
    // because the flag is cleared as soon as it is taken.
    b.unwind.is_deadline = b.unwind.next_is_deadline;
    b.unwind.next_is_deadline = 0;
    return kInterpYieldUnwind;
}

// 0 turns the deadline off, as every reader treats 0 as none.
void interp_bridge_set_master_deadline(uint64_t master) { interp_bridge_state().run.master_deadline = master; }

uint32_t interp_bridge_lle_resume_pc() { return interp_bridge_state().run.resume_pc24; }

// External writes are logged with S 0 and site kExternal; the PC is cut to 24 bits, and the result
// is always 0.
int interp_bridge_set_lle_resume_pc(uint32_t pc24)
{
    BridgeState &b = interp_bridge_state();
    resume_ring_note(kResumeExternal, kResumeSet, b.run.resume_pc24, pc24, 0);
    b.run.resume_pc24 = pc24 & 0xFFFFFF;
    return 0;
}

int interp_bridge_in_lle_scheduler() { return interp_bridge_state().run.sched_depth > 0 ? 1 : 0; }

// Read-and-clear: a second call returns 0 until a run sets the flag again. The two functions that
// follow work the same way.
int interp_bridge_lle_took_wai()
{
    BridgeState &b = interp_bridge_state();
    int v = b.run.wai_yield;
    b.run.wai_yield = 0;
    return v;
}

int interp_bridge_lle_took_stop()
{
    BridgeState &b = interp_bridge_state();
    int v = b.run.stop_yield;
    b.run.stop_yield = 0;
    return v;
}

int interp_bridge_lle_took_quiescent()
{
    BridgeState &b = interp_bridge_state();
    int v = b.run.quiescent_yield;
    b.run.quiescent_yield = 0;
    return v;
}

// Returns 1 once the master clock has reached the deadline, for example deadline 1000 with master
// 1000, and arms next_is_deadline so that the unwind that follows carries the deadline mark.
// Returns 0 while no deadline is set or it is still ahead.
int interp_bridge_lle_master_deadline_reached(CpuState *cpu)
{
    // These counters persist for the process, so at most 8 suppressed and 4 fired diagnostic lines
    // ever print.
    static int suppressed_lines = 0, fired_lines = 0;
    BridgeState &b = interp_bridge_state();
    if (b.run.master_deadline == 0 || cpu->master_cycles < b.run.master_deadline)
        return 0;
    const bool diag = g_switches.deadline_diag;
    // Outside a scheduler run, or with no bounce owner, an unwind would get owner depth 0. The
    // deadline is reported as not reached, and nothing is armed.
    if (b.run.sched_depth <= 0 || b.run.bounce_owner_depth <= 0) {
        if (diag && suppressed_lines < 8) {
            suppressed_lines++;
            std::fprintf(stderr,
                         "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d "
                         "master=%llu deadline=%llu\n",
                         b.run.sched_depth, b.run.bounce_owner_depth, (unsigned long long)cpu->master_cycles,
                         (unsigned long long)b.run.master_deadline);
        }
        return 0;
    }
    b.unwind.next_is_deadline = 1;
    if (diag && fired_lines < 4) {
        fired_lines++;
        std::fprintf(stderr,
                     "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X Y=%04X DB=%02X "
                     "D=%04X PB=%02X m=%u x=%u\n",
                     (unsigned long long)cpu->master_cycles, (unsigned long long)b.run.master_deadline,
                     b.run.sched_depth, b.run.bounce_owner_depth, cpu->S, cpu->X, cpu->Y, cpu->DB, cpu->D, cpu->PB,
                     cpu->m, cpu->x);
    }
    return 1;
}

// Every translated frame from the bounce base to the top entered with the same S: the bounce is a
// direct chain of tail-like entries, so a return that leaves it belongs to the bouncing run.
static bool frames_share_entry_s(int32_t base)
{
    int32_t top = g_tirvo_stack_top;
    if (base < 0 || base >= top || top > kTirvoStackMax)
        return true;
    uint16_t s0 = g_cpu_entry_s[base];
    for (int32_t k = base + 1; k < top; k++) {
        if (g_cpu_entry_s[k] != s0)
            return false;
    }
    return true;
}

// 1 only inside a bounce, and then when no base was recorded (-1), when the base is the top frame
// itself, or when every frame from the base up entered with the base's S.
int interp_bridge_has_direct_paired_bounce()
{
    BridgeState &b = interp_bridge_state();
    if (b.run.bounce_owner_depth <= 0)
        return 0;
    int32_t base = b.run.bounce_tirvo_base;
    if (base == -1 || base == g_tirvo_stack_top - 1)
        return 1;
    return frames_share_entry_s(base) ? 1 : 0;
}

// Decides whether a return inside a bounce belongs to the run that owns the bounce. S values are
// compared as signed 16-bit differences, so a wrap of the stack pointer does not flip the result.
int interp_bridge_return_targets_owner(uint16_t s_at_return, uint16_t s_now)
{
    BridgeState &b = interp_bridge_state();
    int32_t base = b.run.bounce_tirvo_base;
    if (b.run.bounce_owner_depth <= 0 || base < 0 || base >= g_tirvo_stack_top || base >= kTirvoStackMax ||
        !b.run.owner_exit_valid)
        return 0;
    // The return must pop past the base frame's entry S. With entry S $1FE0, a return at $1FE3
    // gives 3 and goes on, while one at $1FE0 gives 0 and is not the owner's.
    if ((int16_t)(uint16_t)(s_at_return - g_cpu_entry_s[base]) <= 0)
        return 0;
    // A scheduler owner always takes the return; otherwise S must be at or below the owner's exit
    // S. With exit S $1FF0, S $1FEE gives -2 and qualifies, while $1FF2 gives 2 and does not.
    if (b.run.owner_is_scheduler || (int16_t)(uint16_t)(s_now - b.run.owner_exit_s) < 1)
        return 1;
    return 0;
}

// Replaces the whole list: the count is clamped to 0..16, a null list counts as 0, and every PC is
// cut to 24 bits. Slots past the new count keep old values but are never read past
// bounce_exclusion_count.
void interp_bridge_set_lle_bounce_exclusions(const uint32_t *pcs, int32_t count)
{
    BridgeState &b = interp_bridge_state();
    int32_t n = count < 0 ? 0 : (count > kBridgeBounceExclusionMax ? kBridgeBounceExclusionMax : count);
    if (!pcs)
        n = 0;
    for (int32_t k = 0; k < n; k++)
        b.unwind.bounce_exclusions[k] = pcs[k] & 0xFFFFFF;
    b.unwind.bounce_exclusion_count = n;
}

// Folds any value into three states, so 5 becomes 1 and -3 becomes -1, and returns what was
// stored.
int interp_bridge_set_scheduler_aot_policy(int policy)
{
    BridgeState &b = interp_bridge_state();
    b.unwind.scheduler_aot_policy = policy < 0 ? -1 : (policy != 0 ? 1 : 0);
    return b.unwind.scheduler_aot_policy;
}

// ---------------------------------------------------------------------------------------------------
// Tier entries

static inline uint8_t cpu_mxe(const CpuState *cpu)
{
    // Packs the mode flags as e<<2 | m<<1 | x. For example, native mode with 8-bit A and index
    // registers gives 3, and emulation mode with both flags set gives 7.
    return (uint8_t)((cpu->e & 1) << 2 | (cpu->m & 1) << 1 | (cpu->x & 1));
}

static void record_outcome(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, int32_t run)
{
    BridgeState &b = interp_bridge_state();
    // Outcome 3 when the run left an armed unwind or a WAI yield, otherwise 1 for any nonzero run
    // result (including 2 and above) and 0 for 0.
    int32_t outcome = (b.unwind.active || b.run.wai_yield) ? 3 : (run != 0 ? 1 : 0);
    tier2_record(site, target, mx, kind, outcome);
}

static void discover(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind)
{
    tier2_discover(site, target, mx, kind, -1);
}

// A plain run from target with the given exit S (the current S by default) and the first-PC out.
static int32_t tier_run(CpuState *cpu, uint32_t target, uint16_t exit_s, uint32_t *first_pc, int32_t interrupt,
                        uint32_t *return_pc = nullptr)
{
    // A plain run: the scheduler word, yield-flag address and yield-flag value are all 0.
    return interp_bridge_run_ex2(cpu, target, exit_s, first_pc, return_pc, 0, 0, 0, interrupt);
}

// Runs target as a plain run that exits at the current S. An armed unwind takes precedence over
// the result; a result of 2 or more comes back minus 2, and 0 or 1 comes back as 0.
uint32_t interp_tier_dispatch(CpuState *cpu, uint32_t target)
{
    BridgeState &b = interp_bridge_state();
    s_tier_hits++;
    target &= 0xFFFFFF;
    uint8_t mx = cpu_mxe(cpu);
    discover(target, target, mx, 0);
    uint32_t first = 0;
    int32_t r = tier_run(cpu, target, cpu->S, &first, 0);
    record_outcome(target, target, mx, 0, r);
    if (b.unwind.active)
        return kInterpYieldUnwind;
    return r < 2 ? 0 : (uint32_t)(r - 2);
}

// Like interp_tier_dispatch, but the run happens inside the paired interrupt-context enter and
// leave. A result of 2 or more is returned even if an unwind was armed, for example 5 becomes 3;
// only results below 2 report the unwind.
uint32_t interp_tier_dispatch_interrupt(CpuState *cpu, uint32_t target)
{
    BridgeState &b = interp_bridge_state();
    s_tier_hits++;
    target &= 0xFFFFFF;
    uint8_t mx = cpu_mxe(cpu);
    discover(target, target, mx, 0);
    cpu_interrupt_context_enter();
    uint32_t first = 0;
    int32_t r = tier_run(cpu, target, cpu->S, &first, 1);
    cpu_interrupt_context_leave();
    record_outcome(target, target, mx, 0, r);
    if (r < 2)
        return b.unwind.active ? kInterpYieldUnwind : 0;
    return (uint32_t)(r - 2);
}

static uint32_t wlog_interp_target()
{
    // No PC is scoped unless one is configured: the default lies outside the 24-bit space.
    return (uint32_t)g_switches.wlog_interp_target;
}

// Runs target with a caller-given exit S. A result of 1 is a normal return when S ends exactly one
// frame above the exit S (exit S $1FF0 with frame size 3 means S $1FF3); otherwise
// cpu_resolve_post_return_skip decides, and a skip of 0 or below becomes 0. A result of 0 goes to
// cpu_unresolved_abandon_balanced.
uint32_t interp_tier_dispatch_balanced(CpuState *cpu, uint32_t target, uint32_t site, uint16_t exit_s,
                                       uint8_t frame_size, int kind)
{
    BridgeState &b = interp_bridge_state();
    s_tier_hits++;
    target &= 0xFFFFFF;
    uint8_t mx = cpu_mxe(cpu);
    // Only a kind-0 entry is offered for discovery here.
    if (kind == 0)
        discover(site, target, mx, 0);
    bool scoped = wlog_interp_target() == target;
    if (scoped)
        wlog_scope_enter("interp:scoped_target");
    // first starts at target, so a nonzero kind records target whenever the run does not write a
    // first PC.
    uint32_t first = target;
    int32_t r = tier_run(cpu, target, exit_s, &first, 0);
    if (scoped)
        wlog_scope_exit();
    record_outcome(site, kind != 0 ? first : target, mx, (uint8_t)kind, r);
    if (b.unwind.active)
        return kInterpYieldUnwind;
    if (r >= 2)
        return (uint32_t)(r - 2);
    if (r == 0)
        return cpu_unresolved_abandon_balanced(cpu, kind != 0 ? target : site, exit_s, frame_size);
    if (cpu->S == (uint16_t)(exit_s + frame_size))
        return 0;
    int32_t skip = cpu_resolve_post_return_skip(cpu->S);
    return skip > 0 ? (uint32_t)skip : 0;
}

// Order matters: inside an interrupt context the target runs as an interrupt dispatch, and only
// after that check does an active bounce turn the tail call into an unwind back to the bounce
// owner instead of a nested run.
uint32_t interp_tier_dispatch_tail_ex(CpuState *cpu, uint32_t target, uint32_t site, uint16_t exit_s,
                                      uint8_t frame_size, int kind)
{
    if (cpu_interrupt_context_active())
        return interp_tier_dispatch_interrupt(cpu, target);
    if (interp_bridge_state().run.bounce_owner_depth > 0)
        return interp_bridge_lle_yield_unwind(cpu, target);
    return interp_tier_dispatch_balanced(cpu, target, site, exit_s, frame_size, kind);
}

uint32_t interp_tier_dispatch_tail(CpuState *cpu, uint32_t target, uint32_t site, uint16_t exit_s,
                                   uint8_t frame_size)
{
    return interp_tier_dispatch_tail_ex(cpu, target, site, exit_s, frame_size, 0);
}

// On result 0 the caller's restore_s is put back; on result 1 S stays where the run left it, and
// the call returns 0.
uint32_t interp_tier_dispatch_popped_return(CpuState *cpu, uint32_t target, uint32_t site, uint16_t restore_s)
{
    BridgeState &b = interp_bridge_state();
    s_tier_hits++;
    target &= 0xFFFFFF;
    uint8_t mx = cpu_mxe(cpu);
    discover(site, target, mx, 0);
    uint32_t first = 0;
    int32_t r = tier_run(cpu, target, cpu->S, &first, 0);
    record_outcome(site, target, mx, 0, r);
    if (b.unwind.active)
        return kInterpYieldUnwind;
    if (r >= 2)
        return (uint32_t)(r - 2);
    if (r == 0)
        cpu->S = restore_s;
    return 0;
}

// Inside a bounce, a return that leaves the direct chain to the owner becomes an unwind to target.
// That happens when no base was recorded, or when the chain is direct and either the base is the
// bottom frame, the owner's exit S is not valid, the owner is a scheduler, or S is at or below the
// owner's exit S. Every other case runs nested.
uint32_t interp_tier_dispatch_rewritten_return(CpuState *cpu, uint32_t target, uint32_t site)
{
    BridgeState &b = interp_bridge_state();
    s_tier_hits++;
    target &= 0xFFFFFF;
    if (b.run.bounce_owner_depth > 0) {
        int32_t base = b.run.bounce_tirvo_base;
        if (base < 0)
            return interp_bridge_lle_yield_unwind(cpu, target);
        if (frames_share_entry_s(base) || base == g_tirvo_stack_top - 1) {
            if (base == 0 || !b.run.owner_exit_valid || b.run.owner_is_scheduler ||
                (int16_t)(uint16_t)(cpu->S - b.run.owner_exit_s) < 1)
                return interp_bridge_lle_yield_unwind(cpu, target);
        }
    }
    uint8_t mx = cpu_mxe(cpu);
    discover(site, target, mx, 0);
    uint16_t s0 = cpu->S;
    uint32_t first = 0;
    int32_t r = tier_run(cpu, target, s0, &first, 0);
    record_outcome(site, target, mx, 0, r);
    if (b.unwind.active)
        return kInterpYieldUnwind;
    if (r >= 2)
        return (uint32_t)(r - 2);
    // A return-to-owner path always reports at least 1, so a skip of 0 or 1 becomes 1.
    if (r == 1) {
        int32_t skip = cpu_resolve_post_return_skip(cpu->S);
        return skip > 1 ? (uint32_t)skip : 1;
    }
    // Result 0: S goes back to its value before the run.
    cpu->S = s0;
    return 0;
}

// A call with a frame of 2 bytes and no return-PC output.
uint32_t interp_tier_run_call(CpuState *cpu, uint32_t target, uint32_t site)
{
    return interp_tier_run_call_frame(cpu, target, site, 2, nullptr);
}

uint32_t interp_tier_run_call_frame(CpuState *cpu, uint32_t target, uint32_t site, uint8_t frame_size,
                                    uint32_t *return_pc_out)
{
    BridgeState &b = interp_bridge_state();
    s_tier_hits++;
    target &= 0xFFFFFF;
    uint8_t mx = cpu_mxe(cpu);
    discover(site, target, mx, 0);
    uint16_t s0 = cpu->S;
    uint32_t first = 0;
    int32_t r = tier_run(cpu, target, s0, &first, 0, return_pc_out);
    record_outcome(site, target, mx, 0, r);
    if (b.unwind.active)
        return kInterpYieldUnwind;
    if (r >= 2)
        return (uint32_t)(r - 2);
    // A result of 1 is a clean return when the run popped exactly the call frame; otherwise the
    // post-return skip applies, with a minimum of 1.
    if (r == 1) {
        if (cpu->S == (uint16_t)(s0 + frame_size))
            return 0;
        int32_t skip = cpu_resolve_post_return_skip(cpu->S);
        return skip > 1 ? (uint32_t)skip : 1;
    }
    // Result 0: S is set as though the frame had been popped, so with S $1FF0 and frame size 2 it
    // becomes $1FF2.
    cpu->S = (uint16_t)(s0 + frame_size);
    return 0;
}

// Entry for a target in a bank with no translated code, recorded with kind 2. A result of 1
// returns 0 with S as the run left it, and a result of 0 abandons through
// cpu_unresolved_abandon_balanced.
uint32_t interp_tier_dispatch_bank_miss(CpuState *cpu, uint32_t target, uint16_t exit_s, uint8_t frame_size)
{
    BridgeState &b = interp_bridge_state();
    s_tier_hits++;
    target &= 0xFFFFFF;
    uint8_t mx = cpu_mxe(cpu);
    discover(target, target, mx, 2);
    uint32_t first = 0;
    int32_t r = tier_run(cpu, target, exit_s, &first, 0);
    record_outcome(target, target, mx, 2, r);
    if (b.unwind.active)
        return kInterpYieldUnwind;
    if (r >= 2)
        return (uint32_t)(r - 2);
    if (r == 1)
        return 0;
    return cpu_unresolved_abandon_balanced(cpu, target, exit_s, frame_size);
}

// ---------------------------------------------------------------------------------------------------
// "SRBI" rollback block

static void put_u32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
// memcpy keeps each access valid at any alignment; values are stored in host byte order, so a
// block is only read back on a host with the same byte order.
static void put_u64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }
static uint32_t get_u32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
static uint64_t get_u64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Byte offsets in the rollback block: 4 magic bytes and 4 zero bytes, 8-byte fields, then 4-byte
// fields from 48 up to the 8-byte deadline at 64, and 64 eight-byte cache slots from 72, 584 bytes
// in all.
enum : size_t {
    kRbMagic = 0,
    kRbApuPending = 8,
    kRbWriteEpoch = 16,
    kRbContinuousEpoch = 24,
    kRbProgressEpoch = 32,
    kRbBusMaster = 40,
    kRbBusCycles = 48,
    kRbBusTiming = 52,
    kRbResumePc = 56,
    kRbWaiYield = 60,
    kRbDeadline = 64,
    kRbDynamicValues = 72,
};
static_assert(kRbDynamicValues + sizeof(BridgeBusState::dynamic_values) == kInterpBridgeRbStateSize,
              "the SRBI block ends with the 64-slot dynamic value cache");

size_t interp_bridge_rb_state_size() { return kInterpBridgeRbStateSize; }

// Saves only the fields listed in the offsets: APU debt, the three epochs, the instruction's bus
// timing, resume PC, WAI flag, deadline and the dynamic-value cache. Chip reads, run nesting and
// unwind state are not part of the block. A null buffer writes nothing.
void interp_bridge_rb_state_save(uint8_t *buffer)
{
    if (!buffer)
        return;
    BridgeState &b = interp_bridge_state();
    // Zeroing first leaves the padding after the magic and the last two bytes of each slot at 0.
    std::memset(buffer, 0, kInterpBridgeRbStateSize);
    std::memcpy(buffer + kRbMagic, "SRBI", 4);
    put_u64(buffer + kRbApuPending, b.bus.apu_pending_master);
    // The write epoch is the bridge's global, not a field of BridgeState.
    put_u64(buffer + kRbWriteEpoch, g_interp_bridge_write_epoch);
    put_u64(buffer + kRbContinuousEpoch, b.bus.continuous_read_epoch);
    put_u64(buffer + kRbProgressEpoch, b.bus.dynamic_progress_epoch);
    put_u64(buffer + kRbBusMaster, b.bus.master);
    put_u32(buffer + kRbBusCycles, b.bus.cycles);
    put_u32(buffer + kRbBusTiming, (uint32_t)b.bus.timing_active);
    put_u32(buffer + kRbResumePc, b.run.resume_pc24);
    put_u32(buffer + kRbWaiYield, (uint32_t)b.run.wai_yield);
    put_u64(buffer + kRbDeadline, b.run.master_deadline);
    for (size_t k = 0; k < kBridgeDynamicSlots; k++) {
        // Each slot stores address, value and valid flag in the 8-byte layout of
        // BridgeDynamicSlot.
        uint8_t *slot = buffer + kRbDynamicValues + k * 8;
        put_u32(slot, b.bus.dynamic_values[k].address);
        slot[4] = b.bus.dynamic_values[k].value;
        slot[5] = b.bus.dynamic_values[k].valid;
    }
}

void interp_bridge_rb_state_load(const uint8_t *block)
{
    // A null block or a wrong magic leaves every field as it is.
    if (!block || std::memcmp(block + kRbMagic, "SRBI", 4) != 0)
        return;
    BridgeState &b = interp_bridge_state();
    uint32_t stored_resume = get_u32(block + kRbResumePc);
    // A changed resume PC is logged as a rollback restore before it is overwritten, so the ring
    // shows the old and the new PC.
    if (stored_resume != b.run.resume_pc24)
        resume_ring_note(kResumeRollback, kResumeRestore, b.run.resume_pc24, stored_resume, 0);
    b.bus.apu_pending_master = get_u64(block + kRbApuPending);
    g_interp_bridge_write_epoch = get_u64(block + kRbWriteEpoch);
    b.bus.continuous_read_epoch = get_u64(block + kRbContinuousEpoch);
    b.bus.dynamic_progress_epoch = get_u64(block + kRbProgressEpoch);
    b.bus.master = get_u64(block + kRbBusMaster);
    b.bus.cycles = get_u32(block + kRbBusCycles);
    b.bus.timing_active = (int32_t)get_u32(block + kRbBusTiming);
    b.run.resume_pc24 = stored_resume;
    b.run.wai_yield = (int32_t)get_u32(block + kRbWaiYield);
    b.run.master_deadline = get_u64(block + kRbDeadline);
    for (size_t k = 0; k < kBridgeDynamicSlots; k++) {
        const uint8_t *slot = block + kRbDynamicValues + k * 8;
        b.bus.dynamic_values[k].address = get_u32(slot);
        b.bus.dynamic_values[k].value = slot[4];
        b.bus.dynamic_values[k].valid = slot[5];
        // The pad bytes are reset to zero here instead of being read from the block.
        b.bus.dynamic_values[k].zero[0] = 0;
        b.bus.dynamic_values[k].zero[1] = 0;
    }
}
