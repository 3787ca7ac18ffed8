// SA-1: the record and its save block, the S-CPU's side (registers $2200-$2237, I-RAM, the BW-RAM window
// and banks $40-$4F, ROM through the bank registers), the clock with the H/V timer and the interrupts both
// ways, and what the SA-1 processor sees: its address map with wait cycles, the bitmap view of BW-RAM, its
// registers $2209-$225B and $2301-$230D, the arithmetic unit, the variable-length bit reader, normal DMA
// and the two character conversions. The 65816 core is reached only through the core table.
// Threading: emulation thread only; no locks.
#include "chips/sa1.h"

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/platform_saveload_stream.h"

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;
constexpr uint32_t kIramMask = kSa1IramSize - 1;
constexpr uint32_t kBwramBlockSize = 0x2000;
// Protection compares the offset within 256 KiB with 256 << exponent; exponent 15 covers it all.
constexpr uint32_t kProtectOffsetMask = 0x3FFFF;
constexpr uint8_t kResetProtectExponent = 15;
constexpr uint64_t kResultMask = 0xFFFFFFFFFFull;  // the arithmetic result has 40 bits
// Timer: master clocks per line and lines per frame in H/V mode; a linear count of 2,048 x 512.
constexpr uint32_t kHvLineClocks = 1364;
constexpr uint16_t kHvLastLine = 261;
constexpr uint32_t kLinearLineClocks = 2048;
constexpr uint16_t kLinearLineMask = 0x1FF;
// SA-1 cycles are two master clocks.
constexpr uint64_t kClocksPerCycle = 2;
// The most a sync catches up by running instructions: one second of master clocks. Every S-CPU access
// syncs the chip, so only a loaded block can leave it further behind; the excess then passes as if the
// SA-1 were halted, so that no sync runs for minutes. A clock further ahead than that (no instruction
// or DMA carries it so far) is taken back to the target, so that the SA-1 does not stand still for
// good.
constexpr uint64_t kMaxCatchUpClocks = 21477272;
constexpr uint8_t kMaxCharsPerRowExponent = 5;
constexpr uint8_t kMaxColourCode = 2;
constexpr uint8_t kMaxBitCount = 16;

enum VectorSelect : uint8_t { kVectorNone = 0, kVectorNmi = 1, kVectorIrq = 2 };
enum DmaSource : uint8_t { kDmaFromRom = 0, kDmaFromBwram = 1, kDmaFromIram = 2, kDmaFromNothing = 3 };

// Every register latch and flag: the 128-byte register block of the save block. Flags are 0/1 bytes;
// fields marked "as written" are stored and never read.
struct Sa1Regs {
    uint8_t cpu_irq_request_bit;       // $2200 bit 7 as written
    uint8_t halted;                    // $2200 bit 6
    uint8_t held_in_reset;             // $2200 bit 5
    uint8_t cpu_nmi_request_bit;       // $2200 bit 4 as written
    uint8_t message_to_sa1;            // $2200 bits 0-3
    uint8_t cpu_sa1_irq_enable;        // $2201 bit 7
    uint8_t cpu_conversion_irq_enable; // $2201 bit 5
    uint8_t reserved7;
    uint16_t reset_vector;             // $2203/$2204
    uint16_t nmi_vector;               // $2205/$2206
    uint16_t irq_vector;               // $2207/$2208
    uint8_t sa1_irq_request_bit;       // $2209 bit 7 as written
    uint8_t cpu_irq_replace;           // $2209 bit 6
    uint8_t cpu_nmi_replace;           // $2209 bit 4
    uint8_t message_to_cpu;            // $2209 bits 0-3
    uint8_t irq_enable;                // $220A bit 7
    uint8_t timer_irq_enable;          // $220A bit 6
    uint8_t dma_irq_enable;            // $220A bit 5
    uint8_t nmi_enable;                // $220A bit 4
    uint16_t cpu_nmi_vector;           // $220C/$220D
    uint16_t cpu_irq_vector;           // $220E/$220F
    uint8_t timer_linear;              // $2210 bit 7
    uint8_t v_compare_enable;          // $2210 bit 1
    uint8_t h_compare_enable;          // $2210 bit 0
    uint8_t reserved29;
    uint16_t h_compare;                // $2212/$2213, in dots
    uint16_t v_compare;                // $2214/$2215
    uint8_t rom_mapping_switch[4];     // $2220-$2223 bit 7
    uint8_t rom_bank[4];               // $2220-$2223 bits 0-2
    uint8_t cpu_bwram_block;           // $2224 bits 0-4
    uint8_t sa1_bitmap_view;           // $2225 bit 7
    uint8_t sa1_bwram_block;           // $2225 bits 0-6
    uint8_t cpu_bwram_write_enable;    // $2226 bit 7
    uint8_t sa1_bwram_write_enable;    // $2227 bit 7
    uint8_t protect_exponent;          // $2228 bits 0-3
    uint8_t cpu_iram_write_mask;       // $2229
    uint8_t sa1_iram_write_mask;       // $222A
    uint8_t dma_enable;                // $2230 bit 7
    uint8_t dma_bit6;                  // $2230 bit 6 as written
    uint8_t conversion_enable;         // $2230 bit 5
    uint8_t conversion1_select;        // $2230 bit 4
    uint8_t dma_to_bwram;              // $2230 bit 2
    uint8_t dma_source;                // $2230 bits 0-1
    uint8_t conversion_end_bit;        // $2231 bit 7 as written
    uint8_t chars_per_row_exponent;    // $2231 bits 2-4, at most 5
    uint8_t colour_code;               // $2231 bits 0-1: 0 8 bpp, 1 4 bpp, 2 2 bpp
    uint8_t reserved59;
    uint32_t dma_source_address;       // $2232-$2234
    uint32_t dma_dest_address;         // $2235-$2237
    uint16_t dma_count;                // $2238/$2239
    uint8_t bitmap_2bpp;               // $223F bit 7
    uint8_t bitmap_file[16];           // $2240-$224F
    uint8_t cumulative;                // $2250 bit 1
    uint8_t divide;                    // $2250 bit 0
    uint8_t reserved89;
    uint16_t ma;                       // $2251/$2252, signed
    uint16_t mb;                       // $2253/$2254
    uint8_t reserved94[2];
    uint64_t result;                   // 40 bits used
    uint8_t overflow;
    uint8_t vl_auto_increment;         // $2258 bit 7
    uint8_t vl_bit_count;              // 1-16
    uint8_t vl_bit_offset;             // 0-7
    uint32_t vl_address;               // $2259-$225B
    uint8_t cpu_irq_flag;              // S-CPU: IRQ from the SA-1
    uint8_t cpu_conversion_flag;       // S-CPU: character conversion IRQ
    uint8_t sa1_irq_flag;              // SA-1: IRQ from the S-CPU
    uint8_t timer_flag;                // SA-1: timer IRQ
    uint8_t dma_end_flag;              // SA-1: DMA end
    uint8_t nmi_flag;                  // SA-1: NMI from the S-CPU
    uint16_t latched_h;                // $2302/$2303, dots
    uint16_t latched_v;                // $2304/$2305
    uint8_t reserved122[6];
};

