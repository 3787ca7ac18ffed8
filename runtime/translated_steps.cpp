// The larger steps of translated routines: entry, decimal arithmetic, the block move, calls, tail jumps,
// the RTS and RTI exits with their hand-offs to the interpreter tier, and the alias bodies. The small
// steps are inline in the header.
// Threading: emulation thread only; nothing here keeps state between activations.
#include "runtime/translated_steps.h"

#include <cstdio>
#include <cstdlib>

// ===================================================================================================
// Entry

bool tr_enter(CpuState *cpu, const char *name, uint32_t pc24, TrFrame *frame, uint32_t *result,
              bool yield_in_scheduler)
{
    // The name is pushed on the guest call stack before the yield check, so a yield at entry pops
    // it again with TirvoStackPopYield and hands back a result built from the live PB and the low
    // 16 bits of pc24.
    g_last_tirvo_func = name;
    TirvoStackPush(name);
    cpu_dbg_funcname(name);
    trace_tr_entry(cpu, pc24, name);
    if (interp_bridge_lle_master_deadline_reached(cpu) || (yield_in_scheduler && interp_bridge_in_lle_scheduler())) {
        TirvoStackPopYield();
        *result = interp_bridge_lle_yield_unwind(cpu, (uint32_t)cpu->PB << 16 | (pc24 & 0xFFFF));
        return true;
    }
    // A tail jump hands its routine's entry S and frame size over (tr_tail_jump), so a tail-jump
    // target resolves its return against the original caller rather than against the S it was
    // entered with.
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
    // -1 stays in place whenever the frame size is neither 2 nor 3, and tr_rts then never treats a
    // return as expected.
    frame->expected_return = -1;
    // The return address is read even by routines that never return by RTS: the reads are part of
    // the form, and the bus sees them.
    if (entry_hrv == 2 || entry_hrv == 3) {
        // Size 2 is a two-byte return address taken with the live PB; size 3 adds the bank byte
        // above it. Stack bytes $34 $12 give $1235, because the pushed address is one short of the
        // return; $FFFF wraps to $0000 without changing the bank.
        uint8_t low = cpu_read8(cpu, 0, (uint16_t)(entry_s + 1));
        uint8_t high = cpu_read8(cpu, 0, (uint16_t)(entry_s + 2));
        uint8_t bank = entry_hrv == 3 ? cpu_read8(cpu, 0, (uint16_t)(entry_s + 3)) : cpu->PB;
        uint16_t address = (uint16_t)(((uint32_t)high << 8 | low) + 1);
        frame->expected_return = (int32_t)((uint32_t)bank << 16 | address);
    }
    // The entry S is kept per call-stack level, for lookups that walk the ancestors' frames.
    if (g_tirvo_stack_top > 0)
        g_cpu_entry_s[g_tirvo_stack_top - 1] = entry_s;
    return false;
}

// ===================================================================================================
// Decimal arithmetic

uint32_t tr_bcd_add(uint32_t a, uint32_t b, uint32_t carry, uint32_t digits, uint32_t *before_top)
{
    uint32_t result = 0;
    // Digits are corrected one at a time from the bottom. Two digits, $19 + $28, carry 0: 9+8=17
    // is over 9, so carry 1 and 17+6=23 keeps 7; then 1+2+1=4, giving $47 with no carry out.
    for (uint32_t k = 0; k < digits; k++) {
        uint32_t shift = 4 * k;
        uint32_t digit = ((a >> shift) & 0xF) + ((b >> shift) & 0xF) + carry;
        // Taken before the +6 correction of the top digit; in the example above it is $47.
        if (k == digits - 1)
            *before_top = result | (digit & 0xF) << shift;
        carry = digit > 9 ? 1 : 0;
        if (carry)
            digit += 6;
        result |= (digit & 0xF) << shift;
    }
    return result | carry << (4 * digits);
}

