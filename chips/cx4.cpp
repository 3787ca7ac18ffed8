// CX4 coprocessor: record and save block, the S-CPU window and I/O registers, the clock (20 MHz against
// the 21,477,272 Hz master clock, exact remainder), the step loop (lock, suspend, cache load, DMA, halt,
// instruction), the program cache, the bus port, the instruction set and the statistics the debug server
// reads. The data ROM is computed from closed forms (cx4_data_rom.cpp) and only cross-checked against an
// image file when one is found. Threading: emulation thread only; the in-sync flag only stops nesting.
#include "chips/cx4.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chips/cx4_internal.h"
#include "platform/platform_saveload_stream.h"

static_assert(std::endian::native == std::endian::little, "the save block is a raw copy of little-endian fields");

static_assert(sizeof(Cx4Core) == 112);
static_assert(offsetof(Cx4Core, page) == 0 && offsetof(Cx4Core, pc) == 2 && offsetof(Cx4Core, n) == 3);
static_assert(offsetof(Cx4Core, z) == 4 && offsetof(Cx4Core, c) == 5 && offsetof(Cx4Core, v) == 6);
static_assert(offsetof(Cx4Core, i) == 7 && offsetof(Cx4Core, a) == 8 && offsetof(Cx4Core, p) == 12);
static_assert(offsetof(Cx4Core, mul) == 16 && offsetof(Cx4Core, mdr) == 24 && offsetof(Cx4Core, romData) == 28);
static_assert(offsetof(Cx4Core, ramData) == 32 && offsetof(Cx4Core, mar) == 36 && offsetof(Cx4Core, dpr) == 40);
static_assert(offsetof(Cx4Core, r) == 44 && offsetof(Cx4Core, reserved2) == 108);

static_assert(sizeof(Cx4Io) == 84);
static_assert(offsetof(Cx4Io, lock) == 0 && offsetof(Cx4Io, halt) == 1 && offsetof(Cx4Io, irqDisable) == 2);
static_assert(offsetof(Cx4Io, reg52) == 3 && offsetof(Cx4Io, vector) == 4 && offsetof(Cx4Io, romWait) == 36);
static_assert(offsetof(Cx4Io, ramWait) == 37 && offsetof(Cx4Io, suspendEnable) == 38);
static_assert(offsetof(Cx4Io, suspendDuration) == 39 && offsetof(Cx4Io, cacheLoadPending) == 40);
static_assert(offsetof(Cx4Io, cachePage) == 41 && offsetof(Cx4Io, cacheLock) == 42);
static_assert(offsetof(Cx4Io, cacheTag) == 44 && offsetof(Cx4Io, programBase) == 52);
static_assert(offsetof(Cx4Io, programPage) == 56 && offsetof(Cx4Io, programCounter) == 58);
static_assert(offsetof(Cx4Io, dmaPending) == 60 && offsetof(Cx4Io, dmaSource) == 64);
static_assert(offsetof(Cx4Io, dmaTarget) == 68 && offsetof(Cx4Io, dmaLength) == 72);
static_assert(offsetof(Cx4Io, busPending) == 76 && offsetof(Cx4Io, busRead) == 77 && offsetof(Cx4Io, busWrite) == 78);
static_assert(offsetof(Cx4Io, busCountdown) == 79 && offsetof(Cx4Io, busAddress) == 80);

static_assert(sizeof(Cx4::cache) == 1024 && sizeof(Cx4::ram) == kCx4RamSize && sizeof(Cx4::stack) == 32);
static_assert(sizeof(Cx4::irqLine) == 1 && sizeof(Cx4::budget) == 8 && sizeof(Cx4::remainder) == 4);
static_assert(sizeof(Cx4::cache) + sizeof(Cx4::ram) + sizeof(Cx4Core) + sizeof(Cx4Io) + sizeof(Cx4::stack) +
                  sizeof(Cx4::irqLine) + sizeof(Cx4::budget) + sizeof(Cx4::remainder) ==
              kCx4SaveBlockSize);
static_assert(sizeof(Cx4::clock) == 8);

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;
constexpr uint64_t kMask48 = 0xFFFFFFFFFFFFull;
constexpr uint32_t kMasterHz = 21477272;
constexpr uint32_t kChipHz = 20000000;
// Steps a sync may run beyond its budget before the guard gives up on it.
constexpr int64_t kSyncStepSlack = 4096;
// The deepest a single step can overdraw the budget: a 65,535-byte DMA at 8 + 8 wait cycles a byte,
// with room to spare. A loaded budget is kept between this debt and 0 (a sync never leaves it above).
constexpr int64_t kMaxBudgetDebt = 1 << 21;

// Shift of A selected by bits 8-9 of arithmetic and logic instructions.
constexpr uint8_t kOperandShifts[4] = {0, 1, 8, 16};

// Internal registers $50-$5F: constants the programs read as operands.
constexpr uint32_t kRegisterConstants[16] = {
    0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF,
    0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF,
};

// I/O register offsets (address AND $3FF) of the $7F40-$7FEF block.
enum : uint16_t {
    kIoDmaSource = 0x340,
    kIoDmaLength = 0x343,
    kIoDmaTarget = 0x345,
    kIoCachePage = 0x348,
    kIoProgramBase = 0x349,
    kIoCacheLocks = 0x34C,
    kIoProgramPage = 0x34D,
    kIoProgramCounter = 0x34F,
    kIoWaitStates = 0x350,
    kIoIrqDisable = 0x351,
    kIoStoredBit = 0x352,
    kIoStatusFirst = 0x353,
    kIoStatusLast = 0x35F,
    kIoVectorFirst = 0x360,
    kIoVectorLast = 0x37F,
    kIoRegisterFirst = 0x380,
    kIoRegisterLast = 0x3AF,
    kIoRegisterMirrorFirst = 0x3C0,
    kIoRegisterMirrorLast = 0x3EF,
};

// Internal register numbers with side effects or special widths.
enum : uint8_t {
    kRegMulHigh = 0x01,
    kRegMulLow = 0x02,
    kRegMdr = 0x03,
    kRegRomData = 0x08,
    kRegRamData = 0x0C,
    kRegMar = 0x13,
    kRegDpr = 0x1C,
    kRegPc = 0x20,
    kRegP = 0x28,
    kRegBusRom = 0x2E,
    kRegBusRam = 0x2F,
};

