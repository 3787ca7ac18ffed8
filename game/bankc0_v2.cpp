// Translated routines of bank $C0: the reset code ($C0:0000), the work-RAM clear ($C0:015B), the NMI
// handler ($C0:01AD, one body for the four width variants), the IRQ handler ($C0:045F, whose table jump
// is left to the interpreter) and the leaves $C0:2BC8, $C0:315A, $C0:39C7 and $C0:39EB, written over the
// demo cartridge's code block by block from the steps of runtime/translated_steps.h, and their aliases.
// Threading: emulation thread only; nothing here keeps state between activations.
#include "game/bankc0_v2.h"

#include "diagnostics/cpu_trace_watch.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"
#include "runtime/translated_steps.h"

// ===================================================================================================
// The routines. Each block starts with TR_BLOCK (address, cycles of the block's instructions at the
// widths the translation assumed); a taken conditional branch pays its extra cycle before the jump.

#define TR_BLOCK(address, cycles)                                               \
    do {                                                                        \
        if (tr_block(cpu, 0xC00000u | (address), (cycles), &result))           \
            return result;                                                      \
    } while (0)
// A taken branch is charged its extra cycle here, before the goto. The target block's TR_BLOCK
// then charges that block's own cycles again, so a loop pays its block cost plus one for each
// taken pass.
#define TR_TAKEN(label)       \
    do {                      \
        tr_extra_cycle(cpu);  \
        goto label;           \
    } while (0)
// The first argument is the address of the calling instruction: the JSR at $C0:0072 is followed by
// the block at $C0:0075. A true result from tr_call means the caller must stop and hand back
// result unchanged, just as with TR_BLOCK.
#define TR_CALL(address, callee, variants)                                      \
    do {                                                                        \
        if (tr_call(cpu, (address), (callee), (variants), &result))            \
            return result;                                                      \
    } while (0)

// Variant tables are indexed M0X0, M0X1, M1X0, M1X1, the same order as the alias indexes below (0
// for $015B, 3 for the rest). Only the width combination that was translated has an entry; the
// other three are null.
static const CpuRoutine kVariants015B[4] = {bank_C0_015B_M0X0, nullptr, nullptr, nullptr};
static const CpuRoutine kVariants2BC8[4] = {nullptr, nullptr, nullptr, bank_C0_2BC8_M1X1};
static const CpuRoutine kVariants315A[4] = {nullptr, nullptr, nullptr, bank_C0_315A_M1X1};
static const CpuRoutine kVariants39C7[4] = {nullptr, nullptr, nullptr, bank_C0_39C7_M1X1};
static const CpuRoutine kVariants39EB[4] = {nullptr, nullptr, nullptr, bank_C0_39EB_M1X1};

// Shorthands for the operand forms used below.
static uint16_t rd_dp(CpuState *cpu, uint8_t operand) { return tr_read_m(cpu, tr_ea_dp(cpu, operand)); }
// These shorthands read and write at the accumulator width through tr_read_m and tr_write_m.
// stx_abs stores X at the index width, so the same call writes one or two bytes depending on x.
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
    // When tr_enter reports true, it has already produced the routine's outcome in result, and
    // none of the body runs.
    if (tr_enter(cpu, "bank_C0_0000_M1X1", 0xC00000, &f, &result, true))
        return result;

    // Index registers become 16-bit and the stack goes to $1FFF. D is set to 0 by PEA/PLD. The two
    // PLBs pull both zero bytes of the second PEA, which sets DB to 0 and leaves S balanced. A =
    // $80 then sets forced blank in $2100.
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
// X runs from $33 down to 1, so DEX reaching zero ends the loop before $2100 itself is written.
// Forced blank stays set while $2101-$2133 (51 registers) are zeroed.
b_0017:  // zero $2101-$2133
    TR_BLOCK(0x0017, 9);
    tr_write_m(cpu, tr_ea_abs_x(cpu, 0x2100, false), 0);
    tr_dex(cpu);
    if (!cpu->z)
        TR_TAKEN(b_0017);
    TR_BLOCK(0x001D, 3);
    tr_ldx(cpu, 0x000D);
