// Translated routines of bank $C0: the reset code ($C0:0000), the work-RAM clear ($C0:015B), the NMI
// handler ($C0:01AD, one body for the four width variants), the IRQ handler ($C0:045F, whose table jump
// is left to the interpreter) and the leaves $C0:2BC8, $C0:315A, $C0:39C7 and $C0:39EB, written over the
// demo cartridge's code block by block, with the routine-form steps they share and their aliases.
// Threading: emulation thread only; nothing here keeps state between activations.
#include "game/bankc0_v2.h"

#include <cstdio>
#include <cstdlib>

#include "diagnostics/cpu_trace.h"
#include "diagnostics/cpu_trace_watch.h"
#include "diagnostics/exec_trace.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"

// ===================================================================================================
// Flags

CpuState *cpu_p_to_mirrors(CpuState *cpu)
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

uint8_t cpu_mirrors_to_p(CpuState *cpu)
{
    uint8_t p = (uint8_t)((cpu->n ? 0x80 : 0) | (cpu->v ? 0x40 : 0) | (cpu->m ? 0x20 : 0) | (cpu->x ? 0x10 : 0) |
                          (cpu->d ? 0x08 : 0) | (cpu->i ? 0x04 : 0) | (cpu->z ? 0x02 : 0) | (cpu->c ? 0x01 : 0));
    cpu->P = p;
    return p;
}

// In emulation mode the accumulator and the index registers stay 8 bits wide; with 8-bit index
// registers their high bytes read as 0.
static void tr_settle_widths(CpuState *cpu)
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

void tr_nz8(CpuState *cpu, uint8_t value, bool with_p)
{
    cpu->n = value & 0x80 ? 1 : 0;
    cpu->z = value == 0 ? 1 : 0;
    if (with_p)
        cpu->P = (uint8_t)((cpu->P & ~0x82) | (cpu->n ? 0x80 : 0) | (cpu->z ? 0x02 : 0));
}

void tr_nz16(CpuState *cpu, uint16_t value, bool with_p)
{
    cpu->n = value & 0x8000 ? 1 : 0;
    cpu->z = value == 0 ? 1 : 0;
    if (with_p)
        cpu->P = (uint8_t)((cpu->P & ~0x82) | (cpu->n ? 0x80 : 0) | (cpu->z ? 0x02 : 0));
}

static void tr_nz_m(CpuState *cpu, uint16_t value, bool with_p)
{
    if (cpu->m)
        tr_nz8(cpu, (uint8_t)value, with_p);
    else
        tr_nz16(cpu, value, with_p);
}

static void tr_nz_x(CpuState *cpu, uint16_t value, bool with_p)
{
    if (cpu->x)
        tr_nz8(cpu, (uint8_t)value, with_p);
    else
        tr_nz16(cpu, value, with_p);
}

void tr_rep(CpuState *cpu, uint8_t bits)
{
    uint8_t before = cpu_mirrors_to_p(cpu);
    cpu->P = (uint8_t)(before & ~bits);
    cpu_p_to_mirrors(cpu);
    tr_settle_widths(cpu);
    cpu_trace_px_record(cpu, 0, 0, before, cpu->P);
}

void tr_sep(CpuState *cpu, uint8_t bits)
{
    uint8_t before = cpu_mirrors_to_p(cpu);
    cpu->P = (uint8_t)(before | bits);
    cpu_p_to_mirrors(cpu);
    tr_settle_widths(cpu);
    cpu_trace_px_record(cpu, 0, 1, before, cpu->P);
}

// ===================================================================================================
// Entry, blocks, cycles

bool tr_enter(CpuState *cpu, const char *name, uint32_t pc24, TrFrame *frame, uint32_t *result,
              bool yield_in_scheduler)
{
    g_last_tirvo_func = name;
    TirvoStackPush(name);
    cpu_dbg_funcname(name);
    cpu_trace_func_entry(cpu, pc24, name);
    if (interp_bridge_lle_master_deadline_reached(cpu) || (yield_in_scheduler && interp_bridge_in_lle_scheduler())) {
        TirvoStackPopYield();
        *result = interp_bridge_lle_yield_unwind(cpu, (uint32_t)cpu->PB << 16 | (pc24 & 0xFFFF));
        return true;
    }
    uint16_t entry_s = cpu->S;
    uint8_t entry_hrv = cpu->hrv;
    uint16_t handed_s = 0;
    uint8_t handed_hrv = 0;
    if (cpu_take_tailcall_return_context(&handed_s, &handed_hrv)) {
        entry_s = handed_s;
        entry_hrv = handed_hrv;
        cpu->hrv = entry_hrv;
    }
    frame->entry_s = entry_s;
    frame->entry_hrv = entry_hrv;
    frame->expected_return = -1;
    // The return address is read even by routines that never return by RTS: the reads are part of
    // the form, and the bus sees them.
    if (entry_hrv == 2 || entry_hrv == 3) {
        uint8_t low = cpu_read8(cpu, 0, (uint16_t)(entry_s + 1));
        uint8_t high = cpu_read8(cpu, 0, (uint16_t)(entry_s + 2));
        uint8_t bank = entry_hrv == 3 ? cpu_read8(cpu, 0, (uint16_t)(entry_s + 3)) : cpu->PB;
        uint16_t address = (uint16_t)(((uint32_t)high << 8 | low) + 1);
        frame->expected_return = (int32_t)((uint32_t)bank << 16 | address);
    }
    if (g_tirvo_stack_top > 0)
        g_cpu_entry_s[g_tirvo_stack_top - 1] = entry_s;
    return false;
}

static uint64_t tr_master_per_cycle(const CpuState *cpu)
{
    return (g_memsel && cpu->PB >= 0x80) ? 6 : 8;
}

bool tr_deadline_yield(CpuState *cpu, uint16_t address, uint32_t *result)
{
    if (!interp_bridge_lle_master_deadline_reached(cpu))
        return false;
    TirvoStackPopYield();
    *result = interp_bridge_lle_yield_unwind(cpu, (uint32_t)cpu->PB << 16 | address);
    return true;
}

bool tr_block(CpuState *cpu, uint32_t pc24, uint32_t cycles, uint32_t *result)
{
    cpu_trace_block(cpu, pc24);
    WatchdogCheck();
    if (tr_deadline_yield(cpu, (uint16_t)pc24, result))
        return true;
    cpu->cpu_cycles += cycles;
    cpu->master_prev = cpu->master_cycles;
    cpu->master_cycles += cycles * tr_master_per_cycle(cpu);
    return false;
}

void tr_extra_cycle(CpuState *cpu)
{
    cpu->cpu_cycles += 1;
    cpu->master_cycles += tr_master_per_cycle(cpu);
}

// ===================================================================================================
// Addressing and memory

