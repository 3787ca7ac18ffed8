// Interpreter bridge bus: the four callbacks of the interpreter core over the guest bus. They time each
// access while an instruction executes, count the access kinds the idle detectors need (writes, reads
// that are not ROM, reads of things that change without the CPU writing), and keep the audio unit
// caught up by accumulating an APU debt that is paid in batches and always before an APU-port access.
// Threading: emulation thread only; the audio unit is touched only under RtlApuLock.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/apu.h"
#include "console/cart.h"
#include "console/snes.h"
#include "platform/platform_apu_lock.h"
#include "platform/platform_switches.h"
#include "runtime/apu_sync.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_internal.h"

uint64_t g_interp_bridge_write_epoch = 0;
// The bus part of the bridge's record, bound once before main: every access of every instruction charges
// it, so it is not looked up per access.
static BridgeBusState &s_bus = interp_bridge_state().bus;

// SPC700 cycles per master clock: 32040 * 32 / (1364 * 262 * 60).
static const double kSpcCyclesPerMaster = 0.0478162566318193;
static const uint32_t kApuPortDiagWriteLimit = 131072;
static const uint32_t kApuPortDiagReadLimit = 256;

static uint32_t s_apu_port_diag_writes = 0;
static uint32_t s_apu_port_diag_reads = 0;
static int32_t s_apu_port_diag_last_read = -1;

static bool regwrite_diag()
{
    return g_switches.regwrite_diag;
}

static bool apu_port_diag()
{
    return g_switches.apu_port_diag;
}

// CORVANE_LLE_APU_FLUSH_THRESH: 1024 master clocks unless set; the registry keeps it at 0 or more.
int64_t bridge_apu_flush_threshold()
{
    return g_switches.lle_apu_flush_thresh;
}

static Cart *machine_cart() { return g_snes ? g_snes->cart : nullptr; }

static bool cart_is_sdd1()
{
    Cart *cart = machine_cart();
    return cart && cart->type == kCartSdd1;
}

static bool cart_has_sa1()
{
    Cart *cart = machine_cart();
    return cart && cart->type == kCartSa1 && cart->sa1 != nullptr;
}

static bool cart_has_superfx()
{
    Cart *cart = machine_cart();
    return cart && cart->type == kCartSuperFx && cart->superfx != nullptr;
}

static bool rom_mapped(uint8_t bank, uint16_t offset)
{
    Cart *cart = machine_cart();
    return cart && cart_getRomPtr(cart, bank, offset) != nullptr;
}

// Plain LoROM/HiROM boards map ROM in fixed 4 KiB chunks, so the chunk's host pointer can be kept: code
// fetches then skip the board's address decoding. A chunk is kept only where the guest bus reads the ROM
// byte itself (no SRAM, no open-bus window, contiguous in the image); anything else takes the full path.
// The table is rebuilt whenever the cartridge, its image or its layout changes.
struct RomChunkCache {
    const Cart *cart;
    const uint8_t *rom;
    uint32_t rom_size;
    uint32_t sram_size;
    uint8_t type;
    uint8_t known[256 * 16];     // 0 not looked at, 1 ROM chunk, 2 anything else
    const uint8_t *base[256 * 16];
};
static RomChunkCache s_rom_chunks;
// 1 while the run core executes one instruction with the table checked against the cartridge at its start:
// nothing an instruction does reaches a cartridge load, so its accesses need not check again.
static int32_t s_rom_table_checked = 0;

static bool rom_chunk_table_current(const Cart *cart)
{
    const RomChunkCache &c = s_rom_chunks;
    return c.cart == cart && c.rom == cart->rom && c.rom_size == cart->romSize && c.sram_size == cart->sramSize &&
           c.type == cart->type;
}