// X runs from $0D down to 1, so $4200 is skipped here; the reset stub has already zeroed it.
b_0020:  // zero $4201-$420D
    TR_BLOCK(0x0020, 9);
    tr_write_m(cpu, tr_ea_abs_x(cpu, 0x4200, false), 0);
    tr_dex(cpu);
    if (!cpu->z)
        TR_TAKEN(b_0020);

    // All three DMAs use channel 0 with a fixed A-bus source of $C0:0706, which is set once and
    // never reloaded. The 16-bit X store to $4300 sets DMAP and the B-bus register together: $1809
    // gives DMAP $09 to $2118/$2119, 4096 bytes from VRAM word 0. $2208 gives CGDATA, 512 bytes.
    // $0408 gives OAMDATA, 544 bytes.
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
    // A still holds $01 from the first start, so each later write to $420B restarts channel 0 with
    // the newly loaded registers.
    st_abs(cpu, 0x420B, cpu->A);  // CGRAM clear
    tr_ldx(cpu, 0x0408);
    stx_abs(cpu, 0x4300);
    tr_ldx(cpu, 0x0220);
    stx_abs(cpu, 0x4305);
    st_abs(cpu, 0x420B, cpu->A);  // OAM clear
    // Both widths go to 16-bit because $C0:015B exists only as M0X0.
    tr_rep(cpu, 0x30);
    TR_CALL(0x0072, 0x015B, kVariants015B);

    // Back to 8-bit for the two set-up leaves, which exist only as M1X1. $420D and $2133 are
    // zeroed before they run.
    TR_BLOCK(0x0075, 17);
    tr_sep(cpu, 0x30);
    st_abs(cpu, 0x420D, 0);
    st_abs(cpu, 0x2133, 0);
    TR_CALL(0x007D, 0x39C7, kVariants39C7);
    TR_BLOCK(0x0080, 6);
    TR_CALL(0x0080, 0x39EB, kVariants39EB);

    // The ball starts at X $78, Y $68, and $1F holds the brightness that the NMI handler copies to
    // $2100. $0400 is the first byte of the OAM high table in the shadow at $0200-$041F, and its
    // value $02 sets the size bit of sprite 0.
    TR_BLOCK(0x0083, 21);
    tr_lda(cpu, 0x78);
    st_dp(cpu, 0x1A, cpu->A);
    tr_lda(cpu, 0x68);
    st_dp(cpu, 0x1B, cpu->A);
    tr_lda(cpu, 0x02);
    st_abs(cpu, 0x0400, cpu->A);
    tr_lda(cpu, 0x0F);
    st_dp(cpu, 0x1F, cpu->A);
// LSR moves bit 0 of $4212 into carry, so the loop spins while that bit is set.
b_0094:  // main loop: wait while the auto-joypad read is busy
    TR_BLOCK(0x0094, 8);
    tr_lda(cpu, rd_abs(cpu, 0x4212));
    tr_lsr_a(cpu);
    if (cpu->c)
        TR_TAKEN(b_0094);

    // With 16-bit A, $18 becomes the newly pressed bits, ~previous & current. For example,
    // previous $0000 and current $0080 give $0080. $16 then takes the current state, and the
    // 16-bit counter at $14 advances once per pass.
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

    // A new tone is requested only when $10 is non-zero and bit 7 of the low byte of the new
    // presses is set.
    TR_BLOCK(0x00B2, 5);
    tr_lda(cpu, rd_dp(cpu, 0x10));
    if (cpu->z)
        TR_TAKEN(b_00C7);
    TR_BLOCK(0x00B6, 5);
    tr_lda(cpu, rd_dp(cpu, 0x18));
    if (!cpu->n)
        TR_TAKEN(b_00C7);
    TR_BLOCK(0x00BA, 7);
    // $1D is bumped twice when it wraps, so it never holds 0: $FF becomes $00 and then $01. The
    // value then goes to $2141, and $1E counts the requests.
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
    // Bits 2-6 of the frame counter give 0-31. Values of 16 and above are mirrored by EOR $1F,
    // which yields a ramp 0..15..0 every 128 frames. For example, frame $50 gives 80 >> 2 = 20,
    // then 20 ^ 31 = 11, then 11 | $80 = $8B.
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
    // Sprite 0 in the OAM shadow gets the ball's X and Y, tile 0 and attribute $30. The NMI
    // handler uploads the shadow when $11 is set.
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
    // PEA $00F8 lets the state handler's own RTS come back just past this dispatch. X is the 8-bit
    // value at $10. The table word at $C0:011E+X is pushed high byte first, so the RTS at $C0:00F8
    // pops it as a return address.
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

    // The word stored at $0000 is zero, because A and X are both 0. MVN then copies A + 1 = $041E
    // bytes forward from $00:0000 to $00:0002. Each source byte has already been zeroed by an
    // earlier step, so $0000-$041F ends up cleared. PHP and PHB keep the caller's widths and DB
    // across the clear.
    TR_BLOCK(0x015B, 44);
    tr_php(cpu);
    tr_phb(cpu);
    tr_lda(cpu, 0x0000);
    tr_tcd(cpu);
    tr_tax(cpu);
    st_dp(cpu, 0x00, cpu->A);
    tr_ldy(cpu, 0x0002);
    tr_lda(cpu, 0x041D);
    // A true result from the block move ends the routine there, the same way a block boundary
    // does.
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

    // The registers are pushed at 16-bit width, whatever the interrupted widths were, so the pulls
    // at $C0:0406 restore them whole. After SEP #$20, PHA pushes the low byte of A = 0 and PLB
    // sets DB to 0.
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
    // The OAM upload and brightness write run only when $11 is non-zero. $11 is cleared
    // afterwards, so each request is served once.
    if (cpu->z)
        TR_TAKEN(b_01F4);

    // X is still 16-bit, so each stx_abs sets a register pair: OAM address 0, DMAP 0 with B-bus
    // $04, source $00:0200 and length $0220 (the whole shadow).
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
    // $E0 writes colour intensity 0 to all three COLDATA channels.
    st_abs(cpu, 0x2132, cpu->A);
    tr_sep(cpu, 0x10);
    // JMP $0403
    TR_BLOCK(0x0403, 6);
    // The SEP #$10 above and the earlier SEP #$20 leave M1X1, which is the only form of $C0:2BC8.
    TR_CALL(0x0403, 0x2BC8, kVariants2BC8);
    TR_BLOCK(0x0406, 34);
    // REP #$30 comes before the pulls so each one restores the full 16-bit value saved on entry,
    // in reverse order of the pushes.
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

    // Same register saving as the NMI handler. $00:4211 is read at a long address because DB has
    // not yet been set to 0. X is the 16-bit word at $D6, the table index for the jump at $0476.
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
    // The handler's own call-stack frame is popped here. The interpreter then starts at $0476 in
    // the current program bank with the entry stack pointer and the other entry state that
    // tr_enter saved in f.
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

    // $13 holds one bit per row: bit 0 is the start counter at VRAM word $0674, and bit 1 is the
    // tone counter at $06B4. If $13 is zero, no VRAM is touched.
    TR_BLOCK(0x2BC8, 5);
    tr_lda(cpu, rd_dp(cpu, 0x13));
    if (cpu->z)
        TR_TAKEN(b_2C1D);
    TR_BLOCK(0x2BCC, 13);
    tr_lda(cpu, 0x80);
    st_abs(cpu, 0x2115, cpu->A);
    // Each LSR moves the next row bit into carry, so the second shift tests what was bit 1.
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
    // Each digit byte (X = 0..4) is widened to 16 bits and has $0410 added, with carry cleared.
    // For example, digit 7 becomes the tile word $0417, which is written to $2118/$2119 with the
    // VRAM address advancing after the high byte.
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
    // All remaining bits of $13 are cleared, including any bits beyond the two tested ones.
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
    // $17 is the high byte of the held-button word at $16. Its bits 3, 2, 1 and 0 are tested as
    // up, down, left and right.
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
    // The branch is not taken only when CMP set carry, so SBC subtracts exactly 2. Y stops at 0 or
    // 1.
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
    // The branch is not taken only when carry is clear, so ADC adds exactly 2. Y grows to at most
    // $D0: $CE becomes $D0, and $D0 then fails the CMP against $CF.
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
    // Same carry reasoning as for down. X is capped at $F0, and $EE becomes $F0.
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

    // $210D and $210E are write-twice registers, low byte then high. BG1 horizontal scroll ends at
    // 0 and vertical scroll at $00FF. $212C = $11 shows BG1 and sprites on the main screen.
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
    // The vertical timer is set to 216 with the horizontal timer at 0. This block leaves $4200
    // alone, so the timer has no effect until $4200 enables it.
    st_abs(cpu, 0x4209, cpu->A);  // V-IRQ at line 216
    st_abs(cpu, 0x420A, 0);
    st_abs(cpu, 0x4207, 0);
    st_abs(cpu, 0x4208, 0);
    return tr_rts(cpu, &f, 0xC03A24);
}