uint32_t tr_ea_abs(const CpuState *cpu, uint16_t operand)
{
    return (uint32_t)cpu->DB << 16 | operand;
}

uint32_t tr_ea_abs_x(CpuState *cpu, uint16_t operand, bool read)
{
    uint16_t index = cpu->X;
    if (read && ((operand + index) & 0xFF00) != (operand & 0xFF00))
        tr_extra_cycle(cpu);
    return (((uint32_t)cpu->DB << 16 | operand) + index) & 0xFFFFFF;
}

uint32_t tr_ea_long_x(const CpuState *cpu, uint32_t operand)
{
    return (operand + cpu->X) & 0xFFFFFF;
}

uint32_t tr_ea_dp(CpuState *cpu, uint8_t operand)
{
    if (cpu->D & 0x00FF)
        tr_extra_cycle(cpu);
    return (uint16_t)(cpu->D + operand);
}

uint8_t tr_read8(CpuState *cpu, uint32_t ea)
{
    return cpu_read8(cpu, (uint8_t)(ea >> 16), (uint16_t)ea);
}

uint16_t tr_read16(CpuState *cpu, uint32_t ea)
{
    if ((ea & 0xFFFF) != 0xFFFF)
        return cpu_read16(cpu, (uint8_t)(ea >> 16), (uint16_t)ea);
    // The word's high byte lies in the next bank.
    uint8_t low = tr_read8(cpu, ea);
    uint8_t high = tr_read8(cpu, (ea + 1) & 0xFFFFFF);
    return (uint16_t)(high << 8 | low);
}

void tr_write8(CpuState *cpu, uint32_t ea, uint8_t value)
{
    cpu_write8(cpu, (uint8_t)(ea >> 16), (uint16_t)ea, value);
}

void tr_write16(CpuState *cpu, uint32_t ea, uint16_t value)
{
    if ((ea & 0xFFFF) != 0xFFFF) {
        cpu_write16(cpu, (uint8_t)(ea >> 16), (uint16_t)ea, value);
        return;
    }
    tr_write8(cpu, ea, (uint8_t)value);
    tr_write8(cpu, (ea + 1) & 0xFFFFFF, (uint8_t)(value >> 8));
}

uint16_t tr_read_m(CpuState *cpu, uint32_t ea)
{
    return cpu->m ? tr_read8(cpu, ea) : tr_read16(cpu, ea);
}

uint16_t tr_read_x(CpuState *cpu, uint32_t ea)
{
    return cpu->x ? tr_read8(cpu, ea) : tr_read16(cpu, ea);
}

void tr_write_m(CpuState *cpu, uint32_t ea, uint16_t value)
{
    if (cpu->m)
        tr_write8(cpu, ea, (uint8_t)value);
    else
        tr_write16(cpu, ea, value);
}

void tr_write_x(CpuState *cpu, uint32_t ea, uint16_t value)
{
    if (cpu->x)
        tr_write8(cpu, ea, (uint8_t)value);
    else
        tr_write16(cpu, ea, value);
}

// ===================================================================================================
// Register operations

void tr_lda(CpuState *cpu, uint16_t value)
{
    if (cpu->m)
        cpu->A = (uint16_t)((cpu->A & 0xFF00) | (value & 0x00FF));
    else
        cpu->A = value;
    tr_nz_m(cpu, value, true);
}

void tr_ldx(CpuState *cpu, uint16_t value)
{
    cpu->X = cpu->x ? (uint16_t)(value & 0x00FF) : value;
    tr_nz_x(cpu, cpu->X, true);
}

void tr_ldy(CpuState *cpu, uint16_t value)
{
    cpu->Y = cpu->x ? (uint16_t)(value & 0x00FF) : value;
    tr_nz_x(cpu, cpu->Y, true);
}

static void tr_set_a(CpuState *cpu, uint16_t value)
{
    if (cpu->m)
        cpu->A = (uint16_t)((cpu->A & 0xFF00) | (value & 0x00FF));
    else
        cpu->A = value;
}

void tr_and(CpuState *cpu, uint16_t value)
{
    uint16_t r = (uint16_t)(cpu->A & value);
    tr_set_a(cpu, r);
    tr_nz_m(cpu, r, true);
}

void tr_ora(CpuState *cpu, uint16_t value)
{
    uint16_t r = (uint16_t)(cpu->A | value);
    tr_set_a(cpu, r);
    tr_nz_m(cpu, r, true);
}

void tr_eor(CpuState *cpu, uint16_t value)
{
    uint16_t r = (uint16_t)(cpu->A ^ value);
    tr_set_a(cpu, r);
    tr_nz_m(cpu, r, true);
}

// Decimal-mode addition and subtraction digit by digit; the overflow flag follows the binary rule on
// the result before the top digit is corrected, as the 65816 computes it.
static uint32_t tr_bcd_add(uint32_t a, uint32_t b, uint32_t carry, uint32_t digits, uint32_t *before_top)
{
    uint32_t result = 0;
    for (uint32_t k = 0; k < digits; k++) {
        uint32_t shift = 4 * k;
        uint32_t digit = ((a >> shift) & 0xF) + ((b >> shift) & 0xF) + carry;
        if (k == digits - 1)
            *before_top = result | (digit & 0xF) << shift;
        carry = digit > 9 ? 1 : 0;
        if (carry)
            digit += 6;
        result |= (digit & 0xF) << shift;
    }
    return result | carry << (4 * digits);
}

static uint32_t tr_bcd_sub(uint32_t a, uint32_t b, uint32_t carry, uint32_t digits)
{
    uint32_t result = 0;
    uint32_t borrow = carry ? 0 : 1;
    for (uint32_t k = 0; k < digits; k++) {
        uint32_t shift = 4 * k;
        int32_t digit = (int32_t)((a >> shift) & 0xF) - (int32_t)((b >> shift) & 0xF) - (int32_t)borrow;
        borrow = digit < 0 ? 1 : 0;
        if (borrow)
            digit -= 6;
        result |= ((uint32_t)digit & 0xF) << shift;
    }
    return result | (borrow ? 0 : 1u) << (4 * digits);
}

void tr_adc(CpuState *cpu, uint16_t value)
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

void tr_sbc(CpuState *cpu, uint16_t value)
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

static void tr_compare(CpuState *cpu, uint16_t reg, uint16_t value, bool eight)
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

void tr_cmp(CpuState *cpu, uint16_t value)
{
    tr_compare(cpu, cpu->A, value, cpu->m != 0);
}

void tr_cpx(CpuState *cpu, uint16_t value)
{
    tr_compare(cpu, cpu->X, value, cpu->x != 0);
}

void tr_inx(CpuState *cpu)
{
    cpu->X = cpu->x ? (uint16_t)((cpu->X + 1) & 0xFF) : (uint16_t)(cpu->X + 1);
    tr_nz_x(cpu, cpu->X, false);
}

