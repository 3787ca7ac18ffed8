// 65816 interpreter core: the step (interrupts, WAI/STP, one instruction), the 256 opcodes with their
// addressing modes and cycle adjustments, decimal arithmetic, the core save block and the module's
// counters and profiles. The core has no bus timing of its own: every access goes through the owner's
// callbacks and each step only reports a cycle count.
// Threading: guest thread only; module counters are plain memory shared by every core.
#include "runtime/interp816.h"

#include "platform/platform_saveload_stream.h"
#include "platform/platform_switches.h"
#include "platform/platform_time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Base cycles per opcode: data-sheet figures for 8-bit registers, emulation-mode figures for BRK, COP
// and RTI, and one byte of MVN/MVP. The instructions add their own adjustments.
static const int32_t cyclesPerOpcode[256] = {
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0x
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1x
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3x
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4x
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5x
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7x
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8x
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9x
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // Ax
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // Bx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Cx
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // Dx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Ex
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // Fx
};

// A 24-bit address shifted right by 8 gives one of 65536 pages of 256 bytes, each with its own
// instruction and cycle counter.
static constexpr int kPageCount = 65536;
// Sampled PCs land in 4096 buckets picked by the top 12 bits of a 32-bit hash.
static constexpr int kPcBuckets = 4096;
// The BRK message is printed at most 8 times across all cores together, because the count is
// module-wide.
static constexpr int kMaxBrkReports = 8;

// Counts every call to the step, including stopped, waiting and interrupt steps.
static uint64_t s_interp816_opcodes_run;
// Counts only dispatched instructions; interrupt entries and stalled steps return before this
// count is taken.
static uint64_t s_interp816_insns;
static uint64_t s_interp816_cycles;
// Per-page totals indexed by the opcode's own address, pc24 >> 8.
static uint64_t s_interp_page_insns[kPageCount];
static uint64_t s_interp_page_cycles[kPageCount];
// 24-bit address of the opcode being executed. It is set before dispatch and left in place
// afterwards, and it is not static, so other modules can read it.
uint32_t g_interp816_cur_pc;
static int32_t s_brk_reports;
// Skip counter: only every 8th step is sampled.
static uint32_t s_pc_sample_skip;
static uint32_t s_pc_bucket_total;
static uint32_t s_pc_buckets[kPcBuckets];
// The last PC sampled into each bucket; addresses that hash to the same bucket share one count and
// show only the latest.
static uint32_t s_pc24[kPcBuckets];
// Skip counter: only every 64th opcode is timed.
static uint32_t s_oh_sample;
static uint32_t s_oh_count[256];
// Summed host nanoseconds per opcode for the timed samples, alongside s_oh_count's sample count.
static uint32_t s_oh_tot[256];

namespace {
// Effective address of an operand: the low byte and, separately, the high byte of a word operand
// (the two differ in how they wrap: within bank 0 for direct page and stack, across banks otherwise).
struct Adr {
    uint32_t lo;
    uint32_t hi;
};
}  // namespace

// ---------------------------------------------------------------------------------------------
// Bus access

static inline uint8_t rd8(Interp816 *c, uint32_t adr) { return c->read8(c->owner, adr); }

// Every byte write goes through the owner's callback together with the owner pointer; the core has
// no memory of its own.
static inline void wr8(Interp816 *c, uint32_t adr, uint8_t v) { c->write8(c->owner, adr, v); }

// Tries the owner's optional word reader first, which reports whether it handled the access.
// Otherwise it does two byte reads, low then high, so any read side effects happen in that order.
static inline uint16_t rd16(Interp816 *c, uint32_t lo, uint32_t hi)
{
    uint16_t v;
    if (c->read16 && c->read16(c->owner, lo, hi, &v))
        return v;
    uint8_t low = rd8(c, lo);
    return uint16_t(low | (rd8(c, hi) << 8));
}

// high_first is passed to the owner's word writer and also decides the byte order of the two-byte
// fallback.
static inline void wr16(Interp816 *c, uint32_t lo, uint32_t hi, uint16_t v, int high_first)
{
    if (c->write16 && c->write16(c->owner, lo, hi, v, high_first))
        return;
    if (high_first) {
        wr8(c, hi, uint8_t(v >> 8));
        wr8(c, lo, uint8_t(v));
    } else {
        wr8(c, lo, uint8_t(v));
        wr8(c, hi, uint8_t(v >> 8));
    }
}

// A word whose two bytes both lie in bank 0, the high byte wrapping at $FFFF.
static inline uint16_t rd16_bank0(Interp816 *c, uint32_t adr)
{
    // For example, $FFFF reads its low byte at $FFFF and its high byte at $0000.
    return rd16(c, adr & 0xFFFF, (adr + 1) & 0xFFFF);
}

static inline uint8_t fetch8(Interp816 *c)
{
    // Instruction bytes come from pb:pc. pc wraps within the bank and pb never advances, so pc
    // $FFFF is followed by $0000 in the same bank.
    uint8_t v = rd8(c, (uint32_t(c->pb) << 16) | c->pc);
    c->pc = uint16_t((c->pc + 1) & 0xFFFF);
    return v;
}

static inline uint16_t fetch16(Interp816 *c)
{
    // Operands are little-endian: the low byte comes first.
    uint8_t lo = fetch8(c);
    return uint16_t(lo | (fetch8(c) << 8));
}

static inline uint32_t fetch24(Interp816 *c)
{
    uint32_t lo = fetch16(c);
    return lo | (uint32_t(fetch8(c)) << 16);
}

// ---------------------------------------------------------------------------------------------
// Stack: always bank 0, one byte at a time. Emulation mode keeps every access inside page 1.

static inline void push8(Interp816 *c, uint8_t v)
{
    // Writes at sp, then decrements. In emulation mode the high byte stays $01: for example, a
    // push at sp $0100 writes $0100 and leaves sp at $01FF.
    wr8(c, c->sp, v);
    if (c->flag_e)
        c->sp = uint16_t(0x0100 | ((c->sp - 1) & 0xFF));
    else
        c->sp = uint16_t((c->sp - 1) & 0xFFFF);
}

static inline uint8_t pull8(Interp816 *c)
{
    // Increments, then reads: the exact reverse of push8, so a pull reads the byte most recently
    // pushed.
    if (c->flag_e)
        c->sp = uint16_t(0x0100 | ((c->sp + 1) & 0xFF));
    else
        c->sp = uint16_t((c->sp + 1) & 0xFFFF);
    return rd8(c, c->sp);
}

static inline void push16(Interp816 *c, uint16_t v)
{
    // High byte first, so the low byte lands at the lower address and pull16 reads it first.
    push8(c, uint8_t(v >> 8));
    push8(c, uint8_t(v));
}

static inline uint16_t pull16(Interp816 *c)
{
    uint8_t lo = pull8(c);
    return uint16_t(lo | (pull8(c) << 8));
}

// ---------------------------------------------------------------------------------------------
// Status

static inline void set_zn8(Interp816 *c, uint8_t v)
{
    c->flag_z = v == 0;
    c->flag_n = v >> 7;
}

static inline void set_zn16(Interp816 *c, uint16_t v)
{
    c->flag_z = v == 0;
    c->flag_n = uint8_t(v >> 15);
}

static inline uint8_t get_p(const Interp816 *c)
{
    // P packs C into bit 0 up to N in bit 7. E is not part of P; in emulation mode, bits 4 and 5
    // come from flag_x and flag_m, which the width rules hold at 1.
    return uint8_t(c->flag_c | (c->flag_z << 1) | (c->flag_i << 2) | (c->flag_d << 3) | (c->flag_x << 4) |
                   (c->flag_m << 5) | (c->flag_v << 6) | (c->flag_n << 7));
}

// Emulation mode pins the stack to page 1 and both widths to 8 bits; narrowing the index registers
// drops their high bytes. The accumulator's high byte survives every width change.
static inline void apply_width_rules(Interp816 *c)
{
    if (c->flag_e) {
        c->sp = uint16_t(0x0100 | (c->sp & 0xFF));
        c->flag_x = 1;
        c->flag_m = 1;
    }
    if (c->flag_x) {
        c->x &= 0xFF;
        c->y &= 0xFF;
    }
}

// REP, SEP, PLP, RTI, XCE and interp816_setFlags all pass through here, so the width rules follow
// every write of P.
static inline void set_p(Interp816 *c, uint8_t p)
{
    c->flag_c = p & 1;
    c->flag_z = (p >> 1) & 1;
    c->flag_i = (p >> 2) & 1;
    c->flag_d = (p >> 3) & 1;
    c->flag_x = (p >> 4) & 1;
    c->flag_m = (p >> 5) & 1;
    c->flag_v = (p >> 6) & 1;
    c->flag_n = (p >> 7) & 1;
    apply_width_rules(c);
}

// ---------------------------------------------------------------------------------------------
// Addressing. Direct-page and stack-relative addresses wrap at $FFFF in bank 0 (no page wrap, even in
// emulation mode); everything else carries into the next bank.

static inline void dl_penalty(Interp816 *c)
{
    // A direct page whose low byte is nonzero costs one cycle: for example, dp $0000 adds nothing
    // and dp $0001 adds one.
    if (c->dp & 0xFF)
        c->last_cycles++;
}

