// Guest call stack: the translated routines' frame record, tail-call and interrupt contexts, non-local
// return resolution, the stack-balance and abandoned-site audits, entry snapshots and the frame watchdog.
// Threading: emulation thread only; the debug server reads the stack globals unlocked.
#include "runtime/guest_call_stack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/snes.h"
#include "console/trace_hooks.h"
#include "platform/platform_switches.h"
#include "platform/platform_time.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"

const char *g_tirvo_stack[kTirvoStackMax];
int32_t g_tirvo_stack_top;
uint16_t g_cpu_entry_s[kTirvoStackMax];
uint8_t g_tirvo_frame_hrv[kTirvoStackMax];
// Set to 1 only by TirvoStackPush; interpreter-bridge frames start at 0, and the yield path of
// cpu_take_tailcall_return_context clears the top frame's mark. find_ancestor skips every frame
// marked 0, so such a frame can never be the target of a non-local return.
uint8_t g_tirvo_frame_entry_s_valid[kTirvoStackMax];
// Set on the top frame when it takes over a pending tail-call context; skip_count_above then
// leaves it out of the count of native frames to unwind.
uint8_t g_tirvo_frame_tail[kTirvoStackMax];
const char *g_last_tirvo_func = "(none)";

// Open-addressed table keyed by the name pointer itself, not the text, so equal names at different
// addresses get separate rows; a claimed row is never freed.
StackBalRow g_stackbal[kStackBalRows];

const char *g_tirvo_snap_on_func;
// Counts snapshots taken since arming, and also supplies each snapshot's call_index, which is the
// count after the increment.
uint32_t g_tirvo_snap_count;
int32_t g_tirvo_snap_frame = -1;