void tr_dex(CpuState *cpu)
{
    cpu->X = cpu->x ? (uint16_t)((cpu->X - 1) & 0xFF) : (uint16_t)(cpu->X - 1);
    tr_nz_x(cpu, cpu->X, false);
}

void tr_lsr_a(CpuState *cpu)
{
    uint16_t value = cpu->m ? (uint16_t)(cpu->A & 0xFF) : cpu->A;
    cpu->c = value & 1;
    value = (uint16_t)(value >> 1);
    tr_set_a(cpu, value);
    tr_nz_m(cpu, value, false);
}

void tr_tax(CpuState *cpu)
{
    cpu->X = cpu->x ? (uint16_t)(cpu->A & 0xFF) : cpu->A;
    tr_nz_x(cpu, cpu->X, true);
}

void tr_tcd(CpuState *cpu)
{
    cpu->D = cpu->A;
    tr_nz16(cpu, cpu->D, true);
}

void tr_txs(CpuState *cpu)
{
    uint16_t old = cpu->S;
    cpu->S = cpu->e ? (uint16_t)(0x0100 | (cpu->X & 0xFF)) : cpu->X;
    cpu_trace_event(cpu, 0, 11, (uint8_t)(old >> 8), cpu->S);
}

void tr_inc_mem(CpuState *cpu, uint32_t ea)
{
    uint16_t value = (uint16_t)(tr_read_m(cpu, ea) + 1);
    if (cpu->m)
        value &= 0xFF;
    tr_write_m(cpu, ea, value);
    tr_nz_m(cpu, value, false);
}

void tr_lsr_mem(CpuState *cpu, uint32_t ea)
{
    uint16_t value = tr_read_m(cpu, ea);
    cpu->c = value & 1;
    value = (uint16_t)(value >> 1);
    tr_write_m(cpu, ea, value);
    tr_nz_m(cpu, value, false);
}

// ===================================================================================================
// Stack

void tr_push8(CpuState *cpu, uint8_t op, uint8_t value)
{
    uint16_t before = cpu->S;
    cpu_write8(cpu, 0, before, value);
    cpu->S = (uint16_t)(before - 1);
    cpu_trace_stack_op(cpu, 0, op, before, -1);
}

void tr_push16(CpuState *cpu, uint8_t op, uint16_t value)
{
    uint16_t before = cpu->S;
    cpu_write16(cpu, 0, (uint16_t)(before - 1), value);
    cpu->S = (uint16_t)(before - 2);
    cpu_trace_stack_op(cpu, 0, op, before, -2);
}

uint8_t tr_pull8(CpuState *cpu, uint8_t op)
{
    uint16_t before = cpu->S;
    cpu->S = (uint16_t)(before + 1);
    uint8_t value = cpu_read8(cpu, 0, cpu->S);
    cpu_trace_stack_op(cpu, 0, op, before, 1);
    return value;
}

uint16_t tr_pull16(CpuState *cpu, uint8_t op)
{
    uint16_t before = cpu->S;
    uint16_t value = cpu_read16(cpu, 0, (uint16_t)(before + 1));
    cpu->S = (uint16_t)(before + 2);
    cpu_trace_stack_op(cpu, 0, op, before, 2);
    return value;
}

void tr_pea(CpuState *cpu, uint16_t value)
{
    cpu_write16(cpu, 0, (uint16_t)(cpu->S - 1), value);
    cpu->S = (uint16_t)(cpu->S - 2);
}

void tr_pha(CpuState *cpu)
{
    if (cpu->m)
        tr_push8(cpu, kTrPha, (uint8_t)cpu->A);
    else
        tr_push16(cpu, kTrPha, cpu->A);
}

void tr_phx(CpuState *cpu)
{
    if (cpu->x)
        tr_push8(cpu, kTrPhx, (uint8_t)cpu->X);
    else
        tr_push16(cpu, kTrPhx, cpu->X);
}

void tr_phy(CpuState *cpu)
{
    if (cpu->x)
        tr_push8(cpu, kTrPhy, (uint8_t)cpu->Y);
    else
        tr_push16(cpu, kTrPhy, cpu->Y);
}

void tr_phb(CpuState *cpu)
{
    tr_push8(cpu, kTrPhb, cpu->DB);
    cpu_trace_event(cpu, 0, 1, cpu->DB, cpu->DB);
}

void tr_phd(CpuState *cpu)
{
    tr_push16(cpu, kTrPhd, cpu->D);
}

void tr_php(CpuState *cpu)
{
    uint8_t p = cpu_mirrors_to_p(cpu);
    tr_push8(cpu, kTrPhp, p);
    cpu_trace_event(cpu, 0, 5, p, 0);
    cpu_trace_px_record(cpu, 0, 4, p, p);
}

void tr_pla(CpuState *cpu)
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

void tr_plx(CpuState *cpu)
{
    cpu->X = cpu->x ? tr_pull8(cpu, kTrPlx) : tr_pull16(cpu, kTrPlx);
    tr_nz_x(cpu, cpu->X, true);
}

void tr_ply(CpuState *cpu)
{
    cpu->Y = cpu->x ? tr_pull8(cpu, kTrPly) : tr_pull16(cpu, kTrPly);
    tr_nz_x(cpu, cpu->Y, true);
}

void tr_plb(CpuState *cpu, uint32_t pc24)
{
    uint8_t old = cpu->DB;
    cpu->DB = tr_pull8(cpu, kTrPlb);
    tr_nz8(cpu, cpu->DB, true);
    cpu_trace_db_change(cpu, pc24, old, cpu->DB, 2);
}

void tr_pld(CpuState *cpu)
{
    cpu->D = tr_pull16(cpu, kTrPld);
    tr_nz16(cpu, cpu->D, true);
}

void tr_plp(CpuState *cpu)
{
    uint8_t old = cpu->P;
    cpu->P = tr_pull8(cpu, kTrPlp);
    cpu_p_to_mirrors(cpu);
    tr_settle_widths(cpu);
    cpu_trace_event(cpu, 0, 4, old, cpu->P);
    cpu_trace_px_record(cpu, 0, 2, old, cpu->P);
}

// ===================================================================================================
// Block move