static inline Adr adr_bank0(uint32_t adr)
{
    // For example, $FFFF gives lo $FFFF and hi $0000.
    return Adr{adr & 0xFFFF, (adr + 1) & 0xFFFF};
}

static inline Adr adr_long(uint32_t adr)
{
    // The high byte carries into the next bank: $12FFFF gives hi $130000, and $FFFFFF wraps to
    // $000000.
    adr &= 0xFFFFFF;
    return Adr{adr, (adr + 1) & 0xFFFFFF};
}

static inline Adr adr_dp(Interp816 *c)
{
    // dp plus the operand byte; for example, dp $FFF0 with operand $20 gives $0010.
    uint8_t op = fetch8(c);
    dl_penalty(c);
    return adr_bank0(uint32_t(c->dp) + op);
}

static inline Adr adr_dpx(Interp816 *c)
{
    uint8_t op = fetch8(c);
    dl_penalty(c);
    return adr_bank0(uint32_t(c->dp) + op + c->x);
}

static inline Adr adr_dpy(Interp816 *c)
{
    uint8_t op = fetch8(c);
    dl_penalty(c);
    return adr_bank0(uint32_t(c->dp) + op + c->y);
}

static inline Adr adr_sr(Interp816 *c)
{
    // The operand byte is added to sp in bank 0; stack-relative addressing pays no direct-page
    // cycle.
    uint8_t op = fetch8(c);
    return adr_bank0(uint32_t(c->sp) + op);
}

static inline Adr adr_abs(Interp816 *c)
{
    // A 16-bit operand in the data bank.
    uint16_t abs = fetch16(c);
    return adr_long((uint32_t(c->db) << 16) | abs);
}

// Indexed reads pay a cycle for crossing a page, and always when the index is 16 bits wide; writes
// and read-modify-write have that cycle in their table figure.
static inline void index_penalty(Interp816 *c, uint32_t base, uint16_t index, bool read)
{
    // The page test uses the 16-bit base plus the index. For example, base $12F0 with index $20
    // reaches $1310 and pays one cycle; base $1200 with an 8-bit index of $10 pays nothing.
    if (read && (((base + index) >> 8) != (base >> 8) || !c->flag_x))
        c->last_cycles++;
}

static inline Adr interp816_adrAbx(Interp816 *c, bool read)
{
    uint16_t abs = fetch16(c);
    index_penalty(c, abs, c->x, read);
    // The data bank is added before the index, so the address can carry into the next bank: for
    // example, db $7E, abs $FFF0 and X $20 give $7F0010.
    return adr_long((uint32_t(c->db) << 16) + abs + c->x);
}

static inline Adr interp816_adrAby(Interp816 *c, bool read)
{
    uint16_t abs = fetch16(c);
    index_penalty(c, abs, c->y, read);
    return adr_long((uint32_t(c->db) << 16) + abs + c->y);
}

// The full 24-bit operand is the address.
static inline Adr interp816_adrAbl(Interp816 *c) { return adr_long(fetch24(c)); }

// X is added to the 24-bit operand, wrapping at $FFFFFF.
static inline Adr interp816_adrAlx(Interp816 *c) { return adr_long(fetch24(c) + c->x); }

static inline Adr interp816_adrIdp(Interp816 *c)
{
    uint8_t op = fetch8(c);
    dl_penalty(c);
    // The 16-bit pointer is read from bank 0 at dp plus the operand; the data bank supplies the
    // address's bank.
    uint16_t ptr = rd16_bank0(c, uint32_t(c->dp) + op);
    return adr_long((uint32_t(c->db) << 16) | ptr);
}

static inline Adr interp816_adrIdx(Interp816 *c)
{
    uint8_t op = fetch8(c);
    dl_penalty(c);
    // X is added before the pointer is read, so it selects which pointer is used.
    uint16_t ptr = rd16_bank0(c, uint32_t(c->dp) + op + c->x);
    return adr_long((uint32_t(c->db) << 16) | ptr);
}

static inline Adr interp816_adrIdy(Interp816 *c, bool read)
{
    uint8_t op = fetch8(c);
    dl_penalty(c);
    // Y is added after the pointer is read; the page-cross penalty is judged against the pointer.
    uint16_t ptr = rd16_bank0(c, uint32_t(c->dp) + op);
    index_penalty(c, ptr, c->y, read);
    return adr_long((uint32_t(c->db) << 16) + ptr + c->y);
}

static inline uint32_t read_long_pointer_dp(Interp816 *c)
{
    uint8_t op = fetch8(c);
    dl_penalty(c);
    // Each of the three pointer bytes wraps within bank 0 on its own: for example, p $FFFF reads
    // $FFFF, $0000 and $0001.
    uint32_t p = (uint32_t(c->dp) + op) & 0xFFFF;
    uint16_t word = rd16(c, p, (p + 1) & 0xFFFF);
    uint8_t bank = rd8(c, (p + 2) & 0xFFFF);
    return (uint32_t(bank) << 16) | word;
}

static inline Adr interp816_adrIdl(Interp816 *c) { return adr_long(read_long_pointer_dp(c)); }

static inline Adr interp816_adrIly(Interp816 *c) { return adr_long(read_long_pointer_dp(c) + c->y); }

static inline Adr interp816_adrIsy(Interp816 *c)
{
    uint8_t op = fetch8(c);
    // The pointer is read from sp plus the operand in bank 0, then Y is added with the data bank;
    // this mode pays no index penalty here.
    uint16_t ptr = rd16_bank0(c, uint32_t(c->sp) + op);
    return adr_long((uint32_t(c->db) << 16) + ptr + c->y);
}

// (abs,X) for JMP and JSR: the pointer lives in the program bank and wraps within it.
static inline uint16_t interp816_adrIax(Interp816 *c)
{
    uint16_t abs = fetch16(c);
    uint32_t bank = uint32_t(c->pb) << 16;
    // X is added in 16 bits, so for example abs $FFFE with X $04 reads the pointer at $0002 in the
    // program bank.
    uint32_t p = (uint32_t(abs) + c->x) & 0xFFFF;
    return rd16(c, bank | p, bank | ((p + 1) & 0xFFFF));
}

// ---------------------------------------------------------------------------------------------
// Operand reads by width. A 16-bit operand costs one cycle more.

static inline uint16_t read_m(Interp816 *c, Adr a)
{
    if (c->flag_m)
        return rd8(c, a.lo);
    c->last_cycles++;
    return rd16(c, a.lo, a.hi);
}

static inline uint16_t read_x(Interp816 *c, Adr a)
{
    if (c->flag_x)
        return rd8(c, a.lo);
    c->last_cycles++;
    return rd16(c, a.lo, a.hi);
}

// The immediate's width follows the current M flag, so how many operand bytes are fetched, and
// where the next opcode starts, depends on that flag.
static inline uint16_t imm_m(Interp816 *c)
{
    if (c->flag_m)
        return fetch8(c);
    c->last_cycles++;
    return fetch16(c);
}

static inline uint16_t imm_x(Interp816 *c)
{
    if (c->flag_x)
        return fetch8(c);
    c->last_cycles++;
    return fetch16(c);
}

// ---------------------------------------------------------------------------------------------
// Value operations (shared by the immediate and memory forms)

static inline void op_lda(Interp816 *c, uint16_t v)
{
    // In 8-bit mode only the low byte is replaced; the high byte of A is kept.
    if (c->flag_m) {
        c->a = uint16_t((c->a & 0xFF00) | (v & 0xFF));
        set_zn8(c, uint8_t(v));
    } else {
        c->a = v;
        set_zn16(c, v);
    }
}

static inline void op_ldx(Interp816 *c, uint16_t v)
{
    // An 8-bit index load clears the register's high byte.
    c->x = c->flag_x ? uint16_t(v & 0xFF) : v;
    if (c->flag_x)
        set_zn8(c, uint8_t(c->x));
    else
        set_zn16(c, c->x);
}

static inline void op_ldy(Interp816 *c, uint16_t v)
{
    c->y = c->flag_x ? uint16_t(v & 0xFF) : v;
    if (c->flag_x)
        set_zn8(c, uint8_t(c->y));
    else
        set_zn16(c, c->y);
}

// The logic operations reuse op_lda, so the width, the kept high byte and Z/N all behave as for a
// load.
static inline void op_and(Interp816 *c, uint16_t v) { op_lda(c, uint16_t(c->a & v)); }
static inline void op_ora(Interp816 *c, uint16_t v) { op_lda(c, uint16_t(c->a | v)); }
static inline void op_eor(Interp816 *c, uint16_t v) { op_lda(c, uint16_t(c->a ^ v)); }

// Overflow: A and the added operand agree in sign and the sum's sign differs from the operand's.
static inline uint8_t overflow_of(uint32_t a, uint32_t m, uint32_t r, uint32_t top)
{
    // For example, $7F + $01 gives $80: the operands agree in sign and the result's sign differs,
    // so V is 1.
    return ((~(a ^ m) & (m ^ r)) & top) ? 1 : 0;
}