namespace {

// Returned by pops on an empty stack and stored in g_last_tirvo_func; it is a static array, so
// callers may keep the pointer.
const char kNone[] = "(none)";

// ---- write-log scope opened by a routine whose name has the configured prefix ----
int32_t s_scope_frame = -1;

// ---- contexts ----
CpuTailcallContext s_tailcall;
// Nesting count of interrupt handlers run by the interpreter tier; leaving never takes it below
// zero, and both frame start and the restore hook set it back to zero.
uint32_t s_interrupt_depth;

// ---- abandoned sites ----
struct AbandonSite {
    // Guest address passed by the abandoning caller; it is the row key and is found by linear
    // search.
    uint32_t site;
    uint64_t hits;
    // Frame counter at the first hit; it is written once, when the row is created.
    int32_t first_frame;
    int32_t last_frame;
    // Frame size used on the latest hit, after a legacy size of 1 has been turned into 0.
    uint8_t last_hrv;
};
// Rows are filled in first-seen order and never reordered or cleared, so row k keeps naming the
// same site for cpu_unresolved_abandon_site.
AbandonSite s_abandon_sites[kAbandonSiteRows];
int32_t s_abandon_site_count;
// Incremented on every call, including calls for new sites that found no free row.
uint64_t s_abandon_total_hits;
// Hits on sites that arrived after all 256 rows were taken; those sites get no row of their own.
uint64_t s_abandon_overflow_hits;
// Makes the frame-size-1 warning print once per process, whatever site triggers it.
bool s_abandon_legacy_warned;

// ---- entry snapshots ----
FuncEntrySnapshot s_snaps[kTirvoSnapSlots];

// ---- watchdog ----
constexpr double kWatchdogLimitSeconds = 5.0;
// The clock is read only on every 10000th check within a frame, so a trip is noticed up to that
// many checks after the 5 s limit passes.
constexpr uint32_t kWatchdogPeriod = 10000;
// During frame 0 the clock is read on every 2000th check instead.
constexpr uint32_t kBootWatchdogPeriod = 2000;
// After the first boot report, later ones wait until more than 3 s have passed since the previous
// one.
constexpr double kBootReportGapSeconds = 3.0;

// Armed by WatchdogFrameStart and disarmed on a trip, so the remaining checks in that frame return
// at once.
bool s_wd_enabled;
// Stays true from a trip until the next WatchdogFrameStart; watchdog_tripped reports it.
bool s_wd_tripped;
// Set on a trip; run_restore_hook acts only while it is set, and WatchdogFrameStart clears it.
bool s_wd_restore_pending;
uint32_t s_wd_counter;     // checks since the clock was last read
uint32_t s_wd_frame_calls; // checks in this frame, for the report
uint64_t s_wd_frame_start_ms;
// The boot clock starts at the first check in frame 0 and is never restarted, so a boot time
// counts from that first check.
bool s_boot_started;
uint64_t s_boot_start_ms;
uint32_t s_boot_calls;
bool s_boot_reported;
uint64_t s_boot_last_report_ms;
// Null selects the host clock; watchdog_set_clock_source installs a replacement, for example a
// test clock.
uint64_t (*s_wd_clock)();

uint64_t host_clock_ms()
{
    // Converts nanoseconds to milliseconds by integer division, so any part of a millisecond is
    // dropped.
    return corvane_host_now_ns() / 1000000u;
}

uint64_t now_ms()
{
    return s_wd_clock ? s_wd_clock() : host_clock_ms();
}

double seconds_between(uint64_t start_ms, uint64_t end_ms)
{
    // Yields 0 when the end lies before the start, for example after a test clock is moved back,
    // so neither limit ever sees a negative time.
    return end_ms >= start_ms ? (double)(end_ms - start_ms) / 1000.0 : 0.0;
}

// ---- stack-balance table ----

StackBalRow *stackbal_row(const char *name)
{
    // A null name gets no row, so popping an unnamed frame is not audited.
    if (!name)
        return nullptr;
    // The start slot comes from the pointer's address; dividing by 16 first drops the low four
    // address bits before taking the modulo.
    uint32_t start = (uint32_t)(((uintptr_t)name / 16) % kStackBalRows);
    // Linear probing across at most all 2048 slots: a slot holding the same pointer is the row,
    // and the first empty slot is claimed for a new name.
    for (uint32_t probe = 0; probe < (uint32_t)kStackBalRows; probe++) {
        StackBalRow *row = &g_stackbal[(start + probe) % kStackBalRows];
        if (row->name == name)
            return row;
        if (!row->name) {
            row->name = name;
            return row;
        }
    }
    // The table is full and the name is absent, so the pop goes unaudited.
    return nullptr;
}

// ---- push and pop ----

void take_entry_snapshot(const char *name)
{
    // Snapshots are off while no routine is armed.
    if (!g_tirvo_snap_on_func || !name)
        return;
    // The armed name may be a different pointer to equal text. After one text match, the armed
    // pointer is replaced by the pushed one, so later pushes match on a pointer compare alone.
    if (name != g_tirvo_snap_on_func) {
        if (strcmp(name, g_tirvo_snap_on_func) != 0)
            return;
        g_tirvo_snap_on_func = name; // pointer compare next time
    }
    // k counts from zero, so call_index is k + 1. Index 0 therefore never names a snapshot, which
    // lets tirvo_snap_lookup reject it.
    uint32_t k = g_tirvo_snap_count++;
    g_tirvo_snap_frame = snes_frame_counter;
    // Ring of 256 slots: for example, call 257 (k = 256) lands in slot 0 and overwrites call 1.
    FuncEntrySnapshot &slot = s_snaps[k % kTirvoSnapSlots];
    slot.call_index = k + 1;
    slot.frame = (uint32_t)snes_frame_counter;
    // Copies the first 8192 bytes from the CPU state's RAM pointer when it has one, and otherwise
    // from g_ram.
    const uint8_t *ram = g_cpu.ram ? g_cpu.ram : g_ram;
    memcpy(slot.wram, ram, kTirvoSnapBytes);
}

void maybe_open_scope(const char *name)
{
    // Only one scope is open at a time: while one is open, nested routines with matching names
    // open no other.
    if (s_scope_frame >= 0 || !name || !wlog_scope_available())
        return;
    const char *prefix = g_switches.wlog_func_prefix;
    // A null prefix means no scope ever opens; otherwise the name must start with the prefix text.
    if (!prefix || strncmp(name, prefix, strlen(prefix)) != 0)
        return;
    // Runs after the push, so top - 1 is the new frame's index; pop_frame closes the scope when it
    // pops that same index.
    s_scope_frame = g_tirvo_stack_top - 1;
    wlog_scope_enter(name);
}

void push_frame(const char *name, bool entry_s_valid)
{
    // Frames are recorded only while the depth is below 64; all per-frame arrays are written at
    // the same index.
    if (g_tirvo_stack_top < kTirvoStackMax) {
        int32_t frame = g_tirvo_stack_top++;
        g_tirvo_stack[frame] = name;
        maybe_open_scope(name);
        g_cpu_entry_s[frame] = g_cpu.S;
        g_tirvo_frame_entry_s_valid[frame] = entry_s_valid ? 1 : 0;
        // Only frame sizes 2 and 3 are kept. Any other hrv value records 0, so the balance audit
        // then expects S to come back exactly to its entry value.
        g_tirvo_frame_hrv[frame] = (g_cpu.hrv == 2 || g_cpu.hrv == 3) ? g_cpu.hrv : 0;
        // A new frame starts as non-tail; cpu_take_tailcall_return_context may set the mark later.
        g_tirvo_frame_tail[frame] = 0;
    } else {
        // With the stack_cap_abort switch on, overflowing the record dumps the stack and ends the
        // process instead of dropping the frame.
        if (g_switches.stack_cap_abort) {
            fprintf(stderr, "\n[tirvo-stack-cap] next=%s depth=%d\n", name ? name : "(null)", g_tirvo_stack_top);
            TirvoStackDump();
            fflush(stderr);
            abort();
        }
        // Deeper nesting is not recorded; the matching pops remove frames below, so the record is only
        // exact while the nesting stays within 64.
    }
    // These steps run even when the frame was not recorded, so tracing, profiling and snapshots
    // still see every entry.
    g_last_tirvo_func = name;
    trace_profile_push(name);
    trace_routine_entry(name);
    take_entry_snapshot(name);
}

const char *pop_frame(bool yield)
{
    // On an empty stack there is no audit, no trace exit and no scope change; the result is
    // "(none)".
    if (g_tirvo_stack_top <= 0) {
        g_last_tirvo_func = kNone;
        return kNone;
    }
    int32_t frame = g_tirvo_stack_top - 1;
    const char *name = g_tirvo_stack[frame];
    StackBalRow *row = stackbal_row(name);
    if (row) {
        // A yield counts only as a yield; the balance check is skipped because the routine has not
        // finished.
        if (yield) {
            row->yields++;
        } else {
            row->calls++;
            // The S change is read as a signed 16-bit value, so a wrap reads as a small number of
            // bytes. For example, entry S $01F0 and S $01F3 at the pop with hrv 3 give delta 3 and
            // imbalance 0.
            int32_t delta = (int16_t)(uint16_t)(g_cpu.S - g_cpu_entry_s[frame]);
            int32_t imbalance = delta - (int32_t)g_tirvo_frame_hrv[frame];
            if (imbalance != 0) {
                row->unbalanced++;
                row->net += imbalance;
                row->last = imbalance;
            }
        }
    }
    // The trace exit is emitted before the top changes, so the trace still sees the popping frame
    // as current.
    trace_routine_exit(name);
    // The scope closes only when the frame that opened it is popped.
    if (frame == s_scope_frame) {
        wlog_scope_exit();
        s_scope_frame = -1;
    }
    g_tirvo_stack_top = frame;
    // The new top's name becomes the last function; a null name there is replaced by "(none)".
    g_last_tirvo_func = frame > 0 ? g_tirvo_stack[frame - 1] : kNone;
    if (!g_last_tirvo_func)
        g_last_tirvo_func = kNone;
    return g_last_tirvo_func;
}

// ---- ancestor search ----

int32_t skip_count_above(int32_t matched)
{
    // Counts the native frames between the matched frame and the top. The frame just above the
    // match counts once whether or not it is a tail frame; every higher frame counts only when it
    // is not a tail frame. For example, with top 6, match 2 and frame 5 marked tail, the count is
    // 2.
    int32_t count = 1;
    for (int32_t j = matched + 2; j < g_tirvo_stack_top; j++) {
        if (!g_tirvo_frame_tail[j])
            count++;
    }
    return count;
}

// The nearest frame below the top two whose valid entry S (plus its frame size when `after_return`)
// equals s; -1 when none.
int32_t find_ancestor(uint16_t s, bool after_return)
{
    // At least two frames are needed, and the search starts one below the innermost frame, so the
    // innermost frame is never a candidate.
    if (g_tirvo_stack_top < 2 || g_tirvo_stack_top > kTirvoStackMax)
        return -1;
    for (int32_t i = g_tirvo_stack_top - 2; i >= 0; i--) {
        if (!g_tirvo_frame_entry_s_valid[i])
            continue;
        // With after_return, the search compares the S that frame would have after pulling its own
        // return frame, computed in 16 bits. For example, entry $1FF0 with hrv 3 matches s $1FF3.
        uint16_t frame_s = after_return ? (uint16_t)(g_cpu_entry_s[i] + g_tirvo_frame_hrv[i]) : g_cpu_entry_s[i];
        if (frame_s == s)
            return i;
    }
    return -1;
}

// CORVANE_TRAP_ANCESTOR: comma-separated name fragments; CORVANE_TRAP_ANCESTOR_FRAMES: "lo-hi".
struct AncestorTrap {
    // The switches are parsed once, lazily, on the first hit check; later changes to them are not
    // seen.
    bool read;
    // Up to 16 fragments of at most 63 characters each; longer fragments are cut short.
    char fragments[16][64];
    int32_t fragment_count;
    // True only when a frame range was configured; otherwise the trap applies in every frame.
    bool window;
    int32_t frame_lo;
    int32_t frame_hi;
};
AncestorTrap s_trap;

void ancestor_trap_read()
{
    s_trap.read = true;
    const char *list = g_switches.trap_ancestor;
    if (list) {
        const char *p = list;
        // Empty entries between commas are skipped, so "a,,b" gives two fragments.
        while (*p && s_trap.fragment_count < 16) {
            const char *comma = strchr(p, ',');
            size_t length = comma ? (size_t)(comma - p) : strlen(p);
            if (length > 0) {
                if (length > 63)
                    length = 63;
                memcpy(s_trap.fragments[s_trap.fragment_count], p, length);
                s_trap.fragments[s_trap.fragment_count][length] = 0;
                s_trap.fragment_count++;
            }
            if (!comma)
                break;
            p = comma + 1;
        }
    }
    const SwitchRange &frames = g_switches.trap_ancestor_frames;
    if (frames.set) {
        s_trap.window = true;
        s_trap.frame_lo = (int32_t)frames.lo;
        s_trap.frame_hi = (int32_t)frames.hi;
    }
}

bool ancestor_trap_hits()
{
    if (!s_trap.read)
        ancestor_trap_read();
    if (s_trap.fragment_count == 0)
        return false;
    // The window is inclusive at both ends.
    if (s_trap.window && (snes_frame_counter < s_trap.frame_lo || snes_frame_counter > s_trap.frame_hi))
        return false;
    // The trap hits when any recorded frame name contains any fragment as a substring.
    int32_t depth = std::min<int32_t>(g_tirvo_stack_top, kTirvoStackMax);
    for (int32_t i = 0; i < depth; i++) {
        const char *name = g_tirvo_stack[i];
        if (!name)
            continue;
        for (int32_t f = 0; f < s_trap.fragment_count; f++) {
            if (strstr(name, s_trap.fragments[f]))
                return true;
        }
    }
    return false;
}

// ---- watchdog report ----

void watchdog_report(double seconds)
{
    // The header shows the configured limit passed in by the caller, not the measured time,
    // together with this frame's check count.
    fprintf(stderr,
            "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: %d\nCall stack (most "
            "recent first):\n",
            snes_frame_counter, seconds, (int)g_ram[0x0100], (int)s_wd_frame_calls);
    // Frames are listed innermost first, as [0].
    if (g_tirvo_stack_top > 0) {
        for (int32_t k = 0; k < g_tirvo_stack_top; k++) {
            const char *name = g_tirvo_stack[g_tirvo_stack_top - 1 - k];
            fprintf(stderr, "  [%d] %s\n", k, name ? name : "?");
        }
    } else {
        // With an empty stack, the report names the last routine entered instead.
        fprintf(stderr, "  (empty \xE2\x80\x94 last was %s)\n", g_last_tirvo_func ? g_last_tirvo_func : kNone);
    }
    fprintf(stderr, "\n");
    // Appends the 15 routines with the largest net stack imbalance.
    TirvoStackBalDumpStderr(15);
    fflush(stderr);
}

void boot_watchdog_check()
{
    uint64_t now = 0;
    // The first check in frame 0 starts the boot clock.
    if (!s_boot_started) {
        s_boot_started = true;
        now = now_ms();
        s_boot_start_ms = now;
    }
    s_boot_calls++;
    // The clock is read only on every 2000th boot check.
    if (s_boot_calls % kBootWatchdogPeriod != 0)
        return;
    const double limit = g_switches.boot_watchdog_secs;
    now = now_ms();
    double seconds = seconds_between(s_boot_start_ms, now);
    // Nothing is reported until boot time exceeds the limit from the boot_watchdog_secs switch.
    if (seconds <= limit)
        return;
    // Repeat reports are held back until more than 3 s have passed since the last one.
    if (s_boot_reported && seconds_between(s_boot_last_report_ms, now) <= kBootReportGapSeconds)
        return;
    s_boot_reported = true;
    s_boot_last_report_ms = now;
    // Names the top frame, falling back to the last routine entered when the stack is empty or the
    // top entry is null.
    const char *top = g_tirvo_stack_top > 0 ? g_tirvo_stack[g_tirvo_stack_top - 1] : nullptr;
    if (!top)
        top = g_last_tirvo_func ? g_last_tirvo_func : kNone;
    fprintf(stderr, "[boot-watchdog] %.1fs in boot (frame 0); tirvo depth=%d, top=%s\n", seconds, g_tirvo_stack_top,
            top);
    // At most the 16 innermost frames are printed.
    int32_t lines = std::min<int32_t>(g_tirvo_stack_top, 16);
    for (int32_t k = 0; k < lines; k++) {
        const char *name = g_tirvo_stack[g_tirvo_stack_top - 1 - k];
        fprintf(stderr, "    [%d] %s\n", k, name ? name : "?");
    }
    fflush(stderr);
}

void close_scope_log()
{
    if (s_scope_frame >= 0) {
        wlog_scope_exit();
        s_scope_frame = -1;
    }
}

// Everything that the abandoned native frames would have put back on their way out.
void run_restore_hook()
{
    // Runs once per trip: it acts only while the pending flag set by WatchdogCheck is up, and
    // lowers it first.
    if (!s_wd_restore_pending)
        return;
    s_wd_restore_pending = false;
    close_scope_log();
    // The native frames that would have popped these records are gone after the throw, so the
    // whole record is emptied rather than popped.
    g_tirvo_stack_top = 0;
    s_tailcall.valid = 0;
    s_interrupt_depth = 0;
    interp_bridge_reset_run_state();
}

}  // namespace