// Looks at one chunk the first time it is asked for; the table is reset when the cartridge changed.
static __attribute__((noinline)) const uint8_t *rom_chunk_fill(Cart *cart, uint8_t bank, uint16_t offset)
{
    RomChunkCache &c = s_rom_chunks;
    if (!rom_chunk_table_current(cart)) {
        std::memset(c.known, 0, sizeof(c.known));
        c.cart = cart;
        c.rom = cart->rom;
        c.rom_size = cart->romSize;
        c.sram_size = cart->sramSize;
        c.type = cart->type;
    }
    uint32_t index = (uint32_t)bank << 4 | offset >> 12;
    if (c.known[index] == 1)
        return c.base[index];
    if (c.known[index] == 2)
        return nullptr;
    c.known[index] = 2;
    uint16_t first = (uint16_t)(offset & 0xF000), last = (uint16_t)(first | 0x0FFF);
    if (cart->type != kCartLoRom && cart->type != kCartHiRom)
        return nullptr;
    if (!(bank & 0x40) && first < 0x8000)
        return nullptr;
    if (cpu_sram_offset(bank, first) >= 0 || cpu_sram_offset(bank, last) >= 0)
        return nullptr;
    const uint8_t *p = cart_getRomPtr(cart, bank, first);
    if (!p || cart_getRomPtr(cart, bank, last) != p + 0x0FFF)
        return nullptr;
    c.known[index] = 1;
    c.base[index] = p;
    return p;
}

// The hot path: a chunk already known to be ROM, on the cartridge the table was built for.
static inline const uint8_t *rom_chunk(Cart *cart, uint8_t bank, uint16_t offset)
{
    const RomChunkCache &c = s_rom_chunks;
    uint32_t index = (uint32_t)bank << 4 | offset >> 12;
    if (c.known[index] == 1 && rom_chunk_table_current(cart))
        return c.base[index];
    return rom_chunk_fill(cart, bank, offset);
}

static inline void charge_timing(uint32_t addr24)
{
    if (s_bus.timing_active) {
        s_bus.cycles++;
        s_bus.master += cpu_region_speed(addr24);
    }
}

static inline bool is_apu_port(uint8_t bank, uint16_t offset)
{
    return !(bank & 0x40) && offset >= 0x2140 && offset <= 0x217F;
}

// Offsets of the $2000-$7FFF window (banks with bit 6 clear) whose reads can change without a CPU write.
static inline bool is_dynamic_register(uint16_t offset)
{
    return (offset >= 0x2134 && offset <= 0x217F) || (offset >= 0x3000 && offset <= 0x32FF) || offset == 0x4016 ||
           offset == 0x4017 || offset == 0x4212;
}

// The SuperFX's register and cache window, whose reads the spin detector may skip over.
static inline bool is_chip_window(uint16_t offset)
{
    return offset >= 0x3000 && offset <= 0x32FF;
}

// Notes the value read at a dynamic address; true (and one more unit of progress) when it differs from the
// one read there before.
static inline bool cache_value(uint32_t addr24, uint8_t value)
{
    uint32_t bank = addr24 >> 16;
    uint32_t slot = ((addr24 >> 8) ^ bank ^ addr24) & (kBridgeDynamicSlots - 1);
    BridgeDynamicSlot &s = s_bus.dynamic_values[slot];
    if (s.valid && s.address == addr24 && s.value == value)
        return false;
    s_bus.dynamic_progress_epoch++;
    s.address = addr24;
    s.value = value;
    s.valid = 1;
    return true;
}

static inline void note_chip_read(uint32_t addr24, uint8_t value)
{
    s_bus.chip_read_ring[s_bus.chip_reads++ % kBridgeChipReadRing] = BridgeChipRead{addr24, value};
}

static uint8_t dynamic_read(CpuState *cpu, uint32_t addr24)
{
    uint8_t bank = (uint8_t)(addr24 >> 16);
    uint16_t offset = (uint16_t)addr24;
    s_bus.continuous_read_epoch++;
    if (is_apu_port(bank, offset))
        bridge_apu_flush(cpu);
    uint8_t value = cpu_read8(cpu, bank, offset);
    cache_value(addr24, value);
    return value;
}