// Decimal sums are built a nibble at a time from the bottom; V comes from the sum before the last
// decimal correction.
static void add_decimal8(Interp816 *c, uint32_t a, uint32_t m)
{
    // For example, $58 + $46 with C clear: the low digit sum $0E becomes $14, the full sum $A4 is
    // above $9F and becomes $104, leaving A = $04 with C set.
    uint32_t s0 = (a & 0x0F) + (m & 0x0F) + c->flag_c;
    if (s0 >= 0x0A)
        s0 = ((s0 + 0x06) & 0x0F) + 0x10;
    uint32_t r = (a & 0xF0) + (m & 0xF0) + s0;
    c->flag_v = overflow_of(a, m, r, 0x80);
    if (r > 0x9F)
        r += 0x60;
    c->flag_c = r > 0xFF;
    c->a = uint16_t((c->a & 0xFF00) | (r & 0xFF));
    set_zn8(c, uint8_t(r));
}

static void add_decimal16(Interp816 *c, uint32_t a, uint32_t m)
{
    // Same digit-by-digit correction over four digits: $0999 + $0001 carries through each digit to
    // give $1000 with C clear.
    uint32_t s0 = (a & 0x0F) + (m & 0x0F) + c->flag_c;
    if (s0 >= 0x0A)
        s0 = ((s0 + 0x06) & 0x0F) + 0x10;
    uint32_t s1 = (a & 0xF0) + (m & 0xF0) + s0;
    if (s1 >= 0xA0)
        s1 = ((s1 + 0x60) & 0xFF) + 0x100;
    uint32_t s2 = (a & 0xF00) + (m & 0xF00) + s1;
    if (s2 >= 0xA00)
        s2 = ((s2 + 0x600) & 0xFFF) + 0x1000;
    uint32_t r = (a & 0xF000) + (m & 0xF000) + s2;
    c->flag_v = overflow_of(a, m, r, 0x8000);
    if (r > 0x9FFF)
        r += 0x6000;
    c->flag_c = r > 0xFFFF;
    c->a = uint16_t(r);
    set_zn16(c, c->a);
}

// Subtraction adds the complemented operand; a nibble that produced no carry is corrected down by 6.
static void sub_decimal8(Interp816 *c, int32_t a, int32_t m)
{
    // m arrives complemented. For example, $50 - $25 with C set: the low digit sum $0B is
    // corrected to $05, the sum $125 needs no high correction, giving A = $25 and C = 1, meaning
    // no borrow.
    int32_t s0 = (a & 0x0F) + (m & 0x0F) + c->flag_c;
    // When the digit sum is 5 or less the correction goes negative, and the narrower mask keeps
    // only the low nibble: 3 gives -3 & $0F = $0D.
    if (s0 <= 0x0F)
        s0 = (s0 - 0x06) & (s0 <= 0x05 ? 0x0F : 0x1F);
    int32_t r = (a & 0xF0) + (m & 0xF0) + s0;
    c->flag_v = overflow_of(uint32_t(a), uint32_t(m), uint32_t(r), 0x80);
    // No carry out of the high digit means a borrow, so the high digit is corrected down by $60:
    // $25 - $50 ends as $75 with C clear.
    if (r < 0x100)
        r -= 0x60;
    c->flag_c = r > 0xFF;
    c->a = uint16_t((c->a & 0xFF00) | (r & 0xFF));
    set_zn8(c, uint8_t(r & 0xFF));
}

static void sub_decimal16(Interp816 *c, int32_t a, int32_t m)
{
    // Each of the four digits is corrected the same way, and each narrower mask wraps a digit that
    // went below zero.
    int32_t s0 = (a & 0x0F) + (m & 0x0F) + c->flag_c;
    if (s0 <= 0x0F)
        s0 = (s0 - 0x06) & (s0 <= 0x05 ? 0x0F : 0x1F);
    int32_t s1 = (a & 0xF0) + (m & 0xF0) + s0;
    if (s1 <= 0xFF)
        s1 = (s1 - 0x60) & (s1 <= 0x5F ? 0xFF : 0x1FF);
    int32_t s2 = (a & 0xF00) + (m & 0xF00) + s1;
    if (s2 <= 0xFFF)
        s2 = (s2 - 0x600) & (s2 <= 0x5FF ? 0xFFF : 0x1FFF);
    int32_t r = (a & 0xF000) + (m & 0xF000) + s2;
    c->flag_v = overflow_of(uint32_t(a), uint32_t(m), uint32_t(r), 0x8000);
    if (r < 0x10000)
        r -= 0x6000;
    c->flag_c = r > 0xFFFF;
    c->a = uint16_t(r & 0xFFFF);
    set_zn16(c, c->a);
}

static inline void add_binary(Interp816 *c, uint32_t m)
{
    // The 8-bit form uses only A's low byte and keeps the high byte.
    if (c->flag_m) {
        uint32_t a = c->a & 0xFF;
        uint32_t r = a + m + c->flag_c;
        c->flag_v = overflow_of(a, m, r, 0x80);
        c->flag_c = r > 0xFF;
        c->a = uint16_t((c->a & 0xFF00) | (r & 0xFF));
        set_zn8(c, uint8_t(r));
    } else {
        uint32_t a = c->a;
        uint32_t r = a + m + c->flag_c;
        c->flag_v = overflow_of(a, m, r, 0x8000);
        c->flag_c = r > 0xFFFF;
        c->a = uint16_t(r);
        set_zn16(c, c->a);
    }
}

static inline void op_adc(Interp816 *c, uint16_t v)
{
    // The operand is masked to 8 bits in 8-bit mode; D chooses between binary and decimal.
    if (!c->flag_d)
        add_binary(c, c->flag_m ? (v & 0xFFu) : v);
    else if (c->flag_m)
        add_decimal8(c, c->a & 0xFF, v & 0xFF);
    else
        add_decimal16(c, c->a, v);
}

static inline void op_sbc(Interp816 *c, uint16_t v)
{
    // Subtraction is addition of the one's complement, computing A - v - (1 - C). For example, $05
    // - $03 with C set adds $FC + 1 and gives $02 with C set.
    if (!c->flag_d)
        add_binary(c, c->flag_m ? ((v ^ 0xFFu) & 0xFF) : (v ^ 0xFFFFu));
    else if (c->flag_m)
        sub_decimal8(c, c->a & 0xFF, (v ^ 0xFF) & 0xFF);
    else
        sub_decimal16(c, c->a, (v ^ 0xFFFF) & 0xFFFF);
}

static inline void compare(Interp816 *c, uint16_t reg, uint16_t v, bool narrow)
{
    // C is set when the register is at least the operand, unsigned; Z and N come from the
    // difference. For example, $10 against $20 in 8 bits gives C = 0 and $F0, so N = 1.
    if (narrow) {
        uint8_t r8 = uint8_t(reg), v8 = uint8_t(v);
        c->flag_c = r8 >= v8;
        set_zn8(c, uint8_t(r8 - v8));
    } else {
        c->flag_c = reg >= v;
        set_zn16(c, uint16_t(reg - v));
    }
}

static inline void op_cmp(Interp816 *c, uint16_t v) { compare(c, c->a, v, c->flag_m); }
static inline void op_cpx(Interp816 *c, uint16_t v) { compare(c, c->x, v, c->flag_x); }
static inline void op_cpy(Interp816 *c, uint16_t v) { compare(c, c->y, v, c->flag_x); }

static inline void op_bit_mem(Interp816 *c, uint16_t v)
{
    // N and V come from the operand's top two bits at the current width; Z comes from A AND the
    // operand.
    if (c->flag_m) {
        c->flag_z = (c->a & v & 0xFF) == 0;
        c->flag_n = (v >> 7) & 1;
        c->flag_v = (v >> 6) & 1;
    } else {
        c->flag_z = (c->a & v) == 0;
        c->flag_n = (v >> 15) & 1;
        c->flag_v = (v >> 14) & 1;
    }
}

// BIT #imm touches Z only.
static inline void op_bit_imm(Interp816 *c, uint16_t v)
{
    c->flag_z = c->flag_m ? ((c->a & v & 0xFF) == 0) : ((c->a & v) == 0);
}

// Shifts and increments on a value of either width (wide = 16 bits).
static inline uint16_t op_asl(Interp816 *c, uint16_t v, bool wide)
{
    if (wide) {
        // The top bit of the chosen width goes into C; a zero enters at the bottom.
        c->flag_c = uint8_t(v >> 15);
        v = uint16_t(v << 1);
        set_zn16(c, v);
        return v;
    }
    c->flag_c = (v >> 7) & 1;
    v = uint16_t((v << 1) & 0xFF);
    set_zn8(c, uint8_t(v));
    return v;
}

static inline uint16_t op_lsr(Interp816 *c, uint16_t v, bool wide)
{
    // C takes bit 0. The top bit is then 0, so N always ends clear.
    c->flag_c = v & 1;
    v = uint16_t((wide ? v : (v & 0xFF)) >> 1);
    if (wide)
        set_zn16(c, v);
    else
        set_zn8(c, uint8_t(v));
    return v;
}

static inline uint16_t op_rol(Interp816 *c, uint16_t v, bool wide)
{
    uint16_t carry_in = c->flag_c;
    if (wide) {
        c->flag_c = uint8_t(v >> 15);
        v = uint16_t((v << 1) | carry_in);
        set_zn16(c, v);
        return v;
    }
    c->flag_c = (v >> 7) & 1;
    v = uint16_t(((v << 1) | carry_in) & 0xFF);
    set_zn8(c, uint8_t(v));
    return v;
}