bool tr_mvn(CpuState *cpu, uint16_t address, uint8_t dest_bank, uint8_t src_bank, uint32_t *result)
{
    cpu_trace_event(cpu, 0, 9, src_bank, dest_bank);
    uint8_t old_db = cpu->DB;
    cpu->DB = dest_bank;
    cpu_trace_db_change(cpu, (uint32_t)cpu->PB << 16 | address, old_db, dest_bank, 9);
    bool first = true;
    for (;;) {
        if (!first) {
            // The interpreter finishes the move from the registers as they are.
            if (tr_deadline_yield(cpu, address, result))
                return true;
            for (int k = 0; k < 7; k++)
                tr_extra_cycle(cpu);
        }
        first = false;
        uint8_t value = cpu_read8(cpu, src_bank, cpu->X);
        cpu_write8(cpu, dest_bank, cpu->Y, value);
        if (cpu->x) {
            cpu->X = (uint16_t)((cpu->X + 1) & 0xFF);
            cpu->Y = (uint16_t)((cpu->Y + 1) & 0xFF);
        } else {
            cpu->X = (uint16_t)(cpu->X + 1);
            cpu->Y = (uint16_t)(cpu->Y + 1);
        }
        cpu->A = (uint16_t)(cpu->A - 1);
        if (cpu->A == 0xFFFF)
            return false;
    }
}

// ===================================================================================================
// Calls, jumps, returns

bool tr_call(CpuState *cpu, uint16_t jsr_address, uint16_t callee, const CpuRoutine variants[4], uint32_t *result)
{
    uint16_t pushed = (uint16_t)(jsr_address + 2);  // the JSR's last byte; RTS adds one
    cpu_write8(cpu, 0, cpu->S, (uint8_t)(pushed >> 8));
    cpu_write8(cpu, 0, (uint16_t)(cpu->S - 1), (uint8_t)pushed);
    cpu->S = (uint16_t)(cpu->S - 2);
    cpu->hrv = 2;
    CpuRoutine routine = variants[(cpu->m ? 2 : 0) | (cpu->x ? 1 : 0)];
    uint32_t bank = (uint32_t)cpu->PB << 16;
    uint32_t r = routine ? routine(cpu) : interp_tier_run_call_frame(cpu, bank | callee, bank | jsr_address, 2, nullptr);
    if (r == 0)
        return false;
    cpu_trace_event(cpu, 0, 16, (uint8_t)r, 0);
    cpu_trace_mark_nlr_exit(2);
    TirvoStackPop();
    *result = r - 1;
    return true;
}

uint32_t tr_tail_jump(CpuState *cpu, const TrFrame *frame, uint8_t bank, CpuRoutine target)
{
    cpu_tailcall_inherit_return_context(frame->entry_s, frame->entry_hrv);
    cpu->PB = bank;
    cpu->hrv = frame->entry_hrv;
    uint32_t r = target(cpu);
    TirvoStackPop();
    return r;
}

static uint32_t tr_continue_at(CpuState *cpu, const TrFrame *frame, uint32_t target, uint32_t site)
{
    cpu_trace_mark_nlr_exit(3);
    TirvoStackPop();
    return cpu_dispatch_pc_from(cpu, target, (uint16_t)(frame->entry_s + 2), site);
}

static uint32_t tr_rewritten_return(CpuState *cpu, uint32_t target, uint32_t site)
{
    TirvoStackPop();
    return interp_tier_dispatch_rewritten_return(cpu, target, site);
}

static uint32_t tr_popped_return(CpuState *cpu, const TrFrame *frame, uint32_t target, uint32_t site)
{
    TirvoStackPop();
    return interp_tier_dispatch_popped_return(cpu, target, site, (uint16_t)(frame->entry_s + 2));
}

uint32_t tr_rts(CpuState *cpu, const TrFrame *frame, uint32_t pc24)
{
    uint16_t j = cpu->S;
    uint8_t low = cpu_read8(cpu, 0, (uint16_t)(j + 1));
    uint8_t high = cpu_read8(cpu, 0, (uint16_t)(j + 2));
    cpu->S = (uint16_t)(j + 2);
    uint32_t popped = (uint32_t)cpu->PB << 16 | (uint16_t)(((uint32_t)high << 8 | low) + 1);
    dbg_rts_trace(cpu, pc24, frame->entry_s, j, popped, frame->entry_hrv);

    int16_t delta = (int16_t)(uint16_t)(j - frame->entry_s);
    if (delta == 0) {
        if (frame->entry_hrv != 2)
            return tr_continue_at(cpu, frame, popped, pc24);
        if ((int32_t)popped == frame->expected_return) {
            TirvoStackPop();
            return 0;
        }
        if (cpu_dispatch_has_entry(cpu, popped))
            return tr_continue_at(cpu, frame, popped, pc24);
        return tr_rewritten_return(cpu, popped, pc24);
    }
    int32_t skip = cpu_resolve_ancestor_skip(j);
    if (skip >= 0) {
        cpu_trace_mark_nlr_exit(3);
        TirvoStackPop();
        return (uint32_t)skip;
    }
    if (interp_bridge_return_targets_owner(j, cpu->S)) {
        cpu_trace_mark_nlr_exit(3);
        TirvoStackPopYield();
        return interp_bridge_lle_yield_unwind(cpu, popped);
    }
    if (delta > 0) {
        if (interp_bridge_has_direct_paired_bounce())
            return tr_rewritten_return(cpu, popped, pc24);
        return tr_continue_at(cpu, frame, popped, pc24);
    }
    if (delta == -2 && interp_bridge_has_direct_paired_bounce())
        return tr_rewritten_return(cpu, popped, pc24);
    if (delta == -1)
        return tr_rewritten_return(cpu, popped, pc24);
    if (cpu_dispatch_has_entry(cpu, popped))
        return tr_continue_at(cpu, frame, popped, pc24);
    return tr_popped_return(cpu, frame, popped, pc24);
}

uint32_t tr_rti(CpuState *cpu)
{
    cpu_trace_event(cpu, 0, 6, 0, 0);
    cpu->S = (uint16_t)(cpu->S + 1);
    cpu->P = cpu_read8(cpu, 0, cpu->S);
    cpu_p_to_mirrors(cpu);
    tr_settle_widths(cpu);
    // The return address stays where it is: whoever entered the handler resumes the interrupted code.
    cpu->S = (uint16_t)(cpu->S + (cpu->e ? 2 : 3));
    cpu_trace_px_record(cpu, 0, 3, cpu->P, cpu->P);
    TirvoStackPop();
    return 0;
}

void tr_alias_finish(uint32_t result, const char *alias_name)
{
    if (result == 0)
        return;
    std::fprintf(stderr, "[tirvo] non-local-return SKIP_%d leaked past void alias %s\n", (int)result, alias_name);
    std::fflush(stderr);
    std::abort();
}

// ===================================================================================================
// The routines. Each block starts with TR_BLOCK (address, cycles of the block's instructions at the
// widths the translation assumed); a taken conditional branch pays its extra cycle before the jump.

#define TR_BLOCK(address, cycles)                                               \
    do {                                                                        \
        if (tr_block(cpu, 0xC00000u | (address), (cycles), &result))           \
            return result;                                                      \
    } while (0)