// A read of the coprocessor's registers (the volatile epoch already counted it): continuous only when it
// returns something new, so that a loop polling a status that holds still repeats for the spin detector.
static uint8_t chip_register_read(CpuState *cpu, uint32_t addr24)
{
    uint8_t value = cpu_read8(cpu, (uint8_t)(addr24 >> 16), (uint16_t)addr24);
    if (cache_value(addr24, value))
        s_bus.continuous_read_epoch++;
    note_chip_read(addr24, value);
    s_bus.chip_volatile_reads++;
    return value;
}

// A read in cartridge space that is not a dynamic class: the ROM byte, or a volatile read.
static inline uint8_t rom_read(CpuState *cpu, uint8_t bank, uint16_t offset)
{
    Cart *cart = machine_cart();
    if (cart) {
        if (const uint8_t *chunk = rom_chunk(cart, bank, offset)) {
            // Exactly what the guest bus does for a ROM byte on these boards.
            cart_note_cpu_bus(cart, bank, offset);
            uint8_t value = chunk[offset & 0x0FFF];
            cpu->open_bus = value;
            return value;
        }
    }
    if (!rom_mapped(bank, offset))
        s_bus.volatile_read_epoch++;
    return cpu_read8(cpu, bank, offset);
}

// Everything but a byte of a known ROM chunk: the classes of reads the idle detectors count.
static __attribute__((noinline)) uint8_t bus_read_classified(CpuState *cpu, uint32_t addr24)
{
    uint8_t bank = (uint8_t)(addr24 >> 16);
    uint16_t offset = (uint16_t)addr24;
    if (bank == 0x7E || bank == 0x7F)
        return cart_is_sdd1() ? dynamic_read(cpu, addr24) : cpu_read8(cpu, bank, offset);
    if (!(bank & 0x40)) {
        if (offset < 0x2000)
            return dynamic_read(cpu, addr24);
        if (offset < 0x8000) {
            s_bus.volatile_read_epoch++;
            if (is_chip_window(offset) && cart_has_superfx())
                return chip_register_read(cpu, addr24);
            if (is_dynamic_register(offset))
                return dynamic_read(cpu, addr24);
            return cpu_read8(cpu, bank, offset);
        }
        return rom_read(cpu, bank, offset);
    }
    bool sdd1 = cart_is_sdd1();
    if (sdd1 && bank >= 0xC0) {
        // The S-DD1 decompresses into these banks: what is read there is not the ROM's byte.
        s_bus.volatile_read_epoch++;
        return dynamic_read(cpu, addr24);
    }
    if (!sdd1)
        return rom_read(cpu, bank, offset);
    if (!rom_mapped(bank, offset))
        s_bus.volatile_read_epoch++;
    return dynamic_read(cpu, addr24);
}

// A byte of a ROM chunk already in the table, where the read would reach rom_read: null otherwise.
static inline const uint8_t *known_rom_byte(uint32_t addr24)
{
    uint8_t bank = (uint8_t)(addr24 >> 16);
    uint16_t offset = (uint16_t)addr24;
    if ((bank & 0xFE) == 0x7E || (!(bank & 0x40) && offset < 0x8000))
        return nullptr;
    const RomChunkCache &c = s_rom_chunks;
    uint32_t index = (uint32_t)bank << 4 | offset >> 12;
    if (c.known[index] != 1)
        return nullptr;
    if (!s_rom_table_checked) {
        Cart *cart = machine_cart();
        if (!cart || !rom_chunk_table_current(cart))
            return nullptr;
    }
    return c.base[index] + (offset & 0x0FFF);
}

void bridge_rom_table_check_begin()
{
    Cart *cart = machine_cart();
    s_rom_table_checked = cart && rom_chunk_table_current(cart) ? 1 : 0;
}

void bridge_rom_table_check_end() { s_rom_table_checked = 0; }

uint8_t bridge_rom_table_check_begin_peek(uint32_t pc24, bool *known)
{
    bridge_rom_table_check_begin();
    const uint8_t *p = known_rom_byte(pc24 & 0xFFFFFF);
    *known = p != nullptr;
    return p ? *p : 0;
}