// ---- call stack ----

void TirvoStackPush(const char *name)
{
    // Entry S is marked valid, so this frame can be matched as an ancestor by the non-local return
    // resolvers.
    push_frame(name, true);
}

void TirvoStackPushInterpreter(const char *name)
{
    push_frame(name, false);
}

const char *TirvoStackPop()
{
    return pop_frame(false);
}

const char *TirvoStackPopYield()
{
    return pop_frame(true);
}

void TirvoStackDump()
{
    fprintf(stderr, "Tirvo call stack (%d deep):\n", g_tirvo_stack_top);
    // The depth is capped at 64 frames, the size of the array.
    int32_t lines = std::min<int32_t>(g_tirvo_stack_top, kTirvoStackMax);
    for (int32_t k = 0; k < lines; k++) {
        const char *name = g_tirvo_stack[g_tirvo_stack_top - 1 - k];
        fprintf(stderr, "  [%d] %s\n", k, name ? name : "?");
    }
}

void tirvo_dump_frame_array(FILE *file, uint16_t mark_s)
{
    if (!file)
        return;
    // Frames are printed from the innermost down to frame 0; a mark_s of 0 disables the match
    // marker.
    for (int32_t i = g_tirvo_stack_top - 1; i >= 0; i--) {
        const char *name = g_tirvo_stack[i];
        fprintf(file, "    [%2d] entry_s=$%04X hrv=%u %s%s%s%s\n", i, g_cpu_entry_s[i], (unsigned)g_tirvo_frame_hrv[i],
                name ? name : "?", g_tirvo_frame_tail[i] ? " (tail)" : "",
                i == g_tirvo_stack_top - 1 ? "   <- innermost" : "",
                (mark_s != 0 && mark_s == g_cpu_entry_s[i]) ? "   <== MATCH" : "");
    }
    fflush(file);
}