#define TR_TAKEN(label)       \
    do {                      \
        tr_extra_cycle(cpu);  \
        goto label;           \
    } while (0)
#define TR_CALL(address, callee, variants)                                      \
    do {                                                                        \
        if (tr_call(cpu, (address), (callee), (variants), &result))            \
            return result;                                                      \
    } while (0)

static const CpuRoutine kVariants015B[4] = {bank_C0_015B_M0X0, nullptr, nullptr, nullptr};
static const CpuRoutine kVariants2BC8[4] = {nullptr, nullptr, nullptr, bank_C0_2BC8_M1X1};
static const CpuRoutine kVariants315A[4] = {nullptr, nullptr, nullptr, bank_C0_315A_M1X1};
static const CpuRoutine kVariants39C7[4] = {nullptr, nullptr, nullptr, bank_C0_39C7_M1X1};
static const CpuRoutine kVariants39EB[4] = {nullptr, nullptr, nullptr, bank_C0_39EB_M1X1};

// Shorthands for the operand forms used below.
static uint16_t rd_dp(CpuState *cpu, uint8_t operand) { return tr_read_m(cpu, tr_ea_dp(cpu, operand)); }
static uint16_t rd_abs(CpuState *cpu, uint16_t operand) { return tr_read_m(cpu, tr_ea_abs(cpu, operand)); }
static void st_dp(CpuState *cpu, uint8_t operand, uint16_t value) { tr_write_m(cpu, tr_ea_dp(cpu, operand), value); }
static void st_abs(CpuState *cpu, uint16_t operand, uint16_t value) { tr_write_m(cpu, tr_ea_abs(cpu, operand), value); }
static void stx_abs(CpuState *cpu, uint16_t operand) { tr_write_x(cpu, tr_ea_abs(cpu, operand), cpu->X); }

// ---------------------------------------------------------------------------------------------------
// $C0:0000 reset code (M1X1). Runs natively only outside a scheduler run; its frame loop is reached
// through the two RTS at $C0:00F8 and $C0:0108, whose pushed handler addresses are interpreted code,
// so the native form ends at the first of them.

uint32_t bank_C0_0000_M1X1(CpuState *cpu)
{
    TrFrame f;
    uint32_t result = 0;
    if (tr_enter(cpu, "bank_C0_0000_M1X1", 0xC00000, &f, &result, true))
        return result;

    TR_BLOCK(0x0000, 40);
    tr_rep(cpu, 0x10);
    tr_ldx(cpu, 0x1FFF);
    tr_txs(cpu);
    tr_pea(cpu, 0x0000);
    tr_pld(cpu);
    tr_pea(cpu, 0x0000);
    tr_plb(cpu, 0xC0000D);
    tr_plb(cpu, 0xC0000E);
    tr_lda(cpu, 0x80);
    st_abs(cpu, 0x2100, cpu->A);
    tr_ldx(cpu, 0x0033);
b_0017:  // zero $2101-$2133
    TR_BLOCK(0x0017, 9);
    tr_write_m(cpu, tr_ea_abs_x(cpu, 0x2100, false), 0);
    tr_dex(cpu);
    if (!cpu->z)
        TR_TAKEN(b_0017);
    TR_BLOCK(0x001D, 3);
    tr_ldx(cpu, 0x000D);
b_0020:  // zero $4201-$420D
    TR_BLOCK(0x0020, 9);
    tr_write_m(cpu, tr_ea_abs_x(cpu, 0x4200, false), 0);
    tr_dex(cpu);
    if (!cpu->z)
        TR_TAKEN(b_0020);

    TR_BLOCK(0x0026, 105);
    tr_lda(cpu, 0xFF);
    st_abs(cpu, 0x4201, cpu->A);
    tr_lda(cpu, 0x80);
    st_abs(cpu, 0x2115, cpu->A);
    tr_ldx(cpu, 0x0000);
    stx_abs(cpu, 0x2116);
    tr_ldx(cpu, 0x1809);
    stx_abs(cpu, 0x4300);
    tr_ldx(cpu, 0x0706);
    stx_abs(cpu, 0x4302);
    tr_lda(cpu, 0xC0);
    st_abs(cpu, 0x4304, cpu->A);
    tr_ldx(cpu, 0x1000);
    stx_abs(cpu, 0x4305);
    tr_lda(cpu, 0x01);
    st_abs(cpu, 0x420B, cpu->A);  // VRAM clear
    tr_ldx(cpu, 0x2208);
    stx_abs(cpu, 0x4300);
    tr_ldx(cpu, 0x0200);
    stx_abs(cpu, 0x4305);
    st_abs(cpu, 0x420B, cpu->A);  // CGRAM clear
    tr_ldx(cpu, 0x0408);
    stx_abs(cpu, 0x4300);
    tr_ldx(cpu, 0x0220);
    stx_abs(cpu, 0x4305);
    st_abs(cpu, 0x420B, cpu->A);  // OAM clear
    tr_rep(cpu, 0x30);
    TR_CALL(0x0072, 0x015B, kVariants015B);

    TR_BLOCK(0x0075, 17);
    tr_sep(cpu, 0x30);
    st_abs(cpu, 0x420D, 0);
    st_abs(cpu, 0x2133, 0);
    TR_CALL(0x007D, 0x39C7, kVariants39C7);
    TR_BLOCK(0x0080, 6);
    TR_CALL(0x0080, 0x39EB, kVariants39EB);

    TR_BLOCK(0x0083, 21);
    tr_lda(cpu, 0x78);
    st_dp(cpu, 0x1A, cpu->A);
    tr_lda(cpu, 0x68);
    st_dp(cpu, 0x1B, cpu->A);
    tr_lda(cpu, 0x02);
    st_abs(cpu, 0x0400, cpu->A);
    tr_lda(cpu, 0x0F);
    st_dp(cpu, 0x1F, cpu->A);
b_0094:  // main loop: wait while the auto-joypad read is busy
    TR_BLOCK(0x0094, 8);
    tr_lda(cpu, rd_abs(cpu, 0x4212));
    tr_lsr_a(cpu);
    if (cpu->c)
        TR_TAKEN(b_0094);

    TR_BLOCK(0x009A, 44);
    tr_rep(cpu, 0x20);
    tr_lda(cpu, rd_dp(cpu, 0x16));
    tr_eor(cpu, 0xFFFF);
    tr_and(cpu, rd_abs(cpu, 0x4218));
    st_dp(cpu, 0x18, cpu->A);
    tr_lda(cpu, rd_abs(cpu, 0x4218));
    st_dp(cpu, 0x16, cpu->A);
    tr_inc_mem(cpu, tr_ea_dp(cpu, 0x14));
    tr_sep(cpu, 0x20);
    TR_CALL(0x00AF, 0x315A, kVariants315A);

    TR_BLOCK(0x00B2, 5);
    tr_lda(cpu, rd_dp(cpu, 0x10));
    if (cpu->z)
        TR_TAKEN(b_00C7);
    TR_BLOCK(0x00B6, 5);
    tr_lda(cpu, rd_dp(cpu, 0x18));
    if (!cpu->n)
        TR_TAKEN(b_00C7);
    TR_BLOCK(0x00BA, 7);
    tr_inc_mem(cpu, tr_ea_dp(cpu, 0x1D));
    if (!cpu->z)
        TR_TAKEN(b_00C0);
    TR_BLOCK(0x00BE, 5);
    tr_inc_mem(cpu, tr_ea_dp(cpu, 0x1D));
b_00C0:  // tone request to APU port 1
    TR_BLOCK(0x00C0, 12);
    tr_lda(cpu, rd_dp(cpu, 0x1D));
    st_abs(cpu, 0x2141, cpu->A);
    tr_inc_mem(cpu, tr_ea_dp(cpu, 0x1E));
b_00C7:  // split colour from the frame count
    TR_BLOCK(0x00C7, 13);
    tr_lda(cpu, rd_dp(cpu, 0x14));
    tr_lsr_a(cpu);
    tr_lsr_a(cpu);
    tr_and(cpu, 0x1F);
    tr_cmp(cpu, 0x10);
    if (!cpu->c)
        TR_TAKEN(b_00D3);
    TR_BLOCK(0x00D1, 2);
    tr_eor(cpu, 0x1F);
b_00D3:
    TR_BLOCK(0x00D3, 59);
    tr_ora(cpu, 0x80);
    st_dp(cpu, 0x1C, cpu->A);
    tr_lda(cpu, rd_dp(cpu, 0x1A));
    st_abs(cpu, 0x0200, cpu->A);
    tr_lda(cpu, rd_dp(cpu, 0x1B));
    st_abs(cpu, 0x0201, cpu->A);
    st_abs(cpu, 0x0202, 0);
    tr_lda(cpu, 0x30);
    st_abs(cpu, 0x0203, cpu->A);
    tr_pea(cpu, 0x00F8);
    tr_ldx(cpu, tr_read_x(cpu, tr_ea_dp(cpu, 0x10)));
    tr_lda(cpu, tr_read_m(cpu, tr_ea_long_x(cpu, 0xC0011F)));
    tr_pha(cpu);
    tr_lda(cpu, tr_read_m(cpu, tr_ea_long_x(cpu, 0xC0011E)));
    tr_pha(cpu);
    return tr_rts(cpu, &f, 0xC000F8);
}