uint8_t bridge_bus_read(void *owner, uint32_t addr24)
{
    CpuState *cpu = static_cast<CpuState *>(owner);
    addr24 &= 0xFFFFFF;
    charge_timing(addr24);
    if (const uint8_t *p = known_rom_byte(addr24)) {
        // Exactly what rom_read does for a byte of a known chunk.
        uint8_t value = *p;
        cart_note_cpu_bus(g_snes->cart, (uint8_t)(addr24 >> 16), (uint16_t)addr24);
        cpu->open_bus = value;
        return value;
    }
    return bus_read_classified(cpu, addr24);
}


static void sync_apu_after_port_write()
{
    if (!g_snes || !g_snes->apu)
        return;
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    RtlApuUnlock();
}

void bridge_bus_write(void *owner, uint32_t addr24, uint8_t value)
{
    CpuState *cpu = static_cast<CpuState *>(owner);
    addr24 &= 0xFFFFFF;
    uint8_t bank = (uint8_t)(addr24 >> 16);
    uint16_t offset = (uint16_t)addr24;
    bool diag = regwrite_diag() && offset >= 0x2100 && offset <= 0x43FF;
    if (diag)
        std::fprintf(stderr, "[regwrite] -> $%04X = %02X\n", offset, value);
    charge_timing(addr24);
    g_interp_bridge_write_epoch++;
    if (is_apu_port(bank, offset)) {
        if (apu_port_diag() && s_apu_port_diag_writes < kApuPortDiagWriteLimit) {
            s_apu_port_diag_writes++;
            std::fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", offset, value,
                         (unsigned long long)cpu->master_cycles);
        }
        bridge_apu_flush(cpu);
        cpu_write8(cpu, bank, offset, value);
        sync_apu_after_port_write();
    } else {
        cpu_write8(cpu, bank, offset, value);
    }
    if (diag)
        std::fprintf(stderr, "[regwrite]    $%04X done\n", offset);
}

static inline bool word_window(uint32_t addr_lo, uint32_t addr_hi)
{
    uint16_t offset = (uint16_t)addr_lo;
    return addr_hi == addr_lo + 1 && offset >= 0x2000 && offset <= 0x5FFE && !((addr_lo >> 16) & 0x40);
}

bool bridge_bus_read_word(void *owner, uint32_t addr_lo, uint32_t addr_hi, uint16_t *out)
{
    CpuState *cpu = static_cast<CpuState *>(owner);
    addr_lo &= 0xFFFFFF;
    addr_hi &= 0xFFFFFF;
    if (!word_window(addr_lo, addr_hi))
        return false;
    uint8_t bank = (uint8_t)(addr_lo >> 16);
    uint16_t offset = (uint16_t)addr_lo;
    charge_timing(addr_lo);
    charge_timing(addr_hi);
    s_bus.volatile_read_epoch++;
    uint16_t word;
    if (is_chip_window(offset) && is_chip_window((uint16_t)(offset + 1)) && cart_has_superfx()) {
        word = cpu_read16(cpu, bank, offset);
        bool low_new = cache_value(addr_lo, (uint8_t)word);
        bool high_new = cache_value(addr_hi, (uint8_t)(word >> 8));
        if (low_new || high_new)
            s_bus.continuous_read_epoch++;
        note_chip_read(addr_lo, (uint8_t)word);
        note_chip_read(addr_hi, (uint8_t)(word >> 8));
        s_bus.chip_volatile_reads++;
    } else if (is_dynamic_register(offset) || is_dynamic_register((uint16_t)(offset + 1))) {
        s_bus.continuous_read_epoch++;
        if (is_apu_port(bank, offset))
            bridge_apu_flush(cpu);
        word = cpu_read16(cpu, bank, offset);
        cache_value(addr_lo, (uint8_t)word);
        cache_value(addr_hi, (uint8_t)(word >> 8));
    } else {
        word = cpu_read16(cpu, bank, offset);
    }
    if (offset == 0x2140 && apu_port_diag() && (int32_t)word != s_apu_port_diag_last_read &&
        s_apu_port_diag_reads < kApuPortDiagReadLimit) {
        s_apu_port_diag_reads++;
        s_apu_port_diag_last_read = word;
        std::fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", word,
                     (unsigned long long)cpu->master_cycles, (unsigned long long)s_bus.apu_pending_master);
    }
    *out = word;
    return true;
}

