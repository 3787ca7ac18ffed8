// Interpreter bridge, shared by its own files only (interp_bridge*.cpp): the state that the run core,
// the bus, the tier entries and the idle detectors read and write together, one record (BridgeState)
// owned by interp_bridge.cpp, and the functions they call in each other. No other module includes this
// header; they use the accessors of runtime/interp_bridge.h.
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

// Slots of the dynamic-value cache: a power of two, hashed by mask.
enum : uint32_t { kBridgeDynamicSlots = 64 };

// One byte read from a coprocessor's register window (the SuperFX's $3000-$32FF): where and what. The
// spin detector keeps the latest of them, so that a loop polling the chip can be skipped only while the
// chip would answer each of its reads the same.
struct BridgeChipRead {
    uint32_t addr24;
    uint8_t value;
};
// The ring of the latest chip reads: a power of two, indexed by the read count.
enum : uint32_t { kBridgeChipReadRing = 256 };

struct BridgeBusState {
    int32_t timing_active = 0;             // 1 while an instruction executes: accesses are charged
    uint32_t cycles = 0;                   // bus accesses of the instruction in progress
    uint64_t master = 0;                   // their master clocks
    uint64_t volatile_read_epoch = 0;      // reads that are not ROM
    uint64_t continuous_read_epoch = 0;    // reads of things that change without a CPU write
    uint64_t dynamic_progress_epoch = 0;   // such reads that returned a new value
    BridgeDynamicSlot dynamic_values[kBridgeDynamicSlots] = {};
    uint64_t apu_pending_master = 0;       // master clocks owed to the audio unit
    // Reads of a coprocessor's register window: they are volatile reads, but count as continuous ones only
    // when they return something new, so that a loop polling an unchanging status can repeat. chip_reads
    // counts the bytes (the ring's index), chip_volatile_reads the volatile reads among them (a word read
    // is one volatile read of two bytes).
    uint64_t chip_reads = 0;
    uint64_t chip_volatile_reads = 0;
    BridgeChipRead chip_read_ring[kBridgeChipReadRing] = {};
};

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
// The longest loop pass the spin detector can measure: its ring holds this many steps.
enum : uint32_t { kBridgeSpinPassMax = 64 };

// The most chip-register bytes one measured pass may read.
enum : uint32_t { kBridgeSpinPassChipReadsMax = 32 };

// One pass of the loop that the last quiescent exit ended in, measured by the spin detector for the skip
// over the passes that follow (interp_bridge_run_until_wake).
struct BridgeSpinPass {
    int32_t exit_step = 0;       // the run's step counter at the exit
    int32_t steps = 0;           // instructions in one pass; 0: the pass could not be measured
    uint8_t reads_volatile = 0;  // the pass reads something else than ROM, bank $7E/$7F and chip registers
    uint8_t irq_unmasked = 0;    // i is clear at one of its steps at least
    uint64_t clocks = 0;         // master clocks of one pass, DRAM refresh not counted
    uint64_t cycles = 0;         // CPU cycles of one pass
    uint32_t step_clocks[kBridgeSpinPassMax] = {};  // each instruction of the pass, in order
    uint32_t step_cycles[kBridgeSpinPassMax] = {};
    // The registers and flags (the core's register block, PB:PC within) and the open-bus byte at the start
    // of each instruction, so that the guest can go on from any instruction boundary of a pass.
    uint64_t step_regs[kBridgeSpinPassMax][3] = {};
    uint8_t step_open_bus[kBridgeSpinPassMax] = {};
    // The chip-register bytes each instruction read (chip_reads[chip_first[k] .. chip_first[k + 1] - 1]),
    // and its volatile reads.
    uint8_t chip_first[kBridgeSpinPassMax + 1] = {};
    uint8_t step_volatile[kBridgeSpinPassMax] = {};
    BridgeChipRead chip_reads[kBridgeSpinPassChipReadsMax] = {};
};

struct BridgeRunState {
    int32_t depth = 0;                     // runs active now
    int32_t sched_depth = 0;               // of them, scheduler runs
    int32_t owner_is_scheduler = 0;        // the innermost run is a scheduler run
    int32_t owner_exit_valid = 0;
    uint16_t owner_exit_s = 0;             // the innermost run's exit S
    int32_t bounce_owner_depth = 0;        // the run depth that owns the bounce in progress; 0 = none
    int32_t bounce_tirvo_base = -1;        // the translated stack top when that bounce began
    uint32_t sched_yield_pc = 0;           // the innermost scheduler run's yield PC and flag
    uint16_t sched_yield_flag_addr = 0;
    uint8_t sched_yield_flag_value = 0;
    uint64_t master_deadline = 0;          // 0 = none
    uint32_t resume_pc24 = 0;
    // The last run ended on a quiescent, WAI or STP exit; each is read and cleared through its
    // interp_bridge_lle_took_* function.
    int32_t quiescent_yield = 0;
    int32_t wai_yield = 0;
    int32_t stop_yield = 0;
    BridgeSpinPass spin_pass;
    // The next until-quiescent run goes on where a quiescent exit left off: its step counter starts at
    // carry_step (as if the run had never ended), and with carry_spin_off the spin detector stays out of it.
    uint8_t carry_pending = 0;
    uint8_t carry_spin_off = 0;
    int32_t carry_step = 0;
};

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
// PCs a game may exclude from bouncing at once.
enum : int32_t { kBridgeBounceExclusionMax = 16 };

struct BridgeUnwindState {
    int32_t active = 0;                    // an unwind is armed
    uint32_t pc24 = 0;                     // where the consuming run resumes
    int32_t owner_depth = 0;               // the run depth that consumes it
    int32_t is_deadline = 0;
    int32_t next_is_deadline = 0;          // the next unwind armed is a deadline's
    uint32_t bounce_exclusions[kBridgeBounceExclusionMax] = {};  // call targets that never bounce
    int32_t bounce_exclusion_count = 0;
    int32_t scheduler_aot_policy = -1;     // -1 the CORVANE_LLE_BOUNCE switch, 0 never bounce, 1 always
};

void interp_bridge_clear_unwind();

// ---- the record (interp_bridge.cpp) ---------------------------------------------------------------------
struct BridgeState {
    BridgeBusState bus;
    BridgeRunState run;
    BridgeUnwindState unwind;
};
// The bridge's one record. The run core uses it directly; the other bridge files take this reference
// once (per call, or at start-up where the bus needs it on every access).
BridgeState &interp_bridge_state();
