// SPC700: the audio unit's processor, one whole instruction per spc_runOpcode. Every opcode is
// defined; the instruction's effects all happen at once and its cycle count is charged afterwards
// by apu_cycle. Emulation thread only, inside apu_cycle under the caller's APU lock; the trace ring
// below is plain file-level state written by that thread.
#include "console/spc.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "console/apu.h"
#include "platform/platform_saveload_stream.h"
#include "platform/platform_switches.h"

// Base cycles per opcode from the published instruction table, except EI ($A0) and DI ($C0), which
// take 2 here: with no interrupt source in the audio unit they only flip a flag.
const uint8_t cyclesPerOpcode[256] = {
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,  // $0x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,  // $1x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,  // $2x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,  // $3x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,  // $4x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,  // $5x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,  // $6x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,  // $7x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,  // $8x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5, // $9x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,  // $Ax (EI: 2)
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,  // $Bx
    2, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,  // $Cx (DI: 2)
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,  // $Dx
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,  // $Ex
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,  // $Fx
};

// Instruction trace ring (CORVANE_SPC_TRACE): dumped when the processor halts.
enum : uint32_t { kSpcTraceEntries = 65536 };
static uint16_t s_spc_trace_pc[kSpcTraceEntries];
static uint8_t s_spc_trace_op[kSpcTraceEntries];
static uint32_t s_spc_trace_head;
static uint32_t s_spc_trace_count;

// ---------------------------------------------------------------------------------------------
// Bus, operands and stack

static inline uint8_t spc_read(Spc *spc, uint16_t address)
{
    return apu_cpuRead(spc->apu, address);
}

static inline void spc_write(Spc *spc, uint16_t address, uint8_t value)
{
    apu_cpuWrite(spc->apu, address, value);
}

static inline uint8_t spc_fetch(Spc *spc)
{
    uint8_t value = spc_read(spc, spc->pc);
    spc->pc = (uint16_t)(spc->pc + 1);
    return value;
}

static inline uint16_t spc_fetchWord(Spc *spc)
{
    uint8_t low = spc_fetch(spc);
    return (uint16_t)(low | spc_fetch(spc) << 8);
}

// Direct-page address of an 8-bit offset: page $00 or, with P set, page $01.
static inline uint16_t spc_dp(const Spc *spc, uint8_t offset)
{
    return (uint16_t)((spc->p ? 0x100 : 0) | offset);
}

static inline uint16_t spc_adrDp(Spc *spc) { return spc_dp(spc, spc_fetch(spc)); }
static inline uint16_t spc_adrDpX(Spc *spc) { return spc_dp(spc, (uint8_t)(spc_fetch(spc) + spc->x)); }
static inline uint16_t spc_adrDpY(Spc *spc) { return spc_dp(spc, (uint8_t)(spc_fetch(spc) + spc->y)); }
static inline uint16_t spc_adrAbs(Spc *spc) { return spc_fetchWord(spc); }
static inline uint16_t spc_adrAbsX(Spc *spc) { return (uint16_t)(spc_fetchWord(spc) + spc->x); }
static inline uint16_t spc_adrAbsY(Spc *spc) { return (uint16_t)(spc_fetchWord(spc) + spc->y); }
static inline uint16_t spc_adrIndX(const Spc *spc) { return spc_dp(spc, spc->x); }
static inline uint16_t spc_adrIndY(const Spc *spc) { return spc_dp(spc, spc->y); }

// 16-bit word in the direct page; the high byte comes from the next offset in the same page.
static inline uint16_t spc_readDpWord(Spc *spc, uint8_t offset)
{
    uint8_t low = spc_read(spc, spc_dp(spc, offset));
    return (uint16_t)(low | spc_read(spc, spc_dp(spc, (uint8_t)(offset + 1))) << 8);
}

// [dp+X]: pointer at dp+X (index wraps in the page).
static inline uint16_t spc_adrIdxInd(Spc *spc)
{
    return spc_readDpWord(spc, (uint8_t)(spc_fetch(spc) + spc->x));
}

// [dp]+Y: pointer at dp, then Y added with 16-bit wrap.
static inline uint16_t spc_adrIndIdx(Spc *spc)
{
    return (uint16_t)(spc_readDpWord(spc, spc_fetch(spc)) + spc->y);
}

static inline void spc_push(Spc *spc, uint8_t value)
{
    spc_write(spc, (uint16_t)(0x100 | spc->sp), value);
    spc->sp = (uint8_t)(spc->sp - 1);
}

static inline uint8_t spc_pull(Spc *spc)
{
    spc->sp = (uint8_t)(spc->sp + 1);
    return spc_read(spc, (uint16_t)(0x100 | spc->sp));
}

static inline void spc_pushWord(Spc *spc, uint16_t value)
{
    spc_push(spc, (uint8_t)(value >> 8));
    spc_push(spc, (uint8_t)value);
}

