// The steps every translated routine is built from: entry (call stack, tail-call context, expected
// return), block start (trace, watchdog, frame deadline, charge), run-time cycle costs, flags and widths,
// addressing, memory in the live widths, register operations, stack and block-move operations, calls,
// tail jumps, and the RTS and RTI exits with their hand-offs to the interpreter tier. A game module's
// routines are sequences of these calls; guest memory is reached only through the CpuState's bus.
// The small steps are defined here, inline, because they are the hot path of translated code and a
// routine must be able to fold them into its own body; entries, calls and exits live in the .cpp.
// What the steps report goes through the trace hook table (console/trace_hooks.h).
// Threading: emulation thread only; the steps keep nothing between activations.
#pragma once

#include <cstdint>

#include "console/trace_hooks.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"
#include "runtime/program_module.h"

// ===================================================================================================
// Flags

// Sets c, z, i, d, x, m, v, n from P bits 0 to 7 (e untouched); returns cpu.
inline CpuState *cpu_p_to_mirrors(CpuState *cpu)
{
    uint8_t p = cpu->P;
    cpu->c = p & 0x01 ? 1 : 0;
    cpu->z = p & 0x02 ? 1 : 0;
    cpu->i = p & 0x04 ? 1 : 0;
    cpu->d = p & 0x08 ? 1 : 0;
    cpu->x = p & 0x10 ? 1 : 0;
    cpu->m = p & 0x20 ? 1 : 0;
    cpu->v = p & 0x40 ? 1 : 0;
    cpu->n = p & 0x80 ? 1 : 0;
    return cpu;
}

// Rebuilds P from the flag bytes (non-zero sets the bit), stores it and returns it.
inline uint8_t cpu_mirrors_to_p(CpuState *cpu)
{
    uint8_t p = (uint8_t)((cpu->n ? 0x80 : 0) | (cpu->v ? 0x40 : 0) | (cpu->m ? 0x20 : 0) | (cpu->x ? 0x10 : 0) |
                          (cpu->d ? 0x08 : 0) | (cpu->i ? 0x04 : 0) | (cpu->z ? 0x02 : 0) | (cpu->c ? 0x01 : 0));
    cpu->P = p;
    return p;
}

// In emulation mode the accumulator and the index registers stay 8 bits wide; with 8-bit index
// registers their high bytes read as 0.
inline void tr_settle_widths(CpuState *cpu)
{
    if (cpu->e) {
        cpu->m = 1;
        cpu->x = 1;
        cpu->P |= 0x30;
    }
    if (cpu->x) {
        cpu->X &= 0x00FF;
        cpu->Y &= 0x00FF;
    }
}

// n and z from a value of the live accumulator or index width; with_p also sets P's N and Z.
inline void tr_nz8(CpuState *cpu, uint8_t value, bool with_p)
{
    cpu->n = value & 0x80 ? 1 : 0;
    cpu->z = value == 0 ? 1 : 0;
    if (with_p)
        cpu->P = (uint8_t)((cpu->P & ~0x82) | (cpu->n ? 0x80 : 0) | (cpu->z ? 0x02 : 0));
}

inline void tr_nz16(CpuState *cpu, uint16_t value, bool with_p)
{
    cpu->n = value & 0x8000 ? 1 : 0;
    cpu->z = value == 0 ? 1 : 0;
    if (with_p)
        cpu->P = (uint8_t)((cpu->P & ~0x82) | (cpu->n ? 0x80 : 0) | (cpu->z ? 0x02 : 0));
}

inline void tr_nz_m(CpuState *cpu, uint16_t value, bool with_p)
{
    if (cpu->m)
        tr_nz8(cpu, (uint8_t)value, with_p);
    else
        tr_nz16(cpu, value, with_p);
}

inline void tr_nz_x(CpuState *cpu, uint16_t value, bool with_p)
{
    if (cpu->x)
        tr_nz8(cpu, (uint8_t)value, with_p);
    else
        tr_nz16(cpu, value, with_p);
}

// REP and SEP: P rebuilt from the flag bytes, bits cleared or set, spread back, traced.
inline void tr_rep(CpuState *cpu, uint8_t bits)
{
    uint8_t before = cpu_mirrors_to_p(cpu);
    cpu->P = (uint8_t)(before & ~bits);
    cpu_p_to_mirrors(cpu);
    tr_settle_widths(cpu);
    trace_tr_p_change(cpu, 0, 0, before, cpu->P);
}

