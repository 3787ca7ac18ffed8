// Translated routines of bank $C0 and the steps every translated routine is built from: entry (call
// stack, tail-call context, expected return), block start (trace, watchdog, frame deadline, charge),
// run-time cycle costs, flags and widths, stack and block-move operations, calls, tail jumps, and the
// RTS and RTI exits with their hand-offs to the interpreter tier. The interrupt stubs of bank $00 are
// built from the same steps. Guest memory is reached only through the bus functions of the CpuState.
// Threading: emulation thread only; the routines keep nothing between activations.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"
#include "runtime/program_module.h"

// ---- routines (results: 0 normal return, N > 0 skip count, or a yield passed upward) ----
uint32_t bank_C0_0000_M1X1(CpuState *cpu);
uint32_t bank_C0_015B_M0X0(CpuState *cpu);
uint32_t bank_C0_01AD_M0X0(CpuState *cpu);
uint32_t bank_C0_01AD_M0X1(CpuState *cpu);
uint32_t bank_C0_01AD_M1X0(CpuState *cpu);
uint32_t bank_C0_01AD_M1X1(CpuState *cpu);
uint32_t bank_C0_045F_M0X0(CpuState *cpu);
uint32_t bank_C0_045F_M0X1(CpuState *cpu);
uint32_t bank_C0_045F_M1X0(CpuState *cpu);
uint32_t bank_C0_045F_M1X1(CpuState *cpu);
uint32_t bank_C0_2BC8_M1X1(CpuState *cpu);
uint32_t bank_C0_315A_M1X1(CpuState *cpu);
uint32_t bank_C0_39C7_M1X1(CpuState *cpu);
uint32_t bank_C0_39EB_M1X1(CpuState *cpu);

// ---- width-selecting aliases: run the variant of the live m and x; a non-zero result aborts ----
void bank_C0_0000(CpuState *cpu);
void bank_C0_015B(CpuState *cpu);
void bank_C0_01AD(CpuState *cpu);
void bank_C0_045F(CpuState *cpu);
void bank_C0_2BC8(CpuState *cpu);
void bank_C0_315A(CpuState *cpu);
void bank_C0_39C7(CpuState *cpu);
void bank_C0_39EB(CpuState *cpu);

// Sets c, z, i, d, x, m, v, n from P bits 0 to 7 (e untouched); returns cpu.
CpuState *cpu_p_to_mirrors(CpuState *cpu);
// Rebuilds P from the flag bytes (non-zero sets the bit), stores it and returns it.
uint8_t cpu_mirrors_to_p(CpuState *cpu);

// ---- the steps of the routine form ----

// One activation's frame values: entry S (E), entry frame size (H) and expected return (R, -1 = none).
struct TrFrame {
    uint16_t entry_s;
    uint8_t entry_hrv;
    int32_t expected_return;
};

// The entry steps. Returns true when the routine must return *result at once (a yield at the entry
// address; with yield_in_scheduler also whenever a scheduler run is active).
bool tr_enter(CpuState *cpu, const char *name, uint32_t pc24, TrFrame *frame, uint32_t *result,
              bool yield_in_scheduler = false);
// Start of a block of `cycles` CPU cycles at pc24 (the low 16 bits are taken with the live PB when it
// yields). Returns true when the routine must return *result at once (the frame deadline passed).
bool tr_block(CpuState *cpu, uint32_t pc24, uint32_t cycles, uint32_t *result);
// One cycle decided at run time (direct-page penalty, page crossing, taken branch).
void tr_extra_cycle(CpuState *cpu);
// A yield to PB:address when the frame deadline has passed (the block move's per-byte check).
bool tr_deadline_yield(CpuState *cpu, uint16_t address, uint32_t *result);
// n and z from a value of the live accumulator or index width; the _p forms also set P's N and Z.
void tr_nz8(CpuState *cpu, uint8_t value, bool with_p);
void tr_nz16(CpuState *cpu, uint16_t value, bool with_p);

// REP and SEP: P rebuilt from the flag bytes, bits cleared or set, spread back, traced.
void tr_rep(CpuState *cpu, uint8_t bits);
void tr_sep(CpuState *cpu, uint8_t bits);

