// Shared pieces of the debug server's memory, machine-state, state-file and runtime-introspection
// commands (debug_cmd_memory.cpp, debug_cmd_runtime.cpp, debug_cmd_statefile.cpp): the output-file
// replies, the formatters that tests check on their own, and the multiply/divide self-test.
// Threading: server thread, under a hold where the machine is read.
#pragma once

#include "console/ppu_widescreen_config.h"
#include "diagnostics/debug_output.h"

#include <cstdint>
#include <string>

struct Cpu;
struct Snes;
struct SuperFx;
struct Ppu;

// The running guest's registers in the machine's Cpu record form: the runtime's register file
// (CpuState, what translated code and the interpreter run on) and, as pc, the low 16 bits of the address
// where the frame driver resumes the guest (0 before it booted). Never the machine's own Cpu record,
// which the running game does not use. Emulation thread, or server thread under the hold.
void dbg_live_cpu_read(Cpu *out);
// Puts the registers back into the register file; pc and pb move the resume address (pc within the
// bank pb; nothing before the guest booted). Same threads as dbg_live_cpu_read.
void dbg_live_cpu_write(const Cpu &cpu);

// Checks a client-given file name against the debug folder rule; on refusal sends
// {"error":"bad file name: <reason>","file":"<name>"} and returns false.
bool dbg_resolve_output(const char *name, DebugOutputFile *out);
// {"error":"cannot write debug/<name>"}.
void dbg_reply_cannot_write(const DebugOutputFile &file);

// The "elasticBands" value of get_ppu_state: a JSON array of the used bands, or the JSON string
// "overflow" (and false) when they do not fit its 3,072-byte budget.
bool dbg_format_elastic_bands(const PpuWidescreenConfig &config, std::string *out);

// The get_superfx_state object (no newline); false when it would pass 8,192 bytes.
bool dbg_format_superfx_state(const SuperFx *chip, const Ppu *ppu, std::string *out);

// The multiply/divide unit's registers as the self-test saves and restores them.
struct MulDivRegisters {
    uint8_t multiplicand;
    uint16_t product;
    uint16_t dividend;
    uint16_t quotient;
};
struct MulDivResult {
    int32_t mul_bad = 0;
    int32_t div_bad = 0;
    int32_t divz = 0;
    char example[96] = "";
};
// The register path the self-test drives; tests hand in a faulty one.
typedef uint8_t (*MulDivRead)(Snes *snes, uint32_t address);
typedef void (*MulDivWrite)(Snes *snes, uint32_t address, uint8_t value);
MulDivRegisters dbg_muldiv_save(const Snes *snes);
void dbg_muldiv_restore(Snes *snes, const MulDivRegisters &saved);
// passes >= 1; the bus functions default to snes_read and snes_write.
MulDivResult dbg_muldiv_run(Snes *snes, int32_t passes, MulDivRead read = nullptr, MulDivWrite write = nullptr);

// Handlers.
void dbg_cmd_read_ram(const char *args);
void dbg_cmd_dump_ram(const char *args);
void dbg_cmd_read_sram(const char *args);
void dbg_cmd_dump_cart(const char *args);
void dbg_cmd_dump_vram(const char *args);
void dbg_cmd_dump_oam(const char *args);
void dbg_cmd_dump_cgram(const char *args);
void dbg_cmd_write_ram(const char *args);
void dbg_cmd_zero_ram(const char *args);
void dbg_cmd_fingerprint(const char *args);
void dbg_cmd_get_cpu_state(const char *args);
void dbg_cmd_set_cpu(const char *args);
void dbg_cmd_get_v2_cpu(const char *args);
void dbg_cmd_get_ppu_state(const char *args);
void dbg_cmd_get_interrupt_state(const char *args);
void dbg_cmd_get_dma_state(const char *args);
void dbg_cmd_get_superfx_state(const char *args);
void dbg_cmd_cx4_state(const char *args);
void dbg_cmd_oam_state(const char *args);
void dbg_cmd_muldiv_check(const char *args);

void dbg_cmd_save_state(const char *args);
void dbg_cmd_load_state(const char *args);

void dbg_cmd_profile_on(const char *args);
void dbg_cmd_profile_off(const char *args);
void dbg_cmd_profile(const char *args);
void dbg_cmd_latches(const char *args);
void dbg_cmd_get_functions(const char *args);
void dbg_cmd_cyc_anchor(const char *args);
void dbg_cmd_cyc_anchor_reset(const char *args);
void dbg_cmd_cyc_region(const char *args);
void dbg_cmd_cyc_ring(const char *args);
void dbg_cmd_call_stack(const char *args);
void dbg_cmd_stackbal(const char *args);
void dbg_cmd_func_snap_set(const char *args);
void dbg_cmd_func_snap_count(const char *args);
void dbg_cmd_func_snap_get_n(const char *args);
void dbg_cmd_interp_stats(const char *args);
void dbg_cmd_interp_profile(const char *args);
void dbg_cmd_dispatch_log_get(const char *args);
void dbg_cmd_tier2_dump(const char *args);
void dbg_cmd_resume_ring(const char *args);
void dbg_cmd_interp_edges(const char *args);
