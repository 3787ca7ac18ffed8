// CPU trace tripwires: six watches for one suspicious event each, run inside the CPU trace recorders
// (cpu_trace.h). The first time its event happens a tripwire takes a snapshot of the machine and of the
// recent history and stays fired until it is armed again; the debug commands read the snapshots.
//  - DB: the data bank becomes a target value (at a reported change or between two blocks);
//  - P.X: the X flag of P goes from 1 to 0, with a ring of the recent P changes and breadcrumbs;
//  - stack drift: a routine's exit S differs from its entry S on an ordinary return;
//  - M/X claim: a routine whose name ends in _M<0|1>X<0|1> is entered with other widths (a table);
//  - asynchronous M/X: m or x changes between two blocks with no P change reported;
//  - scoped: the first write to a work-RAM range (optionally of one value, inside one routine).
// Threading: the checks run on the emulation thread; arming, disarming, clearing and reading run on the
// debug server's thread under its hold, or at start-up. armed/triggered bytes and counters are atomics.
#pragma once

#include "diagnostics/cpu_trace.h"

#include <atomic>
#include <cstdint>

enum : uint32_t {
    kTripStackMax = 16,        // innermost call-stack names in a snapshot
    kTripHistoryMax = 256,     // boundary records in a DB or stack-drift snapshot
    kTripDbPbHistoryMax = 64,  // DB/PB mutations in a DB snapshot
    kPxRingSize = 64,
    kPxBreadcrumbMax = 32,
    kMxClaimRecordMax = 256,
    kMxClaimIndexSize = 1024,
    kMxClaimIndexEmpty = 0xFFFF,
    kScopedScopeSize = 48,  // 47 characters and the NUL
};

// Registers and flag bytes of a snapshot (all 0 when the hook had no CpuState).
struct TripRegs {
    uint16_t A, X, Y, S, D;
    uint8_t DB, PB, P, m, x, e;
};

// The innermost names of the translated call stack, outermost of them first, each cut to Len - 1.
template <uint32_t Len> struct TripStack {
    uint32_t count;
    char names[kTripStackMax][Len];
};

struct DbTripSnapshot {
    int32_t frame;
    uint32_t trip_pc24;
    uint8_t old_db, new_db;
    uint8_t trip_event_type;  // 0 when found at a block
    uint64_t trip_boundary_seq;
    uint64_t trip_trace_idx;
    TripRegs regs;
    char last_func[40];
    TripStack<40> stack;
    uint32_t boundary_count;  // newest first
    BoundaryRecord boundary_history[kTripHistoryMax];
    uint32_t dbpb_count;  // newest first
    DbPbMutation dbpb_history[kTripDbPbHistoryMax];
};
struct DbTripwire {
    std::atomic<uint8_t> armed{0}, triggered{0};
    uint8_t target_db;
    DbTripSnapshot trip;
};

struct PxChange {
    uint32_t pc24;
    uint8_t source;
    uint8_t old_p, new_p;
    uint8_t old_x, new_x;  // bit 4 of old_p and new_p
    uint16_t S;
};
struct PxBreadcrumb {
    uint32_t marker;
    TripRegs regs;
    char label[48];
};
struct PxTripSnapshot {
    uint32_t pc24;
    uint8_t source;
    uint8_t old_p, new_p;
    uint8_t old_x_flag, new_x_flag;
    uint16_t S;
    uint64_t trace_idx;
    TripRegs regs;
    TripStack<48> stack;
    char last_func[48];
};
struct PxTripwire {
    std::atomic<uint8_t> armed{0}, triggered{0};
    PxChange pmut[kPxRingSize];
    std::atomic<uint32_t> pmut_write;  // next slot is pmut_write AND 63
    uint32_t pmut_count;               // at most 64
    PxBreadcrumb breadcrumbs[kPxBreadcrumbMax];
    uint32_t breadcrumb_count;
    PxTripSnapshot trip;
};

struct StackDriftSnapshot {
    int32_t frame;
    int32_t s_delta;  // exit S minus entry S
    uint16_t entry_S, exit_S;
    uint64_t entry_seq, exit_seq;
    char func[40];
    TripRegs regs;
    TripStack<40> stack;
    uint32_t boundary_count;  // newest first; the exit that tripped is the first
    BoundaryRecord boundary_history[kTripHistoryMax];
};
struct StackDriftTripwire {
    std::atomic<uint8_t> armed{0}, triggered{0};
    std::atomic<int32_t> frame_min{0};
    StackDriftSnapshot trip;
};

struct MxClaimRecord {
    uint8_t used;
    uint8_t claimed_m, claimed_x, runtime_m, runtime_x;
    uint64_t hit_count;
    int32_t first_frame;
    uint32_t first_pc24;
    char func[64];
    TripRegs regs;
    TripStack<64> stack;
};
struct MxClaimTable {
    std::atomic<uint8_t> armed{0};
    uint32_t record_count;
    uint64_t total_hits;      // mismatching entries seen
    uint64_t overflow_count;  // mismatches that found no record
    uint16_t index[kMxClaimIndexSize];
    MxClaimRecord records[kMxClaimRecordMax];
};

struct MxAsyncSnapshot {
    int32_t frame;
    uint32_t block_pc24;
    uint8_t prev_m, prev_x, new_m, new_x;
    uint64_t px_count_at_trip;
    char func[64];
    TripStack<64> stack;
};
struct MxAsyncTripwire {
    std::atomic<uint8_t> armed{0}, triggered{0};
    uint8_t primed;
    uint8_t baseline_m, baseline_x;
    uint64_t baseline_count;
    MxAsyncSnapshot trip;
};