// ---- interrupt context ----

void cpu_interrupt_context_enter()
{
    // The depth has no upper bound; each enter must be paired with a leave.
    s_interrupt_depth++;
}

uint32_t cpu_interrupt_context_leave()
{
    if (s_interrupt_depth > 0)
        s_interrupt_depth--;
    return s_interrupt_depth;
}

bool cpu_interrupt_context_active()
{
    return s_interrupt_depth != 0;
}

// ---- tail-call context ----

void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t frame_size)
{
    // The context stays pending until it is taken; a second inherit before a take overwrites the
    // first.
    s_tailcall.valid = 1;
    s_tailcall.entry_s = entry_s;
    s_tailcall.hrv = frame_size;
}

bool cpu_take_tailcall_return_context(uint16_t *entry_s_out, uint8_t *frame_size_out)
{
    // Index of the top frame, or -1 when the stack is empty, in which case no frame mark is
    // touched.
    int32_t top = g_tirvo_stack_top - 1;
    // On the yield path the top frame's entry S is marked invalid even when no context is pending.
    if (!entry_s_out) {
        if (top >= 0)
            g_tirvo_frame_entry_s_valid[top] = 0;
        if (!s_tailcall.valid)
            return false;
        if (frame_size_out)
            *frame_size_out = s_tailcall.hrv;
        s_tailcall.valid = 0;
        return true;
    }
    if (!s_tailcall.valid)
        return false;
    *entry_s_out = s_tailcall.entry_s;
    if (frame_size_out)
        *frame_size_out = s_tailcall.hrv;
    s_tailcall.valid = 0;
    // The tail mark keeps this frame out of skip_count_above's count.
    if (top >= 0)
        g_tirvo_frame_tail[top] = 1;
    return true;
}