// ---------------------------------------------------------------------------------------------------
// $C0:015B work-RAM clear (M0X0): one block around a block move.

uint32_t bank_C0_015B_M0X0(CpuState *cpu)
{
    TrFrame f;
    uint32_t result = 0;
    if (tr_enter(cpu, "bank_C0_015B_M0X0", 0xC0015B, &f, &result))
        return result;

    TR_BLOCK(0x015B, 44);
    tr_php(cpu);
    tr_phb(cpu);
    tr_lda(cpu, 0x0000);
    tr_tcd(cpu);
    tr_tax(cpu);
    st_dp(cpu, 0x00, cpu->A);
    tr_ldy(cpu, 0x0002);
    tr_lda(cpu, 0x041D);
    if (tr_mvn(cpu, 0x016A, 0x00, 0x00, &result))
        return result;
    tr_plb(cpu, 0xC0016D);
    tr_plp(cpu);
    return tr_rts(cpu, &f, 0xC0016F);
}

// ---------------------------------------------------------------------------------------------------
// $C0:01AD NMI handler: one body for the four variants; it sets its own widths first.

static uint32_t nmi_body(CpuState *cpu, const char *name)
{
    TrFrame f;
    uint32_t result = 0;
    if (tr_enter(cpu, name, 0xC001AD, &f, &result))
        return result;

    TR_BLOCK(0x01AD, 61);
    tr_rep(cpu, 0x30);
    tr_pha(cpu);
    tr_phx(cpu);
    tr_phy(cpu);
    tr_phd(cpu);
    tr_phb(cpu);
    tr_lda(cpu, 0x0000);
    tr_tcd(cpu);
    tr_sep(cpu, 0x20);
    tr_pha(cpu);
    tr_plb(cpu, 0xC001BB);
    tr_lda(cpu, rd_abs(cpu, 0x4210));  // acknowledge
    tr_lda(cpu, 0x81);
    st_abs(cpu, 0x4200, cpu->A);       // V-IRQ masked while the frame loop works
    tr_lda(cpu, rd_abs(cpu, 0x4211));  // and no split request left pending
    tr_inc_mem(cpu, tr_ea_dp(cpu, 0x12));
    tr_lda(cpu, rd_dp(cpu, 0x11));
    if (cpu->z)
        TR_TAKEN(b_01F4);

    TR_BLOCK(0x01CD, 52);  // OAM shadow to OAM, then the brightness
    tr_ldx(cpu, 0x0000);
    stx_abs(cpu, 0x2102);
    tr_ldx(cpu, 0x0400);
    stx_abs(cpu, 0x4300);
    tr_ldx(cpu, 0x0200);
    stx_abs(cpu, 0x4302);
    st_abs(cpu, 0x4304, 0);
    tr_ldx(cpu, 0x0220);
    stx_abs(cpu, 0x4305);
    tr_lda(cpu, 0x01);
    st_abs(cpu, 0x420B, cpu->A);
    tr_lda(cpu, rd_dp(cpu, 0x1F));
    st_abs(cpu, 0x2100, cpu->A);
    st_dp(cpu, 0x11, 0);
b_01F4:
    TR_BLOCK(0x01F4, 12);
    tr_lda(cpu, 0xE0);
    st_abs(cpu, 0x2132, cpu->A);
    tr_sep(cpu, 0x10);
    // JMP $0403
    TR_BLOCK(0x0403, 6);
    TR_CALL(0x0403, 0x2BC8, kVariants2BC8);
    TR_BLOCK(0x0406, 34);
    tr_rep(cpu, 0x30);
    tr_plb(cpu, 0xC00408);
    tr_pld(cpu);
    tr_ply(cpu);
    tr_plx(cpu);
    tr_pla(cpu);
    return tr_rti(cpu);
}

uint32_t bank_C0_01AD_M0X0(CpuState *cpu) { return nmi_body(cpu, "bank_C0_01AD_M0X0"); }
uint32_t bank_C0_01AD_M0X1(CpuState *cpu) { return nmi_body(cpu, "bank_C0_01AD_M0X1"); }
uint32_t bank_C0_01AD_M1X0(CpuState *cpu) { return nmi_body(cpu, "bank_C0_01AD_M1X0"); }
uint32_t bank_C0_01AD_M1X1(CpuState *cpu) { return nmi_body(cpu, "bank_C0_01AD_M1X1"); }

