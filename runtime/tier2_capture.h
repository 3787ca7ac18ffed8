// Coverage capture of untranslated sites: every place where control had to leave translated code for the
// interpreter, or where the interpreter met code with no translated entry (a discovery), what happened
// there, the interpreter's instruction counts and cycles per entry point, and the bytes of routines that
// run from work RAM. Exported for the translation toolchain as a JSON manifest rewritten whole (every 5 s,
// at exit, when capture is switched off, before a new identity replaces an old one) and a JSON-lines
// journal with one line per first sighting of a site and of each outcome at it.
// Off unless switched on; while off every recording entry returns at once and no file or folder is made.
// Threading: emulation thread only; the debug server reads the statistics unlocked (a stale count at worst).
#pragma once

#include <cstdint>
#include <cstdio>

enum : uint32_t {
    kTier2LookupSlots = 131072,  // open-addressed slots of the discovery table
    kTier2MaxRows = 65536,       // discovery rows at most; more count as overflow
    kTier2RamRoutineMax = 64,
    kTier2RamRoutineBytes = 512,
    kTier2CostSlots = 131072,  // instruction-cost entries
    kTier2CostProbes = 32,     // slots tried before a cost sample is dropped
    kTier2PathMax = 1023,      // longest manifest or journal path
};

// Site kinds of a discovery row.
enum : uint8_t {
    kTier2IndirectDispatch = 0,
    kTier2IndirectGoto = 1,
    kTier2BankMiss = 2,
    kTier2CallGap = 3,
    kTier2GotoGap = 4,
};

// Outcomes of a site handed to the interpreter (tier2_record).
enum : int32_t {
    kTier2Bail = 0,       // the interpreter run was abandoned
    kTier2Completed = 1,  // it returned normally
    kTier2Observed = 2,   // the interpreter itself met the target
    kTier2Yielded = 3,    // the run ended in a cooperative yield
};

// One discovery row, keyed by (site, target, mx byte, site kind).
struct Tier2CovRow {
    uint32_t site_pc24;
    uint32_t target_pc24;
    uint8_t mx;          // e << 2 | m << 1 | x at the site
    uint8_t site_kind;   // kTier2IndirectDispatch ... kTier2GotoGap
    uint64_t completed_hits;
    uint64_t observed_hits;
    uint64_t yielded_hits;
    uint64_t pending_hits;
    uint64_t sequence;       // the sequence number of the row's latest event
    uint32_t journal_flags;  // bit 0 first sighting; bits 1-4 outcome kinds bail, completed, observed, yielded
    const char *fallback_reason;  // from the entry probe; lives as long as the probe's texts
    uint64_t bail_hits;
    int32_t first_frame;
    int32_t last_frame;
};

// A routine reached in work RAM (banks $7E and $7F), with its bytes as first seen.
struct Tier2RamRoutine {
    uint32_t entry_pc24;
    uint32_t first_caller_pc24;
    uint8_t mx;  // e << 2 | m << 1 | x
    uint8_t nondeterministic;  // its bytes changed between two entries
    uint16_t likely_length;    // 0: the routine's end is not searched
    uint32_t hash;             // FNV-1a 32 of bytes
    uint64_t hits;
    int32_t first_frame;
    uint8_t bytes[kTier2RamRoutineBytes];
};

// Interpreted instructions and guest cycles of one entry point.
struct Tier2CostEntry {
    uint32_t pc24;
    uint8_t mx;  // m << 1 | x
    uint8_t e;
    uint8_t used;
    uint8_t processor;  // 0 S-CPU, 1 SA-1
    uint64_t instructions;
    uint64_t guest_cycles;
};

extern int g_tier2_capture_active;
extern uint32_t *g_tier2_lookup;  // 0 = empty slot, else row index + 1
extern Tier2CovRow *g_tier2_cov;
extern uint32_t g_tier2_cov_count;
extern uint32_t g_tier2_cov_capacity;
extern uint64_t g_tier2_cov_overflow;      // discoveries not recorded (table full or no memory)
extern uint64_t g_tier2_journal_failures;  // journal lines not written
extern uint64_t g_tier2_tier_hits;         // entries into the interpreter on behalf of translated code
extern Tier2RamRoutine g_ram_routines[kTier2RamRoutineMax];
extern uint32_t g_ram_routine_count;
extern uint64_t g_ram_routine_overflow;

// ---- the setting --------------------------------------------------------------------------------------

// Called when capture is switched off, while it is still on (the runtime writes the manifest there).
typedef void (*Tier2CheckpointHook)();
// Why a target has no exact translated entry; the text must live for the whole process.
typedef const char *(*Tier2EntryProbe)(uint32_t target_pc24, uint8_t mx);

// Each stores its values and resolves the setting again: the configuration value, else the coverage mod's
// selection or the game's default; over that CORVANE_TIER2_CAPTURE (or CORVANE_TIER2), else a set
// CORVANE_TIER2_JOURNAL; over everything the launch value. Values < 0 mean "not given".
// tier2_capture_configure returns whether capture is on.
int tier2_capture_configure(int exposed, int config_value, int launch_value);
void tier2_capture_set_default_enabled(bool enabled);
void tier2_capture_set_selection(bool selected);
void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook hook);
void tier2_capture_set_entry_probe(Tier2EntryProbe probe);

