// CPU trace: the always-on rings that record what the guest CPU does while translated code runs (one
// event per translated block, routine entry, stack operation, bank or status instruction and watched
// work-RAM write), the routine boundary audit (every push and pop of the translated call stack, exits
// paired with their entries), the DB/PB mutation ring, the storage of the target-function sampler, and
// their text dumps. The recorders run the tripwire checks (cpu_trace_tripwire.h) and the watch steps
// (cpu_trace_watch.h) in a fixed order. Translated routines call the recorders directly; the console and
// the runtime through the trace hook table (diagnostics/trace_install.h).
// Threading: the recorders run on the emulation thread. Readers, dumps, clears and flag changes from the
// debug server run while it holds the emulation thread (debug_server_internal.h); write indexes and flags
// are atomics, so a reader without the hold (a crash handler) stays inside the rings.
#pragma once

#include <cstddef>
#include <cstdint>

struct CpuState;

// Event types of the CPU trace ring. 1 to 12 and any other value are the callers' own vocabulary,
// stored as passed; the names are what the dumps print.
enum : uint8_t {
    kCpuEvBlock = 0,
    kCpuEvPhb = 1,
    kCpuEvPlb = 2,
    kCpuEvPhk = 3,
    kCpuEvPlp = 4,
    kCpuEvPhp = 5,
    kCpuEvRti = 6,
    kCpuEvJsl = 7,
    kCpuEvRtl = 8,
    kCpuEvMvn = 9,
    kCpuEvMvp = 10,
    kCpuEvDbWrite = 11,
    kCpuEvPbWrite = 12,
    kCpuEvFunc = 13,
    kCpuEvWram = 14,
    kCpuEvStackOp = 18,
};

// One CPU trace ring entry. For WRAM events bank/width/addr16/old_value/new_value describe the byte
// written; for stack operations addr16 and old_value hold the stack value passed and new_value S after.
struct CpuTraceEvent {
    uint32_t pc24;   // guest address, bank in bits 16-23
    uint32_t frame;  // snes_frame_counter
    uint32_t hash;   // FNV-1a of the routine name (FUNC), else 0
    uint16_t A, X, Y, S, D;
    uint8_t DB, PB, P;
    uint8_t m_flag, x_flag;
    uint8_t event;
    uint8_t extra0;
    uint16_t extra1;
    uint8_t bank;
    uint8_t width;
    uint16_t addr16;
    uint16_t old_value;
    uint16_t new_value;
};
static_assert(sizeof(CpuTraceEvent) == 40, "CpuTraceEvent is 40 bytes");
static_assert(offsetof(CpuTraceEvent, A) == 12 && offsetof(CpuTraceEvent, DB) == 22, "CpuTraceEvent registers");
static_assert(offsetof(CpuTraceEvent, event) == 27 && offsetof(CpuTraceEvent, extra1) == 30, "CpuTraceEvent type");
static_assert(offsetof(CpuTraceEvent, bank) == 32 && offsetof(CpuTraceEvent, new_value) == 38, "CpuTraceEvent write");

enum : uint32_t {
    kBoundaryNameSize = 40,  // 39 characters and the NUL
    kBoundaryOpenMax = 64,   // open entries the audit pairs exits with
    kDbPbRingSize = 1024,
};

// One boundary ring record: a routine entry (kind 0) or exit (kind 1).
struct BoundaryRecord {
    uint64_t seq;        // the record's own sequence number
    uint64_t entry_seq;  // exit: seq of the entry it closes (0 when none was open); entry: 0
    uint32_t frame;
    uint32_t hash;  // FNV-1a of the name, 0 without a name
    uint16_t A, X, Y, S, D;
    uint8_t DB, PB, P, m, x;
    uint8_t kind;
    uint8_t depth;      // translated call-stack depth at the call, at most 255
    uint8_t exit_kind;  // exit: the pending non-local exit kind (0 an ordinary return); entry: 0
    char name[kBoundaryNameSize];
};
static_assert(sizeof(BoundaryRecord) == 88, "BoundaryRecord is 88 bytes");
static_assert(offsetof(BoundaryRecord, A) == 24 && offsetof(BoundaryRecord, DB) == 34, "BoundaryRecord registers");
static_assert(offsetof(BoundaryRecord, kind) == 39 && offsetof(BoundaryRecord, name) == 42, "BoundaryRecord tail");

// One change of DB (reg_id 0) or PB (reg_id 1).
struct DbPbMutation {
    uint32_t pc24;
    uint8_t event_type;
    uint8_t reg_id;
    uint8_t old_val;
    uint8_t new_val;
    uint16_t S;
};
static_assert(sizeof(DbPbMutation) == 12 && offsetof(DbPbMutation, S) == 8, "DbPbMutation is 12 bytes");

// One sample of the target-function sampler: tick, frame, kind (0 entry, 1 exit) and the work-RAM
// fields of the sampler's table.
struct Gm14TraceRecord {
    uint64_t tick;
    uint32_t frame;
    uint8_t kind;
    uint8_t fields[35];
};
static_assert(sizeof(Gm14TraceRecord) == 48 && offsetof(Gm14TraceRecord, fields) == 13, "Gm14TraceRecord");