// ---------------------------------------------------------------------------------------------------
// Aliases

void bank_C0_0000(CpuState *cpu) { tr_single_alias(cpu, 3, bank_C0_0000_M1X1, 0xC00000, "bank_C0_0000"); }
// Each single-form alias passes the one variant index its routine was translated for, together
// with that routine's entry address.
void bank_C0_015B(CpuState *cpu) { tr_single_alias(cpu, 0, bank_C0_015B_M0X0, 0xC0015B, "bank_C0_015B"); }
void bank_C0_2BC8(CpuState *cpu) { tr_single_alias(cpu, 3, bank_C0_2BC8_M1X1, 0xC02BC8, "bank_C0_2BC8"); }
void bank_C0_315A(CpuState *cpu) { tr_single_alias(cpu, 3, bank_C0_315A_M1X1, 0xC0315A, "bank_C0_315A"); }
void bank_C0_39C7(CpuState *cpu) { tr_single_alias(cpu, 3, bank_C0_39C7_M1X1, 0xC039C7, "bank_C0_39C7"); }
void bank_C0_39EB(CpuState *cpu) { tr_single_alias(cpu, 3, bank_C0_39EB_M1X1, 0xC039EB, "bank_C0_39EB"); }

void bank_C0_01AD(CpuState *cpu)
{
    static const char *const kNames[4] = {"bank_C0_01AD_M0X0", "bank_C0_01AD_M0X1", "bank_C0_01AD_M1X0",
                                          "bank_C0_01AD_M1X1"};
    // Only the trace name depends on the variant index, because all four variants share a body
    // that sets its own widths. As with the bank $00 aliases, a non-zero result is reported and
    // the process aborts.
    tr_alias_finish(nmi_body(cpu, kNames[tr_variant_index(cpu)]), "bank_C0_01AD");
}

void bank_C0_045F(CpuState *cpu)
{
    static const char *const kNames[4] = {"bank_C0_045F_M0X0", "bank_C0_045F_M0X1", "bank_C0_045F_M1X0",
                                          "bank_C0_045F_M1X1"};
    tr_alias_finish(irq_body(cpu, kNames[tr_variant_index(cpu)]), "bank_C0_045F");
}