inline void tr_sep(CpuState *cpu, uint8_t bits)
{
    uint8_t before = cpu_mirrors_to_p(cpu);
    cpu->P = (uint8_t)(before | bits);
    cpu_p_to_mirrors(cpu);
    tr_settle_widths(cpu);
    trace_tr_p_change(cpu, 0, 1, before, cpu->P);
}

// ===================================================================================================
// Entry, blocks, cycles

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

// Master clocks per CPU cycle of a translated block: FastROM timing applies in banks $80-$FF only.
inline uint64_t tr_master_per_cycle(const CpuState *cpu)
{
    return (g_memsel && cpu->PB >= 0x80) ? 6 : 8;
}

// A yield to PB:address when the frame deadline has passed (the block move's per-byte check).
inline bool tr_deadline_yield(CpuState *cpu, uint16_t address, uint32_t *result)
{
    if (!interp_bridge_lle_master_deadline_reached(cpu))
        return false;
    TirvoStackPopYield();
    *result = interp_bridge_lle_yield_unwind(cpu, (uint32_t)cpu->PB << 16 | address);
    return true;
}

// Start of a block of `cycles` CPU cycles at pc24 (the low 16 bits are taken with the live PB when it
// yields). Returns true when the routine must return *result at once (the frame deadline passed).
inline bool tr_block(CpuState *cpu, uint32_t pc24, uint32_t cycles, uint32_t *result)
{
    trace_tr_block(cpu, pc24);
    WatchdogCheck();
    if (tr_deadline_yield(cpu, (uint16_t)pc24, result))
        return true;
    cpu->cpu_cycles += cycles;
    cpu->master_prev = cpu->master_cycles;
    cpu->master_cycles += cycles * tr_master_per_cycle(cpu);
    return false;
}

// One cycle decided at run time (direct-page penalty, page crossing, taken branch).
inline void tr_extra_cycle(CpuState *cpu)
{
    cpu->cpu_cycles += 1;
    cpu->master_cycles += tr_master_per_cycle(cpu);
}

// ===================================================================================================
// Addressing: the 24-bit effective address of each operand form (penalties charged here)

inline uint32_t tr_ea_abs(const CpuState *cpu, uint16_t operand)
{
    return (uint32_t)cpu->DB << 16 | operand;
}

inline uint32_t tr_ea_abs_x(CpuState *cpu, uint16_t operand, bool read)
{
    uint16_t index = cpu->X;
    if (read && ((operand + index) & 0xFF00) != (operand & 0xFF00))
        tr_extra_cycle(cpu);
    return (((uint32_t)cpu->DB << 16 | operand) + index) & 0xFFFFFF;
}

inline uint32_t tr_ea_long_x(const CpuState *cpu, uint32_t operand)
{
    return (operand + cpu->X) & 0xFFFFFF;
}

inline uint32_t tr_ea_dp(CpuState *cpu, uint8_t operand)
{
    if (cpu->D & 0x00FF)
        tr_extra_cycle(cpu);
    return (uint16_t)(cpu->D + operand);
}

// ===================================================================================================
// Memory at a 24-bit address in the live accumulator (m) or index (x) width

inline uint8_t tr_read8(CpuState *cpu, uint32_t ea)
{
    return cpu_read8(cpu, (uint8_t)(ea >> 16), (uint16_t)ea);
}

inline uint16_t tr_read16(CpuState *cpu, uint32_t ea)
{
    if ((ea & 0xFFFF) != 0xFFFF)
        return cpu_read16(cpu, (uint8_t)(ea >> 16), (uint16_t)ea);
    // The word's high byte lies in the next bank.
    uint8_t low = tr_read8(cpu, ea);
    uint8_t high = tr_read8(cpu, (ea + 1) & 0xFFFFFF);
    return (uint16_t)(high << 8 | low);
}

inline void tr_write8(CpuState *cpu, uint32_t ea, uint8_t value)
{
    cpu_write8(cpu, (uint8_t)(ea >> 16), (uint16_t)ea, value);
}

inline void tr_write16(CpuState *cpu, uint32_t ea, uint16_t value)
{
    if ((ea & 0xFFFF) != 0xFFFF) {
        cpu_write16(cpu, (uint8_t)(ea >> 16), (uint16_t)ea, value);
        return;
    }
    tr_write8(cpu, ea, (uint8_t)value);
    tr_write8(cpu, (ea + 1) & 0xFFFFFF, (uint8_t)(value >> 8));
}

inline uint16_t tr_read_m(CpuState *cpu, uint32_t ea)
{
    return cpu->m ? tr_read8(cpu, ea) : tr_read16(cpu, ea);
}