static inline uint16_t op_ror(Interp816 *c, uint16_t v, bool wide)
{
    // The old C enters at bit 15 or bit 7 and bit 0 goes out to C: for example, $01 with C set
    // gives $80 and C = 1 in 8 bits.
    uint16_t carry_in = c->flag_c;
    c->flag_c = v & 1;
    if (wide) {
        v = uint16_t((v >> 1) | (carry_in << 15));
        set_zn16(c, v);
        return v;
    }
    v = uint16_t(((v & 0xFF) >> 1) | (carry_in << 7));
    set_zn8(c, uint8_t(v));
    return v;
}

static inline uint16_t op_inc(Interp816 *c, uint16_t v, bool wide)
{
    // The value wraps at its width; C and V are left untouched.
    if (wide) {
        v = uint16_t(v + 1);
        set_zn16(c, v);
        return v;
    }
    v = uint16_t((v + 1) & 0xFF);
    set_zn8(c, uint8_t(v));
    return v;
}

static inline uint16_t op_dec(Interp816 *c, uint16_t v, bool wide)
{
    if (wide) {
        v = uint16_t(v - 1);
        set_zn16(c, v);
        return v;
    }
    v = uint16_t((v - 1) & 0xFF);
    set_zn8(c, uint8_t(v));
    return v;
}

static inline uint16_t op_tsb(Interp816 *c, uint16_t v, bool wide)
{
    uint16_t mask = wide ? 0xFFFF : 0xFF;
    // Z comes from A AND the value before the bits are set; N and V are untouched.
    c->flag_z = (c->a & v & mask) == 0;
    return uint16_t((v | c->a) & mask);
}

static inline uint16_t op_trb(Interp816 *c, uint16_t v, bool wide)
{
    uint16_t mask = wide ? 0xFFFF : 0xFF;
    // Z is judged as in TSB; the bits set in A are cleared in the value.
    c->flag_z = (c->a & v & mask) == 0;
    return uint16_t(v & ~c->a & mask);
}

typedef uint16_t (*RmwOp)(Interp816 *c, uint16_t v, bool wide);

// Accumulator form of a shift/increment: only the low byte changes in 8-bit mode.
static inline void rmw_acc(Interp816 *c, RmwOp op)
{
    if (c->flag_m)
        c->a = uint16_t((c->a & 0xFF00) | op(c, c->a & 0xFF, false));
    else
        c->a = op(c, c->a, true);
}

// Memory form: the word write-back goes high byte first, as the processor does it.
static inline void rmw_mem(Interp816 *c, Adr a, RmwOp op)
{
    if (c->flag_m) {
        uint8_t v = rd8(c, a.lo);
        wr8(c, a.lo, uint8_t(op(c, v, false)));
        return;
    }
    // The 16-bit form costs two more cycles, for the extra read and write byte.
    c->last_cycles += 2;
    uint16_t v = rd16(c, a.lo, a.hi);
    wr16(c, a.lo, a.hi, op(c, v, true), 1);
}

// ---------------------------------------------------------------------------------------------
// Memory operations on an effective address

static inline void interp816_lda(Interp816 *c, Adr a) { op_lda(c, read_m(c, a)); }
static inline void interp816_ldx(Interp816 *c, Adr a) { op_ldx(c, read_x(c, a)); }
static inline void interp816_ldy(Interp816 *c, Adr a) { op_ldy(c, read_x(c, a)); }
static inline void interp816_and(Interp816 *c, Adr a) { op_and(c, read_m(c, a)); }
static inline void interp816_ora(Interp816 *c, Adr a) { op_ora(c, read_m(c, a)); }
static inline void interp816_eor(Interp816 *c, Adr a) { op_eor(c, read_m(c, a)); }
static inline void interp816_adc(Interp816 *c, Adr a) { op_adc(c, read_m(c, a)); }
static inline void interp816_sbc(Interp816 *c, Adr a) { op_sbc(c, read_m(c, a)); }
static inline void interp816_cmp(Interp816 *c, Adr a) { op_cmp(c, read_m(c, a)); }
static inline void interp816_cpx(Interp816 *c, Adr a) { op_cpx(c, read_x(c, a)); }
static inline void interp816_cpy(Interp816 *c, Adr a) { op_cpy(c, read_x(c, a)); }
static inline void interp816_bit(Interp816 *c, Adr a) { op_bit_mem(c, read_m(c, a)); }

static inline void store_m(Interp816 *c, Adr a, uint16_t v)
{
    // Stores write the low byte first; a 16-bit store costs one more cycle.
    if (c->flag_m) {
        wr8(c, a.lo, uint8_t(v));
        return;
    }
    c->last_cycles++;
    wr16(c, a.lo, a.hi, v, 0);
}

static inline void store_x(Interp816 *c, Adr a, uint16_t v)
{
    if (c->flag_x) {
        wr8(c, a.lo, uint8_t(v));
        return;
    }
    c->last_cycles++;
    wr16(c, a.lo, a.hi, v, 0);
}

static inline void interp816_sta(Interp816 *c, Adr a) { store_m(c, a, c->a); }
static inline void interp816_stx(Interp816 *c, Adr a) { store_x(c, a, c->x); }
static inline void interp816_sty(Interp816 *c, Adr a) { store_x(c, a, c->y); }
static inline void interp816_stz(Interp816 *c, Adr a) { store_m(c, a, 0); }

static inline void interp816_asl(Interp816 *c, Adr a) { rmw_mem(c, a, op_asl); }
static inline void interp816_lsr(Interp816 *c, Adr a) { rmw_mem(c, a, op_lsr); }
static inline void interp816_rol(Interp816 *c, Adr a) { rmw_mem(c, a, op_rol); }
static inline void interp816_ror(Interp816 *c, Adr a) { rmw_mem(c, a, op_ror); }
static inline void interp816_inc(Interp816 *c, Adr a) { rmw_mem(c, a, op_inc); }
static inline void interp816_dec(Interp816 *c, Adr a) { rmw_mem(c, a, op_dec); }
static inline void interp816_tsb(Interp816 *c, Adr a) { rmw_mem(c, a, op_tsb); }
static inline void interp816_trb(Interp816 *c, Adr a) { rmw_mem(c, a, op_trb); }

// ---------------------------------------------------------------------------------------------
// Control flow helpers

static inline void branch_if(Interp816 *c, bool taken)
{
    // The offset byte is fetched even when the branch is not taken, so pc always passes it. For
    // example, pc $8012 after the operand with offset $FE goes to $8010; a taken branch costs one
    // cycle.
    int8_t off = int8_t(fetch8(c));
    if (!taken)
        return;
    c->pc = uint16_t((c->pc + off) & 0xFFFF);
    c->last_cycles++;
}

// Index register write by the X width; Z and N from the written value.
static inline void set_index(Interp816 *c, uint16_t *reg, uint16_t v)
{
    // A narrow index keeps only the low byte, and Z/N come from the stored width.
    if (c->flag_x) {
        *reg = uint16_t(v & 0xFF);
        set_zn8(c, uint8_t(*reg));
    } else {
        *reg = v;
        set_zn16(c, v);
    }
}

static inline void push_x_width(Interp816 *c, uint16_t v)
{
    // With 16-bit index registers both bytes are pushed and one cycle is added.
    if (c->flag_x) {
        push8(c, uint8_t(v));
    } else {
        c->last_cycles++;
        push16(c, v);
    }
}

static inline uint16_t pull_x_width(Interp816 *c)
{
    if (c->flag_x)
        return pull8(c);
    c->last_cycles++;
    return pull16(c);
}

static inline void vector_to(Interp816 *c, uint16_t vector)
{
    // Vector entry sets I, clears D and enters bank 0; the two vector bytes are read as one word
    // from bank 0.
    c->flag_i = 1;
    c->flag_d = 0;
    c->pb = 0;
    c->pc = rd16(c, vector, uint32_t(vector) + 1);
}

// Native interrupt entry, also taken in emulation mode: pb is pushed and the native vector used.
static void interp816_doInterrupt(Interp816 *c, bool nmi)
{
    // Pushes pb, then pc, then P, the reverse of RTI's pulls. The extra cycle plus the step's 7
    // makes 8 cycles.
    push8(c, c->pb);
    push16(c, c->pc);
    push8(c, get_p(c));
    c->last_cycles++;
    vector_to(c, nmi ? 0xFFEA : 0xFFEE);
}

static void op_brk(Interp816 *c)
{
    // Printed only while the core's report hook is on, and only for the first 8 BRKs in all cores.
    if (c->brk_report && s_brk_reports < kMaxBrkReports) {
        s_brk_reports++;
        std::fprintf(stderr,
                     "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest "
                     "that reaches BRK is off the rails\n",
                     c->pb, (c->pc - 1) & 0xFFFF, c->flag_m, c->flag_x, c->flag_e, c->sp);
    }
    // The signature byte is skipped, so the pushed pc points past it.
    fetch8(c);  // signature byte
    if (c->flag_e) {
        push16(c, c->pc);
        // The pushed copy of P has bit 4 forced on; the emulation entry pushes no pb and uses
        // vector $FFFE.
        push8(c, uint8_t(get_p(c) | 0x10));
        vector_to(c, 0xFFFE);
    } else {
        push8(c, c->pb);
        push16(c, c->pc);
        push8(c, get_p(c));
        vector_to(c, 0xFFE6);
    }
}

