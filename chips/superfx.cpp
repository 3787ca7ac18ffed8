// SuperFX (GSU) core: the record and its reset values, the S-CPU register window and cache window, ROM and
// RAM arbitration, clocking in master clocks, the step with its one-byte pipeline, code fetch through the
// 512-byte cache, the ROM and RAM buffers, the instruction set with its ALT prefixes, the plotter with its
// two 8-pixel caches, the save block and the process-wide job log.
// A board without ROM or RAM (size 0) reads 0 there and drops writes.
// Threading: emulation thread only.
#include "chips/superfx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "chips/superfx_internal.h"
#include "platform/platform_saveload_stream.h"

namespace {

// The pipeline holds this after reset and after STOP. exec_row0 treats 0x01 as NOP, so the first
// step after a relaunch executes nothing stale.
const uint8_t kNop = 0x01;
// Stored in VCR by reset_record; the S-CPU reads it back at $303B.
const uint8_t kVersion = 4;
// Lies above kLastBlock, so no plot's block number ever matches an empty pixel cache.
const uint16_t kNoBlock = 0xFFFF;
// Highest block number a plot can make: y << 5 | x >> 3 with 8-bit x and y.
const uint16_t kLastBlock = 0x1FFF;
// Bounds the work of one superfx_sync call. Credit left unspent carries over to the next call.
const uint32_t kMaxStepsPerSync = 2000000;
// A stopped GSU spends this many master clocks per step; steps run while the budget is above 5.
const uint32_t kIdleStepClocks = 6;
// spend never stops at zero, so an instruction that costs more than the budget drives clock_credit
// negative. The next sync first pays that debt off.
const int64_t kMinStepBudget = 5;

// SCMR: which buses the GSU owns, and the screen height bits.
const uint8_t kScmrRamToGsu = 0x08;
// Checked with GO by superfx_owns_rom; kScmrRamToGsu is checked the same way in
// superfx_cpu_read_ram.
const uint8_t kScmrRomToGsu = 0x10;
// POR: plot options.
const uint8_t kPorOpaque = 0x01;     // plot colour 0 too
// plot_colour ignores dithering in the 8-plane depth (SCMR AND 3 = 3).
const uint8_t kPorDither = 0x02;
const uint8_t kPorHighNibble = 0x04; // COLOR/GETC take the value's high nibble
const uint8_t kPorFreezeHigh = 0x08; // COLOR/GETC keep COLR's high nibble
const uint8_t kPorObj = 0x10;        // OBJ layout of the screen
// CFGR.
const uint8_t kCfgrFastMultiply = 0x20;
// CFGR keeps only this bit and kCfgrFastMultiply (value AND $A0). With this bit set, stop raises
// no IRQ.
const uint8_t kCfgrIrqMask = 0x80;

// What the S-CPU reads from ROM while the GSU runs and owns it: the GSU drives these bytes, which make
// any vector fetched there point into $0100-$010C.
const uint8_t kRomBusPattern[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
// Bit planes per colour depth (SCMR AND 3).
const uint8_t kPlaneCount[4] = {2, 4, 4, 8};
// Tile columns per screen height mode 0-2 (128, 160 and 192 lines).
const uint8_t kColumnTiles[3] = {16, 20, 24};

// The job log: one ring for the process, with the GSU that launched the newest job.
struct JobLog {
    // A ring: a launch writes slot count % kSuperFxJobLogEntries, overwriting the oldest entry
    // once the ring is full.
    SuperFxJobLogEntry entries[kSuperFxJobLogEntries];
    // Counts launches since the last superfx_job_log_reset, not entries held.
    uint64_t count;
    // Only this GSU's stop may close the newest entry. superfx_destroy clears it so a later record
    // at the same address is not taken for the launcher.
    const SuperFx *latest;
};
// A static, so it starts zeroed and is shared by every SuperFx record in the process.
JobLog s_job_log;

// ---------------------------------------------------------------------------------------------------
// Memory

uint8_t rom_byte(const SuperFx *g, uint32_t offset)
{
    // Masking with rom_size - 1 keeps the index within the buffer. With a power-of-two size this
    // mirrors: a 2 MiB ROM reads offset 0x250000 at 0x050000.
    return g->rom_size ? g->rom[offset & g->rom_mask] : 0;
}

uint8_t ram_byte(const SuperFx *g, uint32_t offset)
{
    return g->ram_size ? g->ram[offset & g->ram_mask] : 0;
}

// Writes to a board without RAM are dropped here, so every caller can store unconditionally.
void ram_store(SuperFx *g, uint32_t offset, uint8_t value)
{
    if (g->ram_size)
        g->ram[offset & g->ram_mask] = value;
}

// flush_pixel stores only where this holds. A screen base past bank $71 (0x700000 + SCBR x 1024
// with a large SCBR) plots nothing.
bool in_ram_banks(uint32_t addr24)
{
    uint32_t bank = addr24 >> 16;
    return bank == 0x70 || bank == 0x71;
}

// The GSU's own view of the cartridge: ROM in banks $00-$5F, RAM in $70-$71, nothing elsewhere.
uint8_t bus_read(const SuperFx *g, uint32_t addr24)
{
    // Banks $00-$3F give 32 KiB of ROM each, and address bit 15 is dropped. $01:8123 and $01:0123
    // both read ROM offset 0x08123. Banks $40-$5F use the full 24-bit address under the ROM mask.
    uint32_t bank = (addr24 >> 16) & 0xFF;
    if (bank < 0x40)
        return rom_byte(g, bank << 15 | (addr24 & 0x7FFF));
    if (bank < 0x60)
        return rom_byte(g, addr24 & 0xFFFFFF);
    // RAM is indexed by the whole 24-bit address under ram_mask. With 128 KiB, $70:0000 maps to
    // offset 0 and $71:0000 to 0x10000. With 64 KiB, both banks fold onto the same bytes.
    if (bank == 0x70 || bank == 0x71)
        return ram_byte(g, addr24 & 0xFFFFFF);
    return 0;
}

uint8_t bus_read(const SuperFx *g, uint8_t bank, uint16_t address)
{
    return bus_read(g, (uint32_t)bank << 16 | address);
}

// ---------------------------------------------------------------------------------------------------
// Clocks and buffers

// Master clocks of a cost: the first figure with CLSR set (1 master clock per GSU clock), else the second.
uint32_t speed(const SuperFx *g, uint32_t fast, uint32_t slow)
{
    return (g->clsr & 1) ? fast : slow;
}

// One ROM or RAM bus access costs 5 or 6 master clocks, which is also the cap sanitize_loaded puts
// on a loaded countdown.
uint32_t access_clocks(const SuperFx *g)
{
    return speed(g, 5, 6);
}

// Every cost runs through here. Both buffers count down in parallel with the instruction, and
// clock_credit is charged the full cost even when that takes it below zero.
void spend(SuperFx *g, uint32_t clocks)
{
    if (g->romcl) {
        // Clamped, so a cost larger than the countdown finishes the access instead of wrapping the
        // unsigned counter.
        g->romcl -= clocks < g->romcl ? clocks : g->romcl;
        if (g->romcl == 0) {
            g->sfr &= (uint16_t)~kSfrR;
            // The fetch reads ROMBR:R14 as they stand on completion, not when the fetch started.
            g->romdr = bus_read(g, g->rombr, g->r[14].value);
        }
    }
    if (g->ramcl) {
        g->ramcl -= clocks < g->ramcl ? clocks : g->ramcl;
        // The buffered byte lands only now. Until then superfx_ram_peek serves it from RAMDR.
        if (g->ramcl == 0 && g->rambr <= 1)
            ram_store(g, (uint32_t)g->rambr << 16 | g->ramar, g->ramdr);
    }
    g->clock_credit -= clocks;
}

// Spends the remaining countdown so that ROMDR holds the fetched byte. The RAM variant below lets
// a queued write land first.
void wait_rom_buffer(SuperFx *g)
{
    if (g->romcl)
        spend(g, g->romcl);
}

void wait_ram_buffer(SuperFx *g)
{
    if (g->ramcl)
        spend(g, g->ramcl);
}

// Called whenever R14 is written. A fetch still under way restarts, and only its last address is
// ever read.
void start_rom_buffer(SuperFx *g)
{
    g->sfr |= kSfrR;
    g->romcl = access_clocks(g);
}

void invalidate_cache(SuperFx *g)
{
    std::memset(g->cache_valid, 0, sizeof(g->cache_valid));
}

// Code fetch: inside the 512 bytes from CBR through the cache (a missing 16-byte line is filled whole),
// outside it from the bus after the buffer that shares the bus has finished.
uint8_t read_opcode(SuperFx *g, uint16_t address)
{
    uint16_t d = (uint16_t)(address - g->cbr);
    if (d >= 512) {
        // Program banks below $60 are ROM, so the fetch waits for the ROM buffer; higher banks
        // wait for the RAM buffer.
        if (g->pbr < 0x60)
            wait_rom_buffer(g);
        else
            wait_ram_buffer(g);
        spend(g, access_clocks(g));
        return bus_read(g, g->pbr, address);
    }
    uint32_t line = d >> 4;
    if (g->cache_valid[line]) {
        spend(g, speed(g, 1, 2));
        return g->cache[d];
    }
    // A miss costs 16 bus accesses, 96 master clocks at the slow speed. Later hits cost 1 or 2
    // each.
    for (uint32_t j = 0; j < 16; j++) {
        spend(g, access_clocks(g));
        g->cache[line * 16 + j] = bus_read(g, g->pbr, (uint16_t)(g->cbr + line * 16 + j));
    }
    g->cache_valid[line] = 1;
    return g->cache[d];
}

// An operand byte: the byte in the pipeline, while R15 moves on and the next byte is fetched.
uint8_t pipe(SuperFx *g)
{
    // R15 moves first, so the fetched byte is the one after the operand.
    uint8_t value = g->pipeline;
    g->r[15].value = (uint16_t)(g->r[15].value + 1);
    g->pipeline = read_opcode(g, g->r[15].value);
    return value;
}

uint16_t pipe_word(SuperFx *g)
{
    // Operands are little-endian: the low byte comes first.
    uint8_t low = pipe(g);
    return (uint16_t)(low | pipe(g) << 8);
}

// RAM buffer: a store waits for the write before it; loads wait for it too and then read at once.
void queue_ram_write(SuperFx *g, uint16_t address, uint8_t value)
{
    // Only one write can be pending: a new one first lets the old one land.
    wait_ram_buffer(g);
    g->ramar = address;
    g->ramdr = value;
    g->ramcl = access_clocks(g);
}

void store_byte(SuperFx *g, uint16_t address, uint8_t value)
{
    // RAMADDR remembers the last load or store address for SBK.
    g->ramaddr = address;
    queue_ram_write(g, address, value);
}

// The high byte goes to the address with bit 0 flipped, whatever the address's parity.
void store_word(SuperFx *g, uint16_t address, uint16_t value)
{
    g->ramaddr = address;
    queue_ram_write(g, address, (uint8_t)value);
    // Charging one access lets the queued low byte land, so the high byte is queued without a
    // wait. The high byte is still pending on return. Address $1001 puts the low byte at $1001 and
    // the high byte at $1000.
    spend(g, access_clocks(g));
    queue_ram_write(g, address ^ 1, (uint8_t)(value >> 8));
}

uint32_t data_offset(const SuperFx *g, uint16_t address)
{
    // ram_byte masks this, so RAMBR 1 with address $FFFF reads offset 0x1FFFF of a 128 KiB RAM.
    return ((uint32_t)g->rambr << 16) + address;
}

uint8_t load_byte(SuperFx *g, uint16_t address)
{
    g->ramaddr = address;
    wait_ram_buffer(g);
    return ram_byte(g, data_offset(g, address));
}

// Loads cost no clocks of their own beyond the wait. Their byte order matches store_word.
uint16_t load_word(SuperFx *g, uint16_t address)
{
    g->ramaddr = address;
    wait_ram_buffer(g);
    uint8_t low = ram_byte(g, data_offset(g, address));
    return (uint16_t)(low | ram_byte(g, data_offset(g, address ^ 1)) << 8);
}

// ---------------------------------------------------------------------------------------------------
// Registers and flags

void set_reg(SuperFx *g, uint32_t n, uint16_t value)
{
    // The written flag tells superfx_run_one whether the instruction changed R14 (start a ROM
    // fetch) or R15 (skip the automatic increment).
    g->r[n].value = value;
    g->r[n].written = 1;
}

uint16_t sreg(const SuperFx *g)
{
    return g->r[g->sreg & 15].value;
}

void set_dreg(SuperFx *g, uint16_t value)
{
    set_reg(g, g->dreg & 15u, value);
}

void set_flag(SuperFx *g, uint16_t bit, bool on)
{
    g->sfr = on ? (uint16_t)(g->sfr | bit) : (uint16_t)(g->sfr & ~bit);
}

bool flag(const SuperFx *g, uint16_t bit)
{
    return (g->sfr & bit) != 0;
}

void set_sz(SuperFx *g, uint16_t result)
{
    set_flag(g, kSfrS, (result & 0x8000) != 0);
    set_flag(g, kSfrZ, result == 0);
}

// Every instruction but the prefixes ends here.
void end_instruction(SuperFx *g)
{
    // The next instruction then defaults to R0 as both source and destination with no ALT mode,
    // until a prefix changes that.
    g->sfr &= (uint16_t)~(kSfrAlt1 | kSfrAlt2 | kSfrB);
    g->sreg = 0;
    g->dreg = 0;
}

uint32_t alt_of(const SuperFx *g)
{
    // SFR bits 8 and 9 as 0-3. The executors test bit 0 of this value for the ALT1 forms and bit 1
    // for the ALT2 forms.
    return (g->sfr >> 8) & 3;
}

// COLOR and GETC pass the value through the plot options.
void set_colour(SuperFx *g, uint8_t value)
{
    // The high-nibble option takes priority when both are set. With COLR $A5 and value $3C:
    // high-nibble gives $A3, freeze-high gives $AC, neither gives $3C.
    if (g->por & kPorHighNibble)
        g->colr = (uint8_t)((g->colr & 0xF0) | (value >> 4));
    else if (g->por & kPorFreezeHigh)
        g->colr = (uint8_t)((g->colr & 0xF0) | (value & 0x0F));
    else
        g->colr = value;
}

// ---------------------------------------------------------------------------------------------------
// Plotter

uint32_t plane_count(const SuperFx *g)
{
    return kPlaneCount[g->scmr & 3];
}

uint32_t height_mode(const SuperFx *g)
{
    // SCMR bit 5 supplies the high bit and bit 2 the low bit, so SCMR $24 gives mode 3, which
    // always takes the OBJ layout.
    return ((g->scmr >> 5) & 1) * 2 + ((g->scmr >> 2) & 1);
}

// Address of the two bytes of planes 0/1 of row y of the tile holding (x, y).
uint32_t pixel_address(const SuperFx *g, uint8_t x, uint8_t y)
{
    // Outside OBJ the tiles run down columns. In mode 0, (20, 10) is tile 1 + 2 x 16 = 33; with 4
    // planes that is 33 x 32 + 2 x 2 = 1060 bytes past the screen base. In OBJ layout, (200, 10)
    // is tile $100 + $10 + 9 = $119.
    uint32_t tile;
    uint32_t mode = height_mode(g);
    if ((g->por & kPorObj) || mode == 3) {
        // OBJ layout: four 16x16-tile quadrants of 128x128 pixels.
        tile = (uint32_t)(y & 0x80) << 2 | (uint32_t)(x & 0x80) << 1 | (uint32_t)(y & 0x78) << 1 | (x & 0x78) >> 3;
    } else {
        tile = (uint32_t)(y >> 3) + (uint32_t)(x >> 3) * kColumnTiles[mode];
    }
    return 0x700000 + (uint32_t)g->scbr * 1024 + tile * plane_count(g) * 8 + (uint32_t)(y & 7) * 2;
}

uint32_t plane_byte_address(uint32_t base, uint32_t plane)
{
    // Planes are interleaved in pairs, with each pair 16 bytes past the last: plane 0 is at base,
    // 1 at base + 1, 2 at base + 16, 5 at base + 33.
    return base + (plane & 1) + (plane >> 1) * 16;
}

void flush_pixel(SuperFx *g, SuperFxPixelCache *c)
{
    // This undoes plot_into_cache's y << 5 | x >> 3. Block $143 gives x = 24 and y = 10.
    uint8_t x = (uint8_t)(c->block << 3);
    uint8_t y = (uint8_t)(c->block >> 5);
    uint32_t base = pixel_address(g, x, y);
    uint32_t planes = plane_count(g);
    for (uint32_t i = 0; i < planes; i++) {
        uint8_t bits = 0;
        for (uint32_t j = 0; j < 8; j++)
            bits |= (uint8_t)(((c->colour[j] >> i) & 1) << j);
        uint32_t address = plane_byte_address(base, i);
        // A partly drawn block costs an extra read per plane. It merges in the bytes already in
        // memory so that undrawn pixels keep their colour.
        if (c->pending != 0xFF) {
            spend(g, access_clocks(g));
            bits = (uint8_t)((bits & c->pending) | (bus_read(g, address) & ~c->pending));
        }
        spend(g, access_clocks(g));
        if (in_ram_banks(address))
            ram_store(g, address, bits);
    }
    // The block number stays, so a later plot to the same block reuses this cache.
    c->pending = 0;
}

void flush_if_pending(SuperFx *g, SuperFxPixelCache *c)
{
    if (c->pending)
        flush_pixel(g, c);
}

// Reads memory only, not the pixel caches. rpix flushes those first, while superfx_peek_pixel
// reads without charging time.
uint8_t read_pixel(SuperFx *g, uint8_t x, uint8_t y, bool timed)
{
    uint32_t base = pixel_address(g, x, y);
    uint32_t planes = plane_count(g);
    uint8_t value = 0;
    for (uint32_t i = 0; i < planes; i++) {
        if (timed)
            spend(g, access_clocks(g));
        uint8_t byte = bus_read(g, plane_byte_address(base, i));
        value |= (uint8_t)(((byte >> (7 - (x & 7))) & 1) << i);
    }
    return value;
}

// In 4-bit and 2-bit depths only the low nibble counts: COLR $30 is transparent. The 8-plane depth
// needs the whole byte 0, or only a zero low nibble when freeze-high is set.
bool transparent(const SuperFx *g)
{
    if (g->por & kPorOpaque)
        return false;
    if ((g->scmr & 3) == 3)
        return g->colr == 0 || ((g->por & kPorFreezeHigh) && (g->colr & 0x0F) == 0);
    return (g->colr & 0x0F) == 0;
}

uint8_t plot_colour(const SuperFx *g, uint32_t dither_x, uint8_t y)
{
    if ((g->por & kPorDither) && (g->scmr & 3) != 3)
        return ((dither_x ^ y) & 1) ? (uint8_t)(g->colr >> 4) : (uint8_t)(g->colr & 0x0F);
    return g->colr;
}

// The primary cache gathers one 8-pixel block. When the block fills, or when a plot moves to
// another block, the old secondary is flushed and the primary becomes the new secondary. Memory
// therefore trails plotting by up to two blocks.
void plot_into_cache(SuperFx *g, uint8_t x, uint8_t y)
{
    uint8_t c = plot_colour(g, x, y);
    uint16_t block = (uint16_t)(y << 5 | x >> 3);
    uint32_t slot = 7 - (x & 7);
    SuperFxPixelCache *p = &g->primary;
    if (block == p->block) {
        p->colour[slot] = c;
        p->pending |= (uint8_t)(1u << slot);
        if (p->pending == 0xFF) {
            flush_if_pending(g, &g->secondary);
            g->secondary = *p;
            p->pending = 0;
        }
        return;
    }
    flush_if_pending(g, &g->secondary);
    g->secondary = *p;
    p->block = block;
    p->pending = (uint8_t)(1u << slot);
    p->colour[slot] = c;
}

// A re-rendering copy draws straight into the widescreen planes, x counted across the whole wide row.
void plot_into_planes(SuperFx *g, uint16_t x, uint8_t y)
{
    // The dither parity is taken from the column on the normal screen, so it matches what
    // plot_into_cache would choose.
    uint8_t c = plot_colour(g, (uint32_t)(uint16_t)(x - g->extra_width), y);
    if (x >= g->stride || y >= g->height)
        return;
    size_t at = (size_t)y * g->stride + x;
    g->wide_plane[0][at] = c;
    // The second plane is a coverage mask: 1 wherever a non-zero colour was drawn.
    g->wide_plane[1][at] = c != 0;
}

void plot(SuperFx *g)
{
    // The cache path uses only the low byte of R1, so X $0105 plots column 5. The planes path uses
    // all 16 bits.
    uint16_t x = g->r[1].value;
    uint8_t y = (uint8_t)g->r[2].value;
    if (!transparent(g)) {
        if (g->engaged)
            plot_into_planes(g, x, y);
        else
            plot_into_cache(g, (uint8_t)x, y);
    }
    // R1 advances even when the pixel is transparent and nothing is drawn.
    set_reg(g, 1, (uint16_t)(x + 1));
}

uint8_t rpix(SuperFx *g)
{
    uint16_t x = g->r[1].value;
    uint8_t y = (uint8_t)g->r[2].value;
    if (g->engaged)
        return (x < g->stride && y < g->height) ? g->wide_plane[0][(size_t)y * g->stride + x] : 0;
    // The older secondary is flushed first, so that newer pixels in the primary win when both hold
    // the same block.
    flush_if_pending(g, &g->secondary);
    flush_if_pending(g, &g->primary);
    return read_pixel(g, (uint8_t)x, y, true);
}

// ---------------------------------------------------------------------------------------------------
// Launch and stop

void launch(SuperFx *g)
{
    g->sfr |= kSfrGo;
    // The entry is cleared first, so an end_clock of 0 marks a job still open for close_job.
    SuperFxJobLogEntry &entry = s_job_log.entries[s_job_log.count % kSuperFxJobLogEntries];
    entry = SuperFxJobLogEntry{};
    entry.launch_clock = g->master_clock;
    entry.pc24 = (uint32_t)g->pbr << 16 | g->r[15].value;
    s_job_log.count += 1;
    s_job_log.latest = g;
    g->launch_r15 = g->r[15].value;
    superfx_enhance_on_launch(g);
}

void close_job(const SuperFx *g)
{
    // Leaves the entry alone when another GSU launched since, or when the entry is already closed.
    if (s_job_log.latest != g || s_job_log.count == 0)
        return;
    SuperFxJobLogEntry &entry = s_job_log.entries[(s_job_log.count - 1) % kSuperFxJobLogEntries];
    if (entry.end_clock != 0)
        return;
    // After a sync, master_clock already stands at the target. Subtracting the unspent credit
    // dates the stop: target 1000 with 40 clocks unspent gives 960.
    int64_t unspent = g->clock_credit > 0 ? g->clock_credit : 0;
    entry.end_clock = g->master_clock - (uint64_t)unspent;
}

void stop(SuperFx *g)
{
    g->sfr &= (uint16_t)~(kSfrGo | kSfrAlt1 | kSfrAlt2 | kSfrB);
    // The byte already fetched is dropped, so a relaunch does not execute it.
    g->pipeline = kNop;
    g->hook_position = kSuperFxNoHook;
    if (!(g->cfgr & kCfgrIrqMask)) {
        g->sfr |= kSfrIrq;
        g->irq_pending = 1;
    }
    close_job(g);
    superfx_enhance_on_stop(g);
}

// ---------------------------------------------------------------------------------------------------
// Instructions, by the opcode's high nibble

bool branch_taken(const SuperFx *g, uint8_t op)
{
    // op is only ever 0x05-0x0F here, from exec_row0's default case.
    bool s = flag(g, kSfrS), ov = flag(g, kSfrOv);
    switch (op) {
    case 0x05: return true;                 // BRA
    case 0x06: return s == ov;              // BGE
    case 0x07: return s != ov;              // BLT
    case 0x08: return !flag(g, kSfrZ);      // BNE
    case 0x09: return flag(g, kSfrZ);       // BEQ
    case 0x0A: return !s;                   // BPL
    case 0x0B: return s;                    // BMI
    case 0x0C: return !flag(g, kSfrCy);     // BCC
    case 0x0D: return flag(g, kSfrCy);      // BCS
    case 0x0E: return !ov;                  // BVC
    default: return ov;                     // BVS
    }
}

void exec_row0(SuperFx *g, uint8_t op)
{
    uint16_t s = sreg(g);
    switch (op) {
    case 0x00:
        stop(g);
        break;
    case 0x01: // NOP
        break;
    case 0x02: { // CACHE
        // R15 already points past the CACHE opcode. The cache is cleared only when the
        // 16-byte-aligned base actually changes.
        uint16_t base = (uint16_t)(g->r[15].value & 0xFFF0);
        if (base != g->cbr) {
            g->cbr = base;
            invalidate_cache(g);
        }
        break;
    }
    case 0x03: { // LSR
        uint16_t r = (uint16_t)(s >> 1);
        set_flag(g, kSfrCy, s & 1);
        set_sz(g, r);
        set_dreg(g, r);
        break;
    }
    case 0x04: { // ROL
        uint16_t r = (uint16_t)(s << 1 | (flag(g, kSfrCy) ? 1 : 0));
        set_flag(g, kSfrCy, (s & 0x8000) != 0);
        set_sz(g, r);
        set_dreg(g, r);
        break;
    }
    default: { // branches: the displacement comes through the pipeline, the next byte is the delay slot
        // pipe leaves R15 on the delay-slot byte and fetches it into the pipeline. The target is
        // that address plus the displacement: opcode $8000 with $FE lands at $8000, after the slot
        // byte at $8002 executes. Writing R15 through set_reg stops the automatic increment.
        int8_t displacement = (int8_t)pipe(g);
        if (branch_taken(g, op))
            set_reg(g, 15, (uint16_t)(g->r[15].value + displacement));
        break;
    }
    }
    end_instruction(g);
}

void exec_store_loop_alt(SuperFx *g, uint8_t op)
{
    uint32_t n = op & 15;
    // Only R0-R11 serve as addresses here; opcodes $3C-$3F are LOOP and the ALT prefixes.
    if (n < 12) {
        uint16_t address = g->r[n].value;
        if (alt_of(g) & 1)
            store_byte(g, address, (uint8_t)sreg(g)); // STB
        else
            store_word(g, address, sreg(g)); // STW
        end_instruction(g);
        return;
    }
    if (n == 12) { // LOOP
        uint16_t count = (uint16_t)(g->r[12].value - 1);
        set_reg(g, 12, count);
        set_sz(g, count);
        if (count != 0)
            set_reg(g, 15, g->r[13].value);
        end_instruction(g);
        return;
    }
    // ALT1, ALT2, ALT3: prefixes that keep the other ALT bit and drop WITH's B.
    uint16_t bits = kSfrAlt1 | kSfrAlt2;
    if (n == 13)
        bits = kSfrAlt1;
    else if (n == 14)
        bits = kSfrAlt2;
    // No end_instruction here, so FROM/TO/WITH chosen before the prefix stay in force.
    g->sfr = (uint16_t)((g->sfr | bits) & ~kSfrB);
}

void exec_row4(SuperFx *g, uint8_t op)
{
    uint32_t n = op & 15;
    uint32_t alt = alt_of(g);
    uint16_t s = sreg(g);
    if (n < 12) {
        uint16_t address = g->r[n].value;
        set_dreg(g, (alt & 1) ? load_byte(g, address) : load_word(g, address)); // LDB / LDW
    } else if (n == 12) {
        if (alt & 1) { // RPIX
            uint8_t value = rpix(g);
            // RPIX always clears S, since the colour is at most 8 bits.
            set_flag(g, kSfrS, false);
            set_flag(g, kSfrZ, value == 0);
            set_dreg(g, value);
        } else {
            plot(g);
        }
    } else if (n == 13) { // SWAP
        uint16_t r = (uint16_t)(s >> 8 | s << 8);
        set_sz(g, r);
        set_dreg(g, r);
    } else if (n == 14) {
        if (alt & 1)
            g->por = (uint8_t)(s & 0x1F); // CMODE
        else
            set_colour(g, (uint8_t)s); // COLOR
    } else { // NOT
        uint16_t r = (uint16_t)~s;
        set_sz(g, r);
        set_dreg(g, r);
    }
    end_instruction(g);
}

uint16_t operand(const SuperFx *g, uint32_t n, bool immediate)
{
    // In the immediate forms the register field is the constant 0-15.
    return immediate ? (uint16_t)n : g->r[n].value;
}

void exec_add(SuperFx *g, uint8_t op)
{
    uint32_t alt = alt_of(g);
    uint32_t a = sreg(g);
    uint32_t b = operand(g, op & 15, (alt & 2) != 0);
    // ALT1 is ADC, ALT2 is ADD #n, and ALT3 is ADC #n.
    uint32_t r = a + b + ((alt & 1) && flag(g, kSfrCy) ? 1 : 0);
    // Overflow means equal operand signs but a different result sign: $7FFF + 1 = $8000 sets OV.
    set_flag(g, kSfrOv, (~(a ^ b) & (a ^ r) & 0x8000) != 0);
    set_flag(g, kSfrCy, r > 0xFFFF);
    set_sz(g, (uint16_t)r);
    set_dreg(g, (uint16_t)r);
    end_instruction(g);
}

void exec_sub(SuperFx *g, uint8_t op)
{
    uint32_t alt = alt_of(g);
    int32_t a = sreg(g);
    // Only ALT2 is immediate. ALT1 is SBC and ALT3 is a register CMP.
    int32_t b = operand(g, op & 15, alt == 2);
    int32_t r = a - b - (alt == 1 && !flag(g, kSfrCy) ? 1 : 0);
    set_flag(g, kSfrOv, ((a ^ b) & (a ^ r) & 0x8000) != 0);
    // CY means no borrow: 0 - 1 gives $FFFF with CY clear, and a following SBC then subtracts the
    // extra 1.
    set_flag(g, kSfrCy, r >= 0);
    set_sz(g, (uint16_t)r);
    if (alt != 3) // CMP keeps no result
        set_dreg(g, (uint16_t)r);
    end_instruction(g);
}

void exec_row7(SuperFx *g, uint8_t op)
{
    uint32_t alt = alt_of(g);
    uint16_t r;
    if ((op & 15) == 0) { // MERGE: the high bytes of R7 and R8; the flags test the top bits of both
        r = (uint16_t)((g->r[7].value & 0xFF00) | g->r[8].value >> 8);
        set_flag(g, kSfrS, (r & 0x8080) != 0);
        set_flag(g, kSfrOv, (r & 0xC0C0) != 0);
        set_flag(g, kSfrCy, (r & 0xE0E0) != 0);
        set_flag(g, kSfrZ, (r & 0xF0F0) != 0);
    } else { // AND / BIC
        uint16_t b = operand(g, op & 15, (alt & 2) != 0);
        // ALT1 forms clear the operand's bits (BIC) instead of keeping them.
        r = (uint16_t)(sreg(g) & ((alt & 1) ? ~b : b));
        set_sz(g, r);
    }
    set_dreg(g, r);
    end_instruction(g);
}

void exec_mult(SuperFx *g, uint8_t op)
{
    uint32_t alt = alt_of(g);
    uint16_t a = sreg(g);
    uint16_t b = operand(g, op & 15, (alt & 2) != 0);
    // Both multiply only the low bytes: with $00FF x 2, MULT gives -2 ($FFFE) and UMULT gives 510
    // ($01FE).
    uint16_t r = (alt & 1) ? (uint16_t)((uint8_t)a * (uint8_t)b)                         // UMULT
                           : (uint16_t)(int16_t)((int8_t)(uint8_t)a * (int8_t)(uint8_t)b); // MULT
    set_sz(g, r);
    set_dreg(g, r);
    if (!(g->cfgr & kCfgrFastMultiply))
        spend(g, speed(g, 1, 2));
    end_instruction(g);
}

void exec_row9(SuperFx *g, uint8_t op)
{
    uint32_t n = op & 15;
    uint32_t alt = alt_of(g);
    uint16_t s = sreg(g);
    if (n == 0) { // SBK
        // SBK writes back to the address of the last load or store, whatever its width.
        store_word(g, g->ramaddr, s);
    } else if (n <= 4) { // LINK #n
        // R15 points past the LINK opcode, so LINK #4 at $8000 leaves $8005 in R11.
        set_reg(g, 11, (uint16_t)(g->r[15].value + n));
    } else if (n == 5) { // SEX
        uint16_t r = (uint16_t)(int16_t)(int8_t)(uint8_t)s;
        set_sz(g, r);
        set_dreg(g, r);
    } else if (n == 6) { // ASR / DIV2 (which rounds -1 to 0)
        uint16_t r = (uint16_t)((int16_t)s >> 1);
        // Only -1 differs: ASR keeps $FFFF, while DIV2 gives 0. For $FFFD (-3), both give $FFFE.
        if ((alt & 1) && s == 0xFFFF)
            r = 0;
        set_flag(g, kSfrCy, s & 1);
        set_sz(g, r);
        set_dreg(g, r);
    } else if (n == 7) { // ROR
        uint16_t r = (uint16_t)((flag(g, kSfrCy) ? 0x8000 : 0) | s >> 1);
        set_flag(g, kSfrCy, s & 1);
        set_sz(g, r);
        set_dreg(g, r);
    } else if (n <= 13) {
        if (alt & 1) { // LJMP: bank from Rn, address from Sreg; the cache follows
            g->pbr = (uint8_t)(g->r[n].value & 0x7F);
            set_reg(g, 15, s);
            // Unlike CACHE, LJMP always invalidates, because the program bank may have changed.
            g->cbr = (uint16_t)(s & 0xFFF0);
            invalidate_cache(g);
        } else { // JMP
            set_reg(g, 15, g->r[n].value);
        }
    } else if (n == 14) { // LOB
        uint16_t r = (uint16_t)(s & 0xFF);
        set_flag(g, kSfrS, (r & 0x80) != 0);
        set_flag(g, kSfrZ, r == 0);
        set_dreg(g, r);
    } else { // FMULT / LMULT
        // A signed 16 x 16 product of Sreg and R6. $4000 x $4000 = $10000000 leaves $1000 in Dreg,
        // 0 in R4 for LMULT, and CY clear from product bit 15.
        int32_t product = (int32_t)(int16_t)s * (int32_t)(int16_t)g->r[6].value;
        uint32_t bits = (uint32_t)product;
        if (alt & 1)
            set_reg(g, 4, (uint16_t)bits);
        uint16_t high = (uint16_t)(bits >> 16);
        set_flag(g, kSfrS, (bits & 0x80000000u) != 0);
        set_flag(g, kSfrZ, high == 0);
        set_flag(g, kSfrCy, (bits & 0x8000) != 0);
        set_dreg(g, high);
        bool fast = (g->cfgr & kCfgrFastMultiply) != 0;
        // With fast multiply: 3 master clocks with CLSR set, 6 without. Otherwise: 7 or 14.
        spend(g, speed(g, fast ? 3 : 7, fast ? 6 : 14));
    }
    end_instruction(g);
}

void exec_rowA(SuperFx *g, uint8_t op)
{
    uint32_t n = op & 15;
    uint32_t alt = alt_of(g);
    if (alt == 0) { // IBT Rn, #byte
        // The byte is sign-extended: $80 loads $FF80.
        set_reg(g, n, (uint16_t)(int16_t)(int8_t)pipe(g));
    } else if (alt == 2) { // SMS (byte x 2), Rn
        // The short address is the operand doubled: $40 addresses $0080.
        store_word(g, (uint16_t)(pipe(g) << 1), g->r[n].value);
    } else { // LMS Rn, (byte x 2)
        uint16_t address = (uint16_t)(pipe(g) << 1);
        set_reg(g, n, load_word(g, address));
    }
    end_instruction(g);
}

void exec_rowC(SuperFx *g, uint8_t op)
{
    uint32_t alt = alt_of(g);
    uint16_t s = sreg(g);
    uint16_t r;
    if ((op & 15) == 0) { // HIB
        r = (uint16_t)(s >> 8);
        set_flag(g, kSfrS, (r & 0x80) != 0);
        set_flag(g, kSfrZ, r == 0);
    } else { // OR / XOR
        uint16_t b = operand(g, op & 15, (alt & 2) != 0);
        r = (alt & 1) ? (uint16_t)(s ^ b) : (uint16_t)(s | b);
        set_sz(g, r);
    }
    set_dreg(g, r);
    end_instruction(g);
}

void exec_rowD(SuperFx *g, uint8_t op)
{
    uint32_t n = op & 15;
    if (n < 15) { // INC Rn
        uint16_t r = (uint16_t)(g->r[n].value + 1);
        set_sz(g, r);
        set_reg(g, n, r);
    } else {
        uint32_t alt = alt_of(g);
        // ALT0 and ALT1 both reach GETC.
        if (alt == 2) { // RAMB
            // The pending write lands before RAMBR changes, so it goes to the bank it was queued
            // for.
            wait_ram_buffer(g);
            g->rambr = (uint8_t)(sreg(g) & 1);
        } else if (alt == 3) { // ROMB
            // Likewise, the pending fetch completes from the old ROM bank.
            wait_rom_buffer(g);
            g->rombr = (uint8_t)(sreg(g) & 0x7F);
        } else { // GETC
            // Waiting ensures ROMDR holds the byte at ROMBR:R14.
            wait_rom_buffer(g);
            set_colour(g, g->romdr);
        }
    }
    end_instruction(g);
}

void exec_rowE(SuperFx *g, uint8_t op)
{
    uint32_t n = op & 15;
    if (n < 15) { // DEC Rn
        uint16_t r = (uint16_t)(g->r[n].value - 1);
        set_sz(g, r);
        set_reg(g, n, r);
    } else { // GETB, GETBH, GETBL, GETBS
        wait_rom_buffer(g);
        uint8_t b = g->romdr;
        uint16_t s = sreg(g);
        // ALT1 (GETBH) puts the byte in the high half, ALT2 (GETBL) in the low half, and ALT3
        // (GETBS) sign-extends it.
        switch (alt_of(g)) {
        case 0: set_dreg(g, b); break;
        case 1: set_dreg(g, (uint16_t)(b << 8 | (s & 0xFF))); break;
        case 2: set_dreg(g, (uint16_t)((s & 0xFF00) | b)); break;
        default: set_dreg(g, (uint16_t)(int16_t)(int8_t)b); break;
        }
    }
    end_instruction(g);
}

void exec_rowF(SuperFx *g, uint8_t op)
{
    uint32_t n = op & 15;
    uint32_t alt = alt_of(g);
    // Read before decoding, because all three forms take a two-byte operand.
    uint16_t word = pipe_word(g);
    if (alt == 0) // IWT Rn, #word
        set_reg(g, n, word);
    else if (alt == 2) // SM (word), Rn
        store_word(g, word, g->r[n].value);
    else // LM Rn, (word)
        set_reg(g, n, load_word(g, word));
    end_instruction(g);
}

void execute(SuperFx *g, uint8_t op)
{
    uint32_t n = op & 15;
    switch (op >> 4) {
    case 0x0:
        exec_row0(g, op);
        break;
    case 0x1:
        // WITH set both Sreg and Dreg to Rwith and set B, so MOVE copies Rwith into Rn.
        if (g->sfr & kSfrB) { // MOVE Rn, Rwith
            set_reg(g, n, sreg(g));
            end_instruction(g);
        } else { // TO Rn (prefix)
            // The prefixes do not call end_instruction, so their selections and ALT bits reach the
            // next opcode.
            g->dreg = (uint8_t)n;
        }
        break;
    case 0x2: // WITH Rn (prefix)
        g->sreg = g->dreg = (uint8_t)n;
        g->sfr |= kSfrB;
        break;
    case 0x3:
        exec_store_loop_alt(g, op);
        break;
    case 0x4:
        exec_row4(g, op);
        break;
    case 0x5:
        exec_add(g, op);
        break;
    case 0x6:
        exec_sub(g, op);
        break;
    case 0x7:
        exec_row7(g, op);
        break;
    case 0x8:
        exec_mult(g, op);
        break;
    case 0x9:
        exec_row9(g, op);
        break;
    case 0xA:
        exec_rowA(g, op);
        break;
    case 0xB:
        if (g->sfr & kSfrB) { // MOVES Rwith, Rn
            uint16_t r = g->r[n].value;
            // Dreg is still Rwith from WITH, so Rn is copied into it. OV copies bit 7.
            set_flag(g, kSfrOv, (r & 0x80) != 0);
            set_sz(g, r);
            set_dreg(g, r);
            end_instruction(g);
        } else { // FROM Rn (prefix)
            g->sreg = (uint8_t)n;
        }
        break;
    case 0xC:
        exec_rowC(g, op);
        break;
    case 0xD:
        exec_rowD(g, op);
        break;
    case 0xE:
        exec_rowE(g, op);
        break;
    default:
        exec_rowF(g, op);
        break;
    }
}

// ---------------------------------------------------------------------------------------------------
// Step

// A hook at the opcode about to execute runs; a redirect replaces that opcode with the code at another
// address. True when the step ends with the redirect.
bool run_pc_hooks(SuperFx *g)
{
    // hook_position is the 24-bit address of the opcode about to execute. Only the first matching
    // hook runs.
    for (uint32_t i = 0; i < g->hook_count; i++) {
        if (g->hooks[i].address != g->hook_position)
            continue;
        SuperFxPcHook entry = g->hooks[i]; // the callback may change the table
        // Cleared before the call, so only a redirect requested during this callback counts.
        g->redirect_pending = 0;
        entry.callback(g, g->hook_position, entry.user, &entry);
        if (!g->redirect_pending)
            return false;
        g->redirect_pending = 0;
        uint16_t target = g->redirect_address;
        g->hook_position = (uint32_t)g->pbr << 16 | target;
        // Reloads the pipeline as a normal step would have filled it at the target. The next call
        // then checks hooks at the target before executing anything.
        g->pipeline = read_opcode(g, target);
        g->r[15].value = (uint16_t)(target + 1);
        g->r[15].written = 0;
        return true;
    }
    return false;
}

void note_trace(SuperFx *g)
{
    // Written before the opcode executes. R15 then holds the opcode's address plus 1.
    SuperFxTraceEntry &t = g->trace[g->instruction_count % kSuperFxTraceEntries];
    t.step = g->instruction_count;
    t.r15 = g->r[15].value;
    t.sfr = g->sfr;
    t.pbr = g->pbr;
    t.opcode = g->pipeline;
    t.reserved[0] = t.reserved[1] = 0;
}

// ---------------------------------------------------------------------------------------------------
// Record

void reset_record(SuperFx *g)
{
    // Clears only the leading bytes that superfx_saveload copies. The trace, counters and hook
    // state beyond them are reset explicitly, and the ROM and RAM pointers set by superfx_create
    // survive.
    std::memset(g, 0, kSuperFxSaveBlockSize);
    g->vcr = kVersion;
    g->pipeline = kNop;
    g->primary.block = kNoBlock;
    g->secondary.block = kNoBlock;
    g->instruction_count = 0;
    std::memset(g->trace, 0, sizeof(g->trace));
    g->hook_position = kSuperFxNoHook;
    g->redirect_pending = 0;
    g->armed = 0;
    g->render_pending = 0;
    if (g->shadow) {
        g->shadow->valid = 0;
        g->shadow->pending = 0;
    }
}

// A loaded block is outside input: register indices stay within R0-R15, a pixel cache names a block a
// plot could make (or none, with nothing pending), buffer countdowns stay within one access, registers
// keep the bits they have, and reserved bytes read 0.
void sanitize_loaded(SuperFx *g)
{
    g->sreg &= 15;
    g->dreg &= 15;
    for (SuperFxPixelCache *c : {&g->primary, &g->secondary}) {
        // A block above $1FFF cannot come from a plot. It would also make flush_pixel compute
        // wrong coordinates, so the cache is emptied.
        if (c->block > kLastBlock) {
            c->block = kNoBlock;
            c->pending = 0;
        }
        c->reserved = 0;
    }
    // No access takes longer than 6 master clocks, so a larger loaded countdown is clipped to one
    // access.
    if (g->romcl > 6)
        g->romcl = 6;
    if (g->ramcl > 6)
        g->ramcl = 6;
    g->pbr &= 0x7F;
    g->rombr &= 0x7F;
    g->rambr &= 1;
    g->bramr &= 1;
    g->cfgr &= 0xA0;
    g->clsr &= 1;
    g->scmr &= 0x3F;
    g->irq_pending = g->irq_pending ? 1 : 0;
    for (SuperFxRegister &r : g->r) {
        r.written = r.written ? 1 : 0;
        r.reserved = 0;
    }
    g->reserved69 = 0;
    g->reserved81 = 0;
    std::memset(g->reserved86, 0, sizeof(g->reserved86));
    std::memset(g->reserved93, 0, sizeof(g->reserved93));
    g->reserved647 = 0;
    std::memset(g->reserved689, 0, sizeof(g->reserved689));
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Shared with the enhancement services

void superfx_run_one(SuperFx *g)
{
    if (!(g->sfr & kSfrGo)) {
        // A stopped GSU still drains buffers and budget, so pending ROM and RAM accesses complete.
        spend(g, kIdleStepClocks);
        return;
    }
    if (g->hook_count && g->hook_position != kSuperFxNoHook && run_pc_hooks(g))
        return;
    g->instruction_count += 1;
    note_trace(g);
    // The address whose byte the fetch below places in the pipeline, which is the next step's
    // opcode.
    g->hook_position = (uint32_t)g->pbr << 16 | g->r[15].value;
    uint8_t opcode = g->pipeline;
    // Fetched before executing, so a branch or jump finds the following byte already in the
    // pipeline as its delay slot.
    g->pipeline = read_opcode(g, g->r[15].value);
    g->r[15].written = 0;
    execute(g, opcode);
    // Any write to R14 during the instruction, including by MOVE or a load, starts a ROM fetch for
    // GETB/GETC.
    if (g->r[14].written) {
        g->r[14].written = 0;
        start_rom_buffer(g);
    }
    if (g->r[15].written)
        g->r[15].written = 0;
    else
        g->r[15].value = (uint16_t)(g->r[15].value + 1);
}

bool superfx_run_until_stopped(SuperFx *g, uint64_t max_steps)
{
    // Does not check clock_credit: every step still charges it, possibly leaving it deep in debt
    // for the next sync.
    for (uint64_t steps = 0; (g->sfr & kSfrGo) && steps < max_steps; steps++)
        superfx_run_one(g);
    return (g->sfr & kSfrGo) == 0;
}

uint8_t superfx_peek_pixel(SuperFx *g, uint8_t x, uint8_t y)
{
    return read_pixel(g, x, y, false);
}

void superfx_flush_pixel_caches(SuperFx *g)
{
    flush_if_pending(g, &g->secondary);
    flush_if_pending(g, &g->primary);
}

// ---------------------------------------------------------------------------------------------------
// Lifecycle

bool superfx_built()
{
    return true;
}

SuperFx *superfx_create(const uint8_t *rom, size_t rom_size, uint8_t *ram, size_t ram_size)
{
    // calloc zeroes the whole record, including the parts reset_record leaves alone.
    SuperFx *g = static_cast<SuperFx *>(std::calloc(1, sizeof(SuperFx)));
    if (!g)
        return nullptr;
    // A null pointer and a zero size both mean no ROM, so rom_byte returns 0 and the mask stays 0.
    g->rom = rom && rom_size ? rom : nullptr;
    g->rom_size = g->rom ? (uint32_t)rom_size : 0;
    g->rom_mask = g->rom_size ? g->rom_size - 1 : 0;
    g->ram = ram && ram_size ? ram : nullptr;
    g->ram_size = g->ram ? (uint32_t)ram_size : 0;
    g->ram_mask = g->ram_size ? g->ram_size - 1 : 0;
    reset_record(g);
    return g;
}

void superfx_destroy(SuperFx *g)
{
    if (!g)
        return;
    superfx_release_enhancements(g);
    // Prevents close_job from matching a freed record.
    if (s_job_log.latest == g)
        s_job_log.latest = nullptr;
    std::free(g);
}

void superfx_reset(SuperFx *g)
{
    if (g)
        reset_record(g);
}

void superfx_sync(SuperFx *g, uint64_t target)
{
    if (!g)
        return;
    // A target behind the record's clock rewinds without running and drops any credit or debt.
    if (target < g->master_clock) {
        g->clock_credit = 0;
        g->master_clock = target;
        return;
    }
    g->clock_credit += (int64_t)(target - g->master_clock);
    g->master_clock = target;
    uint32_t steps = 0;
    // Stops with at most 5 clocks of credit left, since an idle step costs 6, or at the step cap.
    while (g->clock_credit > kMinStepBudget && steps < kMaxStepsPerSync) {
        if (superfx_is_quiet(g)) {
            // Idle steps only drain the budget: take them all at once.
            uint64_t idle = (uint64_t)g->clock_credit / kIdleStepClocks;
            if (idle > kMaxStepsPerSync - steps)
                idle = kMaxStepsPerSync - steps;
            g->clock_credit -= (int64_t)(idle * kIdleStepClocks);
            steps += (uint32_t)idle;
            continue;
        }
        superfx_run_one(g);
        steps += 1;
        // Runs after each real step, never for batched idle steps.
        superfx_enhance_after_step(g);
    }
}

void superfx_saveload(SuperFx *g, SaveLoadStream *stream)
{
    if (!g || !stream)
        return;
    const bool writing = RtlStateStreamWriting(stream);
    uint8_t block[kSuperFxSaveBlockSize];
    if (writing)
        std::memcpy(block, g, sizeof(block));
    stream->func(stream, block, sizeof(block));
    // A failed load returns before the copy, so the record is unchanged.
    if (writing || RtlStateStreamFailed(stream))
        return;
    std::memcpy(g, block, sizeof(block));
    sanitize_loaded(g);
    // The opcode in the pipeline came from the address before R15.
    g->hook_position = (g->sfr & kSfrGo) ? ((uint32_t)g->pbr << 16 | (uint16_t)(g->r[15].value - 1)) : kSuperFxNoHook;
    g->redirect_pending = 0;
}

// ---------------------------------------------------------------------------------------------------
// S-CPU side

uint8_t superfx_cpu_read_rom(SuperFx *g, uint32_t rom_offset, uint8_t)
{
    if (!g)
        return 0;
    // The pattern repeats every 16 bytes of offset; the third argument is unused.
    if (superfx_owns_rom(g))
        return kRomBusPattern[rom_offset & 15];
    return rom_byte(g, rom_offset);
}

uint8_t superfx_cpu_read_ram(SuperFx *g, uint32_t ram_offset, uint8_t fallback)
{
    if (!g)
        return fallback;
    // While the GSU runs and owns RAM, the S-CPU gets the caller's fallback, typically open-bus.
    if ((g->sfr & kSfrGo) && (g->scmr & kScmrRamToGsu))
        return fallback;
    return ram_byte(g, ram_offset);
}

// Writes go through even while the GSU owns RAM.
void superfx_cpu_write_ram(SuperFx *g, uint32_t ram_offset, uint8_t value)
{
    if (g)
        ram_store(g, ram_offset, value);
}

uint8_t superfx_cpu_peek_io(const SuperFx *g, uint16_t address, bool *read_has_effect)
{
    if (read_has_effect)
        *read_has_effect = false;
    if (!g)
        return 0;
    // The window repeats every $400 bytes. From $100 the cache is addressed relative to CBR: with
    // CBR $0120, $100 reads cache byte $120.
    uint16_t a = address & 0x3FF;
    if (a >= 0x100 && a < 0x300)
        return g->cache[(a - 0x100 + g->cbr) & 511];
    if (a < 0x20) {
        // $00-$1F are R0-R15, low byte first: $1D is R14's high byte.
        uint16_t value = g->r[a >> 1].value;
        return (uint8_t)((a & 1) ? value >> 8 : value);
    }
    switch (a) {
    case 0x30:
        return (uint8_t)g->sfr;
    case 0x31:
        // Reading the high byte acknowledges the IRQ.
        if (read_has_effect)
            *read_has_effect = (g->sfr & kSfrIrq) || g->irq_pending;
        return (uint8_t)(g->sfr >> 8);
    case 0x34:
        return g->pbr;
    case 0x36:
        return g->rombr;
    case 0x3B:
        return g->vcr;
    case 0x3C:
        return g->rambr;
    case 0x3E:
        return (uint8_t)g->cbr;
    case 0x3F:
        return (uint8_t)(g->cbr >> 8);
    default:
        return 0;
    }
}

uint8_t superfx_cpu_read_io(SuperFx *g, uint16_t address)
{
    if (!g)
        return 0;
    uint8_t value = superfx_cpu_peek_io(g, address, nullptr);
    if ((address & 0x3FF) == 0x31) {
        g->sfr &= (uint16_t)~kSfrIrq;
        g->irq_pending = 0;
    }
    return value;
}

void superfx_cpu_write_io(SuperFx *g, uint16_t address, uint8_t value)
{
    if (!g)
        return;
    uint16_t a = address & 0x3FF;
    if (a >= 0x100 && a < 0x300) {
        // A line becomes valid when its last byte (offset 15) is written, so code uploaded by the
        // S-CPU is not refetched from the bus.
        uint32_t index = (a - 0x100 + g->cbr) & 511;
        g->cache[index] = value;
        if ((index & 15) == 15)
            g->cache_valid[index >> 4] = 1;
        return;
    }
    if (a < 0x20) {
        SuperFxRegister &r = g->r[a >> 1];
        r.value = (a & 1) ? (uint16_t)((r.value & 0x00FF) | value << 8) : (uint16_t)((r.value & 0xFF00) | value);
        r.written = 1;
        // Either byte of R14 starts a ROM fetch. Writing R15's high byte ($1F) launches the GSU,
        // so R15's low byte goes first.
        if ((a >> 1) == 14)
            start_rom_buffer(g);
        if (a == 0x1F)
            launch(g);
        return;
    }
    switch (a) {
    case 0x30: {
        bool was_running = (g->sfr & kSfrGo) != 0;
        g->sfr = (uint16_t)((g->sfr & 0xFF00) | value);
        // Clearing GO from the S-CPU drops the cache and resets CBR to 0.
        if (was_running && !(g->sfr & kSfrGo)) {
            invalidate_cache(g);
            g->cbr = 0;
        }
        break;
    }
    case 0x31:
        g->sfr = (uint16_t)((g->sfr & 0x00FF) | value << 8);
        break;
    case 0x33:
        g->bramr = value & 1;
        break;
    case 0x34:
        // Program code in the cache came from the old bank, so the cache is cleared.
        g->pbr = value & 0x7F;
        invalidate_cache(g);
        break;
    case 0x37:
        g->cfgr = value & 0xA0;
        break;
    case 0x38:
        g->scbr = value;
        break;
    case 0x39:
        g->clsr = value & 1;
        break;
    case 0x3A:
        g->scmr = value & 0x3F;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------
// Job log and getters

uint32_t superfx_job_log(SuperFxJobLogEntry *out, uint32_t capacity)
{
    if (!out || capacity == 0)
        return 0;
    const uint64_t ring = kSuperFxJobLogEntries;
    uint64_t available = s_job_log.count < ring ? s_job_log.count : ring;
    uint32_t n = capacity < available ? capacity : (uint32_t)available;
    // Returns the newest n entries, oldest first. With count 70 and capacity 10, and a ring of at
    // least 10 entries, it copies launches 60-69.
    uint64_t first = s_job_log.count - n;
    for (uint32_t k = 0; k < n; k++)
        out[k] = s_job_log.entries[(first + k) % kSuperFxJobLogEntries];
    return n;
}

void superfx_job_log_reset()
{
    // Also clears latest, so no GSU can close an entry after the reset.
    std::memset(&s_job_log, 0, sizeof(s_job_log));
}

bool superfx_is_running(const SuperFx *g)
{
    return g && (g->sfr & kSfrGo);
}

bool superfx_is_quiet(const SuperFx *g)
{
    // superfx_sync batches idle steps only when this holds, so a pending buffer or enhancement
    // still gets real steps.
    return !g || (!(g->sfr & kSfrGo) && g->romcl == 0 && g->ramcl == 0 && !superfx_enhance_pending(g));
}

bool superfx_owns_rom(const SuperFx *g)
{
    return g && (g->sfr & kSfrGo) && (g->scmr & kScmrRomToGsu);
}

uint16_t superfx_reg(const SuperFx *g, uint32_t n)
{
    return g ? g->r[n & 15].value : 0;
}

void superfx_set_reg(SuperFx *g, uint32_t n, uint16_t value)
{
    if (!g)
        return;
    // Unlike set_reg, this leaves the written flag alone. R14 starts its ROM fetch right away
    // instead.
    g->r[n & 15].value = value;
    if ((n & 15) == 14)
        start_rom_buffer(g);
}

uint8_t superfx_ram_peek(const SuperFx *g, uint16_t address)
{
    if (!g)
        return 0;
    // A write still pending is served from RAMDR. Only the 16-bit address is compared, not the
    // bank.
    if (g->ramcl && g->ramar == address)
        return g->ramdr;
    return ram_byte(g, (uint32_t)(g->rambr & 1) << 16 | address);
}