// Stack (bank 0). Operation codes as the trace hook takes them.
enum : uint8_t {
    kTrPha = 1, kTrPhx = 2, kTrPhy = 3, kTrPhp = 4, kTrPhb = 5, kTrPhd = 6,
    kTrPla = 11, kTrPlx = 12, kTrPly = 13, kTrPlp = 14, kTrPlb = 15, kTrPld = 16,
};
void tr_push8(CpuState *cpu, uint8_t op, uint8_t value);
void tr_push16(CpuState *cpu, uint8_t op, uint16_t value);
uint8_t tr_pull8(CpuState *cpu, uint8_t op);
uint16_t tr_pull16(CpuState *cpu, uint8_t op);
void tr_pha(CpuState *cpu);
void tr_phx(CpuState *cpu);
void tr_phy(CpuState *cpu);
void tr_phb(CpuState *cpu);
void tr_phd(CpuState *cpu);
void tr_php(CpuState *cpu);
void tr_pla(CpuState *cpu);
void tr_plx(CpuState *cpu);
void tr_ply(CpuState *cpu);
void tr_plb(CpuState *cpu, uint32_t pc24);
void tr_pld(CpuState *cpu);
// PEA: a word pushed without a register behind it.
void tr_pea(CpuState *cpu, uint16_t value);
void tr_plp(CpuState *cpu);

// Addressing: the 24-bit effective address of each operand form (penalties charged here).
uint32_t tr_ea_abs(const CpuState *cpu, uint16_t operand);
uint32_t tr_ea_abs_x(CpuState *cpu, uint16_t operand, bool read);
uint32_t tr_ea_long_x(const CpuState *cpu, uint32_t operand);
uint32_t tr_ea_dp(CpuState *cpu, uint8_t operand);

// Memory at a 24-bit address in the live accumulator (m) or index (x) width.
uint8_t tr_read8(CpuState *cpu, uint32_t ea);
uint16_t tr_read16(CpuState *cpu, uint32_t ea);
void tr_write8(CpuState *cpu, uint32_t ea, uint8_t value);
void tr_write16(CpuState *cpu, uint32_t ea, uint16_t value);
uint16_t tr_read_m(CpuState *cpu, uint32_t ea);
uint16_t tr_read_x(CpuState *cpu, uint32_t ea);
void tr_write_m(CpuState *cpu, uint32_t ea, uint16_t value);
void tr_write_x(CpuState *cpu, uint32_t ea, uint16_t value);

// Register operations in the live widths. `value` is the operand as read (immediate or memory).
void tr_lda(CpuState *cpu, uint16_t value);
void tr_ldx(CpuState *cpu, uint16_t value);
void tr_ldy(CpuState *cpu, uint16_t value);
void tr_and(CpuState *cpu, uint16_t value);
void tr_ora(CpuState *cpu, uint16_t value);
void tr_eor(CpuState *cpu, uint16_t value);
void tr_adc(CpuState *cpu, uint16_t value);
void tr_sbc(CpuState *cpu, uint16_t value);
void tr_cmp(CpuState *cpu, uint16_t value);
void tr_cpx(CpuState *cpu, uint16_t value);
void tr_inx(CpuState *cpu);
void tr_dex(CpuState *cpu);
void tr_lsr_a(CpuState *cpu);
void tr_tax(CpuState *cpu);
void tr_tcd(CpuState *cpu);
void tr_txs(CpuState *cpu);
// Read-modify-write of memory in the live accumulator width.
void tr_inc_mem(CpuState *cpu, uint32_t ea);
void tr_lsr_mem(CpuState *cpu, uint32_t ea);

// MVN of the instruction at PB:address: returns true when the routine must return *result (a yield
// at the MVN after some bytes moved).
bool tr_mvn(CpuState *cpu, uint16_t address, uint8_t dest_bank, uint8_t src_bank, uint32_t *result);

// JSR at PB:jsr_address to PB:callee. `variants` are the callee's routines by (m << 1) | x (null
// where none); a missing variant runs the callee in the interpreter. Returns true when the routine
// must return *result at once (the callee's result was not 0).
bool tr_call(CpuState *cpu, uint16_t jsr_address, uint16_t callee, const CpuRoutine variants[4], uint32_t *result);
// JML to a routine entry: the target resolves its return against this routine's caller.
uint32_t tr_tail_jump(CpuState *cpu, const TrFrame *frame, uint8_t bank, CpuRoutine target);
// RTS at pc24 with the decision on where it returns to.
uint32_t tr_rts(CpuState *cpu, const TrFrame *frame, uint32_t pc24);
// RTI: P from the stack, S past the return address, routine frame popped. Returns 0.
uint32_t tr_rti(CpuState *cpu);
// Alias body: runs `routine`; a non-zero result is reported and the process aborts.
void tr_alias_finish(uint32_t result, const char *alias_name);