static void op_cop(Interp816 *c)
{
    // COP skips its signature byte and pushes pb, pc and P in both modes before taking vector
    // $FFE4.
    fetch8(c);  // signature byte
    push8(c, c->pb);
    push16(c, c->pc);
    push8(c, get_p(c));
    c->last_cycles++;
    vector_to(c, 0xFFE4);
}

static void op_rti(Interp816 *c)
{
    // P is pulled first, so the width rules apply before pc and then pb are pulled.
    set_p(c, pull8(c));
    uint16_t pc = pull16(c);
    c->pb = pull8(c);
    c->pc = pc;
    c->last_cycles++;
}

// One byte of a block move; the instruction re-runs itself (pc back by 3) until A wraps to $FFFF.
static void op_block_move(Interp816 *c, int step)
{
    // The destination bank operand comes first and also becomes the data bank. For example, MVN
    // with A = 2 copies 3 bytes: A runs 2, 1, 0, $FFFF, and pc is rewound after each of the first
    // two.
    uint8_t dest = fetch8(c);
    uint8_t src = fetch8(c);
    c->db = dest;
    uint8_t v = rd8(c, (uint32_t(src) << 16) | c->x);
    wr8(c, (uint32_t(dest) << 16) | c->y, v);
    c->x = uint16_t(c->x + step);
    c->y = uint16_t(c->y + step);
    // With 8-bit index registers, X and Y stay within 0 to $FF and wrap there.
    if (c->flag_x) {
        c->x &= 0xFF;
        c->y &= 0xFF;
    }
    c->a = uint16_t(c->a - 1);
    // Three bytes back is the opcode itself, so the next step runs the move again.
    if (c->a != 0xFFFF)
        c->pc = uint16_t((c->pc - 3) & 0xFFFF);
}

// ---------------------------------------------------------------------------------------------
// The opcode dispatch

