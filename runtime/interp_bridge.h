// Interpreter bridge: runs guest code in an `Interp816` core on the shared `CpuState`, charges every
// instruction to the master clock, keeps the beam, the coprocessors and the audio unit in step, bounces
// interpreted calls into translated routines and takes translated code back through the tier entries.
// Also the LLE scheduler interface, the yield-unwind, the diagnostic rings and the "SRBI" rollback block.
// Threading: emulation thread only; nothing here is locked or atomic (the APU lock is taken inside).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct CpuState;
struct Interp816;

// The yield value: a skip count no chain of translated frames exhausts (see interp_bridge_lle_yield_unwind).
constexpr uint32_t kInterpYieldUnwind = 0x40000000u;

// Run results: 0 abandoned (step cap, contained bail), 1 stopped normally, r >= 2 skip r - 2 native frames.

// 1 while the bridge runs guest code (0 during a bounce); the machine's bus reads it.
extern int g_interp_apu_driving;
// PB:PC of the instruction the interpreter is executing (write attribution); 0 outside.
extern uint32_t g_interp_wlog_pc24;
extern uint64_t g_interp_bridge_steps;    // instructions interpreted
extern uint64_t g_interp_bridge_bounces;  // bounces into translated routines taken
// Bytes and words written through the bridge bus since start or the last interp_bridge_reset_dynamic_cache.
extern uint64_t g_interp_bridge_write_epoch;

typedef void (*InterpBridgePcHook)(uint32_t pc24, uint8_t m, uint8_t x);
extern InterpBridgePcHook g_interp_bridge_pc_hook;      // before every instruction; null = none
extern InterpBridgePcHook g_interp_bridge_bounce_hook;  // before every bounce; null = none

// ---- run entries ----------------------------------------------------------------------------------------
// The general entry: parameters 1-8 and the interrupt bit of the run core. scheduler_word: 0 plain run,
// -2 run until quiescent, anything else loop mode with that 24-bit yield PC.
int32_t interp_bridge_run_ex2(CpuState *cpu, uint32_t start_pc24, uint16_t exit_s, uint32_t *first_pc_out,
                              uint32_t *return_pc_out, int32_t scheduler_word, uint16_t yield_flag_addr,
                              uint8_t yield_flag_value, int32_t interrupt);
// Plain run from pc24 with exit S = the current S.
int32_t interp_bridge_run(CpuState *cpu, uint32_t pc24);
int32_t interp_bridge_run_loop(CpuState *cpu, uint32_t pc24, uint32_t yield_pc24, uint16_t flag_addr,
                               uint8_t flag_value);
// Scheduler run (word -2); the frame driver arms the master deadline around it.
int32_t interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc24);
// The frame drivers' run of the guest: an until-quiescent run that, with a master deadline armed, does not
// end at a quiescent exit. The guest only spins there until something wakes it, so the clock moves over
// the passes of its loop that end before the next thing that can (interp_idle_spin_skip), and the run goes
// on from the same PC as if it had never stopped. It ends as an until-quiescent run without the spin
// detector would: at the deadline, a pending IRQ, WAI, STP or the step cap. Without a deadline it is
// interp_bridge_run_until_quiescent.
int32_t interp_bridge_run_until_wake(CpuState *cpu, uint32_t pc24);
// Notes the interrupt for the PPU/DMA statistics, then a plain run that ends at RTI. Run at the top (not
// under a bounce) with a master deadline armed, it is abandoned (result 0) once the deadline is reached.
int32_t interp_bridge_run_interrupt(CpuState *cpu, uint32_t pc24);
// Loop-mode run with flag value 0.
int32_t interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc24, uint32_t yield_pc24, uint16_t flag_addr);
// Runs a guest task until it reaches one of the exit PCs (23-bit compare); the step counter restarts at 1
// after every bounce. Result as for any run.
int32_t interp_bridge_resume_task(CpuState *cpu, uint32_t pc24, uint16_t exit_s, const uint32_t *exit_pcs,
                                  int32_t exit_pc_count);

// Copies the registers and flags of a core into the CpuState (P composed from the flag bytes).
void sync_interp_to_cpu(const Interp816 *core, CpuState *cpu);

// Whether the PEA #$C2AE quirk (Y cleared) is carried into every run's core record. On by default: this
// game's code relies on it; the program entry may set it explicitly.
void interp_bridge_set_pea_c2ae_clears_y(int on);