bool tier2_capture_enabled();  // resolves the setting first when nothing has yet
bool tier2_capture_exposed();  // the launcher offers the coverage option (kept for the host)
// "launch", "environment", "journal environment", "config", "mod" or "default".
const char *tier2_capture_setting_source();
bool tier2_capture_has_identity();
bool tier2_capture_journal_failed();
uint64_t tier2_capture_dropped_costs();
uint64_t tier2_capture_next_sequence();  // increments and returns

// ---- identity -------------------------------------------------------------------------------------------

// The loaded ROM's SHA-256 (hex), module id (null: "main"), program digest and mapper name. Closes the
// journal, archives an explicitly named manifest of an earlier identity, drops the cost table and makes
// the next path use set the paths up again.
void tier2_capture_set_identity(const char *rom_sha256_hex, const char *module_id, const char *program_digest,
                                const char *mapper_name);
void tier2_capture_set_build_digest(const char *digest);

// ---- paths ----------------------------------------------------------------------------------------------

// Both set the paths up on first use (under the title, null: "unknown") and return an empty text when
// that failed. Valid until the next identity change.
const char *tier2_capture_manifest_path(const char *title);
const char *tier2_capture_journal_path(const char *title);

// ---- recording ------------------------------------------------------------------------------------------

// Row index, or -1 when capture is off or the row cannot be had (counted in g_tier2_cov_overflow). Mode -1:
// a tier entry hands the site to the interpreter (one pending hit, journalled on first sighting).
int32_t tier2_discover(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, int32_t mode);
// Records an outcome (kTier2Bail ... kTier2Yielded) at the row; its index, or -1.
int32_t tier2_record(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, int32_t outcome);
// Notes a target in banks $7E/$7F as a work-RAM routine; other banks are ignored.
void ram_routine_note(uint32_t target, uint32_t site, uint8_t mx);
// One interpreted instruction (mx = m << 1 | x) of processor 0 (S-CPU) or 1 (SA-1).
void tier2_capture_cpu_instruction(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t e, uint32_t cycles);
void tier2_capture_instruction(uint32_t pc24, uint8_t mx, uint8_t e, uint32_t cycles);
// The entry probe's reason, or "exact_entry_unavailable" without a probe.
const char *tier2_capture_entry_reason(uint32_t target, uint8_t mx);

// ---- files ----------------------------------------------------------------------------------------------

// The open journal (opened once, appending), or null when capture is off or the journal failed. A journal
// named by CORVANE_TIER2_JOURNAL is opened as it is; the one beside the manifest only when it is this
// user's own file and no link.
FILE *tier2_capture_journal(const char *title);
// Writes one journal line for the row; 0 (and one more journal failure) when nothing was written.
int tier2_journal_row(const Tier2CovRow *row);
// The opening of every record: schema, capture id, title, sequence and identity, ending in a comma.
void tier2_capture_write_header(FILE *file, const char *title, bool discovery);
// The "dropped_cost_samples" and "costs" members (no comma after them).
void tier2_capture_write_costs(FILE *file);
// Writes the manifest to a temporary file of its own made new beside path and moves that over path; a
// failure leaves path as it was and says so on stderr. Nothing while capture is off or with an empty
// path. True only when the manifest was written and moved into place.
bool Tier2CoverageWriteManifest(const char *path, const char *title);
// Writes the manifest (a new sequence number) into a stream of the caller's own, left open; false when a
// write failed.
bool Tier2CoverageWriteManifestTo(FILE *file, const char *title);
// The manifest at the manifest path, when capture is on and has an identity.
void Tier2CoverageWriteDefaultManifest(const char *title);
// A manifest holding only the instruction costs; true when capture is off.
bool tier2_capture_write_cost_checkpoint(const char *title);
// One journal line for a discovery made elsewhere; state > 0 observed, 0 bail, < 0 pending. True when
// capture is off or the line was written.
bool tier2_capture_append_discovery(const char *title, uint32_t site, uint32_t target, const char *entry_mx,
                                    const char *site_kind, int state, int32_t frame);
void tier2_capture_flush();
void tier2_capture_close();  // at exit

// ---- lifecycle and statistics ---------------------------------------------------------------------------

// Writes the manifest of the present identity (when capture is on), then drops the discoveries, the
// work-RAM routines and the counters. At start-up, before the identity is set.
void Tier2CoverageReset();
// Once per frame: the journal flushed when the second changes, the manifest rewritten every 5 s.
void Tier2CoverageTick();

uint64_t interp_tier_hit_count();
// Any pointer may be null.
void interp_tier2_stats(uint32_t *distinct_sites, uint64_t *completed_total, uint64_t *bail_total);
// An indented "tier2_coverage" member (with its trailing comma) for a larger JSON document.
void Tier2CoverageDumpJson(FILE *file);

// Test seam: the wall clock in seconds that the periodic work reads; null restores time().
void tier2_capture_set_clock(int64_t (*now_seconds)());
