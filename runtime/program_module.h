// Program modules and translated-routine dispatch: the registry of generated trees (at most 16), the
// selection of the dispatch and work-RAM guard tables that lookups use, the binary-search lookup by
// 24-bit address and live M/X widths (with the ROM bank-mirror retry), the FNV-1a guard that refuses
// work-RAM routines whose bytes changed since translation, the dispatch operations and their log ring.
// Threading: emulation thread only; registration runs during static construction, before any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct CpuState;

// A translated routine: 0 after a normal return (it popped its own return frame of `hrv` bytes),
// N > 0 to make its N nearest native callers return at once as well.
typedef uint32_t (*CpuRoutine)(CpuState *cpu);

// One row of a dispatch table. Tables are sorted by pc24 ascending, each address once.
struct CpuDispatchEntry {
    uint32_t pc24;
    CpuRoutine entries[4]; // by (m << 1) | x: M0X0, M0X1, M1X0, M1X1; null where not translated
    uint8_t inline_arg_bytes;
};

// One row of a work-RAM guard table, sorted by pc24.
struct RamRoutineGuard {
    uint32_t pc24;
    uint32_t length; // bytes covered
    uint32_t fnv;    // FNV-1a 32 of those work-RAM bytes when the routine was translated
};

// One generated tree. Owned by the module that declares it; the registry keeps the pointer only.
struct ProgramModule {
    const char *id;    // unique among registered modules
    const char *label; // never read by the runtime
    const CpuDispatchEntry *dispatch;
    uint32_t dispatch_count;
    const RamRoutineGuard *guards;
    uint32_t guard_count;
    uint32_t rom_size;  // image length the tree was built for; 0 = any
    uint8_t rom_sha256[32];
    const char *program_digest; // 64 hex digits
    const char *build_digest;   // 64 hex digits
};

enum : uint32_t {
    kProgramModuleMax = 16,
    kCpuDispatchLogSize = 1024,
    kRamGuardReportSize = 32,
    kCpuDispatchNoSource = 0xFFFFFF,
    kFnv1a32Start = 0x811C9DC5u,
    kFnv1a32Prime = 16777619u,
};

// ---- registry and selection ----

// 1 registered, 0 refused (no id, a duplicate id, or a full registry; each with its message on stderr).
int snes_program_module_register(const ProgramModule *module);
uint32_t snes_program_module_count();
// Null when the index is out of range.
const ProgramModule *snes_program_module_at(uint32_t index);
// The first module whose id equals `id`; null for a null id or no match.
const ProgramModule *snes_program_module_find(const char *id);
// 1 when module, image and length are given, rom_size is 0 or equals `length`, and the image's SHA-256
// equals rom_sha256; else 0.
int snes_program_module_rom_matches(const ProgramModule *module, const uint8_t *image, size_t length);
// Makes the module active and selects its two tables; null makes none active, and the tables of the module
// registered as "main" (the game's own) apply, or none when no such module is registered.
void snes_program_module_select(const ProgramModule *module);
const ProgramModule *snes_program_module_active();

void cpu_select_program(const CpuDispatchEntry *dispatch, uint32_t dispatch_count, const RamRoutineGuard *guards,
                        uint32_t guard_count);
// Selects an empty table (count 0), so no translated routine is found. Returns that table.
const CpuDispatchEntry *cpu_select_interpreted_program();
// True when the dispatch table that lookups use (the selected one, else the built-in one) has a row, so
// translated routines can run; false when every routine runs in the interpreter, as after a ROM that did
// not match the module.
bool cpu_translated_routines_enabled();

// Start-up identity check of the loaded cartridge (the image without a copier header): the active module,
// else the one registered as "main", must match it by snes_program_module_rom_matches. On a match that
// module is selected and true is returned; otherwise the interpreted program is selected (every routine
// runs in the interpreter), a "[program-module]" line says why, and false is returned.
bool snes_program_module_bind_rom(const uint8_t *image, size_t length);
// The same check with the image's SHA-256 already known (digest of exactly those length bytes).
bool snes_program_module_bind_rom_digest(size_t length, const uint8_t digest[32]);

// ---- dispatch (targets are masked to 24 bits) ----