struct ScopedTripSnapshot {
    uint8_t width;  // of the write that tripped
    int32_t frame;
    uint64_t main_cycles;
    uint64_t trace_idx;
    uint64_t block_counter;
    uint16_t hit_addr;
    uint8_t hit_val;
    uint8_t hit_byte_in_word;  // 0 low byte, 1 high byte of a 16-bit write
    TripRegs regs;
    uint32_t recent_block_pc24, recent_func_pc24;  // 0 when none among the newest 4096 events
    char last_func[48];
    TripStack<48> stack;
    uint8_t dp_0080[32];    // work RAM $0080-$009F
    uint8_t wram_0100[16];  // $0100-$010F
    uint8_t dp_low[32];     // $0000-$001F
};
struct ScopedTripwire {
    std::atomic<uint8_t> armed{0}, triggered{0};
    uint8_t bank;
    uint16_t addr_lo, addr_hi;
    int32_t lo, hi;  // the range as work-RAM offsets
    char scope[kScopedScopeSize];
    uint8_t value_match, match_value;
    ScopedTripSnapshot trip;
};

// ---- the records (read by the debug commands under the hold) ----
const DbTripwire *cpu_trace_db_tripwire();
const PxTripwire *cpu_trace_px_tripwire();
const StackDriftTripwire *cpu_trace_stack_drift_tripwire();
const MxClaimTable *cpu_trace_mx_claim_table();
const MxAsyncTripwire *cpu_trace_mx_async_tripwire();
const ScopedTripwire *cpu_trace_scoped_tripwire();
// Every P change reported, armed or not.
uint64_t cpu_trace_px_mutation_count();
// The name of a P-change source ("REP", "SEP", ...; "?" above 7).
const char *cpu_trace_px_source_name(uint32_t source);

// ---- DB tripwire ----
void cpu_trace_arm_db_tripwire(uint8_t target_db);  // clears the record, arms on target_db
void cpu_trace_disarm_db_tripwire();                // the snapshot stays readable
// The change-level check (the DB change recorder runs it too).
void cpu_trace_db_tripwire_check(CpuState *cpu, uint32_t pc24, uint8_t old_db, uint8_t new_db, uint8_t type);
// The block-level check of the block hook: a DB that became the target with no change reported.
void cpu_trace_db_tripwire_block_check(CpuState *cpu, uint32_t pc24);

// ---- P.X tripwire ----
void cpu_trace_px_breadcrumb(CpuState *cpu, uint32_t marker, const char *label);  // cpu may be null
void cpu_trace_arm_px_tripwire();  // clears ring and snapshot, keeps the breadcrumbs
void cpu_trace_disarm_px_tripwire();
void cpu_trace_clear_px_tripwire();  // clears everything, breadcrumbs too; leaves it disarmed

// ---- stack-drift tripwire ----
void cpu_trace_arm_stack_drift_tripwire(int32_t frame_min);
void cpu_trace_disarm_stack_drift_tripwire();
// Clears the snapshot, keeps armed, sets frame_min.
void cpu_trace_clear_stack_drift_tripwire(int32_t frame_min);
// One boundary exit that closed an open entry.
void cpu_trace_stack_drift_check(uint16_t entry_s, uint16_t exit_s, uint64_t entry_seq, uint64_t exit_seq,
                                 const char *name, uint8_t exit_kind);

// ---- static M/X claim verifier ----
void cpu_trace_arm_mx_claim_check();     // clears the table and arms
void cpu_trace_disarm_mx_claim_check();  // the records stay
// 1 when disarmed, the name claims nothing or the claim holds; 0 on a mismatch.
int cpu_trace_mx_claim_check(CpuState *cpu, uint32_t pc24, const char *name);

// ---- asynchronous M/X tripwire ----
void cpu_trace_arm_mx_async_check();
void cpu_trace_disarm_mx_async_check();
// The block-level check: 1 when quiet, 0 when it trips.
int cpu_trace_mx_async_check(CpuState *cpu, uint32_t pc24);

// ---- scoped tripwire ----
// Whether bank:addr_lo-addr_hi maps to work RAM (bank $7E, $7F, or the low mirror $0000-$1FFF of a bank
// with bit 6 clear); the offsets go to *lo and *hi when it does.
bool cpu_trace_scoped_range_to_wram(uint8_t bank, uint16_t addr_lo, uint16_t addr_hi, int32_t *lo, int32_t *hi);
// Clears the record and arms on the range (scope: a routine-name substring, null or empty for none).
// A range outside work RAM leaves it disarmed: false.
bool cpu_trace_arm_scoped_tripwire(uint8_t bank, uint16_t addr_lo, uint16_t addr_hi, const char *scope);
// The same, tripping only on a byte of that value; returns the value.
uint8_t cpu_trace_arm_scoped_tripwire_v(uint8_t bank, uint16_t addr_lo, uint16_t addr_hi, const char *scope,
                                        uint8_t value);
void cpu_trace_disarm_scoped_tripwire();
// The work-RAM write check (first step of the work-RAM write recorder).
void cpu_trace_scoped_tripwire_check(CpuState *cpu, uint8_t bank, uint16_t addr16, uint16_t new_value, uint32_t width);

// Forgets the DB remembered by the block-level DB check, so that the next block only primes it again.
// cpu_trace_init calls it.
void cpu_trace_db_tripwire_reset_block_memory();