inline uint16_t tr_read_x(CpuState *cpu, uint32_t ea)
{
    return cpu->x ? tr_read8(cpu, ea) : tr_read16(cpu, ea);
}

inline void tr_write_m(CpuState *cpu, uint32_t ea, uint16_t value)
{
    if (cpu->m)
        tr_write8(cpu, ea, (uint8_t)value);
    else
        tr_write16(cpu, ea, value);
}

inline void tr_write_x(CpuState *cpu, uint32_t ea, uint16_t value)
{
    if (cpu->x)
        tr_write8(cpu, ea, (uint8_t)value);
    else
        tr_write16(cpu, ea, value);
}

// ===================================================================================================
// Register operations in the live widths. `value` is the operand as read (immediate or memory).

inline void tr_set_a(CpuState *cpu, uint16_t value)
{
    if (cpu->m)
        cpu->A = (uint16_t)((cpu->A & 0xFF00) | (value & 0x00FF));
    else
        cpu->A = value;
}

inline void tr_lda(CpuState *cpu, uint16_t value)
{
    if (cpu->m)
        cpu->A = (uint16_t)((cpu->A & 0xFF00) | (value & 0x00FF));
    else
        cpu->A = value;
    tr_nz_m(cpu, value, true);
}

inline void tr_ldx(CpuState *cpu, uint16_t value)
{
    cpu->X = cpu->x ? (uint16_t)(value & 0x00FF) : value;
    tr_nz_x(cpu, cpu->X, true);
}

inline void tr_ldy(CpuState *cpu, uint16_t value)
{
    cpu->Y = cpu->x ? (uint16_t)(value & 0x00FF) : value;
    tr_nz_x(cpu, cpu->Y, true);
}

inline void tr_and(CpuState *cpu, uint16_t value)
{
    uint16_t r = (uint16_t)(cpu->A & value);
    tr_set_a(cpu, r);
    tr_nz_m(cpu, r, true);
}

inline void tr_ora(CpuState *cpu, uint16_t value)
{
    uint16_t r = (uint16_t)(cpu->A | value);
    tr_set_a(cpu, r);
    tr_nz_m(cpu, r, true);
}

inline void tr_eor(CpuState *cpu, uint16_t value)
{
    uint16_t r = (uint16_t)(cpu->A ^ value);
    tr_set_a(cpu, r);
    tr_nz_m(cpu, r, true);
}

// Decimal-mode addition and subtraction of `digits` digits with the carry in; the result carries the
// carry out above the top digit. The addition also hands back, in *before_top, the result before the
// top digit is corrected: the overflow flag follows the binary rule on that value, as the 65816
// computes it.
uint32_t tr_bcd_add(uint32_t a, uint32_t b, uint32_t carry, uint32_t digits, uint32_t *before_top);
uint32_t tr_bcd_sub(uint32_t a, uint32_t b, uint32_t carry, uint32_t digits);

inline void tr_adc(CpuState *cpu, uint16_t value)
{
    uint32_t width_mask = cpu->m ? 0xFF : 0xFFFF;
    uint32_t sign = cpu->m ? 0x80 : 0x8000;
    uint32_t a = cpu->A & width_mask;
    uint32_t b = value & width_mask;
    uint32_t sum;
    uint32_t for_overflow;
    if (cpu->d) {
        uint32_t before_top = 0;
        sum = tr_bcd_add(a, b, cpu->c, cpu->m ? 2 : 4, &before_top);
        for_overflow = before_top;
    } else {
        sum = a + b + (cpu->c ? 1 : 0);
        for_overflow = sum;
    }
    cpu->v = (~(a ^ b) & (a ^ for_overflow) & sign) ? 1 : 0;
    cpu->c = sum > width_mask ? 1 : 0;
    tr_set_a(cpu, (uint16_t)sum);
    tr_nz_m(cpu, (uint16_t)sum, false);
}

inline void tr_sbc(CpuState *cpu, uint16_t value)
{
    uint32_t width_mask = cpu->m ? 0xFF : 0xFFFF;
    uint32_t sign = cpu->m ? 0x80 : 0x8000;
    uint32_t a = cpu->A & width_mask;
    uint32_t b = value & width_mask;
    uint32_t binary = a + (~b & width_mask) + (cpu->c ? 1 : 0);
    cpu->v = ((a ^ b) & (a ^ binary) & sign) ? 1 : 0;
    uint32_t result = cpu->d ? tr_bcd_sub(a, b, cpu->c, cpu->m ? 2 : 4) : binary;
    cpu->c = result > width_mask ? 1 : 0;
    tr_set_a(cpu, (uint16_t)result);
    tr_nz_m(cpu, (uint16_t)result, false);
}