static void interp816_doOpcode(Interp816 *c, uint8_t opcode)
{
    switch (opcode) {
    // ORA
    case 0x01: interp816_ora(c, interp816_adrIdx(c)); break;
    case 0x03: interp816_ora(c, adr_sr(c)); break;
    case 0x05: interp816_ora(c, adr_dp(c)); break;
    case 0x07: interp816_ora(c, interp816_adrIdl(c)); break;
    // Immediate forms take the operand straight from the instruction stream at the M width.
    case 0x09: op_ora(c, imm_m(c)); break;
    case 0x0D: interp816_ora(c, adr_abs(c)); break;
    case 0x0F: interp816_ora(c, interp816_adrAbl(c)); break;
    // Indexed reads pass true, so a page crossing or a 16-bit index costs a cycle.
    case 0x11: interp816_ora(c, interp816_adrIdy(c, true)); break;
    case 0x12: interp816_ora(c, interp816_adrIdp(c)); break;
    case 0x13: interp816_ora(c, interp816_adrIsy(c)); break;
    case 0x15: interp816_ora(c, adr_dpx(c)); break;
    case 0x17: interp816_ora(c, interp816_adrIly(c)); break;
    case 0x19: interp816_ora(c, interp816_adrAby(c, true)); break;
    case 0x1D: interp816_ora(c, interp816_adrAbx(c, true)); break;
    case 0x1F: interp816_ora(c, interp816_adrAlx(c)); break;
    // AND
    case 0x21: interp816_and(c, interp816_adrIdx(c)); break;
    case 0x23: interp816_and(c, adr_sr(c)); break;
    case 0x25: interp816_and(c, adr_dp(c)); break;
    case 0x27: interp816_and(c, interp816_adrIdl(c)); break;
    case 0x29: op_and(c, imm_m(c)); break;
    case 0x2D: interp816_and(c, adr_abs(c)); break;
    case 0x2F: interp816_and(c, interp816_adrAbl(c)); break;
    case 0x31: interp816_and(c, interp816_adrIdy(c, true)); break;
    case 0x32: interp816_and(c, interp816_adrIdp(c)); break;
    case 0x33: interp816_and(c, interp816_adrIsy(c)); break;
    case 0x35: interp816_and(c, adr_dpx(c)); break;
    case 0x37: interp816_and(c, interp816_adrIly(c)); break;
    case 0x39: interp816_and(c, interp816_adrAby(c, true)); break;
    case 0x3D: interp816_and(c, interp816_adrAbx(c, true)); break;
    case 0x3F: interp816_and(c, interp816_adrAlx(c)); break;
    // EOR
    case 0x41: interp816_eor(c, interp816_adrIdx(c)); break;
    case 0x43: interp816_eor(c, adr_sr(c)); break;
    case 0x45: interp816_eor(c, adr_dp(c)); break;
    case 0x47: interp816_eor(c, interp816_adrIdl(c)); break;
    case 0x49: op_eor(c, imm_m(c)); break;
    case 0x4D: interp816_eor(c, adr_abs(c)); break;
    case 0x4F: interp816_eor(c, interp816_adrAbl(c)); break;
    case 0x51: interp816_eor(c, interp816_adrIdy(c, true)); break;
    case 0x52: interp816_eor(c, interp816_adrIdp(c)); break;
    case 0x53: interp816_eor(c, interp816_adrIsy(c)); break;
    case 0x55: interp816_eor(c, adr_dpx(c)); break;
    case 0x57: interp816_eor(c, interp816_adrIly(c)); break;
    case 0x59: interp816_eor(c, interp816_adrAby(c, true)); break;
    case 0x5D: interp816_eor(c, interp816_adrAbx(c, true)); break;
    case 0x5F: interp816_eor(c, interp816_adrAlx(c)); break;
    // ADC
    case 0x61: interp816_adc(c, interp816_adrIdx(c)); break;
    case 0x63: interp816_adc(c, adr_sr(c)); break;
    case 0x65: interp816_adc(c, adr_dp(c)); break;
    case 0x67: interp816_adc(c, interp816_adrIdl(c)); break;
    case 0x69: op_adc(c, imm_m(c)); break;
    case 0x6D: interp816_adc(c, adr_abs(c)); break;
    case 0x6F: interp816_adc(c, interp816_adrAbl(c)); break;
    case 0x71: interp816_adc(c, interp816_adrIdy(c, true)); break;
    case 0x72: interp816_adc(c, interp816_adrIdp(c)); break;
    case 0x73: interp816_adc(c, interp816_adrIsy(c)); break;
    case 0x75: interp816_adc(c, adr_dpx(c)); break;
    case 0x77: interp816_adc(c, interp816_adrIly(c)); break;
    case 0x79: interp816_adc(c, interp816_adrAby(c, true)); break;
    case 0x7D: interp816_adc(c, interp816_adrAbx(c, true)); break;
    case 0x7F: interp816_adc(c, interp816_adrAlx(c)); break;
    // STA
    case 0x81: interp816_sta(c, interp816_adrIdx(c)); break;
    case 0x83: interp816_sta(c, adr_sr(c)); break;
    case 0x85: interp816_sta(c, adr_dp(c)); break;
    case 0x87: interp816_sta(c, interp816_adrIdl(c)); break;
    case 0x8D: interp816_sta(c, adr_abs(c)); break;
    case 0x8F: interp816_sta(c, interp816_adrAbl(c)); break;
    // Stores pass false because their table figure already includes the indexing cycle.
    case 0x91: interp816_sta(c, interp816_adrIdy(c, false)); break;
    case 0x92: interp816_sta(c, interp816_adrIdp(c)); break;
    case 0x93: interp816_sta(c, interp816_adrIsy(c)); break;
    case 0x95: interp816_sta(c, adr_dpx(c)); break;
    case 0x97: interp816_sta(c, interp816_adrIly(c)); break;
    case 0x99: interp816_sta(c, interp816_adrAby(c, false)); break;
    case 0x9D: interp816_sta(c, interp816_adrAbx(c, false)); break;
    case 0x9F: interp816_sta(c, interp816_adrAlx(c)); break;
    // LDA
    case 0xA1: interp816_lda(c, interp816_adrIdx(c)); break;
    case 0xA3: interp816_lda(c, adr_sr(c)); break;
    case 0xA5: interp816_lda(c, adr_dp(c)); break;
    case 0xA7: interp816_lda(c, interp816_adrIdl(c)); break;
    case 0xA9: op_lda(c, imm_m(c)); break;
    case 0xAD: interp816_lda(c, adr_abs(c)); break;
    case 0xAF: interp816_lda(c, interp816_adrAbl(c)); break;
    case 0xB1: interp816_lda(c, interp816_adrIdy(c, true)); break;
    case 0xB2: interp816_lda(c, interp816_adrIdp(c)); break;
    case 0xB3: interp816_lda(c, interp816_adrIsy(c)); break;
    case 0xB5: interp816_lda(c, adr_dpx(c)); break;
    case 0xB7: interp816_lda(c, interp816_adrIly(c)); break;
    case 0xB9: interp816_lda(c, interp816_adrAby(c, true)); break;
    case 0xBD: interp816_lda(c, interp816_adrAbx(c, true)); break;
    case 0xBF: interp816_lda(c, interp816_adrAlx(c)); break;
    // CMP
    case 0xC1: interp816_cmp(c, interp816_adrIdx(c)); break;
    case 0xC3: interp816_cmp(c, adr_sr(c)); break;
    case 0xC5: interp816_cmp(c, adr_dp(c)); break;
    case 0xC7: interp816_cmp(c, interp816_adrIdl(c)); break;
    case 0xC9: op_cmp(c, imm_m(c)); break;
    case 0xCD: interp816_cmp(c, adr_abs(c)); break;
    case 0xCF: interp816_cmp(c, interp816_adrAbl(c)); break;
    case 0xD1: interp816_cmp(c, interp816_adrIdy(c, true)); break;
    case 0xD2: interp816_cmp(c, interp816_adrIdp(c)); break;
    case 0xD3: interp816_cmp(c, interp816_adrIsy(c)); break;
    case 0xD5: interp816_cmp(c, adr_dpx(c)); break;
    case 0xD7: interp816_cmp(c, interp816_adrIly(c)); break;
    case 0xD9: interp816_cmp(c, interp816_adrAby(c, true)); break;
    case 0xDD: interp816_cmp(c, interp816_adrAbx(c, true)); break;
    case 0xDF: interp816_cmp(c, interp816_adrAlx(c)); break;
    // SBC
    case 0xE1: interp816_sbc(c, interp816_adrIdx(c)); break;
    case 0xE3: interp816_sbc(c, adr_sr(c)); break;
    case 0xE5: interp816_sbc(c, adr_dp(c)); break;
    case 0xE7: interp816_sbc(c, interp816_adrIdl(c)); break;
    case 0xE9: op_sbc(c, imm_m(c)); break;
    case 0xED: interp816_sbc(c, adr_abs(c)); break;
    case 0xEF: interp816_sbc(c, interp816_adrAbl(c)); break;
    case 0xF1: interp816_sbc(c, interp816_adrIdy(c, true)); break;
    case 0xF2: interp816_sbc(c, interp816_adrIdp(c)); break;
    case 0xF3: interp816_sbc(c, interp816_adrIsy(c)); break;
    case 0xF5: interp816_sbc(c, adr_dpx(c)); break;
    case 0xF7: interp816_sbc(c, interp816_adrIly(c)); break;
    case 0xF9: interp816_sbc(c, interp816_adrAby(c, true)); break;
    case 0xFD: interp816_sbc(c, interp816_adrAbx(c, true)); break;
    case 0xFF: interp816_sbc(c, interp816_adrAlx(c)); break;

    // Shifts, rotates, increments: accumulator and memory forms
    case 0x06: interp816_asl(c, adr_dp(c)); break;
    // Accumulator forms change only A's low byte in 8-bit mode.
    case 0x0A: rmw_acc(c, op_asl); break;
    case 0x0E: interp816_asl(c, adr_abs(c)); break;
    case 0x16: interp816_asl(c, adr_dpx(c)); break;
    case 0x1E: interp816_asl(c, interp816_adrAbx(c, false)); break;
    case 0x26: interp816_rol(c, adr_dp(c)); break;
    case 0x2A: rmw_acc(c, op_rol); break;
    case 0x2E: interp816_rol(c, adr_abs(c)); break;
    case 0x36: interp816_rol(c, adr_dpx(c)); break;
    case 0x3E: interp816_rol(c, interp816_adrAbx(c, false)); break;
    case 0x46: interp816_lsr(c, adr_dp(c)); break;
    case 0x4A: rmw_acc(c, op_lsr); break;
    case 0x4E: interp816_lsr(c, adr_abs(c)); break;
    case 0x56: interp816_lsr(c, adr_dpx(c)); break;
    case 0x5E: interp816_lsr(c, interp816_adrAbx(c, false)); break;
    case 0x66: interp816_ror(c, adr_dp(c)); break;
    case 0x6A: rmw_acc(c, op_ror); break;
    case 0x6E: interp816_ror(c, adr_abs(c)); break;
    case 0x76: interp816_ror(c, adr_dpx(c)); break;
    case 0x7E: interp816_ror(c, interp816_adrAbx(c, false)); break;
    case 0xC6: interp816_dec(c, adr_dp(c)); break;
    case 0xCE: interp816_dec(c, adr_abs(c)); break;
    case 0xD6: interp816_dec(c, adr_dpx(c)); break;
    case 0xDE: interp816_dec(c, interp816_adrAbx(c, false)); break;
    case 0x3A: rmw_acc(c, op_dec); break;
    case 0xE6: interp816_inc(c, adr_dp(c)); break;
    case 0xEE: interp816_inc(c, adr_abs(c)); break;
    case 0xF6: interp816_inc(c, adr_dpx(c)); break;
    case 0xFE: interp816_inc(c, interp816_adrAbx(c, false)); break;
    case 0x1A: rmw_acc(c, op_inc); break;
    case 0x04: interp816_tsb(c, adr_dp(c)); break;
    case 0x0C: interp816_tsb(c, adr_abs(c)); break;
    case 0x14: interp816_trb(c, adr_dp(c)); break;
    case 0x1C: interp816_trb(c, adr_abs(c)); break;

    // BIT
    case 0x24: interp816_bit(c, adr_dp(c)); break;
    case 0x2C: interp816_bit(c, adr_abs(c)); break;
    case 0x34: interp816_bit(c, adr_dpx(c)); break;
    case 0x3C: interp816_bit(c, interp816_adrAbx(c, true)); break;
    // The immediate BIT sets only Z, at the M width.
    case 0x89: op_bit_imm(c, imm_m(c)); break;

    // Index loads, stores and compares
    case 0xA0: op_ldy(c, imm_x(c)); break;
    case 0xA2: op_ldx(c, imm_x(c)); break;
    case 0xA4: interp816_ldy(c, adr_dp(c)); break;
    case 0xA6: interp816_ldx(c, adr_dp(c)); break;
    case 0xAC: interp816_ldy(c, adr_abs(c)); break;
    case 0xAE: interp816_ldx(c, adr_abs(c)); break;
    case 0xB4: interp816_ldy(c, adr_dpx(c)); break;
    // LDX and STX use dp,Y where the others use dp,X.
    case 0xB6: interp816_ldx(c, adr_dpy(c)); break;
    case 0xBC: interp816_ldy(c, interp816_adrAbx(c, true)); break;
    case 0xBE: interp816_ldx(c, interp816_adrAby(c, true)); break;
    case 0x84: interp816_sty(c, adr_dp(c)); break;
    case 0x86: interp816_stx(c, adr_dp(c)); break;
    case 0x8C: interp816_sty(c, adr_abs(c)); break;
    case 0x8E: interp816_stx(c, adr_abs(c)); break;
    case 0x94: interp816_sty(c, adr_dpx(c)); break;
    case 0x96: interp816_stx(c, adr_dpy(c)); break;
    case 0x64: interp816_stz(c, adr_dp(c)); break;
    case 0x74: interp816_stz(c, adr_dpx(c)); break;
    case 0x9C: interp816_stz(c, adr_abs(c)); break;
    case 0x9E: interp816_stz(c, interp816_adrAbx(c, false)); break;
    case 0xC0: op_cpy(c, imm_x(c)); break;
    case 0xC4: interp816_cpy(c, adr_dp(c)); break;
    case 0xCC: interp816_cpy(c, adr_abs(c)); break;
    case 0xE0: op_cpx(c, imm_x(c)); break;
    case 0xE4: interp816_cpx(c, adr_dp(c)); break;
    case 0xEC: interp816_cpx(c, adr_abs(c)); break;

    // Register increments and transfers
    case 0xE8: set_index(c, &c->x, uint16_t(c->x + 1)); break;
    // Increments, decrements and transfers into X or Y go through set_index, so they follow the X
    // width and set Z/N.
    case 0xC8: set_index(c, &c->y, uint16_t(c->y + 1)); break;
    case 0xCA: set_index(c, &c->x, uint16_t(c->x - 1)); break;
    case 0x88: set_index(c, &c->y, uint16_t(c->y - 1)); break;
    case 0xAA: set_index(c, &c->x, c->a); break;                        // TAX
    case 0xA8: set_index(c, &c->y, c->a); break;                        // TAY
    // With 8-bit index registers, TSX keeps only sp's low byte.
    case 0xBA: set_index(c, &c->x, c->sp); break;                       // TSX
    case 0x9B: set_index(c, &c->y, c->x); break;                        // TXY
    case 0xBB: set_index(c, &c->x, c->y); break;                        // TYX
    case 0x8A: op_lda(c, c->x); break;                                  // TXA
    case 0x98: op_lda(c, c->y); break;                                  // TYA
    case 0x9A: c->sp = c->x; break;                                     // TXS: all 16 bits
    case 0x1B: c->sp = c->a; break;                                     // TCS: all 16 bits
    // TSC, TCD and TDC move all 16 bits, whatever the M width.
    case 0x3B: c->a = c->sp; set_zn16(c, c->a); break;                  // TSC
    case 0x5B: c->dp = c->a; set_zn16(c, c->dp); break;                 // TCD
    case 0x7B: c->a = c->dp; set_zn16(c, c->a); break;                  // TDC
    case 0xEB:                                                          // XBA
        // For example, $12AB becomes $AB12; Z and N come from the new low byte, $12.
        c->a = uint16_t((c->a >> 8) | (c->a << 8));
        set_zn8(c, uint8_t(c->a));
        break;

    // Flags
    case 0x18: c->flag_c = 0; break;
    case 0x38: c->flag_c = 1; break;
    case 0x58: c->flag_i = 0; break;
    case 0x78: c->flag_i = 1; break;
    case 0xB8: c->flag_v = 0; break;
    case 0xD8: c->flag_d = 0; break;
    case 0xF8: c->flag_d = 1; break;
    // REP clears the P bits set in the operand: for example, #$30 selects 16-bit A and index
    // registers. In emulation mode, set_p forces both widths back to 8 bits.
    case 0xC2: set_p(c, uint8_t(get_p(c) & ~fetch8(c))); break;         // REP
    // SEP sets bits: for example, #$10 narrows X and Y and drops their high bytes.
    case 0xE2: set_p(c, uint8_t(get_p(c) | fetch8(c))); break;          // SEP
    case 0xFB: {                                                        // XCE
        // Swaps C and E, then rewrites P so that entering emulation mode applies its width and
        // stack rules.
        uint8_t e = c->flag_e;
        c->flag_e = c->flag_c;
        c->flag_c = e;
        set_p(c, get_p(c));
        break;
    }

    // Stack
    case 0x48:                                                          // PHA
        if (c->flag_m) {
            push8(c, uint8_t(c->a));
        } else {
            c->last_cycles++;
            push16(c, c->a);
        }
        break;
    case 0x68:                                                          // PLA
        if (c->flag_m) {
            // PLA sets Z/N through op_lda at the M width.
            op_lda(c, pull8(c));
        } else {
            c->last_cycles++;
            op_lda(c, pull16(c));
        }
        break;
    case 0xDA: push_x_width(c, c->x); break;                            // PHX
    case 0x5A: push_x_width(c, c->y); break;                            // PHY
    case 0xFA: set_index(c, &c->x, pull_x_width(c)); break;             // PLX
    case 0x7A: set_index(c, &c->y, pull_x_width(c)); break;             // PLY
    // P is a single byte in both modes.
    case 0x08: push8(c, get_p(c)); break;                               // PHP
    case 0x28: set_p(c, pull8(c)); break;                               // PLP
    case 0x8B: push8(c, c->db); break;                                  // PHB
    case 0xAB: c->db = pull8(c); set_zn8(c, c->db); break;              // PLB
    case 0x4B: push8(c, c->pb); break;                                  // PHK
    // The direct page register moves as 16 bits in both directions, whatever the widths.
    case 0x0B: push16(c, c->dp); break;                                 // PHD
    case 0x2B: c->dp = pull16(c); set_zn16(c, c->dp); break;            // PLD
    case 0xF4: {                                                        // PEA
        uint16_t v = fetch16(c);
        if (v == 0xC2AE && c->pea_c2ae_clears_y)
            c->y = 0;
        push16(c, v);
        break;
    }
    case 0xD4: {                                                        // PEI
        Adr a = adr_dp(c);
        // PEI pushes the 16-bit word found at the direct-page address, whatever the M width.
        push16(c, rd16(c, a.lo, a.hi));
        break;
    }
    case 0x62: {                                                        // PER
        uint16_t off = fetch16(c);
        // The offset is relative to pc after the operand: for example, pc $8003 with offset $0010
        // pushes $8013.
        push16(c, uint16_t(c->pc + off));
        break;
    }

    // Branches
    case 0x10: branch_if(c, !c->flag_n); break;
    case 0x30: branch_if(c, c->flag_n); break;
    case 0x50: branch_if(c, !c->flag_v); break;
    case 0x70: branch_if(c, c->flag_v); break;
    case 0x90: branch_if(c, !c->flag_c); break;
    case 0xB0: branch_if(c, c->flag_c); break;
    case 0xD0: branch_if(c, !c->flag_z); break;
    case 0xF0: branch_if(c, c->flag_z); break;
    case 0x80: {                                                        // BRA
        // Unlike branch_if, BRA adds no cycle here.
        int8_t off = int8_t(fetch8(c));
        c->pc = uint16_t((c->pc + off) & 0xFFFF);
        break;
    }
    case 0x82: {                                                        // BRL
        // The 16-bit offset wraps within the program bank.
        uint16_t off = fetch16(c);
        c->pc = uint16_t((c->pc + off) & 0xFFFF);
        break;
    }

    // Jumps, calls, returns
    case 0x4C: c->pc = fetch16(c); break;                               // JMP abs
    case 0x5C: {                                                        // JML long
        uint32_t t = fetch24(c);
        c->pc = uint16_t(t);
        c->pb = uint8_t(t >> 16);
        break;
    }
    // The pointer is read from bank 0 and only pc changes.
    case 0x6C: c->pc = rd16_bank0(c, fetch16(c)); break;                // JMP (abs)
    case 0x7C: c->pc = interp816_adrIax(c); break;                      // JMP (abs,X)
    case 0xDC: {                                                        // JML [abs]
        // The pointer's word and its bank byte are all read from bank 0, wrapping at $FFFF.
        uint16_t abs = fetch16(c);
        uint16_t pc = rd16_bank0(c, abs);
        c->pb = rd8(c, (uint32_t(abs) + 2) & 0xFFFF);
        c->pc = pc;
        break;
    }
    case 0x20: {                                                        // JSR abs
        uint16_t t = fetch16(c);
        // Pushes the address of the last operand byte: for example, a JSR at $8000 leaves pc at
        // $8003 and pushes $8002, and RTS adds 1 back.
        push16(c, uint16_t(c->pc - 1));
        c->pc = t;
        break;
    }
    case 0xFC: {                                                        // JSR (abs,X): target before pushes
        uint16_t t = interp816_adrIax(c);
        push16(c, uint16_t(c->pc - 1));
        c->pc = t;
        break;
    }
    case 0x22: {                                                        // JSL
        uint32_t t = fetch24(c);
        // Pushes pb, then pc - 1; RTL pulls them in reverse order.
        push8(c, c->pb);
        push16(c, uint16_t(c->pc - 1));
        c->pc = uint16_t(t);
        c->pb = uint8_t(t >> 16);
        break;
    }
    case 0x60: c->pc = uint16_t(pull16(c) + 1); break;                  // RTS
    case 0x6B: {                                                        // RTL
        uint16_t pc = pull16(c);
        c->pb = pull8(c);
        c->pc = uint16_t(pc + 1);
        break;
    }
    case 0x40: op_rti(c); break;

    // Interrupts, block moves, odds and ends
    case 0x00: op_brk(c); break;
    case 0x02: op_cop(c); break;
    case 0x44: op_block_move(c, -1); break;                             // MVP
    case 0x54: op_block_move(c, +1); break;                             // MVN
    // WAI stalls every later step until an NMI or a pending IRQ clears it.
    case 0xCB: c->waiting = 1; break;                                   // WAI
    // STP stops the core; only interp816_reset clears it.
    case 0xDB: c->stopped = 1; break;                                   // STP
    // WDM skips its operand byte.
    case 0x42: fetch8(c); break;                                        // WDM
    case 0xEA: break;                                                   // NOP
    }
}

