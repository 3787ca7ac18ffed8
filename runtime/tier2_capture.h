// Coverage capture of untranslated sites: discoveries, outcomes, work-RAM routines, instruction costs and
// their manifest and journal. Stand-in until coverage capture is built: capture is always off, so every
// recording entry finds nothing and records nothing, and no file is written.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

// One discovery row, keyed by (site, target, mx byte, site kind).
struct Tier2CovRow {
    uint32_t site_pc24;
    uint32_t target_pc24;
    uint8_t mx;          // e << 2 | m << 1 | x at the site
    uint8_t site_kind;   // 0 indirect dispatch, 1 indirect goto, 2 bank miss, 3 call gap, 4 goto gap
    uint64_t completed_hits;
    uint64_t observed_hits;
    uint64_t yielded_hits;
    uint64_t pending_hits;
    uint64_t sequence;
    uint32_t journal_flags;  // bit 0 first sighting; bits 1-4 outcome kinds bail, completed, observed, yielded
    const char *fallback_reason;
    uint64_t bail_hits;
    int32_t first_frame;
    int32_t last_frame;
};

extern int g_tier2_capture_active;
extern Tier2CovRow *g_tier2_cov;
extern uint32_t g_tier2_cov_count;

bool tier2_capture_enabled();
uint64_t tier2_capture_next_sequence();
// Row index, or -1 when capture is off or the row cannot be had. mode -1: a tier entry hands the site over.
int32_t tier2_discover(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, int32_t mode);
// Outcome 0 bail, 1 completed, 2 observed, 3 yielded; -1 when nothing was recorded.
int32_t tier2_record(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, int32_t outcome);
void ram_routine_note(uint32_t target, uint32_t site, uint8_t mx);
// One interpreted S-CPU instruction (mx = m << 1 | x).
void tier2_capture_instruction(uint32_t pc24, uint8_t mx, uint8_t e, uint32_t cycles);
// One instruction of a processor: 0 the S-CPU, 1 the SA-1 (listed as "sa1"); nothing while capture is off.
void tier2_capture_cpu_instruction(uint32_t processor, uint32_t pc24, uint8_t mx, uint8_t e, uint32_t cycles);
// Writes one journal line for the row; 0 when nothing was written.
int tier2_journal_row(const Tier2CovRow *row);
void tier2_capture_flush();
bool tier2_capture_has_identity();
// Empty text when the paths could not be set up.
const char *tier2_capture_manifest_path(const char *title);
void Tier2CoverageWriteManifest(const char *path, const char *title);

// Setting and identity, called by the runtime's start-up and the game registration. The stand-in
// keeps nothing: capture stays off whatever is asked.
typedef void (*Tier2CheckpointHook)();
typedef const char *(*Tier2EntryProbe)(uint32_t target_pc24, uint8_t mx);
int tier2_capture_configure(int exposed, int config_value, int launch_value);  // 0: capture off
void tier2_capture_set_default_enabled(bool enabled);
void tier2_capture_set_selection(bool selected);
void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook hook);
void tier2_capture_set_entry_probe(Tier2EntryProbe probe);
void tier2_capture_set_identity(const char *rom_sha256_hex, const char *module_id, const char *program_digest,
                                const char *mapper_name);
void tier2_capture_set_build_digest(const char *digest);

// Lifecycle: reset at start-up before the identity is set; tick once per frame; the default manifest at exit.
void Tier2CoverageReset();
void Tier2CoverageTick();
void Tier2CoverageWriteDefaultManifest(const char *title);