bool bridge_bus_write_word(void *owner, uint32_t addr_lo, uint32_t addr_hi, uint16_t value, int rmw)
{
    CpuState *cpu = static_cast<CpuState *>(owner);
    addr_lo &= 0xFFFFFF;
    addr_hi &= 0xFFFFFF;
    // A read-modify-write stores high byte first; the word path cannot keep that order.
    if (rmw || !word_window(addr_lo, addr_hi))
        return false;
    uint8_t bank = (uint8_t)(addr_lo >> 16);
    uint16_t offset = (uint16_t)addr_lo;
    charge_timing(addr_lo);
    charge_timing(addr_hi);
    g_interp_bridge_write_epoch++;
    if (!is_apu_port(bank, offset)) {
        cpu_write16(cpu, bank, offset, value);
        return true;
    }
    if (apu_port_diag() && s_apu_port_diag_writes < kApuPortDiagWriteLimit) {
        s_apu_port_diag_writes++;
        std::fprintf(stderr, "[apu_port] writew $%04X=%04X master=%llu\n", offset, value,
                     (unsigned long long)cpu->master_cycles);
    }
    bridge_apu_flush(cpu);
    cpu_write16(cpu, bank, offset, value);
    sync_apu_after_port_write();
    return true;
}

static bool apu_follows_timeline()
{
    if (!rtl_apu_frame_timeline_active())
        return false;
    bool scheduled = rtl_apu_extended_frame_timing() && g_snes && g_snes->apu && g_snes->apu->timeBaseValid;
    return scheduled || cart_has_sa1();
}

void bridge_apu_flush(CpuState *cpu)
{
    if (g_switches.interp_noapu) {
        s_bus.apu_pending_master = 0;
        return;
    }
    if (s_bus.apu_pending_master == 0)
        return;
    RtlApuLock();
    if (apu_follows_timeline()) {
        g_apu_last_sync_master = cpu->master_cycles;
        rtl_sync_apu_to_cpu_locked();
    } else {
        if (g_snes)
            g_snes->apuCatchupCycles += (double)s_bus.apu_pending_master * kSpcCyclesPerMaster;
        g_apu_last_sync_master = cpu->master_cycles;
        if (g_snes)
            snes_catchupApu(g_snes);
        rtl_sync_apu_to_cpu_locked();
    }
    RtlApuUnlock();
    s_bus.apu_pending_master = 0;
}

void bridge_apu_debt_add(CpuState *cpu, uint64_t delta)
{
    // On SA-1 boards with the frame timeline running, the audio unit follows the timeline instead.
    if (cart_has_sa1() && rtl_apu_frame_timeline_active() && !rtl_apu_extended_frame_timing())
        return;
    s_bus.apu_pending_master += delta;
    if ((int64_t)s_bus.apu_pending_master >= bridge_apu_flush_threshold())
        bridge_apu_flush(cpu);
}

uint64_t interp_bridge_apu_debt() { return s_bus.apu_pending_master; }

void interp_bridge_reset_dynamic_cache()
{
    std::memset(s_bus.dynamic_values, 0, sizeof(s_bus.dynamic_values));
    s_bus.continuous_read_epoch = 0;
    s_bus.dynamic_progress_epoch = 0;
    s_bus.volatile_read_epoch = 0;
    s_bus.chip_reads = 0;
    s_bus.chip_volatile_reads = 0;
    g_interp_bridge_write_epoch = 0;
}