// ---------------------------------------------------------------------------------------------
// Profiling

static void interp816_sample_pc(const Interp816 *c)
{
    // Only every 8th step is sampled.
    if (++s_pc_sample_skip < 8)
        return;
    s_pc_sample_skip = 0;
    uint32_t pc24 = (uint32_t(c->pb) << 16) | c->pc;
    // A multiplicative hash of the 24-bit PC; its top 12 bits pick one of the 4096 buckets.
    uint32_t bucket = uint32_t(pc24 * 0x9E3779B1u) >> 20;
    s_pc_buckets[bucket]++;
    s_pc24[bucket] = pc24;
    s_pc_bucket_total++;
}

static void interp816_do_opcode_timed(Interp816 *c, uint8_t opcode)
{
    // Only every 64th opcode is timed with the host clock; the rest run untimed.
    if (++s_oh_sample < 64) {
        interp816_doOpcode(c, opcode);
        return;
    }
    s_oh_sample = 0;
    uint64_t t0 = corvane_host_now_ns();
    interp816_doOpcode(c, opcode);
    uint64_t dt = corvane_host_now_ns() - t0;
    // A single sample is capped to 32 bits before it is added.
    if (dt > 0xFFFFFFFFull)
        dt = 0xFFFFFFFFull;
    s_oh_tot[opcode] += uint32_t(dt);
    s_oh_count[opcode]++;
}

