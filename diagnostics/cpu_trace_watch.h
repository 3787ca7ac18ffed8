// CPU trace watches and traps: the steps the CPU trace recorders (cpu_trace.h) run for block, work-RAM,
// DB, S-range and routine watches, phantom-PC traps and the target-function sampler; the hooks generated
// code and the runtime call when they meet something the translation could not resolve (an indirect jump
// through a table left to the interpreter, a ROM pointer with nothing behind it); the counters of
// non-local-return sites; and the default arming of every run.
// A watch or trap that fires prints on stderr and keeps what it saw in its table; none of them parks the
// guest or ends the program. Every table has a fixed size; a full table drops what does not fit.
// Threading: the checks run on the emulation thread. Arming, clearing and reading run at start-up or on
// the debug server's thread while it holds the emulation thread; an arming step fills its entry before it
// raises the flag or count that makes the entry visible to the checks.
#pragma once

#include "diagnostics/cpu_trace_tripwire.h"

#include <atomic>
#include <cstdint>

struct CpuState;

enum : uint32_t {
    kBlockWatchSlots = 16,
    kBlockWatchAddrs = 8,
    kBlockWatchHitsMax = 256,
    kBlockWatchStackMax = 8,
    kWramWatchEntries = 128,
    kFuncWatchStackMax = 64,
    kPhantomEntries = 32,
    kPhantomLabelSize = 48, // 47 characters and the NUL
    kTrapStackMax = 16,
    kTrapHistoryMax = 64,
    kTrapFuncSize = 64,
    kOffrailsBuckets = 32,
    kNlrSitesMax = 16,
    kGm14SampleBytes = 35,
};

// A stack of the innermost translated routine names (outermost of them first), each cut to Len - 1.
template <uint32_t Max, uint32_t Len> struct WatchStack {
    uint32_t count;
    char names[Max][Len];
};

// The pc24 of the newest BLOCK events, oldest first.
struct BlockHistory {
    uint32_t count;
    uint32_t pc24[kTrapHistoryMax];
};

// ---- block watches ----

struct BlockWatchHit {
    int32_t frame;
    TripRegs regs;
    uint8_t vals[kBlockWatchAddrs];
    WatchStack<kBlockWatchStackMax, 40> stack;
};

struct BlockWatchSlot {
    uint8_t armed;
    uint32_t pc24;
    uint32_t n_addrs;
    uint32_t addrs[kBlockWatchAddrs]; // work-RAM offsets; those beyond n_addrs are $FFFFFFFF
    uint32_t max_hits;
    uint32_t hit_count;
    BlockWatchHit hits[kBlockWatchHitsMax];
};

// Arms the slot of that pc24 (re-arming replaces its offsets and clears its hits) or the first free one.
// Returns the slot, or -1 when the table is full (the FULL line is printed).
int32_t cpu_trace_block_watch_arm(uint32_t pc24, const uint32_t *offsets, int32_t count, int32_t max_hits);
void cpu_trace_block_watch_clear_one(int32_t slot); // a slot outside 0-15 changes nothing
void cpu_trace_block_watch_clear_all();
const BlockWatchSlot *cpu_trace_block_watch_slot(int32_t slot); // null outside 0-15

// ---- work-RAM watches ----

struct WramWatchEntry {
    uint8_t armed;
    uint8_t match_value; // a value to trip on is set
    uint8_t value;
    uint8_t width; // 1 or 2: stored and reported; matching is per byte at the offset
    uint32_t offset;
    uint8_t bank;
    uint16_t addr;
};

// Adds, changes or disables a watch. Returns the entry used, or -1 when bank:addr is not work RAM (the
// IGNORED line) or the table is full (the FULL line).
int32_t cpu_trace_set_wram_watch(uint8_t bank, uint16_t addr, uint8_t width, uint8_t match_value, uint8_t value,
                                 int32_t enable);
void cpu_trace_clear_wram_watches();
const WramWatchEntry *cpu_trace_wram_watch_entry(int32_t i); // null outside 0-127
bool cpu_trace_wram_watch_any();

// ---- DB, PB and S value watches ----