bool s_sync_guard_warned = false;

} // namespace

bool cx4_built()
{
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Lifecycle

static void reset_state(Cx4 *c)
{
    std::memset(c->cache, 0, sizeof(c->cache));
    std::memset(c->ram, 0, sizeof(c->ram));
    c->core = Cx4Core{};
    c->io = Cx4Io{};
    std::memset(c->stack, 0, sizeof(c->stack));
    c->irqLine = 0;
    c->clock = 0;
    c->budget = 0;
    c->remainder = 0;
    c->io.halt = 1;
    c->io.reg52 = 1;
    c->io.romWait = 3;
    c->io.ramWait = 3;
}

Cx4 *cx4_create(const uint8_t *rom, size_t rom_size, uint8_t *sram, size_t sram_size)
{
    Cx4 *c = static_cast<Cx4 *>(std::calloc(1, sizeof(Cx4)));
    if (!c)
        return nullptr;
    c->rom = rom;
    c->romSize = rom ? (uint32_t)rom_size : 0;
    c->sram = sram;
    c->sramSize = sram ? (uint32_t)sram_size : 0;
    c->mapping = 0;
    reset_state(c);
    return c;
}

void cx4_destroy(Cx4 *chip)
{
    std::free(chip);
}

void cx4_reset(Cx4 *chip)
{
    if (chip)
        reset_state(chip);
}

// ---------------------------------------------------------------------------------------------------
// Bus port: what the chip sees of the cartridge (LoROM map only)

static bool is_rom_address(uint32_t address)
{
    uint8_t bank = (uint8_t)(address >> 16);
    return ((bank & 0x40) == 0 && (address & 0x8000)) || bank >= 0xC0;
}

static bool is_sram_address(uint32_t address)
{
    uint8_t bank = (uint8_t)(address >> 16);
    return bank >= 0x70 && bank <= 0x77 && (address & 0x8000) == 0;
}

static bool is_window_address(uint32_t address)
{
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t offset = (uint16_t)address;
    return (bank & 0x40) == 0 && offset >= 0x6000 && offset < 0x8000;
}

static bool is_window_ram(uint16_t offset)
{
    return (offset & 0xC00) != 0xC00;
}

static uint32_t rom_offset(uint32_t address)
{
    return ((address >> 1) & 0x1F8000) | (address & 0x7FFF);
}

static uint32_t sram_offset(uint32_t address)
{
    return ((address >> 1) & 0x38000) | (address & 0x7FFF);
}

static uint32_t cx4_wait(const Cx4 *c, uint32_t address)
{
    if (is_rom_address(address))
        return c->io.romWait + 1u;
    if (is_sram_address(address))
        return c->io.ramWait + 1u;
    return 1;
}

static uint8_t io_read(const Cx4 *c, uint16_t offset);
static void io_write(Cx4 *c, uint16_t offset, uint8_t value);

static uint8_t cx4_bus_read(Cx4 *c, uint32_t address)
{
    address &= kMask24;
    if (is_rom_address(address))
        return c->romSize ? c->rom[rom_offset(address) % c->romSize] : 0;
    if (is_sram_address(address))
        return c->sramSize ? c->sram[sram_offset(address) % c->sramSize] : 0;
    if (is_window_address(address)) {
        uint16_t offset = (uint16_t)address;
        if (is_window_ram(offset))
            return c->ram[offset & 0xFFF];
        return io_read(c, offset & 0x3FF);
    }
    return 0;
}

static void cx4_bus_write(Cx4 *c, uint32_t address, uint8_t value)
{
    address &= kMask24;
    if (is_rom_address(address))
        return;
    if (is_sram_address(address)) {
        if (c->sramSize)
            c->sram[sram_offset(address) % c->sramSize] = value;
        return;
    }
    if (is_window_address(address)) {
        uint16_t offset = (uint16_t)address;
        if (is_window_ram(offset))
            c->ram[offset & 0xFFF] = value;
        else
            io_write(c, offset & 0x3FF, value);
    }
}

// Cycles pass: the budget shrinks and a bus access under way counts down, completing at 0.
static void spend(Cx4 *c, int64_t cycles)
{
    c->budget -= cycles;
    Cx4Io &io = c->io;
    if (!io.busPending)
        return;
    if (cycles < io.busCountdown) {
        io.busCountdown = (uint8_t)(io.busCountdown - cycles);
        return;
    }
    io.busCountdown = 0;
    io.busPending = 0;
    if (io.busRead)
        c->core.mdr = cx4_bus_read(c, io.busAddress);
    else if (io.busWrite)
        cx4_bus_write(c, io.busAddress, (uint8_t)c->core.mdr);
    io.busRead = 0;
    io.busWrite = 0;
}

static void begin_bus_access(Cx4 *c, bool write, uint8_t wait)
{
    Cx4Io &io = c->io;
    io.busPending = 1;
    io.busRead = write ? 0 : 1;
    io.busWrite = write ? 1 : 0;
    io.busAddress = c->core.mar & kMask24;
    io.busCountdown = (uint8_t)(wait + 1);
}

// ---------------------------------------------------------------------------------------------------
// Program cache, halting, run ring

static void halt_program(Cx4 *c)
{
    c->io.halt = 1;
    c->core.i = 1;
    if (!c->io.irqDisable)
        c->irqLine = 1;
}

// Makes the code of the current page the page in use, loading it into a free page when neither holds
// it. False when both candidate pages are locked (the pending load request is dropped).
static bool cx4_cache(Cx4 *c)
{
    Cx4Io &io = c->io;
    uint32_t address = (io.programBase + (uint32_t)c->core.page * 512u) & kMask24;
    if (io.cacheTag[io.cachePage] == address)
        return true;
    uint8_t other = io.cachePage ^ 1;
    if (io.cacheTag[other] == address) {
        io.cachePage = other;
        return true;
    }
    uint8_t chosen;
    if (!io.cacheLock[other])
        chosen = other;
    else if (!io.cacheLock[io.cachePage])
        chosen = io.cachePage;
    else {
        io.cacheLoadPending = 0;
        return false;
    }
    io.cachePage = chosen;
    io.cacheTag[chosen] = address;
    int64_t cycles = 0;
    for (uint32_t word = 0; word < 256; word++) {
        uint32_t lo = (address + word * 2) & kMask24;
        uint32_t hi = (lo + 1) & kMask24;
        uint8_t low = cx4_bus_read(c, lo);
        uint8_t high = cx4_bus_read(c, hi);
        c->cache[chosen][word] = (uint16_t)(low | high << 8);
        cycles += cx4_wait(c, lo) + cx4_wait(c, hi);
    }
    spend(c, cycles);
    return true;
}

static void record_run(Cx4 *c)
{
    Cx4RunRecord &r = c->runRing[c->runCount & (kCx4RunRingSize - 1)];
    r.run = c->runCount;
    r.programBase = c->io.programBase;
    r.programPage = c->io.programPage;
    r.pc = c->io.programCounter;
    r.reserved = 0;
    c->runCount += 1;
}

// ---------------------------------------------------------------------------------------------------
// DMA

static void run_dma(Cx4 *c)
{
    Cx4Io &io = c->io;
    int64_t cycles = 0;
    for (uint32_t k = 0; k < io.dmaLength; k++) {
        uint32_t source = (io.dmaSource + k) & kMask24;
        uint32_t target = (io.dmaTarget + k) & kMask24;
        // The port cannot move a byte between two ROM or two save-RAM addresses: the chip hangs
        // until the S-CPU writes $7F53.
        if ((is_rom_address(source) && is_rom_address(target)) ||
            (is_sram_address(source) && is_sram_address(target))) {
            io.lock = 1;
            break;
        }
        uint8_t value = cx4_bus_read(c, source);
        cycles += cx4_wait(c, source);
        cx4_bus_write(c, target, value);
        cycles += cx4_wait(c, target);
    }
    io.dmaPending = 0;
    spend(c, cycles);
}

// ---------------------------------------------------------------------------------------------------
// Internal registers

static uint32_t cx4_read_register(Cx4 *c, uint8_t r)
{
    Cx4Core &k = c->core;
    switch (r) {
    case kRegMulHigh:
        return (uint32_t)(k.mul >> 24) & kMask24;
    case kRegMulLow:
        return (uint32_t)k.mul & kMask24;
    case kRegMdr:
        return k.mdr;
    case kRegRomData:
        return k.romData;
    case kRegRamData:
        return k.ramData;
    case kRegMar:
        return k.mar;
    case kRegDpr:
        return k.dpr;
    case kRegPc:
        return k.pc;
    case kRegP:
        return k.p;
    case kRegBusRom:
        begin_bus_access(c, false, c->io.romWait);
        return 0;
    case kRegBusRam:
        begin_bus_access(c, false, c->io.ramWait);
        return 0;
    default:
        break;
    }
    if (r >= 0x50 && r <= 0x5F)
        return kRegisterConstants[r - 0x50];
    if (r >= 0x60 && r <= 0x7F)
        return k.r[r & 15];
    return 0;
}

static void cx4_write_register(Cx4 *c, uint8_t r, uint32_t value)
{
    Cx4Core &k = c->core;
    value &= kMask24;
    switch (r) {
    case kRegMulHigh:
        k.mul = (k.mul & kMask24) | (uint64_t)value << 24;
        return;
    case kRegMulLow:
        k.mul = (k.mul & ~(uint64_t)kMask24 & kMask48) | value;
        return;
    case kRegMdr:
        k.mdr = value;
        return;
    case kRegRomData:
        k.romData = value;
        return;
    case kRegRamData:
        k.ramData = value;
        return;
    case kRegMar:
        k.mar = value;
        return;
    case kRegDpr:
        k.dpr = value;
        return;
    case kRegPc:
        k.pc = (uint8_t)value;
        return;
    case kRegP:
        k.p = (uint16_t)(value & 0x7FFF);
        return;
    case kRegBusRom:
        begin_bus_access(c, true, c->io.romWait);
        return;
    case kRegBusRam:
        begin_bus_access(c, true, c->io.ramWait);
        return;
    default:
        break;
    }
    if (r >= 0x60 && r <= 0x7F)
        k.r[r & 15] = value;
}

// ---------------------------------------------------------------------------------------------------
// Instructions

// Data RAM as the instructions address it: 12 bits, the missing fourth kilobyte folding onto the third.
static uint16_t ram_index(uint32_t address)
{
    uint16_t a = (uint16_t)(address & 0xFFF);
    return a >= kCx4RamSize ? (uint16_t)(a - 1024) : a;
}

static void set_nz(Cx4Core &k, uint32_t result)
{
    k.n = (result >> 23) & 1;
    k.z = (result & kMask24) == 0;
}

static uint32_t alu_add(Cx4Core &k, uint32_t x, uint32_t y)
{
    uint32_t z = x + y;
    set_nz(k, z);
    k.c = z > kMask24;
    k.v = (((x ^ z) & ~(x ^ y)) >> 23) & 1;
    return z & kMask24;
}

// The overflow flag of a subtraction uses the addition's expression (first operand x, second y,
// result z): the chip sets it that way, unlike the usual two's-complement rule.
static uint32_t alu_sub(Cx4Core &k, uint32_t x, uint32_t y)
{
    uint32_t z = x - y;
    set_nz(k, z);
    k.c = x >= y;
    k.v = (((x ^ z) & ~(x ^ y)) >> 23) & 1;
    return z & kMask24;
}

static int64_t sign_extend24(uint32_t value)
{
    return (int64_t)(int32_t)(value << 8) >> 8;
}

static void rdrom(Cx4 *c, uint32_t address)
{
    uint32_t k = address & (kCx4DataRomEntries - 1);
    c->rdromReads += 1;
    c->rdromMap[k >> 3] |= (uint8_t)(1u << (k & 7));
    c->rdromBlockReads[k >> 8] += 1;
    if (!c->rdromAny || k < c->rdromLowest)
        c->rdromLowest = k;
    if (!c->rdromAny || k > c->rdromHighest)
        c->rdromHighest = k;
    c->rdromAny = 1;
    if (!c->dataRomLoaded && !c->rdromWarned) {
        c->rdromWarned = 1;
        std::fprintf(stderr, "[cx4] RDROM executed before the CX4 data ROM was initialized —\n"
                             "[cx4] every result derived from it will be wrong (reading zeros).\n"
                             "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
    }
    c->core.romData = c->dataRom[k] & kMask24;
}

// PC moves to the next instruction. Off the end of page 0 the program goes on in the other cache page
// with the code of page P, unless that page is locked or cannot be loaded; off the end of page 1 it ends.
static void advance(Cx4 *c)
{
    Cx4Core &k = c->core;
    Cx4Io &io = c->io;
    k.pc = (uint8_t)(k.pc + 1);
    if (k.pc != 0)
        return;
    if (io.cachePage == 1) {
        halt_program(c);
        return;
    }
    io.cachePage = 1;
    if (io.cacheLock[1]) {
        halt_program(c);
        return;
    }
    k.page = k.p;
    if (!cx4_cache(c))
        halt_program(c);
}

static void push_return(Cx4 *c)
{
    for (int e = 7; e > 0; e--)
        c->stack[e] = c->stack[e - 1];
    c->stack[0] = ((uint32_t)c->core.page << 8 | c->core.pc) & 0x7FFFFF;
}

static void pop_return(Cx4 *c)
{
    uint32_t entry = c->stack[0];
    for (int e = 0; e < 7; e++)
        c->stack[e] = c->stack[e + 1];
    c->stack[7] = 0;
    c->core.pc = (uint8_t)entry;
    c->core.page = (uint16_t)((entry >> 8) & 0x7FFF);
}

// Operands of an instruction word w: the register r = w AND $7F (read through the register file) or,
// for odd opcodes, the immediate w AND $FF; and A shifted left by 0, 1, 8 or 16 (bits 8-9).
static uint32_t operand(Cx4 *c, uint16_t w)
{
    return ((w >> 10) & 1) ? (uint32_t)(w & 0xFF) : cx4_read_register(c, w & 0x7F);
}

static uint32_t shifted_a(const Cx4 *c, uint16_t w)
{
    return (c->core.a << kOperandShifts[(w >> 8) & 3]) & kMask24;
}

// Byte k (0-2) of a register moved by the RAM load and store forms; 3 is no byte at all.
static uint32_t byte_select(uint16_t w)
{
    return (w >> 8) & 3;
}

// Condition of the JMP/JSR forms, by opcode offset 0-4: always, Z, C, N, V.
static bool condition(const Cx4Core &k, uint32_t which)
{
    switch (which) {
    case 0:
        return true;
    case 1:
        return k.z;
    case 2:
        return k.c;
    case 3:
        return k.n;
    default:
        return k.v;
    }
}

static void jump(Cx4 *c, uint16_t w)
{
    if (w & 0x200)
        c->core.page = c->core.p;
    c->core.pc = (uint8_t)w;
}

// Each handler executes one instruction word and returns the cycles it takes beyond the first.
typedef int64_t (*Cx4Instruction)(Cx4 *c, uint16_t w);

static int64_t insn_nop(Cx4 *, uint16_t)
{
    return 0;
}

static int64_t insn_jmp(Cx4 *c, uint16_t w)
{
    if (!condition(c->core, (w >> 10) - 2))
        return 0;
    jump(c, w);
    return 2;
}

static int64_t insn_wait(Cx4 *c, uint16_t)
{
    return c->io.busPending ? c->io.busCountdown : 0;
}

// SKIP: bits 8-9 pick V, C, Z or N; when it equals bit 0 the next instruction is passed over.
static int64_t insn_skip(Cx4 *c, uint16_t w)
{
    const Cx4Core &k = c->core;
    const uint8_t tested[4] = {k.v, k.c, k.z, k.n};
    if (tested[(w >> 8) & 3] != (w & 1))
        return 0;
    advance(c);
    return 1;
}

static int64_t insn_jsr(Cx4 *c, uint16_t w)
{
    if (!condition(c->core, (w >> 10) - 10))
        return 0;
    push_return(c);
    jump(c, w);
    return 2;
}

static int64_t insn_rts(Cx4 *c, uint16_t)
{
    pop_return(c);
    return 2;
}

static int64_t insn_increment_mar(Cx4 *c, uint16_t)
{
    c->core.mar = (c->core.mar + 1) & kMask24;
    return 0;
}

static int64_t insn_compare_operand_minus_a(Cx4 *c, uint16_t w)
{
    alu_sub(c->core, operand(c, w), shifted_a(c, w));
    return 0;
}

static int64_t insn_compare_a_minus_operand(Cx4 *c, uint16_t w)
{
    uint32_t a = shifted_a(c, w);
    alu_sub(c->core, a, operand(c, w));
    return 0;
}

static int64_t insn_sign_extend(Cx4 *c, uint16_t w)
{
    Cx4Core &k = c->core;
    uint8_t high = (uint8_t)(w >> 8);
    if (high == 0x59)
        k.a = (k.a & 0x80) ? (k.a | 0xFFFF00) & kMask24 : k.a & 0xFF;
    else if (high == 0x5A)
        k.a = (k.a & 0x8000) ? (k.a | 0xFF0000) & kMask24 : k.a & 0xFFFF;
    else
        return 0;
    set_nz(k, k.a);
    return 0;
}

// Bits 8-9 pick the destination: A, MDR, MAR or P (P takes R(w AND 15) in the register form).
static void move_into(Cx4Core &k, uint16_t w, uint32_t value)
{
    switch ((w >> 8) & 3) {
    case 0:
        k.a = value;
        break;
    case 1:
        k.mdr = value;
        break;
    case 2:
        k.mar = value;
        break;
    default:
        k.p = (uint16_t)(value & 0x7FFF);
        break;
    }
}

static int64_t insn_move(Cx4 *c, uint16_t w)
{
    uint32_t value = ((w >> 8) & 3) == 3 ? c->core.r[w & 15] : cx4_read_register(c, w & 0x7F);
    move_into(c->core, w, value);
    return 0;
}

static int64_t insn_move_immediate(Cx4 *c, uint16_t w)
{
    move_into(c->core, w, w & 0xFF);
    return 0;
}

// RAM data register byte k = RAM[A] (opcode 26) or RAM[immediate + DPR] (opcode 27).
static int64_t insn_ram_load(Cx4 *c, uint16_t w)
{
    uint32_t byte = byte_select(w);
    if (byte == 3)
        return 0;
    Cx4Core &k = c->core;
    uint32_t address = ((w >> 10) & 1) ? (w & 0xFFu) + k.dpr : k.a;
    k.ramData = (k.ramData & ~(0xFFu << (8 * byte))) | (uint32_t)c->ram[ram_index(address)] << (8 * byte);
    return 0;
}

static int64_t insn_rdrom(Cx4 *c, uint16_t w)
{
    rdrom(c, ((w >> 10) & 1) ? w : c->core.a);
    return 0;
}

static int64_t insn_page(Cx4 *c, uint16_t w)
{
    Cx4Core &k = c->core;
    uint8_t high = (uint8_t)(w >> 8);
    if (high == 0x7C)
        k.p = (uint16_t)((k.p & 0x7F00) | (w & 0xFF));
    else if (high == 0x7D)
        k.p = (uint16_t)((k.p & 0x00FF) | (w & 0x7F) << 8);
    return 0;
}

static int64_t insn_add(Cx4 *c, uint16_t w)
{
    uint32_t value = operand(c, w);
    c->core.a = alu_add(c->core, value, shifted_a(c, w));
    return 0;
}

static int64_t insn_operand_minus_a(Cx4 *c, uint16_t w)
{
    uint32_t value = operand(c, w);
    c->core.a = alu_sub(c->core, value, shifted_a(c, w));
    return 0;
}

static int64_t insn_a_minus_operand(Cx4 *c, uint16_t w)
{
    uint32_t value = operand(c, w);
    c->core.a = alu_sub(c->core, shifted_a(c, w), value);
    return 0;
}

static int64_t insn_multiply(Cx4 *c, uint16_t w)
{
    Cx4Core &k = c->core;
    k.mul = (uint64_t)(sign_extend24(k.a) * sign_extend24(operand(c, w))) & kMask48;
    return 0;
}

static int64_t set_logic_result(Cx4 *c, uint32_t result)
{
    c->core.a = result & kMask24;
    set_nz(c->core, c->core.a);
    return 0;
}

static int64_t insn_xnor(Cx4 *c, uint16_t w)
{
    uint32_t value = operand(c, w);
    return set_logic_result(c, ~(value ^ shifted_a(c, w)));
}

static int64_t insn_xor(Cx4 *c, uint16_t w)
{
    uint32_t value = operand(c, w);
    return set_logic_result(c, value ^ shifted_a(c, w));
}

static int64_t insn_and(Cx4 *c, uint16_t w)
{
    uint32_t value = operand(c, w);
    set_logic_result(c, value & shifted_a(c, w));
    if ((w >> 10) & 1)
        c->core.n = 0;
    return 0;
}

static int64_t insn_or(Cx4 *c, uint16_t w)
{
    uint32_t value = operand(c, w);
    return set_logic_result(c, value | shifted_a(c, w));
}

// Shift counts: the register's value or, for odd opcodes, the low five bits of the word.
static uint32_t shift_count(Cx4 *c, uint16_t w)
{
    return ((w >> 10) & 1) ? (uint32_t)(w & 31) : cx4_read_register(c, w & 0x7F);
}

// Beyond 24 the logical shift does not shift at all.
static int64_t insn_shift_right(Cx4 *c, uint16_t w)
{
    uint32_t n = shift_count(c, w);
    return set_logic_result(c, n > 24 ? c->core.a : c->core.a >> n);
}

// Arithmetic shift within 24 bits: from 24 on every bit is the sign.
static int64_t insn_shift_right_arithmetic(Cx4 *c, uint16_t w)
{
    uint32_t n = shift_count(c, w);
    return set_logic_result(c, (uint32_t)(sign_extend24(c->core.a) >> (n > 24 ? 24 : n)));
}

// Rotation within 24 bits; a count of 0, 24 or more leaves A as it is.
static int64_t insn_rotate_right(Cx4 *c, uint16_t w)
{
    uint32_t n = shift_count(c, w);
    uint32_t a = c->core.a;
    return set_logic_result(c, (n == 0 || n >= 24) ? a : (a >> n) | (a << (24 - n)));
}

static int64_t insn_shift_left(Cx4 *c, uint16_t w)
{
    uint32_t n = shift_count(c, w);
    return set_logic_result(c, n >= 24 ? 0 : c->core.a << n);
}

static int64_t insn_store_register(Cx4 *c, uint16_t w)
{
    uint8_t high = (uint8_t)(w >> 8);
    if (high == 0xE0)
        cx4_write_register(c, w & 0x7F, c->core.a);
    else if (high == 0xE1)
        cx4_write_register(c, w & 0x7F, c->core.mdr);
    return 0;
}

// RAM[A] (opcode 58) or RAM[immediate + DPR] (opcode 59) = byte k of the RAM data register.
static int64_t insn_ram_store(Cx4 *c, uint16_t w)
{
    uint32_t byte = byte_select(w);
    if (byte == 3)
        return 0;
    Cx4Core &k = c->core;
    uint32_t address = ((w >> 10) & 1) ? (w & 0xFFu) + k.dpr : k.a;
    c->ram[ram_index(address)] = (uint8_t)(k.ramData >> (8 * byte));
    return 0;
}

static int64_t insn_exchange(Cx4 *c, uint16_t w)
{
    Cx4Core &k = c->core;
    uint32_t swapped = k.r[w & 15];
    k.r[w & 15] = k.a;
    k.a = swapped;
    return 0;
}

static int64_t insn_clear(Cx4 *c, uint16_t)
{
    Cx4Core &k = c->core;
    k.a = 0;
    k.p = 0;
    k.ramData = 0;
    k.dpr = 0;
    return 0;
}

static int64_t insn_halt(Cx4 *c, uint16_t)
{
    halt_program(c);
    return 0;
}

// The instruction set by opcode (word >> 10); unlisted opcodes do nothing for one cycle.
// clang-format off
static const Cx4Instruction kInstructionTable[64] = {
    insn_nop,                     insn_nop,                     // 0-1
    insn_jmp,                     insn_jmp,                     // 2 JMP, 3 JMP when Z
    insn_jmp,                     insn_jmp,                     // 4 when C, 5 when N
    insn_jmp,                     insn_wait,                    // 6 when V, 7 WAIT
    insn_nop,                     insn_skip,                    // 8, 9 SKIP
    insn_jsr,                     insn_jsr,                     // 10 JSR, 11 JSR when Z
    insn_jsr,                     insn_jsr,                     // 12 when C, 13 when N
    insn_jsr,                     insn_rts,                     // 14 when V, 15 RTS
    insn_increment_mar,           insn_nop,                     // 16 MAR + 1, 17
    insn_compare_operand_minus_a, insn_compare_operand_minus_a, // 18-19 compare r/i - A
    insn_compare_a_minus_operand, insn_compare_a_minus_operand, // 20-21 compare A - r/i
    insn_sign_extend,             insn_nop,                     // 22 sign extension, 23
    insn_move,                    insn_move_immediate,          // 24 move register, 25 move immediate
    insn_ram_load,                insn_ram_load,                // 26-27 RAM to the RAM data register
    insn_rdrom,                   insn_rdrom,                   // 28-29 RDROM
    insn_nop,                     insn_page,                    // 30, 31 P low/high byte
    insn_add,                     insn_add,                     // 32-33 ADD
    insn_operand_minus_a,         insn_operand_minus_a,         // 34-35 SUB r/i - A
    insn_a_minus_operand,         insn_a_minus_operand,         // 36-37 SUB A - r/i
    insn_multiply,                insn_multiply,                // 38-39 MUL
    insn_xnor,                    insn_xnor,                    // 40-41 XNOR
    insn_xor,                     insn_xor,                     // 42-43 XOR
    insn_and,                     insn_and,                     // 44-45 AND
    insn_or,                      insn_or,                      // 46-47 OR
    insn_shift_right,             insn_shift_right,             // 48-49 SHR
    insn_shift_right_arithmetic,  insn_shift_right_arithmetic,  // 50-51 ASR
    insn_rotate_right,            insn_rotate_right,            // 52-53 ROR
    insn_shift_left,              insn_shift_left,              // 54-55 SHL
    insn_store_register,          insn_nop,                     // 56 A or MDR to a register, 57
    insn_ram_store,               insn_ram_store,               // 58-59 RAM data register to RAM
    insn_exchange,                insn_nop,                     // 60 exchange A and R, 61
    insn_clear,                   insn_halt,                    // 62 clear, 63 HALT
};
// clang-format on

static void run_instruction(Cx4 *c)
{
    if (!cx4_cache(c)) {
        halt_program(c);
        return;
    }
    uint16_t w = c->cache[c->io.cachePage][c->core.pc];
    advance(c);
    int64_t extra = kInstructionTable[w >> 10](c, w);
    c->instructions += 1;
    spend(c, 1 + extra);
}

// ---------------------------------------------------------------------------------------------------
// Clock

static bool idle(const Cx4 *c)
{
    const Cx4Io &io = c->io;
    return io.halt && !io.lock && !io.suspendEnable && !io.cacheLoadPending && !io.dmaPending && !io.busPending;
}

// Cycles a waiting step (locked, suspended until resumed, halted) may pass in one go: the rest of the
// budget, cut at the completion of a bus access so that the access lands on its own cycle.
static int64_t waiting_cycles(const Cx4 *c)
{
    if (c->io.busPending && c->io.busCountdown < c->budget)
        return c->io.busCountdown ? c->io.busCountdown : 1;
    return c->budget;
}

static void step(Cx4 *c)
{
    Cx4Io &io = c->io;
    if (io.lock) {
        spend(c, waiting_cycles(c));
    } else if (io.suspendEnable) {
        if (io.suspendDuration) {
            spend(c, io.suspendDuration);
            io.suspendEnable = 0;
            io.suspendDuration = 0;
        } else {
            spend(c, waiting_cycles(c));
        }
    } else if (io.cacheLoadPending) {
        cx4_cache(c);
        io.cacheLoadPending = 0;
    } else if (io.dmaPending) {
        run_dma(c);
    } else if (io.halt) {
        // A halted chip only lets a bus access finish; with none left the rest of the budget lapses.
        if (idle(c))
            c->budget = 0;
        else
            spend(c, waiting_cycles(c));
    } else {
        run_instruction(c);
    }
}

// Master clocks to chip cycles with the remainder carried exactly; split so that no product can
// overflow however far the clock moved.
static void gain_budget(Cx4 *c, uint64_t elapsed)
{
    uint64_t whole = elapsed / kMasterHz;
    uint64_t part = (elapsed % kMasterHz) * kChipHz + c->remainder;
    c->budget += (int64_t)(whole * kChipHz + part / kMasterHz);
    c->remainder = (uint32_t)(part % kMasterHz);
}

void cx4_sync(Cx4 *chip, uint64_t master_clock)
{
    if (!chip || chip->inSync)
        return;
    uint64_t previous = chip->clock;
    chip->clock = master_clock;
    if (master_clock <= previous)
        return;
    gain_budget(chip, master_clock - previous);
    if (chip->budget < 1)
        return;
    if (idle(chip)) {
        chip->budget = 0;
        return;
    }
    chip->inSync = 1;
    int64_t limit = chip->budget + kSyncStepSlack;
    for (int64_t steps = 0; chip->budget >= 1 && steps < limit; steps++)
        step(chip);
    if (chip->budget >= 1) {
        if (!s_sync_guard_warned) {
            s_sync_guard_warned = true;
            std::fprintf(stderr, "[cx4] sync guard tripped — CX4 is not converging\n");
        }
        chip->budget = 0;
    }
    chip->inSync = 0;
}

// ---------------------------------------------------------------------------------------------------
// Save block

static uint8_t flag(uint8_t value)
{
    return value ? 1 : 0;
}

// A loaded block is outside input: every field goes back to its width, so no page, PC, stack entry or
// countdown can reach past the cache, the RAM or the stack, and no budget can stall or overflow a sync.
static void sanitize_loaded(Cx4 *c)
{
    Cx4Core &k = c->core;
    k.page &= 0x7FFF;
    k.p &= 0x7FFF;
    k.n = flag(k.n);
    k.z = flag(k.z);
    k.c = flag(k.c);
    k.v = flag(k.v);
    k.i = flag(k.i);
    k.a &= kMask24;
    k.mul &= kMask48;
    k.mdr &= kMask24;
    k.romData &= kMask24;
    k.ramData &= kMask24;
    k.mar &= kMask24;
    k.dpr &= kMask24;
    for (uint32_t &reg : k.r)
        reg &= kMask24;
    k.reserved1 = 0;
    k.reserved2 = 0;

    Cx4Io &io = c->io;
    io.lock = flag(io.lock);
    io.halt = flag(io.halt);
    io.irqDisable = flag(io.irqDisable);
    io.reg52 = flag(io.reg52);
    io.romWait &= 7;
    io.ramWait &= 7;
    io.suspendEnable = flag(io.suspendEnable);
    io.suspendDuration &= 0xE0; // 0 or 32-224 in steps of 32
    io.cacheLoadPending = flag(io.cacheLoadPending);
    io.cachePage &= 1;
    io.cacheLock[0] = flag(io.cacheLock[0]);
    io.cacheLock[1] = flag(io.cacheLock[1]);
    io.cacheTag[0] &= kMask24;
    io.cacheTag[1] &= kMask24;
    io.programBase &= kMask24;
    io.programPage &= 0x7FFF;
    io.dmaPending = flag(io.dmaPending);
    io.dmaSource &= kMask24;
    io.dmaTarget &= kMask24;
    io.busPending = flag(io.busPending);
    io.busRead = flag(io.busRead);
    io.busWrite = flag(io.busWrite);
    if (!io.busPending)
        io.busCountdown = 0;
    else if (io.busCountdown < 1 || io.busCountdown > 8)
        io.busCountdown = 8;
    io.busAddress &= kMask24;
    io.reserved1 = 0;
    std::memset(io.reserved2, 0, sizeof(io.reserved2));
    io.reserved3 = 0;

    for (uint32_t &entry : c->stack)
        entry &= 0x7FFFFF;
    c->irqLine = flag(c->irqLine);
    if (c->budget > 0)
        c->budget = 0;
    if (c->budget < -kMaxBudgetDebt)
        c->budget = -kMaxBudgetDebt;
    c->remainder %= kMasterHz;
}

void cx4_saveload(Cx4 *chip, SaveLoadStream *stream)
{
    if (!chip || !stream)
        return;
    stream->func(stream, chip->cache, sizeof(chip->cache));
    stream->func(stream, chip->ram, sizeof(chip->ram));
    stream->func(stream, &chip->core, sizeof(chip->core));
    stream->func(stream, &chip->io, sizeof(chip->io));
    stream->func(stream, chip->stack, sizeof(chip->stack));
    stream->func(stream, &chip->irqLine, sizeof(chip->irqLine));
    stream->func(stream, &chip->budget, sizeof(chip->budget));
    stream->func(stream, &chip->remainder, sizeof(chip->remainder));
    if (!RtlStateStreamWriting(stream))
        sanitize_loaded(chip);
}

void cx4_saveload_clock(Cx4 *chip, SaveLoadStream *stream)
{
    if (chip && stream)
        stream->func(stream, &chip->clock, sizeof(chip->clock));
}

// ---------------------------------------------------------------------------------------------------
// S-CPU window and I/O registers

static bool bus_busy(const Cx4 *c)
{
    return c->io.cacheLoadPending || c->io.dmaPending || c->io.busPending;
}

static uint8_t status_byte(const Cx4 *c)
{
    uint8_t low = (uint8_t)(c->core.i << 1 | c->io.suspendEnable);
    if (bus_busy(c))
        return (uint8_t)(0xC0 | low);
    return (uint8_t)((c->io.halt ? 0 : 0x40) | low);
}

static uint8_t byte_of(uint32_t value, uint32_t index)
{
    return (uint8_t)(value >> (8 * index));
}

static void set_byte(uint32_t *value, uint32_t index, uint8_t byte)
{
    *value = (*value & ~(0xFFu << (8 * index))) | (uint32_t)byte << (8 * index);
}

static uint32_t register_slot(uint16_t offset)
{
    return offset <= kIoRegisterLast ? offset - kIoRegisterFirst : offset - kIoRegisterMirrorFirst;
}

static bool is_register_offset(uint16_t offset)
{
    return (offset >= kIoRegisterFirst && offset <= kIoRegisterLast) ||
           (offset >= kIoRegisterMirrorFirst && offset <= kIoRegisterMirrorLast);
}

static uint8_t io_read(const Cx4 *c, uint16_t offset)
{
    const Cx4Io &io = c->io;
    if (offset >= kIoDmaSource && offset < kIoDmaSource + 3)
        return byte_of(io.dmaSource, offset - kIoDmaSource);
    if (offset >= kIoDmaLength && offset < kIoDmaLength + 2)
        return byte_of(io.dmaLength, offset - kIoDmaLength);
    if (offset >= kIoDmaTarget && offset < kIoDmaTarget + 3)
        return byte_of(io.dmaTarget, offset - kIoDmaTarget);
    if (offset >= kIoProgramBase && offset < kIoProgramBase + 3)
        return byte_of(io.programBase, offset - kIoProgramBase);
    if (offset >= kIoProgramPage && offset < kIoProgramPage + 2)
        return byte_of(io.programPage, offset - kIoProgramPage);
    if (offset >= kIoStatusFirst && offset <= kIoStatusLast)
        return (offset == 0x358 || offset == 0x35A) ? 0 : status_byte(c);
    if (offset >= kIoVectorFirst && offset <= kIoVectorLast)
        return io.vector[offset - kIoVectorFirst];
    if (is_register_offset(offset)) {
        uint32_t slot = register_slot(offset);
        return byte_of(c->core.r[slot / 3], slot % 3);
    }
    switch (offset) {
    case kIoCachePage:
        return io.cachePage;
    case kIoCacheLocks:
        return (uint8_t)(io.cacheLock[0] | io.cacheLock[1] << 1);
    case kIoProgramCounter:
        return io.programCounter;
    case kIoWaitStates:
        return (uint8_t)(io.ramWait | io.romWait << 4);
    case kIoIrqDisable:
        return io.irqDisable;
    case kIoStoredBit:
        return io.reg52;
    default:
        return 0;
    }
}

static void launch(Cx4 *c)
{
    c->io.halt = 0;
    c->core.pc = c->io.programCounter;
    c->core.page = c->io.programPage;
    record_run(c);
}

// $7F53-$7F5F written: stop, suspend and resume, acknowledge the end of a program.
static void write_control(Cx4 *c, uint16_t offset)
{
    Cx4Io &io = c->io;
    if (offset == 0x353) {
        io.lock = 0;
        io.halt = 1;
    } else if (offset == 0x355) {
        io.suspendEnable = 1;
        io.suspendDuration = 0;
    } else if (offset >= 0x356 && offset <= 0x35C) {
        io.suspendEnable = 1;
        io.suspendDuration = (uint8_t)((offset - 0x355) * 32);
    } else if (offset == 0x35D) {
        io.suspendEnable = 0;
    } else if (offset == 0x35E) {
        c->core.i = 0;
    }
}

static void io_write(Cx4 *c, uint16_t offset, uint8_t value)
{
    Cx4Io &io = c->io;
    if (offset >= kIoDmaSource && offset < kIoDmaSource + 3) {
        set_byte(&io.dmaSource, offset - kIoDmaSource, value);
        if (offset == kIoDmaSource + 2)
            io.dmaSource &= kMask24;
        return;
    }
    if (offset >= kIoDmaLength && offset < kIoDmaLength + 2) {
        uint32_t length = io.dmaLength;
        set_byte(&length, offset - kIoDmaLength, value);
        io.dmaLength = (uint16_t)length;
        return;
    }
    if (offset >= kIoDmaTarget && offset < kIoDmaTarget + 3) {
        set_byte(&io.dmaTarget, offset - kIoDmaTarget, value);
        if (offset == kIoDmaTarget + 2 && io.halt)
            io.dmaPending = 1;
        return;
    }
    if (offset >= kIoProgramBase && offset < kIoProgramBase + 3) {
        set_byte(&io.programBase, offset - kIoProgramBase, value);
        return;
    }
    if (offset >= kIoStatusFirst && offset <= kIoStatusLast) {
        write_control(c, offset);
        return;
    }
    if (offset >= kIoVectorFirst && offset <= kIoVectorLast) {
        io.vector[offset - kIoVectorFirst] = value;
        return;
    }
    if (is_register_offset(offset)) {
        uint32_t slot = register_slot(offset);
        set_byte(&c->core.r[slot / 3], slot % 3, value);
        return;
    }
    switch (offset) {
    case kIoCachePage:
        io.cachePage = value & 1;
        if (io.halt)
            io.cacheLoadPending = 1;
        break;
    case kIoCacheLocks:
        io.cacheLock[0] = value & 1;
        io.cacheLock[1] = (value >> 1) & 1;
        break;
    case kIoProgramPage:
        io.programPage = (uint16_t)((io.programPage & 0xFF00) | value);
        break;
    case kIoProgramPage + 1:
        io.programPage = (uint16_t)((io.programPage & 0x00FF) | (value & 0x7F) << 8);
        break;
    case kIoProgramCounter:
        io.programCounter = value;
        if (io.halt)
            launch(c);
        break;
    case kIoWaitStates:
        io.ramWait = value & 7;
        io.romWait = (value >> 4) & 7;
        break;
    case kIoIrqDisable:
        io.irqDisable = value & 1;
        if (io.irqDisable) {
            c->core.i = 0;
            c->irqLine = 0;
        }
        break;
    case kIoStoredBit:
        io.reg52 = value & 1;
        break;
    default:
        break;
    }
}

uint8_t cx4_read(Cx4 *chip, uint16_t offset)
{
    if (!chip || offset < 0x6000 || offset >= 0x8000)
        return 0;
    if (is_window_ram(offset))
        return chip->ram[offset & 0xFFF];
    return io_read(chip, offset & 0x3FF);
}

void cx4_write(Cx4 *chip, uint16_t offset, uint8_t value)
{
    if (!chip || offset < 0x6000 || offset >= 0x8000)
        return;
    if (is_window_ram(offset))
        chip->ram[offset & 0xFFF] = value;
    else
        io_write(chip, offset & 0x3FF, value);
}

uint8_t *cx4_ram_ptr(Cx4 *chip, uint16_t address)
{
    if (!chip || address < 0x6000 || address >= 0x8000 || !is_window_ram(address))
        return nullptr;
    return &chip->ram[address & 0xFFF];
}

bool cx4_owns_bus(Cx4 *chip)
{
    return chip && bus_busy(chip);
}

uint8_t cx4_read_vector_override(Cx4 *chip, uint16_t offset)
{
    if (!chip)
        return 0;
    uint16_t index = offset & 0x3F;
    if (index < 32)
        return io_read(chip, (uint16_t)(kIoDmaSource + index));
    return chip->io.vector[offset & 0x1F];
}

int cx4_irq_pending(const Cx4 *chip)
{
    return chip ? chip->irqLine : 0;
}

void cx4_irq_acknowledge(Cx4 *chip)
{
    if (chip)
        chip->irqLine = 0;
}

// ---------------------------------------------------------------------------------------------------
// Statistics

int cx4_firmware_loaded(const Cx4 *chip)
{
    return chip && chip->dataRomLoaded ? 1 : 0;
}

int cx4_locked(const Cx4 *chip)
{
    return chip ? chip->io.lock : 0;
}

uint64_t cx4_instructions_executed(const Cx4 *chip)
{
    return chip ? chip->instructions : 0;
}

uint32_t cx4_run_ring_count(const Cx4 *chip)
{
    return chip ? chip->runCount : 0;
}

uint32_t cx4_run_ring_copy(const Cx4 *chip, Cx4RunRecord *out, uint32_t capacity)
{
    if (!chip || !out)
        return 0;
    uint32_t n = chip->runCount;
    if (n > capacity)
        n = capacity;
    if (n > kCx4RunRingSize)
        n = kCx4RunRingSize;
    uint32_t first = chip->runCount - n;
    for (uint32_t k = 0; k < n; k++)
        out[k] = chip->runRing[(first + k) & (kCx4RunRingSize - 1)];
    return n;
}

uint32_t cx4_rdrom_hits(const Cx4 *chip)
{
    return chip ? chip->rdromReads : 0;
}

uint32_t cx4_rdrom_block_hits(const Cx4 *chip, uint32_t block)
{
    return chip && block < 4 ? chip->rdromBlockReads[block] : 0;
}

uint32_t cx4_rdrom_distinct(const Cx4 *chip)
{
    if (!chip)
        return 0;
    uint32_t count = 0;
    for (uint8_t bits : chip->rdromMap)
        count += (uint32_t)std::popcount(bits);
    return count;
}

void cx4_rdrom_index_range(const Cx4 *chip, uint32_t *lowest, uint32_t *highest)
{
    bool any = chip && chip->rdromAny;
    if (lowest)
        *lowest = any ? chip->rdromLowest : 0;
    if (highest)
        *highest = any ? chip->rdromHighest : 0;
}