inline void tr_compare(CpuState *cpu, uint16_t reg, uint16_t value, bool eight)
{
    if (eight) {
        uint8_t r8 = (uint8_t)reg, v8 = (uint8_t)value;
        cpu->c = r8 >= v8 ? 1 : 0;
        tr_nz8(cpu, (uint8_t)(r8 - v8), false);
    } else {
        cpu->c = reg >= value ? 1 : 0;
        tr_nz16(cpu, (uint16_t)(reg - value), false);
    }
}

inline void tr_cmp(CpuState *cpu, uint16_t value)
{
    tr_compare(cpu, cpu->A, value, cpu->m != 0);
}

inline void tr_cpx(CpuState *cpu, uint16_t value)
{
    tr_compare(cpu, cpu->X, value, cpu->x != 0);
}

inline void tr_inx(CpuState *cpu)
{
    cpu->X = cpu->x ? (uint16_t)((cpu->X + 1) & 0xFF) : (uint16_t)(cpu->X + 1);
    tr_nz_x(cpu, cpu->X, false);
}

inline void tr_dex(CpuState *cpu)
{
    cpu->X = cpu->x ? (uint16_t)((cpu->X - 1) & 0xFF) : (uint16_t)(cpu->X - 1);
    tr_nz_x(cpu, cpu->X, false);
}

inline void tr_lsr_a(CpuState *cpu)
{
    uint16_t value = cpu->m ? (uint16_t)(cpu->A & 0xFF) : cpu->A;
    cpu->c = value & 1;
    value = (uint16_t)(value >> 1);
    tr_set_a(cpu, value);
    tr_nz_m(cpu, value, false);
}

inline void tr_tax(CpuState *cpu)
{
    cpu->X = cpu->x ? (uint16_t)(cpu->A & 0xFF) : cpu->A;
    tr_nz_x(cpu, cpu->X, true);
}

inline void tr_tcd(CpuState *cpu)
{
    cpu->D = cpu->A;
    tr_nz16(cpu, cpu->D, true);
}

inline void tr_txs(CpuState *cpu)
{
    uint16_t old = cpu->S;
    cpu->S = cpu->e ? (uint16_t)(0x0100 | (cpu->X & 0xFF)) : cpu->X;
    trace_tr_event(cpu, 0, 11, (uint8_t)(old >> 8), cpu->S);
}

// Read-modify-write of memory in the live accumulator width.
inline void tr_inc_mem(CpuState *cpu, uint32_t ea)
{
    uint16_t value = (uint16_t)(tr_read_m(cpu, ea) + 1);
    if (cpu->m)
        value &= 0xFF;
    tr_write_m(cpu, ea, value);
    tr_nz_m(cpu, value, false);
}

inline void tr_lsr_mem(CpuState *cpu, uint32_t ea)
{
    uint16_t value = tr_read_m(cpu, ea);
    cpu->c = value & 1;
    value = (uint16_t)(value >> 1);
    tr_write_m(cpu, ea, value);
    tr_nz_m(cpu, value, false);
}

// ===================================================================================================
// Stack (bank 0). Operation codes as the trace hook takes them.

enum : uint8_t {
    kTrPha = 1, kTrPhx = 2, kTrPhy = 3, kTrPhp = 4, kTrPhb = 5, kTrPhd = 6,
    kTrPla = 11, kTrPlx = 12, kTrPly = 13, kTrPlp = 14, kTrPlb = 15, kTrPld = 16,
};

inline void tr_push8(CpuState *cpu, uint8_t op, uint8_t value)
{
    uint16_t before = cpu->S;
    cpu_write8(cpu, 0, before, value);
    cpu->S = (uint16_t)(before - 1);
    trace_tr_stack_op(cpu, 0, op, before, -1);
}

inline void tr_push16(CpuState *cpu, uint8_t op, uint16_t value)
{
    uint16_t before = cpu->S;
    cpu_write16(cpu, 0, (uint16_t)(before - 1), value);
    cpu->S = (uint16_t)(before - 2);
    trace_tr_stack_op(cpu, 0, op, before, -2);
}

inline uint8_t tr_pull8(CpuState *cpu, uint8_t op)
{
    uint16_t before = cpu->S;
    cpu->S = (uint16_t)(before + 1);
    uint8_t value = cpu_read8(cpu, 0, cpu->S);
    trace_tr_stack_op(cpu, 0, op, before, 1);
    return value;
}