// ---- ring sizes: default, accepted range of the sizing switch (outside it: the default) ----
enum : uint64_t {
    kCpuTraceRingDefault = 16777216,
    kCpuTraceRingMin = 65536,
    kCpuTraceRingMax = 268435456,
    kBoundaryRingDefault = 1048576,
    kBoundaryRingMin = 16384,
    kBoundaryRingMax = 16777216,
    kGm14RingDefault = 131072,
    kGm14RingMin = 16384,
    kGm14RingMax = 4194304,
    // What a default run keeps (from the always-on budget) until a client's command arms the full ring.
    kCpuTraceRingDefaultRun = 524288,
    kBoundaryRingDefaultRun = 131072,
    kGm14RingDefaultRun = 32768,
};

// The capacity a sizing switch gives: value when it lies in [min, max], else fallback, rounded down to
// a power of two.
uint64_t cpu_trace_ring_capacity_for(uint64_t value, uint64_t fallback, uint64_t min, uint64_t max);

// ---- lifecycle (main thread, at start-up) ----

// Allocates the CPU trace ring (CORVANE_CPU_TRACE_RING_ENTRIES), then the boundary and sampler rings.
// Unless its switch asks for another size, each starts at its default-run capacity (the always-on
// budget) and gets its full capacity when a client's command arms it. Each prints its allocation line
// (the capacity in force) on stderr. A second call frees and reallocates all three and forgets
// what they held. Returns the CPU ring's capacity; 0 when it could not be had (the program runs on
// with that ring absent: its recorders and dumps treat it as empty).
uint64_t cpu_trace_init();
// The boundary ring (CORVANE_BOUNDARY_RING_ENTRIES) and the open-entry stack; returns the capacity.
uint64_t boundary_audit_init();
// The target-function sampler ring (CORVANE_GM14_TRACE_ENTRIES); returns the capacity.
uint64_t cpu_trace_gm14_init();

// ---- recorders (emulation thread) ----

// One byte (width 1) or word (width 2) work-RAM write: bank $7E/$7F, 16-bit offset, work-RAM index
// (0 to $1FFFF; negative means none), old and new value.
void cpu_trace_wram_write_check(CpuState *cpu, uint8_t bank, uint16_t addr16, int32_t wram_offset, uint16_t old_value,
                                uint16_t new_value, uint32_t width);
// Appends the WRAM event of one watched byte (byte_index 0 low, 1 high byte of a 16-bit write): its pc24
// is the interpreter's current instruction, or PB:0000 while translated code runs.
void cpu_trace_wram_event(CpuState *cpu, uint8_t bank, uint16_t byte_addr16, uint8_t byte_index, uint8_t byte,
                          uint32_t width, uint16_t old_value, uint16_t new_value);
// Routine entry and exit as the translated call stack pushes and pops (registers from g_cpu).
void boundary_audit_record_entry(const char *routine_name);
void boundary_audit_record_exit(const char *routine_name);
// An access outside the expected memory map, keyed by caller name and the address's bank.
void cpu_trace_offrails(const char *caller_name, uint32_t addr24);

// Entry of a translated routine: its 24-bit entry address and its name (may be null).
void cpu_trace_func_entry(CpuState *cpu, uint32_t pc24, const char *name);
// Start of every translated block, before the block is charged. Also passes the block to the debug
// server's block-entry hooks, which the interpreter calls for interpreted blocks.
void cpu_trace_block(CpuState *cpu, uint32_t pc24);
// A typed event (PHB 1, PLP 4, PHP 5, RTI 6, MVN 9, TXS 11, callee unwind count 16, ...) with two
// extra values whose meaning depends on the type.
void cpu_trace_event(CpuState *cpu, uint32_t pc24, uint8_t type, uint8_t extra0, uint16_t extra1);
// A push or pull: operation code (1 PHA ... 16 PLD), S before the operation, signed change of S.
void cpu_trace_stack_op(CpuState *cpu, uint32_t pc24, uint8_t op, uint16_t stack_value, int8_t s_delta);
// DB changed by the instruction at pc24 (type 2 PLB, 9 MVN).
void cpu_trace_db_change(CpuState *cpu, uint32_t pc24, uint8_t old_db, uint8_t new_db, uint8_t type);
// PB changed by the instruction at pc24 (type 3 PHK, 7 JSL, 8 RTL, 12 PB write).
void cpu_trace_pb_change(CpuState *cpu, uint32_t pc24, uint8_t old_pb, uint8_t new_pb, uint8_t type);
// One change of P by an instruction (source 0 REP, 1 SEP, 2 PLP, 3 RTI, 4 PHP, 7 XCE). cpu may be null.
void cpu_trace_px_record(CpuState *cpu, uint32_t pc24, uint8_t source, uint8_t old_p, uint8_t new_p);
// Marks the next routine exit as a non-local exit of that kind (2 after a call that unwound, 3 at an
// RTS that left other than by a normal return or an interpreter hand-off).
void cpu_trace_mark_nlr_exit(uint8_t kind);

