// Execution trace hooks and their rings: the global block index, the work-RAM anchors, the block trace,
// the breakpoint and block-step park, the cycle ring with its two anchors, the call trace with the
// function tracker and the profile counters and latches, the return-decision (RTS) trace and the
// OAM-block trace. The CPU trace's block hook, the interpreter, the call stack, the watchdog and the
// translated returns report here; the debug commands arm and read the rings through the accessors below.
// Threading: the hooks run on the emulation thread only and take no lock. Flags, windows, range counts
// and write indexes are atomics; the server thread arms, resets and reads the rings only while the
// emulation thread is held (debug_server_internal.h), except for the park words.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct CpuState;

enum : uint32_t {
    kExecRangeMax = 8,
    kAnchorSlots = 64,
    kAnchorWramBytes = 0x20000,
    kBlockTraceCapacity = 262144,
    kCycRingCapacity = 8192,
    kCallTraceCapacity = 1048576,
    kFuncTrackerMax = 2048,
    kProfileMax = 256,
    kLatchSlots = 16,
    kLatchTop = 10,
    kRtsTraceCapacity = 32768,
    kOamBlockCapacity = 65536,
    kBreakPcMax = 16,
    kExecNameField = 48,
    kShortNameField = 40,
};

// Every block entered since start (translated and interpreted), never reset.
extern uint64_t g_block_counter;

struct BlockTraceEntry {
    uint32_t frame;
    uint32_t depth;
    uint32_t pc;
    uint32_t a, x, y;  // all ones: the caller had no value
    uint64_t block_index;
    char func[kExecNameField];
};
static_assert(sizeof(BlockTraceEntry) == 80, "BlockTraceEntry is 80 bytes");

struct CallTraceEntry {
    uint32_t frame;
    uint32_t depth;  // after the push
    char func[kExecNameField];
    char caller[kExecNameField];
};
static_assert(sizeof(CallTraceEntry) == 104, "CallTraceEntry is 104 bytes");

struct RtsTraceEntry {
    uint32_t frame;
    uint32_t source;
    uint32_t popped;
    uint16_t entry_s, ret_s, s_after;
    uint8_t hrv;
    uint8_t s_equal;
    uint8_t decision;  // kRtsHostReturn ... kRtsAncestorSkip
    uint8_t found;
    uint16_t game_word;  // work RAM $00E3 (low) and $00E4 (high)
    char func[kShortNameField];
};
static_assert(sizeof(RtsTraceEntry) == 64, "RtsTraceEntry is 64 bytes");

enum : uint8_t { kRtsHostReturn = 0, kRtsDispatch = 1, kRtsMissUnwind = 2, kRtsAncestorSkip = 3 };
// "HOST_RETURN", "DISPATCH", "MISS_UNWIND", "ANCESTOR_SKIP"; any other value reads as "HOST_RETURN".
const char *exec_rts_decision_name(uint32_t decision);

struct OamBlockEntry {
    uint32_t frame;
    uint32_t depth;
    uint32_t pc;
    uint16_t A, X, Y, S, D;
    uint8_t DB, PB, P;
    uint8_t mx;  // bit 0 the x flag, bit 1 the m flag
    uint16_t e3;  // work RAM $00E3-$00E4
    uint8_t e6, e8;
    uint16_t ea;  // work RAM $00EA-$00EB
    char func[kShortNameField];
    char caller[kShortNameField];
};
static_assert(sizeof(OamBlockEntry) == 112, "OamBlockEntry is 112 bytes");

struct WramAnchor {
    uint64_t block_index;
    uint32_t frame;
    uint8_t wram[kAnchorWramBytes];
};

struct ProfileCounter {
    const char *name;  // the call stack's reference; compared by address
    uint32_t calls;
};

struct ProfileLatch {
    uint32_t frame;
    double clock_ms;
    uint32_t counted;  // counters in the table when latched
    ProfileCounter top[kLatchTop];
    uint32_t top_count;
};

// ---- hooks (emulation thread) ----

// Every block entered: the block index, the cycle estimate, the anchors, the block trace, then the
// breakpoint and block-step park. a, x and y are the caller's register values.
void debug_on_block_enter(uint32_t pc24, uint16_t a, uint16_t x, uint16_t y);
// A translated block, right after debug_on_block_enter: the cycle ring and the cycle anchors.
void debug_server_on_trace_block(CpuState *cpu, uint32_t pc24);
// A translated block, before its block watches: the OAM-block trace inside its window.
void dbg_oam_block_trace(CpuState *cpu, uint32_t pc24);
// A translated routine entered (after the call stack's push): the tracker, the call trace, the profile.
void debug_server_profile_push(const char *routine_name);
// The call-trace step of debug_server_profile_push alone.
void debug_on_tirvo_stack_push(const char *routine_name);
// The frame watchdog gave up on a frame: latches the profile's top counters (only while profiling).
void debug_server_profile_latch(uint64_t frame);
// A return of translated code at `source` (24-bit), after it pulled the return address and before it
// acted on it: the routine's entry S, S before the pull, the popped 24-bit address and the routine's
// host-return frame size.
void dbg_rts_trace(CpuState *cpu, uint32_t source, uint16_t entry_s, uint16_t ret_s, uint32_t popped, uint8_t hrv);