void cpu_tailcall_context_save(CpuTailcallContext *out)
{
    // Together with restore, this lets a caller set a pending context aside and put it back later;
    // a null pointer does nothing.
    if (out)
        *out = s_tailcall;
}

void cpu_tailcall_context_restore(const CpuTailcallContext *in)
{
    if (in)
        s_tailcall = *in;
}

// ---- non-local returns ----

int32_t cpu_resolve_ancestor_skip(uint16_t s)
{
    // Matches s against the recorded entry S values and returns -1 when no frame matches, or the
    // number of frames to unwind.
    int32_t matched = find_ancestor(s, false);
    int32_t result = matched < 0 ? -1 : skip_count_above(matched);
    // The trap dump fires only when there were frames to search and a configured name fragment is
    // on the stack, whether or not the search matched.
    if (g_tirvo_stack_top >= 2 && g_tirvo_stack_top <= kTirvoStackMax && ancestor_trap_hits()) {
        fprintf(stderr, "[trap-anc] f%d ret_s=$%04X top=%d -> skip=%d\n", snes_frame_counter, s, g_tirvo_stack_top,
                result);
        tirvo_dump_frame_array(stderr, s);
    }
    return result;
}

int32_t cpu_resolve_post_return_skip(uint16_t s)
{
    // Like cpu_resolve_ancestor_skip, but matches against each frame's entry S plus its frame
    // size, that is, the S after that frame has returned.
    int32_t matched = find_ancestor(s, true);
    return matched < 0 ? -1 : skip_count_above(matched);
}

