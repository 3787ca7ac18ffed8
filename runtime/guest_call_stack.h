// Guest call stack: a parallel record of the native call chain of translated routines (64 frames: name,
// entry S, return-frame size, tail mark), the pending tail-call context, the interrupt-context depth,
// the per-routine stack-balance audit, the abandoned-site table, entry snapshots of one armed routine,
// and the frame watchdog with its boot-time reporter.
// Threading: emulation thread only. The debug server reads the stack globals from its thread unlocked.
#pragma once

#include <cstdint>
#include <cstdio>

struct CpuState;

enum : int32_t {
    kTirvoStackMax = 64,
    kStackBalRows = 2048,
    kAbandonSiteRows = 256,
    kTirvoSnapSlots = 256,
    kTirvoSnapBytes = 8192,
};

// ---- call stack (frame 0 is the outermost; entries below g_tirvo_stack_top are valid) ----
extern const char *g_tirvo_stack[kTirvoStackMax]; // routine names, not owned
extern int32_t g_tirvo_stack_top;                 // depth, 0-64
extern uint16_t g_cpu_entry_s[kTirvoStackMax];    // entry S per frame (routines rewrite the top one)
extern uint8_t g_tirvo_frame_hrv[kTirvoStackMax]; // return-frame size per frame: 2 or 3, else 0
extern uint8_t g_tirvo_frame_entry_s_valid[kTirvoStackMax];
extern uint8_t g_tirvo_frame_tail[kTirvoStackMax];
// Name of the routine entered last or now on top; "(none)" initially and when the stack empties.
extern const char *g_last_tirvo_func;

void TirvoStackPush(const char *name);
// The interpreter bridge's push: as TirvoStackPush, with the frame's entry S marked invalid.
void TirvoStackPushInterpreter(const char *name);
// Normal return. Returns the new top name, or "(none)".
const char *TirvoStackPop();
// Pop on a cooperative yield: counts a yield for the name instead of checking the balance.
const char *TirvoStackPopYield();
void TirvoStackDump();
// Writes the frames from the innermost to frame 0; marks the frame whose entry S equals mark_s (nonzero).
void tirvo_dump_frame_array(FILE *file, uint16_t mark_s);

// ---- interrupt context (raised while the interpreter tier runs an interrupt handler) ----
void cpu_interrupt_context_enter();
uint32_t cpu_interrupt_context_leave(); // new depth; never below 0
bool cpu_interrupt_context_active();

// ---- tail-call context ----
struct CpuTailcallContext {
    uint8_t valid;
    uint8_t hrv;
    uint16_t entry_s;
};
void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t frame_size);
// With entry_s_out: hands a pending context out (and its frame size when frame_size_out is given), clears
// it, marks the top frame as a tail frame, true; no pending context: false, nothing written.
// Without entry_s_out (the yield path): marks the top frame's entry S invalid first, then drops a pending
// context (handing out its frame size when asked), true when one was pending.
bool cpu_take_tailcall_return_context(uint16_t *entry_s_out, uint8_t *frame_size_out);
void cpu_tailcall_context_save(CpuTailcallContext *out);
void cpu_tailcall_context_restore(const CpuTailcallContext *in);

// ---- non-local return resolution ----
// Count of native frames to unwind for a guest return that leaves with stack pointer S, or -1.
int32_t cpu_resolve_ancestor_skip(uint16_t s);
int32_t cpu_resolve_post_return_skip(uint16_t s);

// ---- abandoned interpreted runs ----
// Restores S as if the routine had returned (S = entry S + frame size), records the site, returns 0.
uint32_t cpu_unresolved_abandon_balanced(CpuState *state, uint32_t site, uint16_t entry_s, uint8_t frame_size);
void CpuUnresolvedAbandonDumpJson(FILE *file);
// Readers of the same table for writers that cannot use stdio (the crash report).
struct CpuAbandonSiteInfo {
    uint32_t site;
    uint64_t hits;
    int32_t first_frame;
    int32_t last_frame;
    uint8_t last_hrv;
};
void cpu_unresolved_abandon_totals(uint64_t *total_hits, int32_t *distinct_sites, uint64_t *overflowed_hits);
// Row k (0 to distinct_sites - 1) in table order; false outside.
bool cpu_unresolved_abandon_site(int32_t k, CpuAbandonSiteInfo *out);

// ---- stack-balance audit ----
struct StackBalRow {
    const char *name; // key; null = free row
    int64_t net;      // summed imbalance in bytes
    uint32_t calls;
    uint32_t unbalanced;
    uint32_t yields;
    int32_t last;
};
extern StackBalRow g_stackbal[kStackBalRows];
// The first n rows (by slot) with a name and a nonzero net, sorted by descending |net|. Returns the count.
int32_t stackbal_collect(StackBalRow *out, int32_t n);
void TirvoStackBalDumpStderr(int32_t n);
void TirvoStackBalDumpJson(FILE *file);

// ---- entry snapshots of one armed routine ----
struct FuncEntrySnapshot {
    uint32_t call_index; // from 1
    uint32_t frame;
    uint8_t wram[kTirvoSnapBytes];
};
extern const char *g_tirvo_snap_on_func; // armed routine name (set by the debug server); null = off
extern uint32_t g_tirvo_snap_count;
extern int32_t g_tirvo_snap_frame;       // frame of the last snapshot; -1 before the first
// Null for an index <= 0 or when its slot now holds another call.
const FuncEntrySnapshot *tirvo_snap_lookup(int32_t call_index);

// ---- frame watchdog ----
// A frame (after frame 0) that runs past 5 s of wall time (monotonic clock) is cut off: WatchdogCheck
// prints its report and throws WatchdogTrip, which WatchdogRunGuarded catches. Translated routines hold no
// native resources, so abandoning their frames is safe; what the bridge saved on the native stack is put
// back by interp_bridge_reset_run_state, right after the trip and again at every frame start.
struct WatchdogTrip {
    int32_t frame;
};

// Called by the frame loop before the guest part of every frame: empties the call stack, the tail-call
// context and the interrupt depth, puts the bridge's run state at rest (interp_bridge_reset_run_state),
// arms the watchdog. Returns the frame-start clock (ms).
uint64_t WatchdogFrameStart();
// Called by translated code at the start of every block.
void WatchdogCheck();
// Runs the guest part of a frame; true when the watchdog tripped inside it. After a trip the bridge's run
// state is back at rest (interp_bridge_reset_run_state) and the call stack, tail-call context and interrupt
// depth are empty, so the rest of the frame's steps run clean; a trip caught elsewhere is restored by the
// next WatchdogFrameStart.
bool WatchdogRunGuarded(void (*run_frame)());
bool watchdog_tripped();
// Monotonic milliseconds; null restores the host clock. For tests that need time to pass.
void watchdog_set_clock_source(uint64_t (*now_ms)());