inline uint16_t tr_pull16(CpuState *cpu, uint8_t op)
{
    uint16_t before = cpu->S;
    uint16_t value = cpu_read16(cpu, 0, (uint16_t)(before + 1));
    cpu->S = (uint16_t)(before + 2);
    trace_tr_stack_op(cpu, 0, op, before, 2);
    return value;
}

// PEA: a word pushed without a register behind it.
inline void tr_pea(CpuState *cpu, uint16_t value)
{
    cpu_write16(cpu, 0, (uint16_t)(cpu->S - 1), value);
    cpu->S = (uint16_t)(cpu->S - 2);
}

inline void tr_pha(CpuState *cpu)
{
    if (cpu->m)
        tr_push8(cpu, kTrPha, (uint8_t)cpu->A);
    else
        tr_push16(cpu, kTrPha, cpu->A);
}

inline void tr_phx(CpuState *cpu)
{
    if (cpu->x)
        tr_push8(cpu, kTrPhx, (uint8_t)cpu->X);
    else
        tr_push16(cpu, kTrPhx, cpu->X);
}

inline void tr_phy(CpuState *cpu)
{
    if (cpu->x)
        tr_push8(cpu, kTrPhy, (uint8_t)cpu->Y);
    else
        tr_push16(cpu, kTrPhy, cpu->Y);
}

inline void tr_phb(CpuState *cpu)
{
    tr_push8(cpu, kTrPhb, cpu->DB);
    trace_tr_event(cpu, 0, 1, cpu->DB, cpu->DB);
}

inline void tr_phd(CpuState *cpu)
{
    tr_push16(cpu, kTrPhd, cpu->D);
}

inline void tr_php(CpuState *cpu)
{
    uint8_t p = cpu_mirrors_to_p(cpu);
    tr_push8(cpu, kTrPhp, p);
    trace_tr_event(cpu, 0, 5, p, 0);
    trace_tr_p_change(cpu, 0, 4, p, p);
}

inline void tr_pla(CpuState *cpu)
{
    if (cpu->m) {
        uint8_t value = tr_pull8(cpu, kTrPla);
        cpu->A = (uint16_t)((cpu->A & 0xFF00) | value);
        tr_nz8(cpu, value, true);
    } else {
        cpu->A = tr_pull16(cpu, kTrPla);
        tr_nz16(cpu, cpu->A, true);
    }
}

inline void tr_plx(CpuState *cpu)
{
    cpu->X = cpu->x ? tr_pull8(cpu, kTrPlx) : tr_pull16(cpu, kTrPlx);
    tr_nz_x(cpu, cpu->X, true);
}

inline void tr_ply(CpuState *cpu)
{
    cpu->Y = cpu->x ? tr_pull8(cpu, kTrPly) : tr_pull16(cpu, kTrPly);
    tr_nz_x(cpu, cpu->Y, true);
}

inline void tr_plb(CpuState *cpu, uint32_t pc24)
{
    uint8_t old = cpu->DB;
    cpu->DB = tr_pull8(cpu, kTrPlb);
    tr_nz8(cpu, cpu->DB, true);
    trace_tr_db_change(cpu, pc24, old, cpu->DB, 2);
}

inline void tr_pld(CpuState *cpu)
{
    cpu->D = tr_pull16(cpu, kTrPld);
    tr_nz16(cpu, cpu->D, true);
}

inline void tr_plp(CpuState *cpu)
{
    uint8_t old = cpu->P;
    cpu->P = tr_pull8(cpu, kTrPlp);
    cpu_p_to_mirrors(cpu);
    tr_settle_widths(cpu);
    trace_tr_event(cpu, 0, 4, old, cpu->P);
    trace_tr_p_change(cpu, 0, 2, old, cpu->P);
}

// ===================================================================================================
// Block move, calls, jumps, returns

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

// ===================================================================================================
// Aliases: the void entry points that run the variant of the live widths

// The variant index of the live widths: (m << 1) | x.
inline uint32_t tr_variant_index(const CpuState *cpu)
{
    return (cpu->m ? 2u : 0u) | (cpu->x ? 1u : 0u);
}

// Alias body: runs `routine`; a non-zero result is reported and the process aborts.
void tr_alias_finish(uint32_t result, const char *alias_name);
// An address with one variant: that variant when the live widths match it, else the interpreter.
void tr_single_alias(CpuState *cpu, uint32_t variant, CpuRoutine routine, uint32_t pc24, const char *name);
