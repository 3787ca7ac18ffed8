// Interpreter bridge, shared by its own files only (interp_bridge*.cpp): the state that the run core,
// the bus, the tier entries and the idle detectors read and write together. No other module includes
// this header; they use the accessors of runtime/interp_bridge.h.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

#include "runtime/interp_bridge.h"

struct CpuState;
struct Interp816;

// ---- bus timing, progress epochs, APU debt (interp_bridge_bus.cpp) -------------------------------------
struct BridgeDynamicSlot {
    uint32_t address;
    uint8_t value;
    uint8_t valid;
    uint8_t zero[2];
};
static_assert(sizeof(BridgeDynamicSlot) == 8, "the SRBI block stores the cache as 8-byte slots");

extern int32_t s_interp_bus_timing_active;
extern uint32_t s_interp_bus_cycles;
extern uint64_t s_interp_bus_master;
extern uint64_t s_interp_volatile_read_epoch;
extern uint64_t s_interp_continuous_read_epoch;
extern uint64_t s_interp_dynamic_progress_epoch;
// Slots of the dynamic-value cache: a power of two, hashed by mask.
enum : uint32_t { kBridgeDynamicSlots = 64 };
extern BridgeDynamicSlot s_bridge_dynamic_values[kBridgeDynamicSlots];
extern uint64_t s_apu_pending_master;

// Around one instruction (its fetch and execution): checks the ROM chunk table against the cartridge once,
// so the accesses in between skip that check. Nothing between begin and end may load or free a cartridge.
void bridge_rom_table_check_begin();
void bridge_rom_table_check_end();
// Begin, then the byte at pc24 when it lies in a ROM chunk the bus already knows, read without touching the
// bus (*known false otherwise): for an opcode that the interpreter fetches again through the bus right after.
uint8_t bridge_rom_table_check_begin_peek(uint32_t pc24, bool *known);
int64_t bridge_apu_flush_threshold();
// After an instruction: add its master-clock delta to the debt and pay it once it reaches the threshold.
void bridge_apu_debt_add(CpuState *cpu, uint64_t delta);

// ---- run nesting and scheduler state (interp_bridge.cpp) ------------------------------------------------
extern int32_t s_interp_bridge_depth;
extern int32_t s_lle_sched_depth;
extern int32_t s_interp_owner_is_scheduler;
extern int32_t s_interp_owner_exit_valid;
extern uint16_t s_interp_owner_exit_s;
extern int32_t s_interp_bounce_owner_depth;
extern int32_t s_interp_bounce_tirvo_base;
extern uint32_t s_sched_yield_pc;
extern uint16_t s_sched_yield_flag_addr;
extern uint8_t s_sched_yield_flag_value;
extern uint64_t s_lle_master_deadline;
extern uint32_t s_lle_resume_pc24;
extern int32_t s_lle_quiescent_yield;
extern int32_t s_lle_wai_yield;
extern int32_t s_lle_stop_yield;

// The run core: parameters in the order the bridge documents them.
int32_t _interp_run_core(CpuState *cpu, uint32_t start, uint16_t exit_s, uint32_t *first_pc_out,
                         uint32_t *return_pc_out, int32_t scheduler_word, uint16_t yield_flag_addr,
                         uint8_t yield_flag_value, int32_t step_reset, const uint32_t *exit_pcs,
                         int32_t exit_pc_count, int32_t interrupt);
// The stable scope name of a run started at pc24 ("interp@$%06X").
const char *interp_bridge_scope_name(uint32_t pc24);
// Loads registers and flags of the CpuState into a core (not PB/PC).
void load_interp_from_cpu(Interp816 *core, const CpuState *cpu);

// ---- yield-unwind, exclusions, policy, rings (interp_bridge_tier.cpp) ----------------------------------
extern int32_t s_lle_unwind_active;
extern uint32_t s_lle_unwind_pc24;
extern int32_t s_lle_unwind_owner_depth;
extern int32_t s_lle_unwind_is_deadline;
extern int32_t s_lle_next_unwind_is_deadline;
// PCs a game may exclude from bouncing at once.
enum : int32_t { kBridgeBounceExclusionMax = 16 };
extern uint32_t s_lle_bounce_exclusions[kBridgeBounceExclusionMax];
extern int32_t s_lle_bounce_exclusion_count;
extern int32_t s_scheduler_aot_policy;

void interp_bridge_clear_unwind();