// Continue at a target reached by a return or a jump. A routine for the target (or its bank mirror):
// hrv = 0, PB = target bank, its result. A row for the target without a usable routine: hrv = 0,
// PB = target bank, interp_tier_dispatch_popped_return (state, target, source, s_value). No row: PB =
// target bank, S = s_value, 0.
uint32_t cpu_dispatch_pc_from(CpuState *state, uint32_t target, uint16_t s_value, uint32_t source);
uint32_t cpu_dispatch_pc(CpuState *state, uint32_t target, uint16_t s_value);
// A JSR-like call that pushes the 2-byte return frame (return address + 2) itself; a routine runs with
// hrv = 2, else interp_tier_run_call (state, target, return address).
uint32_t cpu_dispatch_call_pc(CpuState *state, uint32_t target, uint32_t return_address);
// A call whose return frame the caller already pushed: a routine runs with hrv = frame_size, else
// interp_tier_run_call_frame (state, target, return address, frame_size, return_pc_out).
uint32_t cpu_dispatch_call_pc_pushed(CpuState *state, uint32_t target, uint32_t return_address, uint8_t frame_size,
                                     uint32_t *return_pc_out);
// Enters a routine only if one exists (hrv = frame_size, its result); otherwise 0 and nothing runs.
uint32_t cpu_dispatch_pc_paired(CpuState *state, uint32_t target, uint8_t frame_size);
// True when a routine exists for the address (or its bank mirror) in the live widths and the RAM guard
// allows it. No side effect beyond the guard's bus notes.
bool cpu_dispatch_has_entry(CpuState *state, uint32_t address);
// inline_arg_bytes of the address's row (or its bank mirror's), else 0. Widths and guards are not consulted.
uint8_t cpu_dispatch_inline_arg_bytes(uint32_t address);
// Why the address has or lacks a translated entry for `variant` ((m << 1) | x): "missing_entry",
// "missing_exact_variant", "compiled_entry_available_check_policy", "ram_guard_mismatch" or
// "ram_guard_missing". The coverage capture's entry probe.
const char *cpu_dispatch_entry_reason(uint32_t address, uint8_t variant);
// True when a machine with a ROM image exists, 1 <= length <= 4, the bytes fit in the image, and the
// cartridge maps each address + k of the bank onto the image byte at offset + k itself.
bool cpu_aot_rom_mapping_matches(uint32_t address, uint32_t offset, uint32_t length);

// ---- dispatch log ----

struct CpuDispatchLogEvent {
    uint32_t pc24;
    uint32_t source_pc24; // kCpuDispatchNoSource when there is none
    const char *func;     // g_last_tirvo_func at the time; may be null
    uint8_t mx;           // variant index (m << 1) | x
    uint8_t found;        // a routine was reached
    uint8_t mirror;       // reached through the bank mirror
    uint8_t reserved;     // 0
    int32_t frame;
};

extern CpuDispatchLogEvent g_dispatch_log[kCpuDispatchLogSize];
extern uint32_t g_dispatch_log_idx; // events ever written
extern uint64_t g_dispatch_found1;  // dispatches that reached a routine
extern uint64_t g_dispatch_found0;  // the rest

uint32_t cpu_dispatch_log_count();
// Event i while it is among the last 1,024 written; else null.
const CpuDispatchLogEvent *cpu_dispatch_log_at(uint32_t index);
void cpu_dispatch_found_totals(uint64_t *found, uint64_t *missing);
void CpuDispatchLogDumpJson(FILE *file);

// ---- the interpreter tier that misses fall back to ----
// By default the bridge's tier entries; tests put their own in place. Null restores the bridge's.
struct CpuDispatchInterpTier {
    uint32_t (*dispatch_popped_return)(CpuState *state, uint32_t target, uint32_t site, uint16_t s_restore);
    uint32_t (*run_call)(CpuState *state, uint32_t target, uint32_t site);
    uint32_t (*run_call_frame)(CpuState *state, uint32_t target, uint32_t site, uint8_t frame_size,
                               uint32_t *return_pc_out);
};
void cpu_dispatch_set_interp_tier(const CpuDispatchInterpTier *tier);