void interp816_perf_dump()
{
    static uint16_t order[kPcBuckets];
    for (int i = 0; i < kPcBuckets; i++)
        order[i] = uint16_t(i);
    // The sort is stable, so buckets with equal counts keep the lower index first.
    std::stable_sort(order, order + kPcBuckets,
                     [](uint16_t l, uint16_t r) { return s_pc_buckets[l] > s_pc_buckets[r]; });
    std::fprintf(stderr, "[phase] top interp PCs (sampled %u):\n", s_pc_bucket_total);
    // At most 16 lines are printed, stopping at the first empty bucket.
    for (int i = 0; i < 16; i++) {
        uint32_t n = s_pc_buckets[order[i]];
        if (n == 0)
            break;
        std::fprintf(stderr, "  $%06X  %u (%.1f%%)\n", s_pc24[order[i]], n,
                     double(n) * 100.0 / double(s_pc_bucket_total));
    }
    // The buckets are cleared after printing, so each dump covers only the time since the previous
    // one.
    std::memset(s_pc_buckets, 0, sizeof(s_pc_buckets));
    std::memset(s_pc24, 0, sizeof(s_pc24));
    s_pc_bucket_total = 0;
}

void interp816_opcode_hist_dump()
{
    uint32_t samples = 0;
    uint64_t total = 0;
    uint16_t order[256];
    for (int i = 0; i < 256; i++) {
        samples += s_oh_count[i];
        total += s_oh_tot[i];
        order[i] = uint16_t(i);
    }
    // Opcodes are ordered by total timed nanoseconds; at most 24 with samples are printed.
    std::stable_sort(order, order + 256, [](uint16_t l, uint16_t r) { return s_oh_tot[l] > s_oh_tot[r]; });
    std::fprintf(stderr, "[opcode_hist] samples=%d totalhost_ns=%llu\n", int(samples), (unsigned long long)total);
    for (int i = 0; i < 24; i++) {
        uint16_t op = order[i];
        uint32_t n = s_oh_count[op];
        if (n == 0)
            break;
        uint32_t ns = s_oh_tot[op];
        // avg is the integer mean in nanoseconds per timed sample.
        std::fprintf(stderr, "  op=%02X cnt=%u tot_ns=%u avg=%llu (%.1f%%)\n", op, n, ns,
                     (unsigned long long)(ns / n), total ? double(ns) * 100.0 / double(total) : 0.0);
    }
    // The histogram is cleared after printing, as with the PC buckets.
    std::memset(s_oh_count, 0, sizeof(s_oh_count));
    std::memset(s_oh_tot, 0, sizeof(s_oh_tot));
}

// ---------------------------------------------------------------------------------------------
// The step

int interp816_runOpcode(Interp816 *c)
{
    s_interp816_opcodes_run++;
    // The cycle count starts from zero; stalled steps return 1 cycle.
    c->last_cycles = 0;
    if (g_switches.phase_ms)
        interp816_sample_pc(c);

    // One combined test keeps the common case, with no pending state, off the slower branches.
    if (c->stopped | c->nmi_pending | c->irq_pending | c->waiting) {
        if (c->stopped)
            return 1;
        // An NMI outranks an IRQ and ends a WAI.
        if (c->nmi_pending) {
            c->waiting = 0;
            c->nmi_pending = 0;
            // With the extra cycle from interp816_doInterrupt, an interrupt entry costs 8 cycles.
            c->last_cycles = 7;
            interp816_doInterrupt(c, true);
            return c->last_cycles;
        }
        if (c->irq_pending) {
            // A pending IRQ ends WAI even while masked; only an unmasked one is taken.
            c->waiting = 0;
            // A masked IRQ stays pending, and the step goes on to run the next instruction.
            if (!c->flag_i) {
                c->irq_pending = 0;
                c->last_cycles = 7;
                interp816_doInterrupt(c, false);
                return c->last_cycles;
            }
        } else if (c->waiting) {
            return 1;
        }
    }

    uint32_t pc24 = (uint32_t(c->pb) << 16) | c->pc;
    uint8_t opcode = rd8(c, pc24);
    c->pc = uint16_t((c->pc + 1) & 0xFFFF);
    // The table supplies the base figure; the addressing and width helpers add their cycles during
    // execution.
    c->last_cycles = uint8_t(cyclesPerOpcode[opcode]);
    g_interp816_cur_pc = pc24;
    if (g_switches.interp_opcode_hist)
        interp816_do_opcode_timed(c, opcode);
    else
        interp816_doOpcode(c, opcode);

    uint8_t cycles = c->last_cycles;
    s_interp816_insns++;
    s_interp816_cycles += cycles;
    // Page counters are charged to the page of the opcode's own address.
    s_interp_page_cycles[pc24 >> 8] += cycles;
    s_interp_page_insns[pc24 >> 8]++;
    return cycles;
}

// ---------------------------------------------------------------------------------------------
// Life cycle, flags, save block, counters

Interp816 *interp816_init(void *owner, Interp816Read8 read8, Interp816Write8 write8)
{
    // calloc zeroes everything, so the optional word callbacks start null, and all registers and
    // flags stay zero until interp816_reset.
    Interp816 *c = static_cast<Interp816 *>(std::calloc(1, sizeof(Interp816)));
    if (!c)
        return nullptr;
    c->owner = owner;
    c->read8 = read8;
    c->write8 = write8;
    // BRK reporting starts on; interp816_set_brk_hook_enabled switches it.
    c->brk_report = 1;
    return c;
}

void interp816_free(Interp816 *core) { std::free(core); }

void interp816_reset(Interp816 *c)
{
    c->a = c->x = c->y = 0;
    // Reset enters emulation mode with 8-bit widths, interrupts masked and the stack in page 1.
    c->sp = 0x0100;
    c->dp = 0;
    c->pb = c->db = 0;
    c->flag_c = c->flag_z = c->flag_v = c->flag_n = 0;
    c->flag_i = 1;
    c->flag_d = 0;
    c->flag_x = c->flag_m = c->flag_e = 1;
    c->irq_pending = c->nmi_pending = c->waiting = c->stopped = 0;
    c->last_cycles = 0;
    // pc is loaded from the reset vector at $FFFC and $FFFD in bank 0.
    uint8_t lo = rd8(c, 0xFFFC);
    c->pc = uint16_t(lo | (rd8(c, 0xFFFD) << 8));
}

void interp816_set_brk_hook_enabled(Interp816 *core, int enabled)
{
    // A null core is ignored.
    if (core)
        core->brk_report = enabled ? 1 : 0;
}

uint8_t interp816_getFlags(Interp816 *core) { return get_p(core); }

// Goes through set_p, so the width rules apply as for a guest write of P.
void interp816_setFlags(Interp816 *core, uint8_t p) { set_p(core, p); }

static void put16(uint8_t *b, uint16_t v)
{
    // Words are stored little-endian.
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}

static uint16_t get16(const uint8_t *b) { return uint16_t(b[0] | (b[1] << 8)); }

void interp816_saveload(Interp816 *c, SaveLoadStream *stream)
{
    uint8_t b[kInterp816SaveBlockSize];
    // The block holds A, X, Y, sp, pc and dp as words in bytes 0 to 11, then 16 single bytes.
    // Changing either the order or the sizes changes the format.
    put16(b + 0, c->a);
    put16(b + 2, c->x);
    put16(b + 4, c->y);
    put16(b + 6, c->sp);
    put16(b + 8, c->pc);
    put16(b + 10, c->dp);
    const uint8_t bytes[] = {c->pb, c->db, c->flag_c, c->flag_z, c->flag_v, c->flag_n, c->flag_i, c->flag_d,
                             c->flag_x, c->flag_m, c->flag_e, c->irq_pending, c->nmi_pending, c->waiting,
                             c->stopped, c->brk_report};
    static_assert(12 + sizeof(bytes) == kInterp816SaveBlockSize, "core save block is 28 bytes");
    std::memcpy(b + 12, bytes, sizeof(bytes));

    // The same call saves or loads: the stream's function either consumes the packed buffer or
    // fills it.
    stream->func(stream, b, sizeof(b));
    // Saving leaves the buffer as packed, so unpacking it changes nothing; a failed load changes nothing.
    if (RtlStateStreamFailed(stream))
        return;
    c->a = get16(b + 0);
    c->x = get16(b + 2);
    c->y = get16(b + 4);
    c->sp = get16(b + 6);
    c->pc = get16(b + 8);
    c->dp = get16(b + 10);
    uint8_t *const fields[] = {&c->pb, &c->db, &c->flag_c, &c->flag_z, &c->flag_v, &c->flag_n,
                               &c->flag_i, &c->flag_d, &c->flag_x, &c->flag_m, &c->flag_e, &c->irq_pending,
                               &c->nmi_pending, &c->waiting, &c->stopped, &c->brk_report};
    // The fields are unpacked in the same order as the bytes array they were packed from.
    for (size_t i = 0; i < sizeof(bytes); i++)
        *fields[i] = b[12 + i];
}

uint64_t interp816_insns_total() { return s_interp816_insns; }

uint64_t interp816_cycles_total() { return s_interp816_cycles; }

// Pages at or above 65536 read as 0.
uint64_t interp816_page_insns(uint32_t page) { return page < uint32_t(kPageCount) ? s_interp_page_insns[page] : 0; }

uint64_t interp816_page_cycles(uint32_t page) { return page < uint32_t(kPageCount) ? s_interp_page_cycles[page] : 0; }

int interp816_page_count() { return kPageCount; }