// ---------------------------------------------------------------------------------------------------
// $C0:045F IRQ handler: one body for the four variants, one block, then the table jump at $C0:0476,
// which the interpreter executes and follows until the handler's frame returns.

static uint32_t irq_body(CpuState *cpu, const char *name)
{
    TrFrame f;
    uint32_t result = 0;
    if (tr_enter(cpu, name, 0xC0045F, &f, &result))
        return result;

    TR_BLOCK(0x045F, 48);
    tr_rep(cpu, 0x30);
    tr_pha(cpu);
    tr_phx(cpu);
    tr_phy(cpu);
    tr_phd(cpu);
    tr_phb(cpu);
    tr_lda(cpu, 0x0000);
    tr_tcd(cpu);
    tr_sep(cpu, 0x20);
    tr_lda(cpu, tr_read_m(cpu, 0x004211));  // acknowledge
    tr_lda(cpu, 0x00);
    tr_pha(cpu);
    tr_plb(cpu, 0xC00473);
    tr_ldx(cpu, tr_read_x(cpu, tr_ea_dp(cpu, 0xD6)));
    cpu_trace_dispatch_oob(cpu, 0xC00476, 0xFFFF);
    TirvoStackPop();
    return interp_tier_dispatch_balanced(cpu, (uint32_t)cpu->PB << 16 | 0x0476, 0xC00476, f.entry_s, f.entry_hrv, 1);
}

uint32_t bank_C0_045F_M0X0(CpuState *cpu) { return irq_body(cpu, "bank_C0_045F_M0X0"); }
uint32_t bank_C0_045F_M0X1(CpuState *cpu) { return irq_body(cpu, "bank_C0_045F_M0X1"); }
uint32_t bank_C0_045F_M1X0(CpuState *cpu) { return irq_body(cpu, "bank_C0_045F_M1X0"); }
uint32_t bank_C0_045F_M1X1(CpuState *cpu) { return irq_body(cpu, "bank_C0_045F_M1X1"); }

// ---------------------------------------------------------------------------------------------------
// $C0:2BC8 text flush (M1X1): rewrites the counter rows flagged in text_dirty ($13).

uint32_t bank_C0_2BC8_M1X1(CpuState *cpu)
{
    TrFrame f;
    uint32_t result = 0;
    if (tr_enter(cpu, "bank_C0_2BC8_M1X1", 0xC02BC8, &f, &result))
        return result;

    TR_BLOCK(0x2BC8, 5);
    tr_lda(cpu, rd_dp(cpu, 0x13));
    if (cpu->z)
        TR_TAKEN(b_2C1D);
    TR_BLOCK(0x2BCC, 13);
    tr_lda(cpu, 0x80);
    st_abs(cpu, 0x2115, cpu->A);
    tr_lsr_mem(cpu, tr_ea_dp(cpu, 0x13));
    if (!cpu->c)
        TR_TAKEN(b_2BF7);
    TR_BLOCK(0x2BD5, 14);
    tr_lda(cpu, 0x74);
    st_abs(cpu, 0x2116, cpu->A);
    tr_lda(cpu, 0x06);
    st_abs(cpu, 0x2117, cpu->A);
    tr_ldx(cpu, 0x00);
b_2BE1:  // one digit of the start counter
    TR_BLOCK(0x2BE1, 30);
    tr_rep(cpu, 0x20);
    tr_lda(cpu, tr_read_m(cpu, tr_ea_abs_x(cpu, 0x0024, true)));
    tr_and(cpu, 0x00FF);
    cpu->c = 0;
    tr_adc(cpu, 0x0410);
    st_abs(cpu, 0x2118, cpu->A);
    tr_sep(cpu, 0x20);
    tr_inx(cpu);
    tr_cpx(cpu, 0x05);
    if (!cpu->z)
        TR_TAKEN(b_2BE1);
b_2BF7:
    TR_BLOCK(0x2BF7, 7);
    tr_lsr_mem(cpu, tr_ea_dp(cpu, 0x13));
    if (!cpu->c)
        TR_TAKEN(b_2C1D);
    TR_BLOCK(0x2BFB, 14);
    tr_lda(cpu, 0xB4);
    st_abs(cpu, 0x2116, cpu->A);
    tr_lda(cpu, 0x06);
    st_abs(cpu, 0x2117, cpu->A);
    tr_ldx(cpu, 0x00);
b_2C07:  // one digit of the tone counter
    TR_BLOCK(0x2C07, 30);
    tr_rep(cpu, 0x20);
    tr_lda(cpu, tr_read_m(cpu, tr_ea_abs_x(cpu, 0x0029, true)));
    tr_and(cpu, 0x00FF);
    cpu->c = 0;
    tr_adc(cpu, 0x0410);
    st_abs(cpu, 0x2118, cpu->A);
    tr_sep(cpu, 0x20);
    tr_inx(cpu);
    tr_cpx(cpu, 0x05);
    if (!cpu->z)
        TR_TAKEN(b_2C07);
b_2C1D:
    TR_BLOCK(0x2C1D, 9);
    st_dp(cpu, 0x13, 0);
    return tr_rts(cpu, &f, 0xC02C1F);
}

// ---------------------------------------------------------------------------------------------------
// $C0:315A ball move (M1X1): two pixels per held direction, kept on the picture.

