// 65816 interpreter: one core record (`Interp816`) stepped one instruction or interrupt entry at a time,
// reaching memory only through the owner's bus callbacks, plus process-wide instruction/cycle counters,
// an optional sampled PC profile and an optional per-opcode host-time histogram.
// Threading: runs on the thread that runs the guest; no locks, no atomics. The counters are shared by
// every core in the process (the main CPU and a coprocessor core count into the same totals).
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

// Bus callbacks. `owner` is the core's owner pointer; addresses are 24-bit.
typedef uint8_t (*Interp816Read8)(void *owner, uint32_t addr);
typedef void (*Interp816Write8)(void *owner, uint32_t addr, uint8_t value);
// Optional word access in one call. Returning false declines: the core then falls back to two byte
// accesses (reads low then high; stores low then high; read-modify-write high then low).
typedef bool (*Interp816Read16)(void *owner, uint32_t addr_lo, uint32_t addr_hi, uint16_t *out);
// `high_first` is 1 for the write-back of a read-modify-write instruction, 0 for a store.
typedef bool (*Interp816Write16)(void *owner, uint32_t addr_lo, uint32_t addr_hi, uint16_t value, int high_first);

struct Interp816 {
    void *owner;
    Interp816Read8 read8;
    Interp816Write8 write8;
    Interp816Read16 read16;    // may be null
    Interp816Write16 write16;  // may be null
    uint16_t a, x, y;          // high bytes of x and y are 0 whenever flag_x is 1
    uint16_t sp;
    uint16_t pc;               // within bank pb
    uint16_t dp;
    uint8_t pb, db;
    uint8_t flag_c, flag_z, flag_v, flag_n, flag_i, flag_d, flag_x, flag_m, flag_e;  // 0 or 1 each
    uint8_t irq_pending;       // set by the owner, cleared by the core when it takes the IRQ
    uint8_t nmi_pending;       // set by the owner, cleared by the core when it takes the NMI
    uint8_t waiting;           // WAI executed, no interrupt yet
    uint8_t stopped;           // STP executed; only interp816_reset clears it
    uint8_t brk_report;        // print the BRK report line (1 after interp816_init)
    uint8_t last_cycles;       // cycles of the current or last interp816_runOpcode call
    // The game's own code relies on PEA #$C2AE also clearing Y. Off after interp816_init; the program
    // entry switches it on for the main CPU. Not part of the save block.
    uint8_t pea_c2ae_clears_y;
};

// Size of the core's save block (registers, flags and latches; not last_cycles, not the callbacks).
constexpr size_t kInterp816SaveBlockSize = 28;

// Allocates a core with the three fields set, no word callbacks, every register, flag and latch 0,
// brk_report 1. The core is not reset. Null when memory cannot be had.
Interp816 *interp816_init(void *owner, Interp816Read8 read8, Interp816Write8 write8);
void interp816_free(Interp816 *core);  // null is ignored
// Power-on state: emulation mode, sp $0100, I/M/X/E 1, everything else 0, pc from the bank 0 word at
// $FFFC (two read8 calls). brk_report and pea_c2ae_clears_y are kept.
void interp816_reset(Interp816 *core);
void interp816_set_brk_hook_enabled(Interp816 *core, int enabled);  // null core ignored
// One transfer of the 28-byte block in the stream's direction; a failed read leaves the core alone.
void interp816_saveload(Interp816 *core, SaveLoadStream *stream);
// One step: a pending NMI, a takeable IRQ, or one instruction. Returns last_cycles; 1 for a call that
// only waits (WAI) or finds the core stopped (STP).
int interp816_runOpcode(Interp816 *core);
uint8_t interp816_getFlags(Interp816 *core);         // P = N V M X D I Z C
void interp816_setFlags(Interp816 *core, uint8_t p);  // as PLP

uint64_t interp816_insns_total();
uint64_t interp816_cycles_total();
uint64_t interp816_page_insns(uint32_t page);   // 0 for a page above 65535
uint64_t interp816_page_cycles(uint32_t page);  // 0 for a page above 65535
int interp816_page_count();                      // 65536

void interp816_perf_dump();        // prints (stderr) and clears the sampled PC profile
void interp816_opcode_hist_dump(); // prints (stderr) and clears the opcode host-time histogram

// 24-bit address of the opcode now executing; bus diagnostics report it.
extern uint32_t g_interp816_cur_pc;