// ---- abandoned runs ----

uint32_t cpu_unresolved_abandon_balanced(CpuState *state, uint32_t site, uint16_t entry_s, uint8_t frame_size)
{
    // A frame size of 1 cannot be turned into a byte count, so it is treated as 0 and warned about
    // once.
    if (frame_size == 1) {
        if (!s_abandon_legacy_warned) {
            s_abandon_legacy_warned = true;
            fprintf(stderr,
                    "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) \xE2\x80\x94 a "
                    "host_return_valid setter still writes boolean 1; frame size unknown, restoring entry baseline "
                    "only\n",
                    site, state->S, entry_s);
        }
        frame_size = 0;
    }
    s_abandon_total_hits++;
    AbandonSite *row = nullptr;
    // Finds the site's row by a linear search over the rows in use.
    for (int32_t k = 0; k < s_abandon_site_count; k++) {
        if (s_abandon_sites[k].site == site) {
            row = &s_abandon_sites[k];
            break;
        }
    }
    if (!row) {
        if (s_abandon_site_count < kAbandonSiteRows) {
            // A new row starts with 0 hits and the current frame as both first and last frame; the
            // increment below makes the first hit count 1.
            row = &s_abandon_sites[s_abandon_site_count++];
            *row = {site, 0, snes_frame_counter, snes_frame_counter, frame_size};
            fprintf(stderr,
                    "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler side effects "
                    "SKIPPED \xE2\x80\x94 authorize this dispatch)\n",
                    site, snes_frame_counter, entry_s, (unsigned)frame_size);
        } else {
            // With the table full, a new site is counted only in the overflow total and gets no
            // row.
            s_abandon_overflow_hits++;
        }
    }
    if (row) {
        row->hits++;
        row->last_frame = snes_frame_counter;
        row->last_hrv = frame_size;
    }
    // Puts S where a normal return would leave it: for example, entry $1FE0 with frame size 3
    // gives $1FE3. The result is always 0.
    state->S = (uint16_t)(entry_s + frame_size);
    return 0;
}