uint32_t tr_bcd_sub(uint32_t a, uint32_t b, uint32_t carry, uint32_t digits)
{
    uint32_t result = 0;
    // The 65816 carry means "no borrow". $10 - $01 with carry 1: 0-1=-1 borrows and -7 keeps 9;
    // then 1-0-1=0 with no borrow, so $09 and a carry of 1 at bit 8 ($109).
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

// ===================================================================================================
// Block move

bool tr_mvn(CpuState *cpu, uint16_t address, uint8_t dest_bank, uint8_t src_bank, uint32_t *result)
{
    trace_tr_event(cpu, 0, 9, src_bank, dest_bank);
    uint8_t old_db = cpu->DB;
    // MVN leaves DB at the destination bank, and the change is traced as any other DB change.
    cpu->DB = dest_bank;
    trace_tr_db_change(cpu, (uint32_t)cpu->PB << 16 | address, old_db, dest_bank, 9);
    bool first = true;
    for (;;) {
        // The first byte moves without a deadline check; each later one checks the deadline first
        // and then adds seven cycles. Because X, Y and A are updated after every byte, a yield
        // leaves them where the interpreter can take the move over.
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
        // With 8-bit index registers X and Y wrap within their low byte.
        if (cpu->x) {
            cpu->X = (uint16_t)((cpu->X + 1) & 0xFF);
            cpu->Y = (uint16_t)((cpu->Y + 1) & 0xFF);
        } else {
            cpu->X = (uint16_t)(cpu->X + 1);
            cpu->Y = (uint16_t)(cpu->Y + 1);
        }
        cpu->A = (uint16_t)(cpu->A - 1);
        // A counts down to a wrap past zero, so A=0 moves one byte and A=2 moves three.
        if (cpu->A == 0xFFFF)
            return false;
    }
}

// ===================================================================================================
// Calls, jumps, returns

bool tr_call(CpuState *cpu, uint16_t jsr_address, uint16_t callee, const CpuRoutine variants[4], uint32_t *result)
{
    uint16_t pushed = (uint16_t)(jsr_address + 2);  // the JSR's last byte; RTS adds one
    // Pushed as JSR pushes it: high byte at S, low byte at S-1. Frame size 2 then lets the
    // callee's tr_enter read it back as its expected return.
    cpu_write8(cpu, 0, cpu->S, (uint8_t)(pushed >> 8));
    cpu_write8(cpu, 0, (uint16_t)(cpu->S - 1), (uint8_t)pushed);
    cpu->S = (uint16_t)(cpu->S - 2);
    cpu->hrv = 2;
    CpuRoutine routine = variants[(cpu->m ? 2 : 0) | (cpu->x ? 1 : 0)];
    uint32_t bank = (uint32_t)cpu->PB << 16;
    // Without a translated variant for the live widths, the interpreter runs the callee as a call
    // frame from the JSR, with frame size 2.
    uint32_t r = routine ? routine(cpu) : interp_tier_run_call_frame(cpu, bank | callee, bank | jsr_address, 2, nullptr);
    // 0 is a plain return: the caller goes on after the JSR.
    if (r == 0)
        return false;
    trace_tr_event(cpu, 0, 16, (uint8_t)r, 0);
    trace_tr_nonlocal_exit(2);
    TirvoStackPop();
    *result = r - 1;
    return true;
}

uint32_t tr_tail_jump(CpuState *cpu, const TrFrame *frame, uint8_t bank, CpuRoutine target)
{
    // The target's tr_enter takes this context up, and the target's result is this routine's
    // result once its own stack entry is popped.
    cpu_tailcall_inherit_return_context(frame->entry_s, frame->entry_hrv);
    cpu->PB = bank;
    cpu->hrv = frame->entry_hrv;
    uint32_t r = target(cpu);
    TirvoStackPop();
    return r;
}

static uint32_t tr_continue_at(CpuState *cpu, const TrFrame *frame, uint32_t target, uint32_t site)
{
    trace_tr_nonlocal_exit(3);
    TirvoStackPop();
    // Dispatch goes on from target with entry_s + 2, the S above this routine's two-byte return
    // address.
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
    // The popped word plus one, wrapping within 16 bits and kept in the live PB.
    cpu->S = (uint16_t)(j + 2);
    uint32_t popped = (uint32_t)cpu->PB << 16 | (uint16_t)(((uint32_t)high << 8 | low) + 1);
    trace_tr_rts(cpu, pc24, frame->entry_s, j, popped, frame->entry_hrv);

    // The S at the RTS against the entry S. Entry $01F0 with S $01EE at the RTS gives -2; 0 means
    // the routine's pushes and pulls balance.
    int16_t delta = (int16_t)(uint16_t)(j - frame->entry_s);
    if (delta == 0) {
        // Without a JSR frame nothing waits for a plain 0, so execution continues at the popped
        // address.
        if (frame->entry_hrv != 2)
            return tr_continue_at(cpu, frame, popped, pc24);
        // The address the caller pushed: returning 0 resumes the caller after its JSR.
        if ((int32_t)popped == frame->expected_return) {
            TirvoStackPop();
            return 0;
        }
        if (cpu_dispatch_has_entry(cpu, popped))
            return tr_continue_at(cpu, frame, popped, pc24);
        return tr_rewritten_return(cpu, popped, pc24);
    }
    // An unbalanced S may belong to an ancestor's frame; the skip count then unwinds through the
    // callers, each taking one off in tr_call.
    int32_t skip = cpu_resolve_ancestor_skip(j);
    if (skip >= 0) {
        trace_tr_nonlocal_exit(3);
        TirvoStackPop();
        return (uint32_t)skip;
    }
    if (interp_bridge_return_targets_owner(j, cpu->S)) {
        trace_tr_nonlocal_exit(3);
        TirvoStackPopYield();
        return interp_bridge_lle_yield_unwind(cpu, popped);
    }
    // A positive offset continues at the popped address, unless a direct paired bounce is present,
    // which sends it to the interpreter's rewritten-return path.
    if (delta > 0) {
        if (interp_bridge_has_direct_paired_bounce())
            return tr_rewritten_return(cpu, popped, pc24);
        return tr_continue_at(cpu, frame, popped, pc24);
    }
    if (delta == -2 && interp_bridge_has_direct_paired_bounce())
        return tr_rewritten_return(cpu, popped, pc24);
    // -1 always takes the rewritten-return path, and -2 takes it only with a direct paired bounce.
    // Other negative offsets continue at a translated entry when there is one, else the
    // interpreter takes the popped return.
    if (delta == -1)
        return tr_rewritten_return(cpu, popped, pc24);
    if (cpu_dispatch_has_entry(cpu, popped))
        return tr_continue_at(cpu, frame, popped, pc24);
    return tr_popped_return(cpu, frame, popped, pc24);
}

uint32_t tr_rti(CpuState *cpu)
{
    trace_tr_event(cpu, 0, 6, 0, 0);
    // P sits just above S; the widths are settled at once because in emulation mode m and x read
    // as 1.
    cpu->S = (uint16_t)(cpu->S + 1);
    cpu->P = cpu_read8(cpu, 0, cpu->S);
    cpu_p_to_mirrors(cpu);
    tr_settle_widths(cpu);
    // The return address stays where it is: whoever entered the handler resumes the interrupted code.
    cpu->S = (uint16_t)(cpu->S + (cpu->e ? 2 : 3));
    trace_tr_p_change(cpu, 0, 3, cpu->P, cpu->P);
    TirvoStackPop();
    return 0;
}

// ===================================================================================================
// Aliases

void tr_alias_finish(uint32_t result, const char *alias_name)
{
    // A non-zero count has no caller above a void alias to take it, so it is reported and the
    // process stops.
    if (result == 0)
        return;
    std::fprintf(stderr, "[tirvo] non-local-return SKIP_%d leaked past void alias %s\n", (int)result, alias_name);
    std::fflush(stderr);
    std::abort();
}

void tr_single_alias(CpuState *cpu, uint32_t variant, CpuRoutine routine, uint32_t pc24, const char *name)
{
    // The variant matches only when both widths do: variant 3 needs m=1 and x=1.
    uint32_t r = tr_variant_index(cpu) == variant ? routine(cpu) : interp_tier_dispatch(cpu, pc24);
    tr_alias_finish(r, name);
}