void cpu_trace_set_db_watch(uint8_t db, int32_t on);
void cpu_trace_set_pb_watch(uint8_t pb, int32_t on);
bool cpu_trace_db_watch_bit(uint8_t db);
bool cpu_trace_db_watch_set();
bool cpu_trace_pb_watch_bit(uint8_t pb);
void cpu_trace_set_s_range_watch(uint16_t lo, uint16_t hi, int32_t on);
bool cpu_trace_s_range_watch_on();

// ---- function watch ----

struct FuncWatchHit {
    uint8_t captured;
    int32_t frame;
    uint32_t pc24;
    TripRegs regs;
    char name[64];
    WatchStack<kFuncWatchStackMax, 64> stack;
};

// Watches a routine name (null: off) and clears the hit record. The text must stay valid while watched.
void cpu_trace_set_func_watch(const char *name);
uint32_t cpu_trace_func_watch_hash(); // 0: off
const FuncWatchHit *cpu_trace_func_watch_hit();

// ---- phantom-PC traps and unresolved traps ----

struct TrapHitCommon {
    uint8_t used;
    int32_t first_frame;
    uint64_t first_block_idx; // CPU trace write index at the first hit
    uint32_t repeat_count;
    TripRegs regs;
    WatchStack<kTrapStackMax, 64> stack;
    BlockHistory history;
};

struct PhantomHit {
    uint32_t pc24;
    char label[kPhantomLabelSize];
    TrapHitCommon c;
};

struct UnresolvedGotoHit {
    uint32_t source_pc24, target_pc24;
    char func[kTrapFuncSize];
    char target_label[kPhantomLabelSize];
    TrapHitCommon c;
};

struct UnresolvedStubHit {
    uint32_t target_pc24;
    char func[kTrapFuncSize];
    TrapHitCommon c;
};

// Adds a trap (nothing when that pc24 is already armed; the "registry full" line when 32 are).
void cpu_trace_phantom_arm(uint32_t pc24, const char *label);
void cpu_trace_phantom_arm_smc_set();
void cpu_trace_phantom_arm_unresolvable_goto_set();
void cpu_trace_phantom_disarm_all();
int32_t cpu_trace_phantom_armed_count();
int32_t cpu_trace_phantom_hit_count();
const PhantomHit *cpu_trace_phantom_hit(int32_t i); // null outside the used records

uint32_t cpu_trace_unresolved_goto_trap(CpuState *cpu, uint32_t source_pc24, uint32_t target_pc24, const char *func,
                                        const char *label);
uint32_t cpu_trace_unresolved_stub_trap(CpuState *cpu, uint32_t target_pc24, const char *func);
// A dispatch through a table at pc24 with an index the translation could not bound ($FFFF when the
// index is not known): a stub hit with target index AND $FFFFFF and func "dispatch_oob_$PC[INDEX]".
// Returns 0.
uint32_t cpu_trace_dispatch_oob(CpuState *cpu, uint32_t pc24, uint32_t index);
int32_t cpu_trace_unresolved_goto_count();
const UnresolvedGotoHit *cpu_trace_unresolved_goto_hit(int32_t i);
int32_t cpu_trace_unresolved_stub_count();
const UnresolvedStubHit *cpu_trace_unresolved_stub_hit(int32_t i);

// ---- off-rails table ----

struct OffrailsBucket {
    uint64_t key; // FNV-1a of the tag times the 64-bit FNV prime, XOR the address's bank bits
    uint64_t hit_count;
    int32_t first_frame, last_frame;
    uint32_t first_hint, last_hint; // 24-bit addresses of the first and last access
    char tag[24];
    char stack_top[64];
};

// cpu_trace_offrails (the counting hook) is declared in cpu_trace.h.
int32_t cpu_trace_offrails_count();
const OffrailsBucket *cpu_trace_offrails_bucket(int32_t i); // null outside 0 to count - 1

// ---- non-local-return counters ----

struct NlrCapture {
    uint8_t captured;
    uint32_t pc24;
    int32_t frame;
    uint8_t value;
    char func[64];
};

struct NlrSite {
    uint32_t hash;
    uint64_t count;
    char label[64];
};

struct NlrDiag {
    uint64_t site_exec_count;
    uint64_t pending_skip_writes;
    uint64_t pending_skip_reads_zero;
    uint64_t pending_skip_reads_nonzero;
    NlrCapture first_writer, first_consumer;
    NlrSite sites[kNlrSitesMax];
    uint32_t site_count;
};