static_assert(std::endian::native == std::endian::little, "the register block is a raw copy of little-endian fields");
static_assert(sizeof(Sa1Regs) == kSa1RegisterBlockSize);
static_assert(offsetof(Sa1Regs, cpu_sa1_irq_enable) == 5 && offsetof(Sa1Regs, reset_vector) == 8);
static_assert(offsetof(Sa1Regs, irq_vector) == 12 && offsetof(Sa1Regs, sa1_irq_request_bit) == 14);
static_assert(offsetof(Sa1Regs, message_to_cpu) == 17 && offsetof(Sa1Regs, nmi_enable) == 21);
static_assert(offsetof(Sa1Regs, cpu_nmi_vector) == 22 && offsetof(Sa1Regs, cpu_irq_vector) == 24);
static_assert(offsetof(Sa1Regs, timer_linear) == 26 && offsetof(Sa1Regs, h_compare_enable) == 28);
static_assert(offsetof(Sa1Regs, h_compare) == 30 && offsetof(Sa1Regs, v_compare) == 32);
static_assert(offsetof(Sa1Regs, rom_mapping_switch) == 34 && offsetof(Sa1Regs, rom_bank) == 38);
static_assert(offsetof(Sa1Regs, cpu_bwram_block) == 42 && offsetof(Sa1Regs, sa1_iram_write_mask) == 49);
static_assert(offsetof(Sa1Regs, dma_enable) == 50 && offsetof(Sa1Regs, dma_source) == 55);
static_assert(offsetof(Sa1Regs, conversion_end_bit) == 56 && offsetof(Sa1Regs, colour_code) == 58);
static_assert(offsetof(Sa1Regs, dma_source_address) == 60 && offsetof(Sa1Regs, dma_dest_address) == 64);
static_assert(offsetof(Sa1Regs, dma_count) == 68 && offsetof(Sa1Regs, bitmap_2bpp) == 70);
static_assert(offsetof(Sa1Regs, bitmap_file) == 71 && offsetof(Sa1Regs, cumulative) == 87);
static_assert(offsetof(Sa1Regs, divide) == 88 && offsetof(Sa1Regs, ma) == 90 && offsetof(Sa1Regs, mb) == 92);
static_assert(offsetof(Sa1Regs, result) == 96 && offsetof(Sa1Regs, overflow) == 104);
static_assert(offsetof(Sa1Regs, vl_auto_increment) == 105 && offsetof(Sa1Regs, vl_bit_offset) == 107);
static_assert(offsetof(Sa1Regs, vl_address) == 108 && offsetof(Sa1Regs, cpu_irq_flag) == 112);
static_assert(offsetof(Sa1Regs, nmi_flag) == 117 && offsetof(Sa1Regs, latched_h) == 118);
static_assert(offsetof(Sa1Regs, latched_v) == 120 && offsetof(Sa1Regs, reserved122) == 122);

Sa1CoreFuncs s_core_funcs;

}  // namespace

struct Sa1 {
    const uint8_t *rom;
    uint32_t rom_size;
    uint8_t *bwram;
    uint32_t bwram_size;
    uint8_t iram[kSa1IramSize];
    Sa1Core *core;
    Sa1CoreFuncs funcs;  // the table the chip was created with
    Sa1CoreView cpu;     // the core's fields
    Sa1Regs reg;
    uint64_t clock;
    uint64_t instructions;
    uint32_t h;
    uint16_t v;
    uint8_t conversion_row;
    uint8_t conversion1_active;
    uint8_t open_bus;
    uint8_t vector_select;
    uint32_t wait_cycles;
    uint32_t cpu_bus_address;
    Sa1ObserverCallback observer;
    void *observer_user;
    uint32_t observer_addresses[kSa1ObserverMaxAddresses];
    uint64_t observer_count;
};

// The save block's tail, field by field after the I-RAM.
static_assert(sizeof(Sa1::clock) + sizeof(Sa1::instructions) + sizeof(Sa1::h) + sizeof(Sa1::v) +
                  sizeof(Sa1::conversion_row) + sizeof(Sa1::conversion1_active) + sizeof(Sa1::open_bus) +
                  sizeof(Sa1::vector_select) + sizeof(Sa1::wait_cycles) + sizeof(Sa1::cpu_bus_address) ==
              kSa1TailSize);
static_assert(sizeof(Sa1::iram) == kSa1IramSize && kSa1SaveBlockSize == 2238);

void sa1_install_core_funcs(const Sa1CoreFuncs *funcs)
{
    s_core_funcs = funcs ? *funcs : Sa1CoreFuncs{};
}