static inline uint16_t spc_pullWord(Spc *spc)
{
    uint8_t low = spc_pull(spc);
    return (uint16_t)(low | spc_pull(spc) << 8);
}

static inline void spc_setZN(Spc *spc, uint8_t value)
{
    spc->z = value == 0;
    spc->n = value >> 7;
}

uint8_t spc_getPsw(const Spc *spc)
{
    return (uint8_t)(spc->n << 7 | spc->v << 6 | spc->p << 5 | spc->b << 4 | spc->h << 3 | spc->i << 2 |
                     spc->z << 1 | spc->c);
}

void spc_setPsw(Spc *spc, uint8_t psw)
{
    spc->n = psw >> 7 & 1;
    spc->v = psw >> 6 & 1;
    spc->p = psw >> 5 & 1;
    spc->b = psw >> 4 & 1;
    spc->h = psw >> 3 & 1;
    spc->i = psw >> 2 & 1;
    spc->z = psw >> 1 & 1;
    spc->c = psw & 1;
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

static uint8_t spc_aluOr(Spc *spc, uint8_t a, uint8_t b)
{
    uint8_t r = a | b;
    spc_setZN(spc, r);
    return r;
}

static uint8_t spc_aluAnd(Spc *spc, uint8_t a, uint8_t b)
{
    uint8_t r = a & b;
    spc_setZN(spc, r);
    return r;
}

static uint8_t spc_aluEor(Spc *spc, uint8_t a, uint8_t b)
{
    uint8_t r = a ^ b;
    spc_setZN(spc, r);
    return r;
}

static void spc_aluCmp(Spc *spc, uint8_t a, uint8_t b)
{
    spc->c = a >= b;
    spc_setZN(spc, (uint8_t)(a - b));
}

static uint8_t spc_aluAdc(Spc *spc, uint8_t a, uint8_t b)
{
    uint32_t r = (uint32_t)a + b + spc->c;
    spc->v = ((~(a ^ b) & (a ^ r)) >> 7) & 1;
    spc->h = ((a & 0x0F) + (b & 0x0F) + spc->c) > 0x0F;
    spc->c = r > 0xFF;
    spc_setZN(spc, (uint8_t)r);
    return (uint8_t)r;
}

// Subtraction is addition of the complement: C and H then mean "no borrow".
static uint8_t spc_aluSbc(Spc *spc, uint8_t a, uint8_t b)
{
    return spc_aluAdc(spc, a, (uint8_t)~b);
}

static uint8_t spc_aluAsl(Spc *spc, uint8_t v)
{
    spc->c = v >> 7;
    uint8_t r = (uint8_t)(v << 1);
    spc_setZN(spc, r);
    return r;
}

static uint8_t spc_aluRol(Spc *spc, uint8_t v)
{
    uint8_t r = (uint8_t)(v << 1 | spc->c);
    spc->c = v >> 7;
    spc_setZN(spc, r);
    return r;
}

static uint8_t spc_aluLsr(Spc *spc, uint8_t v)
{
    spc->c = v & 1;
    uint8_t r = v >> 1;
    spc_setZN(spc, r);
    return r;
}

static uint8_t spc_aluRor(Spc *spc, uint8_t v)
{
    uint8_t r = (uint8_t)(v >> 1 | spc->c << 7);
    spc->c = v & 1;
    spc_setZN(spc, r);
    return r;
}

static uint8_t spc_aluInc(Spc *spc, uint8_t v)
{
    uint8_t r = (uint8_t)(v + 1);
    spc_setZN(spc, r);
    return r;
}

static uint8_t spc_aluDec(Spc *spc, uint8_t v)
{
    uint8_t r = (uint8_t)(v - 1);
    spc_setZN(spc, r);
    return r;
}

static inline uint16_t spc_ya(const Spc *spc)
{
    return (uint16_t)(spc->y << 8 | spc->a);
}

static inline void spc_setYa(Spc *spc, uint16_t value)
{
    spc->a = (uint8_t)value;
    spc->y = (uint8_t)(value >> 8);
}

static inline void spc_setZN16(Spc *spc, uint16_t value)
{
    spc->z = value == 0;
    spc->n = value >> 15;
}

// ADDW/SUBW: H is the carry out of bit 11, C out of bit 15. SUBW adds the complement plus one.
static uint16_t spc_addWord(Spc *spc, uint16_t a, uint16_t b, uint8_t carryIn)
{
    uint32_t r = (uint32_t)a + b + carryIn;
    spc->c = r > 0xFFFF;
    spc->h = ((a & 0x0FFF) + (b & 0x0FFF) + carryIn) > 0x0FFF;
    spc->v = ((~(a ^ b) & (a ^ r)) >> 15) & 1;
    spc_setZN16(spc, (uint16_t)r);
    return (uint16_t)r;
}

static void spc_mul(Spc *spc)
{
    uint16_t r = (uint16_t)(spc->y * spc->a);
    spc_setYa(spc, r);
    spc_setZN(spc, spc->y);
}

// DIV YA,X as this core defines it: an exact quotient truncated to 8 bits with V marking the
// overflow, and a fixed answer for X = 0 (the chip's own iterative result differs in both cases).
static void spc_div(Spc *spc)
{
    uint16_t ya = spc_ya(spc);
    uint8_t oldA = spc->a;
    spc->h = (spc->y & 0x0F) >= (spc->x & 0x0F);
    if (spc->x == 0) {
        spc->a = 0xFF;
        spc->y = oldA;
        spc->v = 1;
        spc->n = 1;
        spc->z = 0;
        return;
    }
    uint16_t q = (uint16_t)(ya / spc->x);
    uint16_t r = (uint16_t)(ya % spc->x);
    spc->a = (uint8_t)q;
    spc->y = (uint8_t)r;
    spc->v = q > 0xFF;
    spc_setZN(spc, spc->a);
}

static void spc_daa(Spc *spc)
{
    if (spc->a > 0x99 || spc->c) {
        spc->c = 1;
        spc->a = (uint8_t)(spc->a + 0x60);
    }
    if ((spc->a & 0x0F) > 9 || spc->h)
        spc->a = (uint8_t)(spc->a + 6);
    spc_setZN(spc, spc->a);
}

static void spc_das(Spc *spc)
{
    if (spc->a > 0x99 || !spc->c) {
        spc->c = 0;
        spc->a = (uint8_t)(spc->a - 0x60);
    }
    if ((spc->a & 0x0F) > 9 || !spc->h)
        spc->a = (uint8_t)(spc->a - 6);
    spc_setZN(spc, spc->a);
}

// Memory-destination forms of ADC and SBC: read source, read destination, write destination.
static void spc_adcm(Spc *spc, uint16_t dst, uint16_t src)
{
    uint8_t b = spc_read(spc, src);
    uint8_t a = spc_read(spc, dst);
    spc_write(spc, dst, spc_aluAdc(spc, a, b));
}

static void spc_sbcm(Spc *spc, uint16_t dst, uint16_t src)
{
    uint8_t b = spc_read(spc, src);
    uint8_t a = spc_read(spc, dst);
    spc_write(spc, dst, spc_aluSbc(spc, a, b));
}

// ---------------------------------------------------------------------------------------------
// Operand groups

// The OR/AND/EOR/CMP/ADC/SBC block: rows $x4-$x9 and $(x+1)4-$(x+1)9 for x = 0, 2, ..., A share
// their addressing modes; (op >> 5) picks the operation.
enum : uint8_t { kAluOr, kAluAnd, kAluEor, kAluCmp, kAluAdc, kAluSbc };

static uint8_t spc_aluApply(Spc *spc, uint8_t op, uint8_t a, uint8_t b)
{
    switch (op) {
    case kAluOr: return spc_aluOr(spc, a, b);
    case kAluAnd: return spc_aluAnd(spc, a, b);
    case kAluEor: return spc_aluEor(spc, a, b);
    case kAluCmp: spc_aluCmp(spc, a, b); return a;
    case kAluAdc: return spc_aluAdc(spc, a, b);
    default: return spc_aluSbc(spc, a, b);
    }
}

// Memory destination with the source value in hand: read the destination, write the result (CMP
// writes nothing).
static void spc_aluMemory(Spc *spc, uint8_t aluOp, uint16_t dst, uint8_t source)
{
    uint8_t a = spc_read(spc, dst);
    uint8_t r = spc_aluApply(spc, aluOp, a, source);
    if (aluOp != kAluCmp)
        spc_write(spc, dst, r);
}

// dp,dp and (X),(Y): both operands are in memory; the source is read before the destination.
static void spc_aluMemoryToMemory(Spc *spc, uint8_t aluOp, uint16_t dst, uint16_t src)
{
    if (aluOp == kAluAdc) {
        spc_adcm(spc, dst, src);
    } else if (aluOp == kAluSbc) {
        spc_sbcm(spc, dst, src);
    } else {
        spc_aluMemory(spc, aluOp, dst, spc_read(spc, src));
    }
}

static void spc_aluGroup(Spc *spc, uint8_t opcode)
{
    uint8_t aluOp = opcode >> 5;
    uint8_t mode = (uint8_t)(((opcode & 0x10) >> 1) + (opcode & 0x0F));  // 4-9, or 12-17 for odd rows
    uint8_t value;
    switch (mode) {
    case 0x4: value = spc_read(spc, spc_adrDp(spc)); break;
    case 0x5: value = spc_read(spc, spc_adrAbs(spc)); break;
    case 0x6: value = spc_read(spc, spc_adrIndX(spc)); break;
    case 0x7: value = spc_read(spc, spc_adrIdxInd(spc)); break;
    case 0x8: value = spc_fetch(spc); break;
    case 0xC: value = spc_read(spc, spc_adrDpX(spc)); break;
    case 0xD: value = spc_read(spc, spc_adrAbsX(spc)); break;
    case 0xE: value = spc_read(spc, spc_adrAbsY(spc)); break;
    case 0xF: value = spc_read(spc, spc_adrIndIdx(spc)); break;
    case 0x9: {  // dp,dp: source operand first
        uint16_t src = spc_adrDp(spc);
        uint16_t dst = spc_adrDp(spc);
        spc_aluMemoryToMemory(spc, aluOp, dst, src);
        return;
    }
    case 0x10: {  // dp,#imm: immediate first
        uint8_t imm = spc_fetch(spc);
        spc_aluMemory(spc, aluOp, spc_adrDp(spc), imm);
        return;
    }
    default: {  // 0x11: (X),(Y)
        spc_aluMemoryToMemory(spc, aluOp, spc_adrIndX(spc), spc_adrIndY(spc));
        return;
    }
    }
    spc->a = spc_aluApply(spc, aluOp, spc->a, value);
}

typedef uint8_t (*SpcUnaryOp)(Spc *spc, uint8_t value);

static void spc_modify(Spc *spc, uint16_t address, SpcUnaryOp op)
{
    uint8_t value = spc_read(spc, address);
    spc_write(spc, address, op(spc, value));
}

// Register store to memory: the destination is read once before it is written, which matters for
// the read-sensitive timer outputs at $FD-$FF.
static void spc_store(Spc *spc, uint16_t address, uint8_t value)
{
    spc_read(spc, address);
    spc_write(spc, address, value);
}

static void spc_branch(Spc *spc, bool taken)
{
    int8_t rel = (int8_t)spc_fetch(spc);
    if (!taken)
        return;
    spc->pc = (uint16_t)(spc->pc + rel);
    spc->cyclesUsed = (uint8_t)(spc->cyclesUsed + 2);
}

// Absolute bit operand of OR1/AND1/EOR1/MOV1/NOT1: 13-bit address, bit number in the top 3 bits.
struct SpcBitOperand {
    uint16_t address;
    uint8_t bit;
};

static SpcBitOperand spc_bitOperand(Spc *spc)
{
    uint16_t word = spc_fetchWord(spc);
    return SpcBitOperand{(uint16_t)(word & 0x1FFF), (uint8_t)(word >> 13)};
}

static uint8_t spc_readBit(Spc *spc, SpcBitOperand operand)
{
    return spc_read(spc, operand.address) >> operand.bit & 1;
}

// ---------------------------------------------------------------------------------------------
// The instruction switch

static void spc_doOpcode(Spc *spc, uint8_t opcode)
{
    uint8_t low = opcode & 0x0F;
    if (opcode < 0xC0 && low >= 0x4 && low <= 0x9) {
        spc_aluGroup(spc, opcode);
        return;
    }
    if (low == 0x1) {  // TCALL n: vector at $FFDE - 2n
        uint16_t vector = (uint16_t)(0xFFDE - 2 * (opcode >> 4));
        spc_pushWord(spc, spc->pc);
        spc->pc = (uint16_t)(spc_read(spc, vector) | spc_read(spc, (uint16_t)(vector + 1)) << 8);
        return;
    }
    if (low == 0x2) {  // SET1 / CLR1 dp.b
        uint16_t address = spc_adrDp(spc);
        uint8_t mask = (uint8_t)(1 << (opcode >> 5));
        uint8_t value = spc_read(spc, address);
        spc_write(spc, address, (opcode & 0x10) ? (uint8_t)(value & ~mask) : (uint8_t)(value | mask));
        return;
    }
    if (low == 0x3) {  // BBS / BBC dp.b,rel
        uint8_t value = spc_read(spc, spc_adrDp(spc));
        bool set = value >> (opcode >> 5) & 1;
        spc_branch(spc, (opcode & 0x10) ? !set : set);
        return;
    }

    switch (opcode) {
    // Control flow
    case 0x00: break;  // NOP
    case 0x10: spc_branch(spc, !spc->n); break;  // BPL
    case 0x30: spc_branch(spc, spc->n); break;   // BMI
    case 0x50: spc_branch(spc, !spc->v); break;  // BVC
    case 0x70: spc_branch(spc, spc->v); break;   // BVS
    case 0x90: spc_branch(spc, !spc->c); break;  // BCC
    case 0xB0: spc_branch(spc, spc->c); break;   // BCS
    case 0xD0: spc_branch(spc, !spc->z); break;  // BNE
    case 0xF0: spc_branch(spc, spc->z); break;   // BEQ
    case 0x2F: {  // BRA: its 4 cycles are all in the table
        int8_t rel = (int8_t)spc_fetch(spc);
        spc->pc = (uint16_t)(spc->pc + rel);
        break;
    }
    case 0x2E: {  // CBNE dp,rel
        uint8_t value = spc_read(spc, spc_adrDp(spc));
        spc_branch(spc, spc->a != value);
        break;
    }
    case 0xDE: {  // CBNE dp+X,rel
        uint8_t value = spc_read(spc, spc_adrDpX(spc));
        spc_branch(spc, spc->a != value);
        break;
    }
    case 0x6E: {  // DBNZ dp,rel
        uint16_t address = spc_adrDp(spc);
        uint8_t value = (uint8_t)(spc_read(spc, address) - 1);
        spc_write(spc, address, value);
        spc_branch(spc, value != 0);
        break;
    }
    case 0xFE:  // DBNZ Y,rel
        spc->y = (uint8_t)(spc->y - 1);
        spc_branch(spc, spc->y != 0);
        break;
    case 0x5F: spc->pc = spc_adrAbs(spc); break;  // JMP !abs
    case 0x1F: {  // JMP [!abs+X]
        uint16_t pointer = spc_adrAbsX(spc);
        spc->pc = (uint16_t)(spc_read(spc, pointer) | spc_read(spc, (uint16_t)(pointer + 1)) << 8);
        break;
    }
    case 0x3F: {  // CALL !abs
        uint16_t target = spc_adrAbs(spc);
        spc_pushWord(spc, spc->pc);
        spc->pc = target;
        break;
    }
    case 0x4F: {  // PCALL up
        uint8_t target = spc_fetch(spc);
        spc_pushWord(spc, spc->pc);
        spc->pc = (uint16_t)(0xFF00 | target);
        break;
    }
    case 0x0F:  // BRK
        spc_pushWord(spc, spc->pc);
        spc_push(spc, spc_getPsw(spc));
        spc->b = 1;
        spc->i = 0;
        spc->pc = (uint16_t)(spc_read(spc, 0xFFDE) | spc_read(spc, 0xFFDF) << 8);
        break;
    case 0x6F: spc->pc = spc_pullWord(spc); break;  // RET
    case 0x7F:  // RET1
        spc_setPsw(spc, spc_pull(spc));
        spc->pc = spc_pullWord(spc);
        break;
    case 0xEF:  // SLEEP
    case 0xFF:  // STOP
        spc->stopped = 1;
        break;

    // Stack
    case 0x2D: spc_push(spc, spc->a); break;
    case 0x4D: spc_push(spc, spc->x); break;
    case 0x6D: spc_push(spc, spc->y); break;
    case 0x0D: spc_push(spc, spc_getPsw(spc)); break;
    case 0xAE: spc->a = spc_pull(spc); break;
    case 0xCE: spc->x = spc_pull(spc); break;
    case 0xEE: spc->y = spc_pull(spc); break;
    case 0x8E: spc_setPsw(spc, spc_pull(spc)); break;

    // Flags
    case 0x20: spc->p = 0; break;  // CLRP
    case 0x40: spc->p = 1; break;  // SETP
    case 0x60: spc->c = 0; break;  // CLRC
    case 0x80: spc->c = 1; break;  // SETC
    case 0xED: spc->c ^= 1; break; // NOTC
    case 0xE0: spc->v = 0; spc->h = 0; break;  // CLRV
    case 0xA0: spc->i = 1; break;  // EI
    case 0xC0: spc->i = 0; break;  // DI

    // Absolute bit operations
    case 0x0A: spc->c |= spc_readBit(spc, spc_bitOperand(spc)); break;        // OR1 C,m.b
    case 0x2A: spc->c |= spc_readBit(spc, spc_bitOperand(spc)) ^ 1; break;    // OR1 C,/m.b
    case 0x4A: spc->c &= spc_readBit(spc, spc_bitOperand(spc)); break;        // AND1 C,m.b
    case 0x6A: spc->c &= spc_readBit(spc, spc_bitOperand(spc)) ^ 1; break;    // AND1 C,/m.b
    case 0x8A: spc->c ^= spc_readBit(spc, spc_bitOperand(spc)); break;        // EOR1 C,m.b
    case 0xAA: spc->c = spc_readBit(spc, spc_bitOperand(spc)); break;         // MOV1 C,m.b
    case 0xCA: {  // MOV1 m.b,C
        SpcBitOperand operand = spc_bitOperand(spc);
        uint8_t value = spc_read(spc, operand.address);
        value = (uint8_t)((value & ~(1 << operand.bit)) | spc->c << operand.bit);
        spc_write(spc, operand.address, value);
        break;
    }
    case 0xEA: {  // NOT1 m.b
        SpcBitOperand operand = spc_bitOperand(spc);
        uint8_t value = spc_read(spc, operand.address);
        spc_write(spc, operand.address, (uint8_t)(value ^ (1 << operand.bit)));
        break;
    }
    case 0x0E:    // TSET1 !abs
    case 0x4E: {  // TCLR1 !abs
        uint16_t address = spc_adrAbs(spc);
        uint8_t value = spc_read(spc, address);
        spc_setZN(spc, (uint8_t)(spc->a - value));
        spc_write(spc, address, opcode == 0x0E ? (uint8_t)(value | spc->a) : (uint8_t)(value & ~spc->a));
        break;
    }

    // Shifts, rotates, increments and decrements
    case 0x0B: spc_modify(spc, spc_adrDp(spc), spc_aluAsl); break;
    case 0x0C: spc_modify(spc, spc_adrAbs(spc), spc_aluAsl); break;
    case 0x1B: spc_modify(spc, spc_adrDpX(spc), spc_aluAsl); break;
    case 0x1C: spc->a = spc_aluAsl(spc, spc->a); break;
    case 0x2B: spc_modify(spc, spc_adrDp(spc), spc_aluRol); break;
    case 0x2C: spc_modify(spc, spc_adrAbs(spc), spc_aluRol); break;
    case 0x3B: spc_modify(spc, spc_adrDpX(spc), spc_aluRol); break;
    case 0x3C: spc->a = spc_aluRol(spc, spc->a); break;
    case 0x4B: spc_modify(spc, spc_adrDp(spc), spc_aluLsr); break;
    case 0x4C: spc_modify(spc, spc_adrAbs(spc), spc_aluLsr); break;
    case 0x5B: spc_modify(spc, spc_adrDpX(spc), spc_aluLsr); break;
    case 0x5C: spc->a = spc_aluLsr(spc, spc->a); break;
    case 0x6B: spc_modify(spc, spc_adrDp(spc), spc_aluRor); break;
    case 0x6C: spc_modify(spc, spc_adrAbs(spc), spc_aluRor); break;
    case 0x7B: spc_modify(spc, spc_adrDpX(spc), spc_aluRor); break;
    case 0x7C: spc->a = spc_aluRor(spc, spc->a); break;
    case 0x8B: spc_modify(spc, spc_adrDp(spc), spc_aluDec); break;
    case 0x8C: spc_modify(spc, spc_adrAbs(spc), spc_aluDec); break;
    case 0x9B: spc_modify(spc, spc_adrDpX(spc), spc_aluDec); break;
    case 0x9C: spc->a = spc_aluDec(spc, spc->a); break;
    case 0xAB: spc_modify(spc, spc_adrDp(spc), spc_aluInc); break;
    case 0xAC: spc_modify(spc, spc_adrAbs(spc), spc_aluInc); break;
    case 0xBB: spc_modify(spc, spc_adrDpX(spc), spc_aluInc); break;
    case 0xBC: spc->a = spc_aluInc(spc, spc->a); break;
    case 0x1D: spc->x = spc_aluDec(spc, spc->x); break;
    case 0x3D: spc->x = spc_aluInc(spc, spc->x); break;
    case 0xDC: spc->y = spc_aluDec(spc, spc->y); break;
    case 0xFC: spc->y = spc_aluInc(spc, spc->y); break;

    // Compares of X and Y
    case 0xC8: spc_aluCmp(spc, spc->x, spc_fetch(spc)); break;
    case 0x3E: spc_aluCmp(spc, spc->x, spc_read(spc, spc_adrDp(spc))); break;
    case 0x1E: spc_aluCmp(spc, spc->x, spc_read(spc, spc_adrAbs(spc))); break;
    case 0xAD: spc_aluCmp(spc, spc->y, spc_fetch(spc)); break;
    case 0x7E: spc_aluCmp(spc, spc->y, spc_read(spc, spc_adrDp(spc))); break;
    case 0x5E: spc_aluCmp(spc, spc->y, spc_read(spc, spc_adrAbs(spc))); break;

    // 16-bit operations
    case 0xBA: {  // MOVW YA,dp
        uint16_t value = spc_readDpWord(spc, spc_fetch(spc));
        spc_setYa(spc, value);
        spc_setZN16(spc, value);
        break;
    }
    case 0xDA: {  // MOVW dp,YA: only the low byte is read first
        uint8_t offset = spc_fetch(spc);
        spc_read(spc, spc_dp(spc, offset));
        spc_write(spc, spc_dp(spc, offset), spc->a);
        spc_write(spc, spc_dp(spc, (uint8_t)(offset + 1)), spc->y);
        break;
    }
    case 0x3A:    // INCW dp
    case 0x1A: {  // DECW dp
        uint8_t offset = spc_fetch(spc);
        uint16_t value = spc_readDpWord(spc, offset);
        value = (uint16_t)(opcode == 0x3A ? value + 1 : value - 1);
        spc_write(spc, spc_dp(spc, offset), (uint8_t)value);
        spc_write(spc, spc_dp(spc, (uint8_t)(offset + 1)), (uint8_t)(value >> 8));
        spc_setZN16(spc, value);
        break;
    }
    case 0x7A: {  // ADDW YA,dp
        uint16_t value = spc_readDpWord(spc, spc_fetch(spc));
        spc_setYa(spc, spc_addWord(spc, spc_ya(spc), value, 0));
        break;
    }
    case 0x9A: {  // SUBW YA,dp
        uint16_t value = spc_readDpWord(spc, spc_fetch(spc));
        spc_setYa(spc, spc_addWord(spc, spc_ya(spc), (uint16_t)~value, 1));
        break;
    }
    case 0x5A: {  // CMPW YA,dp: V and H are left alone
        uint16_t value = spc_readDpWord(spc, spc_fetch(spc));
        uint16_t ya = spc_ya(spc);
        spc->c = ya >= value;
        spc_setZN16(spc, (uint16_t)(ya - value));
        break;
    }

    // Multiply, divide, decimal adjust, nibble swap
    case 0xCF: spc_mul(spc); break;
    case 0x9E: spc_div(spc); break;
    case 0xDF: spc_daa(spc); break;
    case 0xBE: spc_das(spc); break;
    case 0x9F:
        spc->a = (uint8_t)(spc->a >> 4 | spc->a << 4);
        spc_setZN(spc, spc->a);
        break;

    // Loads
    case 0xE8: spc->a = spc_fetch(spc); spc_setZN(spc, spc->a); break;
    case 0xE6: spc->a = spc_read(spc, spc_adrIndX(spc)); spc_setZN(spc, spc->a); break;
    case 0xBF:  // MOV A,(X)+
        spc->a = spc_read(spc, spc_adrIndX(spc));
        spc->x = (uint8_t)(spc->x + 1);
        spc_setZN(spc, spc->a);
        break;
    case 0xE4: spc->a = spc_read(spc, spc_adrDp(spc)); spc_setZN(spc, spc->a); break;
    case 0xF4: spc->a = spc_read(spc, spc_adrDpX(spc)); spc_setZN(spc, spc->a); break;
    case 0xE5: spc->a = spc_read(spc, spc_adrAbs(spc)); spc_setZN(spc, spc->a); break;
    case 0xF5: spc->a = spc_read(spc, spc_adrAbsX(spc)); spc_setZN(spc, spc->a); break;
    case 0xF6: spc->a = spc_read(spc, spc_adrAbsY(spc)); spc_setZN(spc, spc->a); break;
    case 0xE7: spc->a = spc_read(spc, spc_adrIdxInd(spc)); spc_setZN(spc, spc->a); break;
    case 0xF7: spc->a = spc_read(spc, spc_adrIndIdx(spc)); spc_setZN(spc, spc->a); break;
    case 0xCD: spc->x = spc_fetch(spc); spc_setZN(spc, spc->x); break;
    case 0xF8: spc->x = spc_read(spc, spc_adrDp(spc)); spc_setZN(spc, spc->x); break;
    case 0xF9: spc->x = spc_read(spc, spc_adrDpY(spc)); spc_setZN(spc, spc->x); break;
    case 0xE9: spc->x = spc_read(spc, spc_adrAbs(spc)); spc_setZN(spc, spc->x); break;
    case 0x8D: spc->y = spc_fetch(spc); spc_setZN(spc, spc->y); break;
    case 0xEB: spc->y = spc_read(spc, spc_adrDp(spc)); spc_setZN(spc, spc->y); break;
    case 0xFB: spc->y = spc_read(spc, spc_adrDpX(spc)); spc_setZN(spc, spc->y); break;
    case 0xEC: spc->y = spc_read(spc, spc_adrAbs(spc)); spc_setZN(spc, spc->y); break;

    // Stores (destination read first, except MOV (X)+,A and MOV dp,dp)
    case 0xC6: spc_store(spc, spc_adrIndX(spc), spc->a); break;
    case 0xAF:  // MOV (X)+,A
        spc_write(spc, spc_adrIndX(spc), spc->a);
        spc->x = (uint8_t)(spc->x + 1);
        break;
    case 0xC4: spc_store(spc, spc_adrDp(spc), spc->a); break;
    case 0xD4: spc_store(spc, spc_adrDpX(spc), spc->a); break;
    case 0xC5: spc_store(spc, spc_adrAbs(spc), spc->a); break;
    case 0xD5: spc_store(spc, spc_adrAbsX(spc), spc->a); break;
    case 0xD6: spc_store(spc, spc_adrAbsY(spc), spc->a); break;
    case 0xC7: spc_store(spc, spc_adrIdxInd(spc), spc->a); break;
    case 0xD7: spc_store(spc, spc_adrIndIdx(spc), spc->a); break;
    case 0xD8: spc_store(spc, spc_adrDp(spc), spc->x); break;
    case 0xD9: spc_store(spc, spc_adrDpY(spc), spc->x); break;
    case 0xC9: spc_store(spc, spc_adrAbs(spc), spc->x); break;
    case 0xCB: spc_store(spc, spc_adrDp(spc), spc->y); break;
    case 0xDB: spc_store(spc, spc_adrDpX(spc), spc->y); break;
    case 0xCC: spc_store(spc, spc_adrAbs(spc), spc->y); break;
    case 0x8F: {  // MOV dp,#imm: immediate first
        uint8_t imm = spc_fetch(spc);
        spc_store(spc, spc_adrDp(spc), imm);
        break;
    }
    case 0xFA: {  // MOV dp,dp: source first
        uint8_t value = spc_read(spc, spc_adrDp(spc));
        spc_write(spc, spc_adrDp(spc), value);
        break;
    }

    // Register transfers
    case 0x7D: spc->a = spc->x; spc_setZN(spc, spc->a); break;  // MOV A,X
    case 0xDD: spc->a = spc->y; spc_setZN(spc, spc->a); break;  // MOV A,Y
    case 0x5D: spc->x = spc->a; spc_setZN(spc, spc->x); break;  // MOV X,A
    case 0xFD: spc->y = spc->a; spc_setZN(spc, spc->y); break;  // MOV Y,A
    case 0x9D: spc->x = spc->sp; spc_setZN(spc, spc->x); break; // MOV X,SP
    case 0xBD: spc->sp = spc->x; break;                         // MOV SP,X

    default: break;  // unreachable: every other opcode is taken by the groups above
    }
}

// ---------------------------------------------------------------------------------------------
// Driver

static void spc_traceDumpHalt(uint16_t address, uint8_t opcode)
{
    fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", address, opcode,
            opcode == 0xEF ? "SLEEP" : "STOP", s_spc_trace_count);
    uint32_t start = (s_spc_trace_head - s_spc_trace_count) & (kSpcTraceEntries - 1);
    for (uint32_t k = 0; k < s_spc_trace_count; k++) {
        uint32_t slot = (start + k) & (kSpcTraceEntries - 1);
        fprintf(stderr, "[spc] %04x: %02x\n", s_spc_trace_pc[slot], s_spc_trace_op[slot]);
    }
    s_spc_trace_count = 0;
}