void CpuUnresolvedAbandonDumpJson(FILE *file)
{
    if (!file)
        return;
    // Writes a JSON member fragment ending in "},", meant to sit inside an enclosing object
    // followed by more members.
    fprintf(file,
            "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n    "
            "\"overflowed_hits\": %llu,\n    \"sites\": [",
            (unsigned long long)s_abandon_total_hits, s_abandon_site_count,
            (unsigned long long)s_abandon_overflow_hits);
    // Sites are written in table order, with a comma before every row but the first.
    for (int32_t k = 0; k < s_abandon_site_count; k++) {
        const AbandonSite &row = s_abandon_sites[k];
        fprintf(file,
                "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": %d, "
                "\"last_hrv\": %u}",
                k ? "," : "", row.site, (unsigned long long)row.hits, row.first_frame, row.last_frame,
                (unsigned)row.last_hrv);
    }
    fprintf(file, "\n    ]\n  },\n");
}

void cpu_unresolved_abandon_totals(uint64_t *total_hits, int32_t *distinct_sites, uint64_t *overflowed_hits)
{
    if (total_hits)
        *total_hits = s_abandon_total_hits;
    if (distinct_sites)
        *distinct_sites = s_abandon_site_count;
    if (overflowed_hits)
        *overflowed_hits = s_abandon_overflow_hits;
}

bool cpu_unresolved_abandon_site(int32_t k, CpuAbandonSiteInfo *out)
{
    // Rows exist only below the current count; anything else returns false and leaves out
    // untouched.
    if (!out || k < 0 || k >= s_abandon_site_count || k >= kAbandonSiteRows)
        return false;
    const AbandonSite &row = s_abandon_sites[k];
    *out = {row.site, row.hits, row.first_frame, row.last_frame, row.last_hrv};
    return true;
}

// ---- stack-balance audit ----

int32_t stackbal_collect(StackBalRow *out, int32_t n)
{
    if (!out || n <= 0)
        return 0;
    int32_t taken = 0;
    // Rows are taken in slot order until n are found, so the sort below orders only those rows,
    // not the largest in the whole table.
    for (int32_t k = 0; k < kStackBalRows && taken < n; k++) {
        if (g_stackbal[k].name && g_stackbal[k].net != 0)
            out[taken++] = g_stackbal[k];
    }
    // Stable: among equal magnitudes the earlier slot stays first.
    std::stable_sort(out, out + taken, [](const StackBalRow &a, const StackBalRow &b) {
        // Orders by magnitude of net, so for example -12 sorts ahead of +5.
        return std::llabs(a.net) > std::llabs(b.net);
    });
    return taken;
}

void TirvoStackBalDumpStderr(int32_t n)
{
    // The request is capped at the 64-row buffer; n of 0 or less prints only the heading.
    StackBalRow rows[64];
    int32_t count = stackbal_collect(rows, std::min<int32_t>(n, 64));
    fprintf(stderr, "=== stack-balance auditor: top %d net-imbalanced funcs ===\n", count);
    for (int32_t k = 0; k < count; k++) {
        const StackBalRow &row = rows[k];
        fprintf(stderr, "  %+lld bytes net over %ld calls (%ld nonzero, %ld yielded, last %+d): %s\n",
                (long long)row.net, (long)row.calls, (long)row.unbalanced, (long)row.yields, row.last,
                row.name ? row.name : "?");
    }
    fflush(stderr);
}