// ---- pre-opcode hooks -----------------------------------------------------------------------------------
typedef void (*InterpPreOpcodeHook)(CpuState *cpu, uint32_t pc24);
// 0 when fn is null or the table (192 rows) is full; 1 when the pair is present or was appended.
int interp_bridge_add_pre_opcode_hook(uint32_t pc, InterpPreOpcodeHook fn);
// fn null empties the whole table; a row with the same pc gets fn; else appended (full: one message).
void interp_bridge_set_pre_opcode_hook(uint32_t pc, InterpPreOpcodeHook fn);
// From inside a hook: continue at pc24 instead of executing the current instruction.
void interp_bridge_pre_opcode_redirect(uint32_t pc24);
// The interpreter core's per-opcode hook: does nothing, returns 0.
int interp816_opcode_hook(Interp816 *core, uint8_t opcode);
// 1 when pc24 is in the interpreter-target list (CORVANE_LLE_INTERP_TARGET_FILE, loaded on first use).
int rtl_aot_node_denied(uint32_t pc24);

// ---- bus (the core's callbacks; owner is the CpuState) --------------------------------------------------
uint8_t bridge_bus_read(void *cpu, uint32_t addr24);
void bridge_bus_write(void *cpu, uint32_t addr24, uint8_t value);
// Word fast paths: false declines and the core falls back to byte accesses.
bool bridge_bus_read_word(void *cpu, uint32_t addr_lo, uint32_t addr_hi, uint16_t *out);
bool bridge_bus_write_word(void *cpu, uint32_t addr_lo, uint32_t addr_hi, uint16_t value, int rmw);
// Pays the APU debt now (or drops it with CORVANE_INTERP_NOAPU).
void bridge_apu_flush(CpuState *cpu);
// Empties the dynamic value cache and zeroes the continuous, progress, volatile and write epochs.
void interp_bridge_reset_dynamic_cache();
uint64_t interp_bridge_apu_debt();  // master clocks owed to the audio unit

// ---- tier entries (translated code -> interpreter); results in the translated-routine convention -------
uint32_t interp_tier_dispatch(CpuState *cpu, uint32_t target);
uint32_t interp_tier_dispatch_interrupt(CpuState *cpu, uint32_t target);
uint32_t interp_tier_dispatch_balanced(CpuState *cpu, uint32_t target, uint32_t site, uint16_t exit_s,
                                       uint8_t frame_size, int kind);
uint32_t interp_tier_dispatch_tail_ex(CpuState *cpu, uint32_t target, uint32_t site, uint16_t exit_s,
                                      uint8_t frame_size, int kind);
uint32_t interp_tier_dispatch_tail(CpuState *cpu, uint32_t target, uint32_t site, uint16_t exit_s,
                                   uint8_t frame_size);
uint32_t interp_tier_dispatch_popped_return(CpuState *cpu, uint32_t target, uint32_t site, uint16_t restore_s);
uint32_t interp_tier_dispatch_rewritten_return(CpuState *cpu, uint32_t target, uint32_t site);
uint32_t interp_tier_run_call(CpuState *cpu, uint32_t target, uint32_t site);
uint32_t interp_tier_run_call_frame(CpuState *cpu, uint32_t target, uint32_t site, uint8_t frame_size,
                                    uint32_t *return_pc_out);
uint32_t interp_tier_dispatch_bank_miss(CpuState *cpu, uint32_t target, uint16_t exit_s, uint8_t frame_size);
uint64_t interp_tier_hit_count();

// ---- LLE scheduler --------------------------------------------------------------------------------------
// 0 disarms. Until-quiescent runs end at it (resume there); top-level interrupt runs are abandoned at
// it; translated code reached from a scheduler run yields to it.
void interp_bridge_set_master_deadline(uint64_t master);
uint32_t interp_bridge_lle_resume_pc();                    // 0 = none
int interp_bridge_set_lle_resume_pc(uint32_t pc24);        // returns 0
int interp_bridge_in_lle_scheduler();
int interp_bridge_lle_took_wai();        // read and clear
// Read and clear: 1 when a run ended because its core executed STP (any mode, any depth; an outer run
// ends too when its bounce comes back). The guest's CPU is then stopped until a console reset.
int interp_bridge_lle_took_stop();
int interp_bridge_lle_took_quiescent();  // read and clear
// The S-CPU's IRQ input: the PPU's H/V IRQ, or a cartridge chip's line (SuperFX, CX4, SA-1) raised.
// An until-quiescent run ends when it is up and unmasked; the frame driver then runs the IRQ handler.
bool interp_bridge_irq_line_up();
int interp_bridge_lle_master_deadline_reached(CpuState *cpu);
// Arms an unwind to resume_pc24 for the run that owns the bounce; returns kInterpYieldUnwind.
uint32_t interp_bridge_lle_yield_unwind(CpuState *cpu, uint32_t resume_pc24);
int interp_bridge_has_direct_paired_bounce();
int interp_bridge_return_targets_owner(uint16_t s_at_return, uint16_t s_now);
void interp_bridge_set_lle_bounce_exclusions(const uint32_t *pcs, int32_t count);
int interp_bridge_set_scheduler_aot_policy(int policy);
// Puts every piece of run-nesting state back at rest (depths, owner and bounce fields, yield loop, unwind
// state, master deadline, an unread STP, g_interp_apu_driving, timing). For a frame start after a frame
// that was cut off by a non-local jump (the watchdog), which leaves no run the chance to restore what it
// saved.
void interp_bridge_reset_run_state();
int32_t interp_bridge_depth();  // runs active now