int spc_runOpcode(Spc *spc)
{
    spc->cyclesUsed = 0;
    if (spc->stopped)
        return 1;
    const bool trace_on = g_switches.spc_trace;
    uint16_t address = spc->pc;
    uint8_t opcode = spc_fetch(spc);
    if (trace_on) {
        uint32_t slot = s_spc_trace_head & (kSpcTraceEntries - 1);
        s_spc_trace_pc[slot] = address;
        s_spc_trace_op[slot] = opcode;
        s_spc_trace_head++;
        if (s_spc_trace_count < kSpcTraceEntries)
            s_spc_trace_count++;
    }
    spc->cyclesUsed = cyclesPerOpcode[opcode];
    spc_doOpcode(spc, opcode);
    if (spc->stopped && trace_on)
        spc_traceDumpHalt(address, opcode);
    return spc->cyclesUsed;
}

Spc *spc_init(Apu *apu)
{
    Spc *spc = new (std::nothrow) Spc();
    if (!spc)
        return nullptr;
    spc->apu = apu;
    return spc;
}

void spc_free(Spc *spc)
{
    delete spc;
}

void spc_reset(Spc *spc)
{
    spc->a = spc->x = spc->y = spc->sp = 0;
    spc->c = spc->z = spc->v = spc->n = spc->i = spc->h = spc->p = spc->b = 0;
    spc->stopped = 0;
    spc->cyclesUsed = 0;
    spc->pc = (uint16_t)(spc_read(spc, 0xFFFE) | spc_read(spc, 0xFFFF) << 8);
}

void spc_saveload(Spc *spc, SaveLoadStream *stream)
{
    // Filled from the record, transferred, then read back: saving leaves the record as it was and
    // loading takes the stream's bytes; a failed read copies nothing, so the record stays whole.
    uint8_t block[kSpcSaveBlockSize] = {spc->a, spc->x, spc->y, spc->sp, (uint8_t)spc->pc, (uint8_t)(spc->pc >> 8),
                                        spc->c, spc->z, spc->v, spc->n, spc->i, spc->h, spc->p, spc->b,
                                        spc->stopped};
    stream->func(stream, block, sizeof(block));
    spc->a = block[0];
    spc->x = block[1];
    spc->y = block[2];
    spc->sp = block[3];
    spc->pc = (uint16_t)(block[4] | block[5] << 8);
    spc->c = block[6];
    spc->z = block[7];
    spc->v = block[8];
    spc->n = block[9];
    spc->i = block[10];
    spc->h = block[11];
    spc->p = block[12];
    spc->b = block[13];
    spc->stopped = block[14];
}