void TirvoStackBalDumpJson(FILE *file)
{
    if (!file)
        return;
    // The JSON dump takes at most 40 rows.
    StackBalRow rows[40];
    int32_t count = stackbal_collect(rows, 40);
    fprintf(file, "  \"stack_balance\": [");
    for (int32_t k = 0; k < count; k++) {
        const StackBalRow &row = rows[k];
        fprintf(file,
                "%s{\"name\":\"%s\",\"total_delta\":%lld,\"calls\":%ld,\"nonzero\":%ld,\"yields\":%ld,\"last_delta\":%d}",
                k ? "," : "", row.name ? row.name : "?", (long long)row.net, (long)row.calls, (long)row.unbalanced,
                (long)row.yields, row.last);
    }
    fprintf(file, "],\n");
}

// ---- entry snapshots ----

const FuncEntrySnapshot *tirvo_snap_lookup(int32_t call_index)
{
    // Call indices start at 1, so 0 and negative values name no snapshot.
    if (call_index <= 0)
        return nullptr;
    // Slot (call_index - 1) % 256 is returned only if it still holds that call. For example, after
    // 257 calls, index 1 maps to slot 0, which now holds call 257, so the result is null.
    const FuncEntrySnapshot &slot = s_snaps[(uint32_t)(call_index - 1) % kTirvoSnapSlots];
    return slot.call_index == (uint32_t)call_index ? &slot : nullptr;
}

// ---- watchdog ----

uint64_t WatchdogFrameStart()
{
    // No bridge run is active between frames, so this only changes anything after a frame that was cut
    // off (a trip caught elsewhere than WatchdogRunGuarded); the frame then starts clean all the same.
    s_wd_restore_pending = false;
    interp_bridge_reset_run_state();
    // The frame's 5 s budget is measured from this moment.
    s_wd_frame_start_ms = now_ms();
    s_tailcall.valid = 0;
    s_wd_enabled = true;
    s_wd_tripped = false;
    s_wd_counter = 0;
    s_wd_frame_calls = 0;
    close_scope_log();
    // The stack is emptied at every frame start, so records left by a cut-off frame do not carry
    // over.
    g_tirvo_stack_top = 0;
    s_interrupt_depth = 0;
    return s_wd_frame_start_ms;
}

void WatchdogCheck()
{
    // Runs on every check, before either watchdog branch.
    snes_refresh_charge();
    // Frame 0 is boot: there the boot reporter only prints and never throws.
    if (snes_frame_counter == 0) {
        boot_watchdog_check();
        return;
    }
    if (!s_wd_enabled)
        return;
    s_wd_frame_calls++;
    // The clock is read only on every kWatchdogPeriod-th check.
    if (++s_wd_counter < kWatchdogPeriod)
        return;
    s_wd_counter = 0;
    double seconds = seconds_between(s_wd_frame_start_ms, now_ms());
    if (seconds <= kWatchdogLimitSeconds)
        return;
    watchdog_report(kWatchdogLimitSeconds);
    // The watchdog state is set before the throw, so the catch in WatchdogRunGuarded finds a
    // restore pending, and any further checks in this frame return at once.
    s_wd_tripped = true;
    s_wd_enabled = false;
    s_wd_restore_pending = true;
    trace_profile_latch((uint64_t)(int64_t)snes_frame_counter);
    // The throw unwinds every translated native frame up to the nearest handler.
    throw WatchdogTrip{snes_frame_counter};
}

bool WatchdogRunGuarded(void (*run_frame)())
{
    // A null run_frame runs nothing and reports no trip.
    if (!run_frame)
        return false;
    try {
        run_frame();
    } catch (const WatchdogTrip &) {
        // The translated frames between here and the check are gone; the bridge's saved values went with
        // them, so put its state back before the rest of the frame runs.
        run_restore_hook();
        return true;
    }
    return false;
}

bool watchdog_tripped()
{
    return s_wd_tripped;
}

void watchdog_set_clock_source(uint64_t (*now_ms_source)())
{
    s_wd_clock = now_ms_source;
}