// ---- rings ----------------------------------------------------------------------------------------------
struct InterpResumeEvent {
    uint32_t old_pc;
    uint32_t new_pc;
    int32_t frame;
    uint16_t s;
    uint8_t site;
    uint8_t kind;
    uint8_t bridge_depth;
    uint8_t sched_depth;
};

struct InterpEdge {
    uint32_t from;
    uint32_t to;
    int32_t first_frame;
    int32_t last_frame;
    uint32_t count;
    uint16_t s;
    uint8_t kind;
    uint8_t opcode;
};

struct InterpRecentStep {
    uint32_t pc;
    int32_t frame;
    uint16_t s;
    uint8_t opcode;
    uint8_t zero;
};

enum InterpResumeSite : uint8_t {
    kResumeIrqPending = 0, kResumeDeadline, kResumeD9Irq, kResumeD9Deadline, kResumeQuiescent,
    kResumeStablePoll, kResumeJoypadWait, kResumeNestedHandoff, kResumeYieldFlag, kResumeWai,
    kResumeDeadlineUnwind, kResumeYieldUnwind, kResumeYieldPrimitive, kResumeStepCap, kResumeExternal,
    kResumeRollback, kResumeStop,
};
enum InterpResumeKind : uint8_t { kResumeSet = 0, kResumeUnwindArm, kResumeUnwindConsume, kResumeRestore };
enum InterpEdgeKind : uint8_t {
    kEdgeBranch = 1, kEdgeJump, kEdgeCall, kEdgeReturn, kEdgeVector, kEdgeExternal, kEdgeAotCall, kEdgeEntry,
};

// Entries of the three diagnostic rings; each is written at (count % capacity) and keeps the newest.
enum : uint32_t {
    kInterpEdgeCapacity = 16384,
    kInterpResumeCapacity = 1024,
    kInterpRecentCapacity = 8192,
};

extern InterpEdge g_interp_edges[kInterpEdgeCapacity];
extern uint64_t g_interp_edges_n;
extern InterpResumeEvent g_resume_ring[kInterpResumeCapacity];
extern uint64_t g_resume_ring_n;
extern InterpRecentStep g_itrace_recent[kInterpRecentCapacity];
extern uint64_t g_itrace_recent_n;

void resume_ring_note(uint8_t site, uint8_t kind, uint32_t old_pc, uint32_t new_pc, uint16_t s);
void interp_edge_note(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s);

uint64_t interp_bridge_resume_total();
uint32_t interp_bridge_resume_capacity();
// 0 when out is null, seq >= total, or seq is more than the capacity behind; else copies and returns 1.
int interp_bridge_resume_get(uint64_t seq, InterpResumeEvent *out);
const char *interp_bridge_resume_site_name(int site);  // "?" outside 0-16
const char *interp_bridge_resume_kind_name(int kind);  // "?" outside 0-3
uint64_t interp_bridge_edge_total();
uint32_t interp_bridge_edge_capacity();
int interp_bridge_edge_get(uint64_t seq, InterpEdge *out);
const char *interp_bridge_edge_kind_name(int kind);  // "?" outside 1-8

// Text dumps; a null file means stderr.
void interp_bridge_dump_resume_ring(int n, FILE *file);
void interp_bridge_dump_recent_edges(int n, FILE *file);
void interp_bridge_dump_recent_steps(int n, FILE *file);
void interp_bridge_dump_recent(int n, FILE *file);
typedef void (*InterpRecentDumpHook)(int n, FILE *file);
extern InterpRecentDumpHook g_interp_recent_dump_hook;  // set to interp_bridge_dump_recent before main

// ---- "SRBI" rollback block ------------------------------------------------------------------------------
constexpr size_t kInterpBridgeRbStateSize = 584;
size_t interp_bridge_rb_state_size();
// Fills exactly kInterpBridgeRbStateSize bytes.
void interp_bridge_rb_state_save(uint8_t *buffer);
// Ignores a null block or one without the "SRBI" magic.
void interp_bridge_rb_state_load(const uint8_t *block);