uint32_t bank_C0_315A_M1X1(CpuState *cpu)
{
    TrFrame f;
    uint32_t result = 0;
    if (tr_enter(cpu, "bank_C0_315A_M1X1", 0xC0315A, &f, &result))
        return result;

    TR_BLOCK(0x315A, 5);
    tr_lda(cpu, rd_dp(cpu, 0x10));
    if (cpu->z)
        TR_TAKEN(b_319E);
    TR_BLOCK(0x315E, 7);  // Up
    tr_lda(cpu, rd_dp(cpu, 0x17));
    tr_and(cpu, 0x08);
    if (cpu->z)
        TR_TAKEN(b_316E);
    TR_BLOCK(0x3164, 7);
    tr_lda(cpu, rd_dp(cpu, 0x1B));
    tr_cmp(cpu, 0x02);
    if (!cpu->c)
        TR_TAKEN(b_316E);
    TR_BLOCK(0x316A, 5);
    tr_sbc(cpu, 0x02);
    st_dp(cpu, 0x1B, cpu->A);
b_316E:  // Down
    TR_BLOCK(0x316E, 7);
    tr_lda(cpu, rd_dp(cpu, 0x17));
    tr_and(cpu, 0x04);
    if (cpu->z)
        TR_TAKEN(b_317E);
    TR_BLOCK(0x3174, 7);
    tr_lda(cpu, rd_dp(cpu, 0x1B));
    tr_cmp(cpu, 0xCF);
    if (cpu->c)
        TR_TAKEN(b_317E);
    TR_BLOCK(0x317A, 5);
    tr_adc(cpu, 0x02);
    st_dp(cpu, 0x1B, cpu->A);
b_317E:  // Left
    TR_BLOCK(0x317E, 7);
    tr_lda(cpu, rd_dp(cpu, 0x17));
    tr_and(cpu, 0x02);
    if (cpu->z)
        TR_TAKEN(b_318E);
    TR_BLOCK(0x3184, 7);
    tr_lda(cpu, rd_dp(cpu, 0x1A));
    tr_cmp(cpu, 0x02);
    if (!cpu->c)
        TR_TAKEN(b_318E);
    TR_BLOCK(0x318A, 5);
    tr_sbc(cpu, 0x02);
    st_dp(cpu, 0x1A, cpu->A);
b_318E:  // Right
    TR_BLOCK(0x318E, 7);
    tr_lda(cpu, rd_dp(cpu, 0x17));
    tr_and(cpu, 0x01);
    if (cpu->z)
        TR_TAKEN(b_319E);
    TR_BLOCK(0x3194, 7);
    tr_lda(cpu, rd_dp(cpu, 0x1A));
    tr_cmp(cpu, 0xEF);
    if (cpu->c)
        TR_TAKEN(b_319E);
    TR_BLOCK(0x319A, 5);
    tr_adc(cpu, 0x02);
    st_dp(cpu, 0x1A, cpu->A);
b_319E:
    TR_BLOCK(0x319E, 6);
    return tr_rts(cpu, &f, 0xC0319E);
}

// ---------------------------------------------------------------------------------------------------
// $C0:39C7 screen set-up (M1X1), one block.

uint32_t bank_C0_39C7_M1X1(CpuState *cpu)
{
    TrFrame f;
    uint32_t result = 0;
    if (tr_enter(cpu, "bank_C0_39C7_M1X1", 0xC039C7, &f, &result))
        return result;

    TR_BLOCK(0x39C7, 50);
    tr_lda(cpu, 0x03);
    st_abs(cpu, 0x2101, cpu->A);  // sprites 8x8/16x16, tiles at $6000
    st_abs(cpu, 0x2105, 0);       // mode 0
    tr_lda(cpu, 0x04);
    st_abs(cpu, 0x2107, cpu->A);  // BG1 map at $0400
    st_abs(cpu, 0x210B, 0);
    st_abs(cpu, 0x210D, 0);
    st_abs(cpu, 0x210D, 0);
    tr_lda(cpu, 0xFF);
    st_abs(cpu, 0x210E, cpu->A);
    st_abs(cpu, 0x210E, 0);
    tr_lda(cpu, 0x11);
    st_abs(cpu, 0x212C, cpu->A);
    return tr_rts(cpu, &f, 0xC039EA);
}

// ---------------------------------------------------------------------------------------------------
// $C0:39EB effects set-up (M1X1), one block.

uint32_t bank_C0_39EB_M1X1(CpuState *cpu)
{
    TrFrame f;
    uint32_t result = 0;
    if (tr_enter(cpu, "bank_C0_39EB_M1X1", 0xC039EB, &f, &result))
        return result;

    TR_BLOCK(0x39EB, 80);
    static const uint16_t kCleared[] = {0x212D, 0x212E, 0x212F, 0x2123, 0x2124, 0x2125,
                                        0x212A, 0x212B, 0x2106, 0x420C, 0x2130};
    for (uint16_t reg : kCleared)
        st_abs(cpu, reg, 0);
    tr_lda(cpu, 0x20);
    st_abs(cpu, 0x2131, cpu->A);  // add to the backdrop
    tr_lda(cpu, 0xE0);
    st_abs(cpu, 0x2132, cpu->A);  // no tint
    tr_lda(cpu, 0xD8);
    st_abs(cpu, 0x4209, cpu->A);  // V-IRQ at line 216
    st_abs(cpu, 0x420A, 0);
    st_abs(cpu, 0x4207, 0);
    st_abs(cpu, 0x4208, 0);
    return tr_rts(cpu, &f, 0xC03A24);
}

// ---------------------------------------------------------------------------------------------------
// Aliases

static uint32_t tr_variant_index(const CpuState *cpu)
{
    return (cpu->m ? 2u : 0u) | (cpu->x ? 1u : 0u);
}

// An address with one variant: that variant when the live widths match it, else the interpreter.
static void tr_single_alias(CpuState *cpu, uint32_t variant, CpuRoutine routine, uint32_t pc24, const char *name)
{
    uint32_t r = tr_variant_index(cpu) == variant ? routine(cpu) : interp_tier_dispatch(cpu, pc24);
    tr_alias_finish(r, name);
}

void bank_C0_0000(CpuState *cpu) { tr_single_alias(cpu, 3, bank_C0_0000_M1X1, 0xC00000, "bank_C0_0000"); }
void bank_C0_015B(CpuState *cpu) { tr_single_alias(cpu, 0, bank_C0_015B_M0X0, 0xC0015B, "bank_C0_015B"); }
void bank_C0_2BC8(CpuState *cpu) { tr_single_alias(cpu, 3, bank_C0_2BC8_M1X1, 0xC02BC8, "bank_C0_2BC8"); }
void bank_C0_315A(CpuState *cpu) { tr_single_alias(cpu, 3, bank_C0_315A_M1X1, 0xC0315A, "bank_C0_315A"); }
void bank_C0_39C7(CpuState *cpu) { tr_single_alias(cpu, 3, bank_C0_39C7_M1X1, 0xC039C7, "bank_C0_39C7"); }
void bank_C0_39EB(CpuState *cpu) { tr_single_alias(cpu, 3, bank_C0_39EB_M1X1, 0xC039EB, "bank_C0_39EB"); }

void bank_C0_01AD(CpuState *cpu)
{
    static const char *const kNames[4] = {"bank_C0_01AD_M0X0", "bank_C0_01AD_M0X1", "bank_C0_01AD_M1X0",
                                          "bank_C0_01AD_M1X1"};
    tr_alias_finish(nmi_body(cpu, kNames[tr_variant_index(cpu)]), "bank_C0_01AD");
}

void bank_C0_045F(CpuState *cpu)
{
    static const char *const kNames[4] = {"bank_C0_045F_M0X0", "bank_C0_045F_M0X1", "bank_C0_045F_M1X0",
                                          "bank_C0_045F_M1X1"};
    tr_alias_finish(irq_body(cpu, kNames[tr_variant_index(cpu)]), "bank_C0_045F");
}