// FNV-1a 32-bit of a NUL-terminated text (the name hash of FUNC events and boundary records).
uint32_t fnv1a_extern(const char *text);

// ---- dumps (stderr) and clearing ----

// The newest min(n, held) events, newest first (n compared unsigned: -1 is every held event, as many
// as fit the dump's 64 KiB). title null: "trace".
void cpu_trace_dump_recent(const char *title, int32_t n);
// The same written to fd with write(2) alone (async-signal-safe: the crash handlers use it).
void cpu_trace_dump_recent_fd(int fd, const char *title, int32_t n);
// The WRAM events among the newest n entries (n below 1 or above those held: all held), each with the
// routine and block it happened in. title null: "wram".
void cpu_trace_dump_wram(const char *title, int32_t n);
// The DB/PB mutation ring, newest first. title null: "dbpb".
void cpu_trace_dump_dbpb(const char *title);
void cpu_trace_dump_dbpb_fd(int fd, const char *title);
// Empties the CPU trace ring and the DB/PB ring; the boundary ring and the freeze flags stay. The CPU
// trace ring's pages go back to the system and an armed ring returns to its default-run capacity.
void cpu_trace_clear();
// Arming by a client's command (server thread, emulation thread held): the ring gets its full capacity,
// keeping what it holds; each returns the capacity in force. A ring at its full size is left as it is.
uint64_t cpu_trace_arm();
uint64_t boundary_audit_arm();
uint64_t cpu_trace_gm14_arm();
// The oldest sampler index the ring's storage holds (0 unless arming grew a ring that had wrapped).
uint64_t cpu_trace_gm14_first();
// Forgets the sampler's records and gives its pages back (default-run capacity again).
void cpu_trace_gm14_disarm();

// ---- reading the rings (under the hold, or on the emulation thread) ----

uint64_t cpu_trace_capacity();     // 0: the ring is absent
uint64_t cpu_trace_write_index();  // events ever written
// The event of that absolute index while the ring still holds it; null otherwise.
const CpuTraceEvent *cpu_trace_event_at(uint64_t index);
uint64_t boundary_capacity();
uint64_t boundary_write_index();
const BoundaryRecord *boundary_record_at(uint64_t index);
uint64_t cpu_trace_dbpb_write_index();
const DbPbMutation *cpu_trace_dbpb_at(uint64_t index);
// The sampler ring's storage (null and 0 when absent); its recording is the watches' (cpu_trace_watch.h).
Gm14TraceRecord *cpu_trace_gm14_records(uint64_t *capacity);
// The name of an event type as the dumps print it ("?" for a type without a name).
const char *cpu_trace_event_name(uint32_t type);

// ---- the block hook's steps ----

// What the block hook runs after it recorded the BLOCK event, in this order: the OAM-block trace, the
// phantom-PC traps, the block watches, the debug server's block-entry hook and its cycle ring, the
// asynchronous M/X check, the S-range watch and the block-level DB tripwire. Every slot is filled (the
// defaults are the diagnostics' own functions); each takes the CpuState and the block's pc24, except
// block_enter, which takes the 24-bit pc and A, X, Y and may change the guest registers in g_cpu.
struct CpuTraceBlockSteps {
    void (*oam_block_trace)(CpuState *cpu, uint32_t pc24);
    void (*phantom_check)(CpuState *cpu, uint32_t pc24);
    void (*block_watch_check)(CpuState *cpu, uint32_t pc24);
    void (*block_enter)(uint32_t pc24, uint16_t a, uint16_t x, uint16_t y);
    void (*trace_block)(CpuState *cpu, uint32_t pc24);
    int (*mx_async_check)(CpuState *cpu, uint32_t pc24);
    void (*s_range_watch_check)(CpuState *cpu, uint32_t pc24);
    void (*db_tripwire_block_check)(CpuState *cpu, uint32_t pc24);
};
// Replaces the steps (tests record their order with fakes); null restores the defaults. Main thread,
// while no block runs.
void cpu_trace_set_block_steps(const CpuTraceBlockSteps *steps);

// ---- freeze flags and the stack-operation switch ----

// Capture frozen: the CPU trace recorders and the block hook's recording steps do nothing.
bool cpu_trace_capture_frozen();
void cpu_trace_set_capture_frozen(bool frozen);
// Boundary frozen: the boundary recorders do nothing (a DB or stack-drift trip sets it).
bool cpu_trace_boundary_frozen();
void cpu_trace_set_boundary_frozen(bool frozen);
// The frame at which the block hook freezes both rings; 0 or below: none (-1 at start, or
// CORVANE_FREEZE_AT_FRAME as cpu_trace_init found it).
int32_t cpu_trace_freeze_at_frame();
void cpu_trace_set_freeze_at_frame(int32_t frame);
// Whether stack operations are recorded (on at start).
bool cpu_trace_stack_op_enabled();
void cpu_trace_set_stack_op_enabled(bool enabled);

// ---- for tests ----

// Moves the CPU trace ring's write index (the slots keep what they hold), so that a test reaches
// indexes beyond 2^32 without writing that many events.
void cpu_trace_seek_for_test(uint64_t write_index);