bool sa1_built()
{
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Memories

// An offset wrapped by a memory size (non-zero): a mask for a power of two, a remainder otherwise.
static uint32_t wrap(uint32_t offset, uint32_t size)
{
    return (size & (size - 1)) == 0 ? offset & (size - 1) : offset % size;
}

static bool bwram_present(const Sa1 *s)
{
    return s->bwram && s->bwram_size;
}

static uint8_t bwram_read(const Sa1 *s, uint32_t offset, uint8_t open_bus)
{
    return bwram_present(s) ? s->bwram[wrap(offset, s->bwram_size)] : open_bus;
}

// Shared by both processors and DMA: a write enable, or a byte above the protected area.
static bool bwram_write_allowed(const Sa1 *s, uint32_t wrapped_offset)
{
    const Sa1Regs &r = s->reg;
    return r.cpu_bwram_write_enable || r.sa1_bwram_write_enable ||
           (wrapped_offset & kProtectOffsetMask) >= (256u << r.protect_exponent);
}

static void bwram_write(Sa1 *s, uint32_t offset, uint8_t value)
{
    if (!bwram_present(s))
        return;
    uint32_t o = wrap(offset, s->bwram_size);
    if (bwram_write_allowed(s, o))
        s->bwram[o] = value;
}

// The bitmap view: 4 pixels of 2 bits or 2 pixels of 4 bits per byte, the first in the low bits.
struct PixelSlot {
    uint32_t byte;
    uint32_t shift;
    uint8_t mask;
};

static PixelSlot pixel_slot(const Sa1 *s, uint32_t pixel)
{
    if (s->reg.bitmap_2bpp)
        return {pixel >> 2, (pixel & 3) * 2, 0x03};
    return {pixel >> 1, (pixel & 1) * 4, 0x0F};
}

static uint8_t bitmap_read(const Sa1 *s, uint32_t pixel)
{
    if (!bwram_present(s))
        return s->open_bus;
    PixelSlot slot = pixel_slot(s, pixel);
    return (uint8_t)((s->bwram[wrap(slot.byte, s->bwram_size)] >> slot.shift) & slot.mask);
}

static void bwram_write_bitmap(Sa1 *s, uint32_t pixel, uint8_t value)
{
    if (!bwram_present(s))
        return;
    PixelSlot slot = pixel_slot(s, pixel);
    uint32_t o = wrap(slot.byte, s->bwram_size);
    if (!bwram_write_allowed(s, o))
        return;
    uint8_t keep = (uint8_t)~(slot.mask << slot.shift);
    s->bwram[o] = (uint8_t)((s->bwram[o] & keep) | (value & slot.mask) << slot.shift);
}

// ---------------------------------------------------------------------------------------------------
// ROM through the bank registers

static bool rom_present(const Sa1 *s)
{
    return s->rom && s->rom_size;
}

// Quarter of banks $00-$1F, $20-$3F, $80-$9F, $A0-$BF.
static uint32_t lorom_quarter(uint8_t bank)
{
    return (uint32_t)((bank & 0x80) >> 6 | (bank & 0x20) >> 5);
}

// ROM offset (before wrapping) of a LoROM-window address or a bank $C0-$FF address; -1 for neither.
static int64_t rom_offset(const Sa1 *s, uint8_t bank, uint16_t address)
{
    const Sa1Regs &r = s->reg;
    if ((bank & 0x40) == 0 && address >= 0x8000) {
        uint32_t q = lorom_quarter(bank);
        uint32_t fixed = (uint32_t)(bank & 0x7F) * 0x8000 + (address & 0x7FFF) + (bank >= 0x80 ? 0x200000 : 0);
        if (!r.rom_mapping_switch[q])
            return fixed;
        return ((uint32_t)r.rom_bank[q] << 20) + (fixed & 0xFFFFF);
    }
    if (bank >= 0xC0) {
        uint32_t q = (uint32_t)(bank - 0xC0) >> 4;
        return ((uint32_t)r.rom_bank[q] << 20) + (((uint32_t)(bank - 0xC0) << 16 | address) & 0xFFFFF);
    }
    return -1;
}

// The S-CPU vector replacement: banks $00/$80 at $FFEA/$FFEB (NMI) and $FFEE/$FFEF (IRQ); -1 when off.
static int replaced_vector_byte(const Sa1 *s, uint8_t bank, uint16_t address)
{
    if ((bank & 0x7F) != 0 || address < 0xFFE0 || address > 0xFFEF)
        return -1;
    const Sa1Regs &r = s->reg;
    bool high = address & 1;
    if (r.cpu_nmi_replace && (address & 0xFFFE) == 0xFFEA)
        return high ? r.cpu_nmi_vector >> 8 : r.cpu_nmi_vector & 0xFF;
    if (r.cpu_irq_replace && (address & 0xFFFE) == 0xFFEE)
        return high ? r.cpu_irq_vector >> 8 : r.cpu_irq_vector & 0xFF;
    return -1;
}

static uint8_t rom_cpu_read(const Sa1 *s, uint8_t bank, uint16_t address, uint8_t open_bus)
{
    int replaced = replaced_vector_byte(s, bank, address);
    if (replaced >= 0)
        return (uint8_t)replaced;
    if (!rom_present(s))
        return open_bus;
    int64_t offset = rom_offset(s, bank, address);
    return offset < 0 ? open_bus : s->rom[wrap((uint32_t)offset, s->rom_size)];
}

// ---------------------------------------------------------------------------------------------------
// Interrupt lines

static int irq_to_cpu(const Sa1 *s)
{
    const Sa1Regs &r = s->reg;
    if (r.cpu_sa1_irq_enable && r.cpu_irq_flag)
        return 1;
    return r.cpu_conversion_irq_enable && r.cpu_conversion_flag ? 1 : 0;
}

// The SA-1's IRQ input, a level: any enabled source whose flag is up.
static bool irq_level(const Sa1 *s)
{
    const Sa1Regs &r = s->reg;
    return (r.timer_irq_enable && r.timer_flag) || (r.dma_irq_enable && r.dma_end_flag) ||
           (r.irq_enable && r.sa1_irq_flag);
}

// The NMI is an edge: a request arises only when (enable and flag) turns true. The request waits in the
// core's NMI latch until the core takes it.
static void raise_nmi_flag(Sa1 *s)
{
    if (s->reg.nmi_enable && !s->reg.nmi_flag)
        *s->cpu.nmi_request = 1;
    s->reg.nmi_flag = 1;
}

static void set_nmi_enable(Sa1 *s, bool enable)
{
    if (enable && !s->reg.nmi_enable && s->reg.nmi_flag)
        *s->cpu.nmi_request = 1;
    s->reg.nmi_enable = enable;
}

// ---------------------------------------------------------------------------------------------------
// Timer

static uint32_t line_clocks(const Sa1 *s)
{
    return s->reg.timer_linear ? kLinearLineClocks : kHvLineClocks;
}

static void next_line(Sa1 *s)
{
    if (s->reg.timer_linear)
        s->v = (uint16_t)((s->v + 1) & kLinearLineMask);
    else
        s->v = s->v >= kHvLastLine ? 0 : (uint16_t)(s->v + 1);
}

static void advance_lines(Sa1 *s, uint64_t lines)
{
    if (lines == 0)
        return;
    if (s->reg.timer_linear) {
        s->v = (uint16_t)((s->v + lines) & kLinearLineMask);
        return;
    }
    // A line number left above the last by linear mode goes to 0 on its first step.
    if (s->v > kHvLastLine) {
        s->v = 0;
        lines -= 1;
    }
    s->v = (uint16_t)((s->v + lines) % (kHvLastLine + 1u));
}

static bool v_matches(const Sa1 *s)
{
    return !s->reg.v_compare_enable || s->v == s->reg.v_compare;
}

// Advances the timer by `ticks` master clocks as if ticked one by one, raising the timer flag if any tick
// lands on a match: with H compare on, H = compare x 4 (and V = V compare when that is on too); with only
// V compare on, the tick on which H wraps to 0 on line V compare.
static void timer_advance(Sa1 *s, uint64_t ticks)
{
    const Sa1Regs &r = s->reg;
    const uint32_t wrap_at = line_clocks(s);
    if (!r.h_compare_enable && !r.v_compare_enable) {
        if (ticks && s->h >= wrap_at) {  // left past the wrap by linear mode: the next tick wraps
            s->h = 0;
            next_line(s);
            ticks -= 1;
        }
        uint64_t total = s->h + ticks;
        s->h = (uint32_t)(total % wrap_at);
        advance_lines(s, total / wrap_at);
        return;
    }
    const uint32_t h_target = (uint32_t)r.h_compare * 4;
    while (ticks > 0) {
        uint64_t to_wrap = s->h < wrap_at ? wrap_at - s->h : 1;
        if (ticks < to_wrap) {
            if (r.h_compare_enable && h_target > s->h && h_target <= s->h + ticks && v_matches(s))
                s->reg.timer_flag = 1;
            s->h += (uint32_t)ticks;
            return;
        }
        if (r.h_compare_enable && h_target > s->h && h_target < wrap_at && v_matches(s))
            s->reg.timer_flag = 1;
        s->h = 0;
        next_line(s);
        ticks -= to_wrap;
        bool hit = r.h_compare_enable ? h_target == 0 && v_matches(s) : s->v == r.v_compare;
        if (hit)
            s->reg.timer_flag = 1;
    }
}

// ---------------------------------------------------------------------------------------------------
// Arithmetic unit

static void arithmetic_run(Sa1 *s)
{
    Sa1Regs &r = s->reg;
    int32_t ma = (int16_t)r.ma;
    if (r.cumulative) {
        int64_t product = (int64_t)ma * (int16_t)r.mb;
        uint64_t sum = r.result + (uint64_t)product;
        r.overflow = sum > kResultMask;
        r.result = sum & kResultMask;
        r.mb = 0;
        return;
    }
    if (!r.divide) {
        r.result = (uint32_t)(ma * (int32_t)(int16_t)r.mb);
        r.mb = 0;
        return;
    }
    int32_t divisor = r.mb;
    if (divisor == 0) {
        // Measured on the console: the quotient saturates to $FFFF (or $0001 below zero) and the
        // remainder is the dividend's magnitude.
        uint16_t quotient = ma < 0 ? 0x0001 : 0xFFFF;
        uint32_t magnitude = (uint32_t)(ma < 0 ? -ma : ma);
        r.result = (uint64_t)magnitude << 16 | quotient;
    } else {
        int32_t remainder = ma % divisor;
        if (remainder < 0)
            remainder += divisor;
        int32_t quotient = (ma - remainder) / divisor;
        r.result = (uint64_t)(uint32_t)remainder << 16 | (uint16_t)quotient;
    }
    r.ma = 0;
    r.mb = 0;
}

// ---------------------------------------------------------------------------------------------------
// Variable-length bit reader

// A memory byte without side effects or wait cycles, for the bit reader; -1 where nothing is mapped.
static int variable_read(const Sa1 *s, uint32_t addr24)
{
    uint8_t bank = (uint8_t)(addr24 >> 16);
    uint16_t address = (uint16_t)addr24;
    if ((bank & 0x40) == 0 && address < 0x6000) {
        if (address < 0x0800 || (address >= 0x3000 && address < 0x3800))
            return s->iram[address & kIramMask];
        return -1;
    }
    if ((bank & 0x40) == 0 && address < 0x8000)
        return bwram_read(s, (uint32_t)s->reg.cpu_bwram_block * kBwramBlockSize + (address & 0x1FFF), s->open_bus);
    if ((bank & 0xF0) == 0x40)
        return bwram_read(s, addr24 - 0x400000, s->open_bus);
    if (!rom_present(s))
        return -1;
    int64_t offset = rom_offset(s, bank, address);
    return offset < 0 ? -1 : s->rom[wrap((uint32_t)offset, s->rom_size)];
}

// The 24 stream bits at the address, little-endian.
static uint32_t variable_window(const Sa1 *s)
{
    uint32_t value = 0;
    for (uint32_t k = 0; k < 3; k++) {
        int byte = variable_read(s, (s->reg.vl_address + k) & kMask24);
        value |= (uint32_t)(byte < 0 ? 0xFF : byte) << (8 * k);
    }
    return value;
}

static void variable_advance(Sa1 *s, uint32_t bits)
{
    Sa1Regs &r = s->reg;
    uint32_t total = r.vl_bit_offset + bits;
    r.vl_bit_offset = (uint8_t)(total & 7);
    r.vl_address = (r.vl_address + (total >> 3)) & kMask24;
}

// ---------------------------------------------------------------------------------------------------
// DMA and character conversion

static void dma_normal(Sa1 *s)
{
    Sa1Regs &r = s->reg;
    uint32_t count = r.dma_count ? r.dma_count : 0x10000;
    uint32_t charge = r.dma_source != kDmaFromRom ? 2 : (r.dma_to_bwram ? 2 : 1);
    for (uint32_t k = 0; k < count; k++) {
        uint32_t from = r.dma_source_address;
        uint8_t value;
        switch (r.dma_source) {
        case kDmaFromRom:
            value = rom_cpu_read(s, (uint8_t)(from >> 16), (uint16_t)from, s->open_bus);
            break;
        case kDmaFromBwram:
            value = bwram_read(s, from, s->open_bus);
            break;
        case kDmaFromIram:
            value = s->iram[from & kIramMask];
            break;
        default:
            value = s->open_bus;
            break;
        }
        if (r.dma_to_bwram)
            bwram_write(s, r.dma_dest_address, value);
        else
            s->iram[r.dma_dest_address & kIramMask] = value;
        s->wait_cycles += charge;
        r.dma_source_address = (from + 1) & kMask24;
        r.dma_dest_address = (r.dma_dest_address + 1) & kMask24;
    }
    r.dma_end_flag = 1;
    r.dma_count = 0;
}

// Bits per pixel of the conversions: 8, 4 or 2 by the colour depth code.
static uint32_t conversion_bpp(const Sa1 *s)
{
    return 8u >> s->reg.colour_code;
}

// One row of 8 pixels as bit planes into the planar tile at `tile` (I-RAM): plane i of row r at
// (i >> 1) x 16 + 2r + (i AND 1), bit 7 the leftmost pixel.
static void store_planar_row(Sa1 *s, uint32_t tile, uint32_t row, const uint8_t pixels[8], uint32_t bpp)
{
    for (uint32_t plane = 0; plane < bpp; plane++) {
        uint8_t bits = 0;
        for (uint32_t x = 0; x < 8; x++)
            bits = (uint8_t)(bits | ((pixels[x] >> plane) & 1) << (7 - x));
        s->iram[(tile + (plane >> 1) * 16 + 2 * row + (plane & 1)) & kIramMask] = bits;
    }
}

// Character conversion 1: tile k of the bitmap, counted from the DMA source, into I-RAM at the DMA
// destination.
static void conversion1_tile(Sa1 *s, uint32_t tile_number, uint8_t open_bus)
{
    const Sa1Regs &r = s->reg;
    const uint32_t bpp = conversion_bpp(s);
    const uint32_t exponent = r.chars_per_row_exponent;
    const uint32_t line_bytes = (8u << exponent) >> r.colour_code;
    const uint32_t char_bytes = bpp;  // 8 pixels of bpp bits
    const uint32_t per_row = 1u << exponent;
    uint32_t top = r.dma_source_address + (tile_number >> exponent) * 8 * line_bytes +
                   (tile_number & (per_row - 1)) * char_bytes;
    for (uint32_t row = 0; row < 8; row++) {
        uint32_t at = top + row * line_bytes;
        uint8_t pixels[8];
        for (uint32_t x = 0; x < 8; x++) {
            uint32_t bit = x * bpp;
            uint8_t byte = bwram_read(s, at + bit / 8, open_bus);
            pixels[x] = (uint8_t)((byte >> (bit % 8)) & ((1u << bpp) - 1));
        }
        store_planar_row(s, r.dma_dest_address, row, pixels, bpp);
    }
}

// An S-CPU read of BW-RAM offset d while conversion 1 runs: the tile byte from I-RAM, converting the
// next tile when d starts one.
static uint8_t conversion1_read(Sa1 *s, uint32_t offset, uint8_t open_bus)
{
    const uint32_t tile_size = 64u >> s->reg.colour_code;
    uint32_t within = offset & (tile_size - 1);
    if (within == 0) {
        uint32_t distance = offset - s->reg.dma_source_address;
        distance = bwram_present(s) ? wrap(distance, s->bwram_size) : distance & kMask24;
        conversion1_tile(s, distance / tile_size, open_bus);
    }
    return s->iram[(s->reg.dma_dest_address + within) & kIramMask];
}

static bool conversion2_active(const Sa1 *s)
{
    const Sa1Regs &r = s->reg;
    return r.dma_enable && r.conversion_enable && !r.conversion1_select;
}

// Character conversion 2: one row from the register file into a two-tile buffer at the destination.
static void conversion2_row(Sa1 *s)
{
    const uint32_t bpp = conversion_bpp(s);
    const uint32_t tile_size = 8 * bpp;
    const uint32_t row = s->conversion_row;
    const uint8_t *pixels = s->reg.bitmap_file + (row & 1) * 8;
    uint32_t buffer = s->reg.dma_dest_address & kIramMask & ~(2 * tile_size - 1);
    uint32_t tile = buffer + (row & 8) * bpp;
    store_planar_row(s, tile, row & 7, pixels, bpp);
    s->conversion_row = (uint8_t)((row + 1) & 15);
}

// ---------------------------------------------------------------------------------------------------
// Registers written by either processor ($2231-$2237)

static void set_byte(uint32_t *value, uint32_t index, uint8_t byte)
{
    *value = (*value & ~(0xFFu << (8 * index))) | (uint32_t)byte << (8 * index);
}

static void io_write_shared(Sa1 *s, uint16_t address, uint8_t value)
{
    Sa1Regs &r = s->reg;
    switch (address) {
    case 0x2231: {
        uint8_t code = value & 3;
        r.colour_code = code > kMaxColourCode ? kMaxColourCode : code;
        uint8_t exponent = (value >> 2) & 7;
        r.chars_per_row_exponent = exponent > kMaxCharsPerRowExponent ? kMaxCharsPerRowExponent : exponent;
        r.conversion_end_bit = value >> 7;
        if (value & 0x80)
            s->conversion1_active = 0;
        break;
    }
    case 0x2232:
    case 0x2233:
    case 0x2234:
        set_byte(&r.dma_source_address, address - 0x2232u, value);
        break;
    case 0x2235:
        set_byte(&r.dma_dest_address, 0, value);
        break;
    case 0x2236:
        set_byte(&r.dma_dest_address, 1, value);
        if (!r.dma_enable)
            break;
        if (r.conversion_enable && r.conversion1_select) {
            s->conversion1_active = 1;
            r.cpu_conversion_flag = 1;
        } else if (!r.conversion_enable && !r.dma_to_bwram) {
            dma_normal(s);
        }
        break;
    case 0x2237:
        set_byte(&r.dma_dest_address, 2, value);
        if (r.dma_enable && !r.conversion_enable && r.dma_to_bwram)
            dma_normal(s);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------
// The S-CPU's registers

static void set_low(uint16_t *value, uint8_t byte)
{
    *value = (uint16_t)((*value & 0xFF00) | byte);
}

static void set_high(uint16_t *value, uint8_t byte)
{
    *value = (uint16_t)((*value & 0x00FF) | byte << 8);
}

// Leaving reset: the core starts over at the SA-1 reset vector in bank $00.
static void release_from_reset(Sa1 *s)
{
    s->funcs.reset(s->core);
    *s->cpu.pc = s->reg.reset_vector;
    *s->cpu.pb = 0;
    *s->cpu.db = 0;
    *s->cpu.waiting = 0;
    *s->cpu.stopped = 0;
    s->reg.sa1_iram_write_mask = 0;
}

static void write_control(Sa1 *s, uint8_t value)
{
    Sa1Regs &r = s->reg;
    if (r.held_in_reset && !(value & 0x20))
        release_from_reset(s);
    r.held_in_reset = (value >> 5) & 1;
    r.message_to_sa1 = value & 0x0F;
    r.cpu_nmi_request_bit = (value >> 4) & 1;
    r.halted = (value >> 6) & 1;
    r.cpu_irq_request_bit = value >> 7;
    if (value & 0x80)
        r.sa1_irq_flag = 1;
    if (value & 0x10)
        raise_nmi_flag(s);
}

static void cpu_register_write(Sa1 *s, uint16_t address, uint8_t value)
{
    Sa1Regs &r = s->reg;
    switch (address) {
    case 0x2200:
        write_control(s, value);
        break;
    case 0x2201:
        r.cpu_sa1_irq_enable = value >> 7;
        r.cpu_conversion_irq_enable = (value >> 5) & 1;
        break;
    case 0x2202:
        if (value & 0x80)
            r.cpu_irq_flag = 0;
        if (value & 0x20)
            r.cpu_conversion_flag = 0;
        break;
    case 0x2203: set_low(&r.reset_vector, value); break;
    case 0x2204: set_high(&r.reset_vector, value); break;
    case 0x2205: set_low(&r.nmi_vector, value); break;
    case 0x2206: set_high(&r.nmi_vector, value); break;
    case 0x2207: set_low(&r.irq_vector, value); break;
    case 0x2208: set_high(&r.irq_vector, value); break;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223:
        r.rom_mapping_switch[address - 0x2220] = value >> 7;
        r.rom_bank[address - 0x2220] = value & 7;
        break;
    case 0x2224:
        r.cpu_bwram_block = value & 0x1F;
        break;
    case 0x2226:
        r.cpu_bwram_write_enable = value >> 7;
        break;
    case 0x2228:
        r.protect_exponent = value & 0x0F;
        break;
    case 0x2229:
        r.cpu_iram_write_mask = value;
        break;
    default:
        if (address >= 0x2231 && address <= 0x2237)
            io_write_shared(s, address, value);
        break;
    }
}

static uint8_t cpu_status(const Sa1 *s)
{
    const Sa1Regs &r = s->reg;
    return (uint8_t)(r.message_to_cpu | r.cpu_nmi_replace << 4 | r.cpu_conversion_flag << 5 |
                     r.cpu_irq_replace << 6 | r.cpu_irq_flag << 7);
}

static uint32_t cpu_window_offset(const Sa1 *s, uint16_t address)
{
    return (uint32_t)s->reg.cpu_bwram_block * kBwramBlockSize + (address & 0x1FFF);
}

static uint8_t cpu_bwram_read(Sa1 *s, uint32_t offset, uint8_t open_bus)
{
    uint32_t d = bwram_present(s) ? wrap(offset, s->bwram_size) : offset;
    if (s->conversion1_active)
        return conversion1_read(s, d, open_bus);
    return bwram_read(s, d, open_bus);
}

uint8_t sa1_cpu_read(Sa1 *chip, uint8_t bank, uint16_t address, uint8_t open_bus)
{
    if (!chip)
        return open_bus;
    if ((bank & 0x40) == 0) {
        if (address >= 0x2200 && address <= 0x23FF)
            return address == 0x2300 ? cpu_status(chip) : open_bus;
        if (address >= 0x3000 && address <= 0x37FF)
            return chip->iram[address & kIramMask];
        if (address >= 0x6000 && address <= 0x7FFF)
            return cpu_bwram_read(chip, cpu_window_offset(chip, address), open_bus);
    } else if ((bank & 0xF0) == 0x40) {
        return cpu_bwram_read(chip, (uint32_t)(bank & 0x0F) << 16 | address, open_bus);
    }
    return rom_cpu_read(chip, bank, address, open_bus);
}

void sa1_cpu_write(Sa1 *chip, uint8_t bank, uint16_t address, uint8_t value)
{
    if (!chip)
        return;
    if ((bank & 0x40) == 0) {
        if (address >= 0x2200 && address <= 0x23FF) {
            chip->open_bus = value;
            cpu_register_write(chip, address, value);
        } else if (address >= 0x3000 && address <= 0x37FF) {
            uint32_t index = address & kIramMask;
            if ((chip->reg.cpu_iram_write_mask >> (index >> 8)) & 1)
                chip->iram[index] = value;
        } else if (address >= 0x6000 && address <= 0x7FFF) {
            bwram_write(chip, cpu_window_offset(chip, address), value);
        }
        return;
    }
    if ((bank & 0xF0) == 0x40)
        bwram_write(chip, (uint32_t)(bank & 0x0F) << 16 | address, value);
}

uint8_t *sa1_cpu_memory_ptr(Sa1 *chip, uint8_t bank, uint16_t address)
{
    if (!chip)
        return nullptr;
    if ((bank & 0x40) == 0 && address >= 0x3000 && address <= 0x37FF)
        return chip->iram + (address & kIramMask);
    if ((bank & 0x40) == 0 && address >= 0x6000 && address <= 0x7FFF)
        return bwram_present(chip) ? chip->bwram + wrap(cpu_window_offset(chip, address), chip->bwram_size) : nullptr;
    if ((bank & 0xF0) == 0x40)
        return bwram_present(chip) ? chip->bwram + wrap((uint32_t)(bank & 0x0F) << 16 | address, chip->bwram_size)
                                   : nullptr;
    if (replaced_vector_byte(chip, bank, address) >= 0 || !rom_present(chip))
        return nullptr;
    int64_t offset = rom_offset(chip, bank, address);
    return offset < 0 ? nullptr : const_cast<uint8_t *>(chip->rom) + wrap((uint32_t)offset, chip->rom_size);
}

int sa1_cpu_irq_pending(const Sa1 *chip)
{
    return chip ? irq_to_cpu(chip) : 0;
}

// ---------------------------------------------------------------------------------------------------
// The SA-1's registers

static void write_dma_control(Sa1 *s, uint8_t value)
{
    Sa1Regs &r = s->reg;
    r.dma_enable = value >> 7;
    r.dma_bit6 = (value >> 6) & 1;
    r.conversion_enable = (value >> 5) & 1;
    r.conversion1_select = (value >> 4) & 1;
    r.dma_to_bwram = (value >> 2) & 1;
    r.dma_source = value & 3;
    if (!(value & 0x80))
        s->conversion_row = 0;
}

static void write_variable_control(Sa1 *s, uint8_t value)
{
    Sa1Regs &r = s->reg;
    uint8_t count = value & 0x0F;
    r.vl_bit_count = count ? count : kMaxBitCount;
    r.vl_auto_increment = value >> 7;
    if (!(value & 0x80))
        variable_advance(s, r.vl_bit_count);
}

static void sa1_register_write(Sa1 *s, uint16_t address, uint8_t value)
{
    Sa1Regs &r = s->reg;
    if (address >= 0x2240 && address <= 0x224F) {
        r.bitmap_file[address - 0x2240] = value;
        if ((address == 0x2247 || address == 0x224F) && conversion2_active(s))
            conversion2_row(s);
        return;
    }
    switch (address) {
    case 0x2209:
        r.message_to_cpu = value & 0x0F;
        r.cpu_nmi_replace = (value >> 4) & 1;
        r.cpu_irq_replace = (value >> 6) & 1;
        r.sa1_irq_request_bit = value >> 7;
        if (value & 0x80)
            r.cpu_irq_flag = 1;
        break;
    case 0x220A:
        r.irq_enable = value >> 7;
        r.timer_irq_enable = (value >> 6) & 1;
        r.dma_irq_enable = (value >> 5) & 1;
        set_nmi_enable(s, (value >> 4) & 1);
        break;
    case 0x220B:
        if (value & 0x80)
            r.sa1_irq_flag = 0;
        if (value & 0x40)
            r.timer_flag = 0;
        if (value & 0x20)
            r.dma_end_flag = 0;
        if (value & 0x10)
            r.nmi_flag = 0;
        break;
    case 0x220C: set_low(&r.cpu_nmi_vector, value); break;
    case 0x220D: set_high(&r.cpu_nmi_vector, value); break;
    case 0x220E: set_low(&r.cpu_irq_vector, value); break;
    case 0x220F: set_high(&r.cpu_irq_vector, value); break;
    case 0x2210:
        r.timer_linear = value >> 7;
        r.v_compare_enable = (value >> 1) & 1;
        r.h_compare_enable = value & 1;
        break;
    case 0x2211:
        s->h = 0;
        s->v = 0;
        break;
    case 0x2212: set_low(&r.h_compare, value); break;
    case 0x2213: set_high(&r.h_compare, value); break;
    case 0x2214: set_low(&r.v_compare, value); break;
    case 0x2215: set_high(&r.v_compare, value); break;
    case 0x2225:
        r.sa1_bitmap_view = value >> 7;
        r.sa1_bwram_block = value & 0x7F;
        break;
    case 0x2227:
        r.sa1_bwram_write_enable = value >> 7;
        break;
    case 0x222A:
        r.sa1_iram_write_mask = value;
        break;
    case 0x2230:
        write_dma_control(s, value);
        break;
    case 0x2238: set_low(&r.dma_count, value); break;
    case 0x2239: set_high(&r.dma_count, value); break;
    case 0x223F:
        r.bitmap_2bpp = value >> 7;
        break;
    case 0x2250:
        r.cumulative = (value >> 1) & 1;
        r.divide = value & 1;
        if (value & 0x02)
            r.result = 0;
        break;
    case 0x2251: set_low(&r.ma, value); break;
    case 0x2252: set_high(&r.ma, value); break;
    case 0x2253: set_low(&r.mb, value); break;
    case 0x2254:
        set_high(&r.mb, value);
        arithmetic_run(s);
        break;
    case 0x2258:
        write_variable_control(s, value);
        break;
    case 0x2259:
    case 0x225A:
        set_byte(&r.vl_address, address - 0x2259u, value);
        break;
    case 0x225B:
        set_byte(&r.vl_address, 2, value);
        r.vl_address &= kMask24;
        r.vl_bit_offset = 0;
        break;
    default:
        if (address >= 0x2231 && address <= 0x2237)
            io_write_shared(s, address, value);
        break;
    }
}

static uint8_t sa1_register_read(Sa1 *s, uint16_t address)
{
    Sa1Regs &r = s->reg;
    if (address >= 0x2306 && address <= 0x230A)
        return (uint8_t)(r.result >> (8 * (address - 0x2306)));
    switch (address) {
    case 0x2301:
        return (uint8_t)(r.message_to_sa1 | r.nmi_flag << 4 | r.dma_end_flag << 5 | r.timer_flag << 6 |
                         r.sa1_irq_flag << 7);
    case 0x2302:
        r.latched_h = (uint16_t)(s->h / 4);
        r.latched_v = s->v;
        return (uint8_t)r.latched_h;
    case 0x2303:
        return (uint8_t)(r.latched_h >> 8);
    case 0x2304:
        return (uint8_t)r.latched_v;
    case 0x2305:
        return (uint8_t)(r.latched_v >> 8);
    case 0x230B:
        return (uint8_t)(r.overflow << 7);
    case 0x230C:
        return (uint8_t)(variable_window(s) >> r.vl_bit_offset);
    case 0x230D: {
        uint8_t value = (uint8_t)(variable_window(s) >> (r.vl_bit_offset + 8));
        if (r.vl_auto_increment)
            variable_advance(s, r.vl_bit_count);
        return value;
    }
    default:
        return 0xFF;
    }
}

// ---------------------------------------------------------------------------------------------------
// The SA-1's bus

static bool cpu_on_rom(const Sa1 *s)
{
    uint8_t bank = (uint8_t)(s->cpu_bus_address >> 16);
    uint16_t address = (uint16_t)s->cpu_bus_address;
    return ((bank & 0x40) == 0 && (address & 0x8000)) || bank >= 0xC0;
}

// ROM shares its bus with the S-CPU: an SA-1 access there waits a cycle while the S-CPU is on it.
static void rom_conflict_wait(Sa1 *s)
{
    if (cpu_on_rom(s))
        s->wait_cycles += 1;
}

static bool is_vector_address(uint16_t address)
{
    switch (address) {
    case 0xFFEA: case 0xFFEB: case 0xFFEE: case 0xFFEF: case 0xFFFA: case 0xFFFB: case 0xFFFE: case 0xFFFF:
        return true;
    default:
        return false;
    }
}

static uint32_t sa1_window_offset(const Sa1 *s, uint16_t address)
{
    return (uint32_t)s->reg.sa1_bwram_block * kBwramBlockSize + (address & 0x1FFF);
}

static uint8_t bus_read(Sa1 *s, uint32_t addr24)
{
    uint8_t bank = (uint8_t)(addr24 >> 16);
    uint16_t address = (uint16_t)addr24;
    if (s->vector_select != kVectorNone && bank == 0 && is_vector_address(address)) {
        uint16_t vector = s->vector_select == kVectorNmi ? s->reg.nmi_vector : s->reg.irq_vector;
        return (uint8_t)(address & 1 ? vector >> 8 : vector);
    }
    if ((bank & 0x40) == 0) {
        if (address < 0x0800 || (address >= 0x3000 && address <= 0x37FF))
            return s->iram[address & kIramMask];
        if (address >= 0x2200 && address <= 0x23FF)
            return sa1_register_read(s, address);
        if (address >= 0x6000 && address <= 0x7FFF) {
            s->wait_cycles += 1;
            uint32_t offset = sa1_window_offset(s, address);
            return s->reg.sa1_bitmap_view ? bitmap_read(s, offset) : bwram_read(s, offset, s->open_bus);
        }
        rom_conflict_wait(s);
        return rom_cpu_read(s, bank, address, s->open_bus);
    }
    if (bank < 0x60) {
        s->wait_cycles += 1;
        return bwram_read(s, addr24 - 0x400000, s->open_bus);
    }
    if (bank < 0x70) {
        s->wait_cycles += 1;
        return bitmap_read(s, addr24 - 0x600000);
    }
    rom_conflict_wait(s);
    return rom_cpu_read(s, bank, address, s->open_bus);
}

uint8_t sa1_bus_read(void *chip, uint32_t addr24)
{
    Sa1 *s = static_cast<Sa1 *>(chip);
    uint8_t value = bus_read(s, addr24 & kMask24);
    s->open_bus = value;
    return value;
}

void sa1_bus_write(void *chip, uint32_t addr24, uint8_t value)
{
    Sa1 *s = static_cast<Sa1 *>(chip);
    addr24 &= kMask24;
    uint8_t bank = (uint8_t)(addr24 >> 16);
    uint16_t address = (uint16_t)addr24;
    s->open_bus = value;
    if ((bank & 0x40) == 0) {
        if (address < 0x0800 || (address >= 0x3000 && address <= 0x37FF)) {
            uint32_t index = address & kIramMask;
            if ((s->reg.sa1_iram_write_mask >> (index >> 8)) & 1)
                s->iram[index] = value;
        } else if (address >= 0x2200 && address <= 0x23FF) {
            sa1_register_write(s, address, value);
        } else if (address >= 0x6000 && address <= 0x7FFF) {
            s->wait_cycles += 1;
            uint32_t offset = sa1_window_offset(s, address);
            if (s->reg.sa1_bitmap_view)
                bwram_write_bitmap(s, offset, value);
            else
                bwram_write(s, offset, value);
        } else {
            rom_conflict_wait(s);
        }
        return;
    }
    if (bank < 0x60) {
        s->wait_cycles += 1;
        bwram_write(s, addr24 - 0x400000, value);
    } else if (bank < 0x70) {
        s->wait_cycles += 1;
        bwram_write_bitmap(s, addr24 - 0x600000, value);
    } else {
        rom_conflict_wait(s);
    }
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

static bool core_table_complete(const Sa1CoreFuncs &f)
{
    return f.create && f.destroy && f.reset && f.run_opcode && f.saveload && f.set_brk_report && f.view;
}

static void apply_reset_values(Sa1 *s)
{
    s->reg = Sa1Regs{};
    s->reg.held_in_reset = 1;
    for (uint8_t q = 0; q < 4; q++)
        s->reg.rom_bank[q] = q;
    s->reg.protect_exponent = kResetProtectExponent;
    s->reg.vl_bit_count = kMaxBitCount;
    std::memset(s->iram, 0, sizeof(s->iram));
    s->clock = 0;
    s->instructions = 0;
    s->h = 0;
    s->v = 0;
    s->conversion_row = 0;
    s->conversion1_active = 0;
    s->open_bus = 0xFF;
    s->vector_select = kVectorNone;
    s->wait_cycles = 0;
    s->cpu_bus_address = 0;
}

static void reset_core(Sa1 *s)
{
    s->funcs.reset(s->core);
    s->funcs.set_brk_report(s->core, 0);
}

Sa1 *sa1_create(const uint8_t *rom, size_t rom_size, uint8_t *bwram, size_t bwram_size)
{
    if (!core_table_complete(s_core_funcs))
        return nullptr;
    Sa1 *s = static_cast<Sa1 *>(std::calloc(1, sizeof(Sa1)));
    if (!s)
        return nullptr;
    s->funcs = s_core_funcs;
    s->core = s->funcs.create(s, sa1_bus_read, sa1_bus_write);
    if (!s->core) {
        std::free(s);
        return nullptr;
    }
    s->funcs.set_brk_report(s->core, 0);
    s->funcs.view(s->core, &s->cpu);
    s->rom = rom;
    s->rom_size = rom ? (uint32_t)rom_size : 0;
    s->bwram = bwram;
    s->bwram_size = bwram ? (uint32_t)bwram_size : 0;
    apply_reset_values(s);
    reset_core(s);
    return s;
}

void sa1_destroy(Sa1 *chip)
{
    if (!chip)
        return;
    chip->funcs.destroy(chip->core);
    std::free(chip);
}

void sa1_reset(Sa1 *chip)
{
    if (!chip)
        return;
    apply_reset_values(chip);
    reset_core(chip);
}

void sa1_set_cpu_bus_address(Sa1 *chip, uint32_t addr24)
{
    if (chip)
        chip->cpu_bus_address = addr24 & kMask24;
}

uint64_t sa1_instructions_executed(const Sa1 *chip)
{
    return chip ? chip->instructions : 0;
}

uint64_t sa1_master_clock(const Sa1 *chip)
{
    return chip ? chip->clock : 0;
}

// ---------------------------------------------------------------------------------------------------
// Observer

int sa1_set_observer(Sa1 *chip, const uint32_t *addresses, uint32_t count, Sa1ObserverCallback callback, void *user)
{
    if (!chip || count > kSa1ObserverMaxAddresses)
        return 0;
    if (!callback) {
        chip->observer = nullptr;
        chip->observer_user = nullptr;
        chip->observer_count = 0;
        return 1;
    }
    if (!addresses || count == 0)
        return 0;
    for (uint32_t k = 0; k < count; k++)
        if (addresses[k] > kMask24)
            return 0;
    std::memcpy(chip->observer_addresses, addresses, count * sizeof(uint32_t));
    chip->observer_count = count;
    chip->observer = callback;
    chip->observer_user = user;
    return 1;
}

static uint32_t core_pc24(const Sa1 *s)
{
    return (uint32_t)*s->cpu.pb << 16 | *s->cpu.pc;
}

// True when the coming step runs the instruction at PC rather than entering an interrupt.
static bool step_executes_instruction(const Sa1 *s)
{
    const Sa1CoreView &c = s->cpu;
    bool nmi = *c.nmi_request, irq = *c.irq_request, masked = *c.flag_i;
    if (*c.waiting)
        return !nmi && irq && masked;
    return !nmi && (masked || !irq);
}

// Calls the observer when the coming instruction is at one of its addresses; returns PC afterwards (the
// callback may move it).
static uint32_t observe(Sa1 *s, uint32_t pc24)
{
    if (*s->cpu.stopped || !step_executes_instruction(s))
        return pc24;
    for (uint64_t k = 0; k < s->observer_count; k++) {
        if (s->observer_addresses[k] != pc24)
            continue;
        Sa1ObserverInfo info = {pc24, s->clock, s->iram, s->bwram, kSa1IramSize, s->bwram_size, *s->cpu.x};
        s->observer(s->observer_user, &info);
        return core_pc24(s);
    }
    return pc24;
}

// ---------------------------------------------------------------------------------------------------
// Clock

// Held in reset or halted: time passes for the timer only. Nothing the SA-1 could do changes that, so the
// whole stretch to the target is taken in one go.
static void stall_to(Sa1 *s, uint64_t target)
{
    uint64_t steps = (target - s->clock + kClocksPerCycle - 1) / kClocksPerCycle;
    s->clock += steps * kClocksPerCycle;
    timer_advance(s, steps * kClocksPerCycle);
}

static void instruction_step(Sa1 *s)
{
    const Sa1CoreView &c = s->cpu;
    // The IRQ input is a level: the request follows it at every boundary, so a source cleared while
    // masked raises nothing later.
    bool irq = irq_level(s);
    *c.irq_request = irq;
    s->vector_select = *c.nmi_request ? kVectorNmi : irq ? kVectorIrq : kVectorNone;
    s->wait_cycles = 0;
    uint32_t pc24 = core_pc24(s);
    if (s->observer)
        pc24 = observe(s, pc24);
    uint8_t mx = (uint8_t)(*c.flag_m << 1 | *c.flag_x);
    uint8_t e = *c.flag_e;
    int cycles = s->funcs.run_opcode(s->core);
    if (cycles < 1)
        cycles = 1;
    if (s->funcs.capture_instruction)
        s->funcs.capture_instruction(1, pc24, mx, e, (uint32_t)cycles);
    uint64_t step = kClocksPerCycle * ((uint64_t)cycles + s->wait_cycles);
    s->clock += step;
    timer_advance(s, step);
    s->instructions += 1;
    s->vector_select = kVectorNone;
}

void sa1_sync(Sa1 *chip, uint64_t master_clock)
{
    if (!chip)
        return;
    if (chip->clock > master_clock && chip->clock - master_clock > kMaxCatchUpClocks)
        chip->clock = master_clock;
    if (master_clock > chip->clock && master_clock - chip->clock > kMaxCatchUpClocks)
        stall_to(chip, master_clock - kMaxCatchUpClocks);
    while (chip->clock < master_clock) {
        if (chip->reg.held_in_reset || chip->reg.halted) {
            stall_to(chip, master_clock);
            return;
        }
        instruction_step(chip);
    }
}

// ---------------------------------------------------------------------------------------------------
// Save block

static uint8_t flag(uint8_t value)
{
    return value ? 1 : 0;
}

static void clamp(uint8_t *value, uint8_t most)
{
    if (*value > most)
        *value = most;
}

// A loaded block is outside input: every value that indexes, shifts or bounds something is brought into
// the range its register write allows.
static void sanitize_registers(Sa1Regs &r)
{
    uint8_t *const flags[] = {
        &r.cpu_irq_request_bit, &r.halted, &r.held_in_reset, &r.cpu_nmi_request_bit, &r.cpu_sa1_irq_enable,
        &r.cpu_conversion_irq_enable, &r.sa1_irq_request_bit, &r.cpu_irq_replace, &r.cpu_nmi_replace,
        &r.irq_enable, &r.timer_irq_enable, &r.dma_irq_enable, &r.nmi_enable, &r.timer_linear,
        &r.v_compare_enable, &r.h_compare_enable, &r.sa1_bitmap_view, &r.cpu_bwram_write_enable,
        &r.sa1_bwram_write_enable, &r.dma_enable, &r.dma_bit6, &r.conversion_enable, &r.conversion1_select,
        &r.dma_to_bwram, &r.conversion_end_bit, &r.bitmap_2bpp, &r.cumulative, &r.divide, &r.overflow,
        &r.vl_auto_increment, &r.cpu_irq_flag, &r.cpu_conversion_flag, &r.sa1_irq_flag, &r.timer_flag,
        &r.dma_end_flag, &r.nmi_flag,
    };
    for (uint8_t *f : flags)
        *f = flag(*f);
    for (uint8_t q = 0; q < 4; q++) {
        r.rom_mapping_switch[q] = flag(r.rom_mapping_switch[q]);
        r.rom_bank[q] &= 7;
    }
    r.message_to_sa1 &= 0x0F;
    r.message_to_cpu &= 0x0F;
    r.cpu_bwram_block &= 0x1F;
    r.sa1_bwram_block &= 0x7F;
    r.protect_exponent &= 0x0F;
    r.dma_source &= 3;
    clamp(&r.chars_per_row_exponent, kMaxCharsPerRowExponent);
    clamp(&r.colour_code, kMaxColourCode);
    if (r.vl_bit_count == 0 || r.vl_bit_count > kMaxBitCount)
        r.vl_bit_count = kMaxBitCount;
    r.vl_bit_offset &= 7;
    r.dma_source_address &= kMask24;
    r.dma_dest_address &= kMask24;
    r.vl_address &= kMask24;
    r.result &= kResultMask;
    r.reserved7 = 0;
    r.reserved29 = 0;
    r.reserved59 = 0;
    r.reserved89 = 0;
    std::memset(r.reserved94, 0, sizeof(r.reserved94));
    std::memset(r.reserved122, 0, sizeof(r.reserved122));
}

static void sanitize_loaded(Sa1 *s)
{
    sanitize_registers(s->reg);
    s->h %= line_clocks(s);
    s->v &= kLinearLineMask;
    s->conversion_row &= 15;
    s->conversion1_active = flag(s->conversion1_active);
    if (s->vector_select > kVectorIrq)
        s->vector_select = kVectorNone;
    s->cpu_bus_address &= kMask24;
    const Sa1CoreView &c = s->cpu;
    uint8_t *const core_flags[] = {c.flag_i, c.flag_x, c.flag_m, c.flag_e, c.irq_request, c.nmi_request, c.waiting,
                                   c.stopped};
    for (uint8_t *f : core_flags)
        *f = flag(*f);
    // The SA-1 never reports BRK, whatever the block says.
    s->funcs.set_brk_report(s->core, 0);
}

void sa1_saveload(Sa1 *chip, SaveLoadStream *stream)
{
    if (!chip || !stream)
        return;
    chip->funcs.saveload(chip->core, stream);
    stream->func(stream, &chip->reg, sizeof(chip->reg));
    stream->func(stream, chip->iram, sizeof(chip->iram));
    stream_transfer(stream, &chip->clock);
    stream_transfer(stream, &chip->instructions);
    stream_transfer(stream, &chip->h);
    stream_transfer(stream, &chip->v);
    stream_transfer(stream, &chip->conversion_row);
    stream_transfer(stream, &chip->conversion1_active);
    stream_transfer(stream, &chip->open_bus);
    stream_transfer(stream, &chip->vector_select);
    stream_transfer(stream, &chip->wait_cycles);
    stream_transfer(stream, &chip->cpu_bus_address);
    if (!RtlStateStreamWriting(stream))
        sanitize_loaded(chip);
}