// ---- ring storage (debug_ring.h) ----

// Sets up the block and call traces' storage for a default run. Idempotent; called by the first hook
// and by debug_server_init.
void exec_trace_init();

// ---- block position ----
uint32_t exec_current_block_pc();

// ---- work-RAM anchors ----
struct AnchorState {
    std::atomic<int32_t> active{0};
    std::atomic<uint32_t> interval{4096};
    std::atomic<uint32_t> write_index{0};
    std::atomic<uint32_t> count{0};
};
extern AnchorState g_anchor;
// Anchor slot i (0-63): storage allocated on first use of anchors; null before.
const WramAnchor *exec_anchor_slot(uint32_t slot);
// Turns anchors on with an interval (0 is taken as 1) and allocates their storage; false when it
// cannot be had (anchors stay off).
bool exec_anchor_enable(uint32_t interval);
void exec_anchor_disable();

// ---- block trace ----
struct BlockTraceState {
    std::atomic<int32_t> enabled{0};
    std::atomic<uint32_t> write_index{0};
    std::atomic<int32_t> held{0};
    std::atomic<int32_t> nranges{0};
    std::atomic<uint32_t> lo[kExecRangeMax];
    std::atomic<uint32_t> hi[kExecRangeMax];
};
extern BlockTraceState g_block_trace;
// The i-th oldest held record (0 <= i < held); null outside.
const BlockTraceEntry *exec_block_trace_at(uint32_t i);
// Enables the trace with its full capacity (as much as the armed budget allows, keeping what it holds);
// false when it has no storage at all.
bool exec_block_trace_arm();
// Disables the trace, forgets its records and gives their pages back (default-run size again).
void exec_block_trace_reset();
// Records the block trace holds at most now.
uint64_t exec_block_trace_capacity();

// ---- breakpoints and block stepping (armed by the breakpoint commands) ----
struct BreakState {
    std::atomic<uint32_t> pcs[kBreakPcMax];
    std::atomic<int32_t> count{0};
    std::atomic<int32_t> armed{0};
    std::atomic<int32_t> step_pending{0};
    std::atomic<uint32_t> parked_pc{0};
};
extern BreakState g_break;

// ---- cycle ring and cycle anchors ----
uint64_t exec_cyc_ring_index();  // records ever written
// Slot s (0-8191): the block PC and the CPU cycle count at its entry.
void exec_cyc_ring_slot(uint32_t slot, uint32_t *pc, uint64_t *cycles);
struct CycAnchorState {
    std::atomic<uint32_t> pc[2]{0xFFFFFFFFu, 0xFFFFFFFFu};
    std::atomic<int32_t> hit[2]{0, 0};
    std::atomic<uint64_t> latch[2]{0, 0};
};
extern CycAnchorState g_cyc_anchor;
// Both anchors back to no PC, not hit, latches 0.
void exec_cyc_anchor_reset();

// ---- call trace, function tracker, profile ----
struct CallTraceState {
    std::atomic<int32_t> enabled{1};
    std::atomic<uint32_t> write_index{0};
    std::atomic<int32_t> held{0};
};
extern CallTraceState g_call_trace;
const CallTraceEntry *exec_call_trace_at(uint32_t i);
bool exec_call_trace_arm();
// Disables the trace, forgets its records and gives their pages back (default-run size again).
void exec_call_trace_reset();
// Records the call trace holds at most now.
uint64_t exec_call_trace_capacity();

// Tracked function names (first seen first), at most 2048.
uint32_t exec_func_tracker_count();
const char *exec_func_tracker_at(uint32_t i);

struct ProfileState {
    std::atomic<int32_t> enabled{0};
    std::atomic<uint32_t> count{0};
    ProfileCounter counters[kProfileMax];
    ProfileLatch latches[kLatchSlots];
    std::atomic<uint32_t> latch_write{0};
    std::atomic<uint32_t> latch_count{0};
    int32_t frame_num = -1;
    double frame_ms = 0.0;
    int32_t latched = 0;
};
extern ProfileState g_profile;
// Empties the counter table (profile_on does this before enabling).
void exec_profile_clear();

// ---- RTS trace ----
struct WindowTraceState {
    std::atomic<uint32_t> lo{1};
    std::atomic<uint32_t> hi{0};
    std::atomic<uint32_t> write_index{0};
    std::atomic<uint32_t> held{0};
};
extern WindowTraceState g_rts_trace;
extern WindowTraceState g_oam_block;
const RtsTraceEntry *exec_rts_trace_at(uint32_t i);
const OamBlockEntry *exec_oam_block_at(uint32_t i);
// Sets a window and empties the trace (lo above hi: records nothing).
void exec_rts_trace_set_window(uint32_t lo, uint32_t hi);
void exec_oam_block_set_window(uint32_t lo, uint32_t hi);

// ---- for tests ----
// Forgets every ring's records and puts every flag back to its start value (the block index stays).
void exec_trace_reset_for_test();