void cpu_trace_nlr_site_exec(uint32_t unused_a, uint32_t unused_b, const char *label);
void cpu_trace_pending_skip_write(uint32_t unused, uint32_t pc24, uint32_t value, const char *func);
void cpu_trace_pending_skip_consume(uint32_t unused, uint32_t pc24, uint32_t value, const char *func);
const NlrDiag *cpu_trace_nlr_diag();

// ---- target-function sampler ----

// One field of a sample: a byte, a little-endian word, or a word whose high and low bytes come from two
// unrelated offsets. The fields of a table add up to 35 bytes.
enum class Gm14FieldKind : uint8_t { Byte, Word, SplitWord };
struct Gm14Field {
    const char *key;
    Gm14FieldKind kind;
    uint32_t offset;    // Byte, Word: the offset; SplitWord: the low byte's offset
    uint32_t offset_hi; // SplitWord: the high byte's offset
};

// Boundary recorders: the sampler step (kind 0 entry, 1 exit).
void cpu_trace_gm14_maybe_record(const char *routine_name, uint8_t kind);
void cpu_trace_gm14_clear(); // empties the ring, the write index and the tick; the cached target stays
uint64_t cpu_trace_gm14_write_index();
uint64_t cpu_trace_gm14_tick_ordinal();

// ---- the per-game default tables ----

struct PhantomSite {
    uint32_t pc24;
    const char *label;
};

struct CpuTraceWatchDefaults {
    const char *func_watch_name; // null: the function watch stays off
    const uint32_t *wram_first;  // bank $7E offsets armed before the tripwires
    uint32_t wram_first_count;
    const uint32_t *wram_second; // and after them
    uint32_t wram_second_count;
    const PhantomSite *smc_sites;
    uint32_t smc_count;
    const PhantomSite *goto_sites;
    uint32_t goto_count;
    uint16_t scoped_addr; // the scoped tripwire's bank $7E address and value
    uint8_t scoped_value;
    const char *gm14_target; // the sampler's routine name (null: the sampler records nothing)
    const Gm14Field *gm14_fields;
    uint32_t gm14_field_count;
};

// The table the default arming and the sampler use: the demo cartridge's own unless replaced. Replacing
// it (tests) also forgets the sampler's cached target. Main thread, while no guest runs.
const CpuTraceWatchDefaults *cpu_trace_watch_defaults();
void cpu_trace_set_watch_defaults(const CpuTraceWatchDefaults *table); // null: the built-in table

// Arms the default set in its fixed order, with its lines on stderr: the value, S-range and function
// watches, the first work-RAM watches, the tripwires, the phantom sites, the debug server's default
// register trace, DMA tripwire and work-RAM trace, and the second work-RAM watches. Running it again
// re-arms the tripwires (clearing their snapshots) and reuses the existing watch entries.
void cpu_trace_arm_default_watches();

// ---- steps of the recorders (emulation thread) ----

// Block hook: the phantom-PC traps, the block watches and the S-range watch.
void cpu_trace_phantom_check(CpuState *cpu, uint32_t pc24);
void cpu_trace_block_watch_check(CpuState *cpu, uint32_t pc24);
void cpu_trace_s_range_watch_check(CpuState *cpu, uint32_t pc24);
// Routine-entry hook: the routine watch, with the entry's name hash.
void cpu_trace_func_watch_check(CpuState *cpu, uint32_t pc24, uint32_t name_hash);
// DB change hook: the DB value watch.
void cpu_trace_db_watch_check(CpuState *cpu, uint32_t pc24, uint8_t old_db, uint8_t new_db);
// Work-RAM write hook: the watched bytes of the write become WRAM events (cpu_trace_wram_event), and a
// watch with a value trips once on it.
void cpu_trace_wram_watch_check(CpuState *cpu, uint8_t bank, uint16_t addr16, int32_t wram_offset, uint16_t old_value,
                                uint16_t new_value, uint32_t width);

// ---- for tests ----

// Empties every table of this module (the trap and off-rails tables too, which a run never clears),
// turns every watch off and restores the built-in defaults.
void cpu_trace_watch_reset_for_test();
