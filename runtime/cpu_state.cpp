// CpuState and the guest bus of translated code: work RAM first (the hot path), then I/O through the
// register dispatch, then the cartridge by board type, with SRAM and ROM resolved here. Also the region
// speeds, the block charge, DRAM refresh and the two diagnostic work-RAM write logs.
// Threading: emulation thread only.
#include "runtime/cpu_state.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/snes.h"
#include "console/trace_hooks.h"
#include "platform/platform_switches.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"
#include "runtime/register_dispatch.h"

// The one register file behind every guest access in this file; the logs and the refresh code read
// and move its fields directly.
CpuState g_cpu;
// cpu_charge_block treats only the value 1 as fast, while cpu_region_speed treats any nonzero
// value as fast.
uint8_t g_memsel = 0;
// Both estimates grow by kIoTouchEstimate for each I/O access in count_io, but the APU one grows
// only for $2140-$217F.
uint64_t g_main_cpu_cycles_estimate = 0;
uint64_t g_apu_pace_cycles_estimate = 0;
// Master-clock mark up to which refresh has been charged. A value of 0 means no mark yet, so the
// first snes_refresh_charge only records the current clock.
uint64_t g_refresh_charged_upto = 0;
CpuStageWindowStoreHook g_stage_window_store_hook = nullptr;

// Incremented once for each I/O access through this bus; a word access counts once.
static uint64_t s_hw_touch_count = 0;
// Counts CPU writes to $2140-$2143, once for each write8 or write16.
static uint64_t s_apu_writes_logged = 0;
// Clocks of a partial line carried from one refresh charge to the next. After any charge it is 0,
// the elapsed time itself, or elapsed modulo the line length, so it is always below
// kRefreshLineClocks.
static uint64_t s_refresh_phase = 0;

static const uint32_t kIoTouchEstimate = 256;
static const uint64_t kRefreshLineClocks = 1364;
static const uint64_t kRefreshClocksPerLine = 40;
// Elapsed times above this are dropped instead of charged, in snes_refresh_charge and in
// snes_refresh_due alike.
static const uint64_t kRefreshMaxElapsed = 4097 * kRefreshLineClocks - 1;

void cpu_state_init(CpuState *state, uint8_t *ram)
{
    *state = CpuState{};
    // After every field is zeroed, the flag bytes are set to match P: 0x34 is 0x20|0x10|0x04,
    // which are the m, x and i bits. e starts at 1 and S at $01FF.
    state->S = 0x01FF;
    state->P = 0x34;
    state->m = 1;
    state->x = 1;
    state->e = 1;
    state->i = 1;
    state->ram = ram;
}

// ---------------------------------------------------------------------------------------------------
// Region speeds and charging

void cpu_charge_block(CpuState *state, uint32_t cycles)
{
    // Saves the pre-charge clock in master_prev, then charges 6 master clocks per cycle when
    // FastROM is selected and the code runs in bank $80 or above, else 8. Example: 10 cycles in
    // bank $80 with g_memsel 1 add 60; in bank $00 they add 80.
    state->cpu_cycles += cycles;
    state->master_prev = state->master_cycles;
    uint64_t per_cycle = (g_memsel == 1 && state->PB >= 0x80) ? 6 : 8;
    state->master_cycles += (uint64_t)cycles * per_cycle;
}

void rtl_snes_charge_master_cycles(Snes *snes, uint64_t clocks)
{
    // The clock moves before the sync, so the machine catches up to the new total.
    g_cpu.master_cycles += clocks;
    snes_sync_master_clock(snes, g_cpu.master_cycles);
}

// ---------------------------------------------------------------------------------------------------
// DRAM refresh

void snes_refresh_charge()
{
    // Charges refresh for the whole lines elapsed since the mark and carries the leftover clocks
    // in s_refresh_phase.
    uint64_t now = g_cpu.master_cycles;
    // A mark of zero, or one ahead of the clock, only re-anchors the mark; nothing is charged.
    if (g_refresh_charged_upto == 0 || g_refresh_charged_upto > now) {
        g_refresh_charged_upto = now;
        return;
    }
    uint64_t elapsed = now - g_refresh_charged_upto + s_refresh_phase;
    if (elapsed > kRefreshMaxElapsed) {
        // A jump this long is a load or a reset, not guest time: charging it would stall the guest.
        s_refresh_phase = 0;
    } else if (elapsed < kRefreshLineClocks) {
        s_refresh_phase = elapsed;
    } else {
        // Example: mark 1000, now 4000, phase 100 gives elapsed 3100. Two whole lines add 80
        // clocks, and 3100 - 2728 = 372 carries over.
        s_refresh_phase = elapsed % kRefreshLineClocks;
        g_cpu.master_cycles += (elapsed / kRefreshLineClocks) * kRefreshClocksPerLine;
    }
    // The mark includes the refresh just added, so those added clocks never count as elapsed time
    // on the next call.
    g_refresh_charged_upto = g_cpu.master_cycles;
}

uint64_t snes_refresh_due(uint64_t clocks)
{
    // Same arithmetic as snes_refresh_charge but with no side effects. Example: clocks 2800 with
    // phase 0 gives 2 lines, so 80 clocks.
    uint64_t elapsed = clocks + s_refresh_phase;
    if (elapsed > kRefreshMaxElapsed || elapsed < kRefreshLineClocks)
        return 0;
    return (elapsed / kRefreshLineClocks) * kRefreshClocksPerLine;
}

void snes_refresh_exempt()
{
    // Moves the mark to now without charging, so time up to here never incurs refresh; the phase
    // is kept.
    g_refresh_charged_upto = g_cpu.master_cycles;
}

void snes_refresh_state_get(uint64_t *phase_out, uint64_t *charged_upto_out)
{
    // Either pointer may be null, which skips that value.
    if (phase_out)
        *phase_out = s_refresh_phase;
    if (charged_upto_out)
        *charged_upto_out = g_refresh_charged_upto;
}

void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto)
{
    // Sets both values with no checks. A charged_upto of 0 makes the next charge only re-anchor.
    s_refresh_phase = phase;
    g_refresh_charged_upto = charged_upto;
}

// ---------------------------------------------------------------------------------------------------
// SRAM and ROM

static Cart *machine_cart()
{
    // Null when there is no machine.
    return g_snes ? g_snes->cart : nullptr;
}

int32_t cpu_sram_offset(uint8_t bank, uint16_t address)
{
    Cart *cart = machine_cart();
    // Returns -1 with no cartridge or no SRAM. The mask keeps offsets inside sramSize only when
    // that size is a power of two.
    if (!cart || !cart->sram || cart->sramSize == 0)
        return -1;
    uint32_t mask = cart->sramSize - 1;
    switch (cart->type) {
    case kCartLoRom: {
        // LoROM SRAM sits at $0000-$7FFF of banks $70-$7D and $F0-$FD, 32 KiB per bank by the low
        // bank nibble. Example: $71:1234 with 32 KiB of SRAM gives (1*0x8000+0x1234)&0x7FFF =
        // 0x1234, and $F1:1234 gives the same.
        bool window = (bank >= 0x70 && bank <= 0x7D) || (bank >= 0xF0 && bank <= 0xFD);
        if (window && address < 0x8000)
            return (int32_t)(((uint32_t)(bank & 0x0F) * 0x8000u + address) & mask);
        return -1;
    }
    case kCartHiRom:
        // HiROM SRAM is the $6000-$7FFF window of banks $00-$3F and $80-$BF, 8 KiB per bank.
        // Example: $21:6100 is 0x21*0x2000+0x100 before the mask, so 0x100 with 8 KiB of SRAM.
        if ((bank & 0x40) == 0 && address >= 0x6000 && address < 0x8000)
            return (int32_t)(((uint32_t)(bank & 0x3F) * 0x2000u + (address & 0x1FFF)) & mask);
        return -1;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
        // DSP-1 boards map one 8 KiB window, at the same offset in every bank $20-$3F and $A0-$BF.
        if (((bank >= 0x20 && bank <= 0x3F) || (bank >= 0xA0 && bank <= 0xBF)) && address >= 0x6000 &&
            address < 0x8000)
            return (int32_t)((address & 0x1FFFu) & mask);
        return -1;
    default:
        return -1;
    }
}

static bool rom_buffer_holds(const uint8_t *p, size_t count)
{
    Cart *cart = machine_cart();
    if (!cart || !cart->rom || !p)
        return false;
    // True when all count bytes from p lie inside the ROM buffer; a p below the buffer fails the
    // first test before the subtraction.
    return p >= cart->rom && (size_t)(p - cart->rom) + count <= cart->romSize;
}

// ---------------------------------------------------------------------------------------------------
// Reads

static bool is_system_bank(uint8_t bank)
{
    // Bit 6 clear selects banks $00-$3F and $80-$BF.
    return (bank & 0x40) == 0;
}

static bool is_io(uint8_t bank, uint16_t address)
{
    // The I/O page $2000-$5FFF of a system bank.
    return is_system_bank(bank) && address >= 0x2000 && address < 0x6000;
}

static void count_io(uint16_t address)
{
    g_main_cpu_cycles_estimate += kIoTouchEstimate;
    if (address >= 0x2140 && address <= 0x217F)
        g_apu_pace_cycles_estimate += kIoTouchEstimate;
    s_hw_touch_count += 1;
}

static void note_bus(uint8_t bank, uint16_t address)
{
    Cart *cart = machine_cart();
    // Every CPU access, byte or word, is reported once before it happens.
    if (cart)
        cart_note_cpu_bus(cart, bank, address);
}

// The cartridge step of a read, by board: true with the byte when the board answers the address itself.
enum class CartRoute { Cartridge, SramOrRom, OpenBus };

static CartRoute cart_route(const Cart *cart, uint8_t bank, uint16_t address)
{
    // With no cart, read_sram_or_rom reaches RomPtr, because cpu_sram_offset returns -1 without a
    // cart.
    if (!cart)
        return CartRoute::SramOrRom;
    bool window = address >= 0x6000 && address < 0x8000;
    switch (cart->type) {
    case kCartSuperFx:
    case kCartSa1:
        // SuperFX and SA-1 boards take every cartridge-area access.
        return CartRoute::Cartridge;
    case kCartCx4:
        // The Cx4 answers only its $6000-$7FFF window in system banks.
        return (window && is_system_bank(bank)) ? CartRoute::Cartridge : CartRoute::SramOrRom;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
        // (bank & 0x60) == 0 limits the DSP-1 window to banks $00-$1F and $80-$9F.
        return (window && (bank & 0x60) == 0) ? CartRoute::Cartridge : CartRoute::SramOrRom;
    case kCartLoRom:
        // Nothing answers $6000-$7FFF of a LoROM system bank: the data bus keeps its last byte.
        if (window && is_system_bank(bank) && cpu_sram_offset(bank, address) < 0)
            return CartRoute::OpenBus;
        return CartRoute::SramOrRom;
    default:
        return CartRoute::SramOrRom;
    }
}

static uint8_t read_sram_or_rom(Cart *cart, uint8_t bank, uint16_t address)
{
    int32_t offset = cpu_sram_offset(bank, address);
    if (offset >= 0)
        return cart->sram[offset];
    return *RomPtr((uint32_t)bank << 16 | address);
}

static uint8_t read_byte(CpuState *state, uint8_t bank, uint16_t address)
{
    uint8_t value;
    // Work RAM is checked first. Banks $7E and $7F have bit 6 set, so they never reach the
    // system-bank tests, and the low mirror maps $0000-$1FFF of each system bank onto the first 8
    // KiB.
    if (bank == 0x7E) {
        value = state->ram[address];
    } else if (bank == 0x7F) {
        value = state->ram[0x10000u + address];
    } else if (is_system_bank(bank) && address < 0x2000) {
        value = state->ram[address];
    } else if (is_io(bank, address)) {
        count_io(address);
        // The current open_bus byte is handed to the register read as its fallback.
        value = ReadRegOpenBus(address, state->open_bus);
    } else {
        Cart *cart = machine_cart();
        switch (cart_route(cart, bank, address)) {
        case CartRoute::Cartridge:
            value = cart_read(cart, bank, address);
            break;
        case CartRoute::OpenBus:
            value = state->open_bus;
            break;
        default:
            value = read_sram_or_rom(cart, bank, address);
            break;
        }
    }
    // Every read, from any region, leaves its byte on the bus for the next open-bus read.
    state->open_bus = value;
    return value;
}

uint8_t cpu_read8(CpuState *state, uint8_t bank, uint16_t address)
{
    note_bus(bank, address);
    return read_byte(state, bank, address);
}

uint16_t cpu_read16(CpuState *state, uint8_t bank, uint16_t address)
{
    note_bus(bank, address);
    // The next address wraps inside the bank: a word at $xx:FFFF takes its high byte from
    // $xx:0000.
    uint16_t next = (uint16_t)(address + 1);
    if (is_io(bank, address)) {
        count_io(address);
        uint16_t word;
        // APU ports are read as one word through ReadRegWord. Other registers are read byte by
        // byte, with the low byte serving as open bus for the high one.
        if (address >= 0x2140 && address <= 0x217F) {
            word = ReadRegWord(address);
        } else {
            uint8_t low = ReadRegOpenBus(address, state->open_bus);
            uint8_t high = ReadRegOpenBus(next, low);
            word = (uint16_t)(low | high << 8);
        }
        // On both I/O paths the bus is left holding the high byte.
        state->open_bus = (uint8_t)(word >> 8);
        return word;
    }
    bool plain_memory = bank == 0x7E || bank == 0x7F || (is_system_bank(bank) && address < 0x2000);
    Cart *cart = machine_cart();
    // Only plain ROM takes this path: the address is not work RAM, not answered by the cartridge,
    // not open bus and not SRAM.
    if (!plain_memory && cart_route(cart, bank, address) == CartRoute::SramOrRom &&
        cpu_sram_offset(bank, address) < 0) {
        // A ROM word is the two bytes at the first byte's pointer, unless that byte ends the ROM buffer
        // (or lies outside it): then the high byte is mapped on its own instead of read past the end.
        const uint8_t *p = RomPtr((uint32_t)bank << 16 | address);
        if (rom_buffer_holds(p, 2)) {
            state->open_bus = p[1];
            return (uint16_t)(p[0] | p[1] << 8);
        }
        uint8_t low = *p;
        state->open_bus = low;
        // read_byte maps next on its own, so the high byte may come from SRAM, open bus or a
        // different ROM pointer.
        uint8_t high = read_byte(state, bank, next);
        return (uint16_t)(low | high << 8);
    }
    // Everything else is two byte reads, low first, so open_bus ends as the high byte.
    uint8_t low = read_byte(state, bank, address);
    uint8_t high = read_byte(state, bank, next);
    return (uint16_t)(low | high << 8);
}

// ---------------------------------------------------------------------------------------------------
// Work-RAM write logs

struct ScopeLog {
    // Set once scope_log_configure has read the switches; they are not read again.
    bool configured_checked;
    FILE *file;
    int max_scopes;
    // Counts only scopes that wrote at least one line; once it reaches max_scopes, scopes are
    // entered inactive.
    int scopes_logged;
    // active gates the logging of each write; open marks an entered scope that exit has not yet
    // closed.
    bool active;
    bool open;
    // Whether the CALL header has been printed for this scope; it is printed at the scope's first
    // write.
    bool wrote;
    // Registers captured at enter and printed in the CALL header.
    uint16_t a, x, y;
    uint8_t m, xf, db, pb;
    char tag[80];
};
static ScopeLog s_scope;

struct AddrLog {
    bool configured_checked;
    FILE *file;
    // Inclusive 16-bit address range to log, matched without regard to bank.
    uint16_t low, high;
    // Lines written so far. With a cap of 0, no line is written.
    uint64_t lines;
    uint64_t cap;
    bool state_lines;
    // halt_index is a work-RAM index, and halt_min is the lowest byte value that triggers the
    // exit.
    bool halt_armed;
    uint32_t halt_index;
    uint32_t halt_min;
};
static AddrLog s_addr;

static void scope_log_configure()
{
    if (s_scope.configured_checked)
        return;
    s_scope.configured_checked = true;
    // With no wlog switch the file stays null, and every scope call returns early.
    if (const char *path = g_switches.wlog)
        s_scope.file = std::fopen(path, "w");
    s_scope.max_scopes = (int)g_switches.wlog_maxcalls;
}

bool wlog_scope_available()
{
    scope_log_configure();
    // False once max_scopes scopes have logged writes.
    return s_scope.file && s_scope.scopes_logged < s_scope.max_scopes;
}

void wlog_scope_enter(const char *tag)
{
    scope_log_configure();
    if (!s_scope.file)
        return;
    // Past the limit the scope stays inactive, so its writes are not logged.
    if (s_scope.scopes_logged >= s_scope.max_scopes) {
        s_scope.active = false;
        return;
    }
    s_scope.a = g_cpu.A;
    s_scope.x = g_cpu.X;
    s_scope.y = g_cpu.Y;
    s_scope.m = g_cpu.m;
    s_scope.xf = g_cpu.x;
    s_scope.db = g_cpu.DB;
    s_scope.pb = g_cpu.PB;
    // The tag is copied and truncated to 79 characters, so the caller's string need not outlive
    // the scope.
    std::snprintf(s_scope.tag, sizeof(s_scope.tag), "%s", tag ? tag : "");
    s_scope.open = true;
    s_scope.active = true;
    s_scope.wrote = false;
}

void wlog_scope_exit()
{
    if (!s_scope.file || !s_scope.open)
        return;
    s_scope.open = false;
    s_scope.active = false;
    // A scope that wrote nothing prints no EXIT line and does not use up one of max_scopes.
    if (!s_scope.wrote)
        return;
    std::fprintf(s_scope.file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", s_scope.scopes_logged, g_cpu.A,
                 g_cpu.X, g_cpu.Y, g_cpu.m, g_cpu.x, g_cpu.DB);
    // CALL and EXIT of one scope print the same number, since the count increments only here.
    s_scope.scopes_logged += 1;
    std::fflush(s_scope.file);
}

static void scope_log_write(uint8_t bank, uint16_t address, uint16_t value, int width)
{
    if (!s_scope.active || !s_scope.file)
        return;
    if (!s_scope.wrote) {
        s_scope.wrote = true;
        std::fprintf(s_scope.file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n",
                     s_scope.scopes_logged, s_scope.tag, s_scope.a, s_scope.x, s_scope.y, s_scope.m, s_scope.xf,
                     s_scope.db, s_scope.pb);
    }
    // Width 1 prints two hex digits and width 2 prints four. Example: word $1234 at $7E:0100
    // prints 7E:0100=1234 w2.
    std::fprintf(s_scope.file, "%02X:%04X=%0*X w%d\n", bank, address, width * 2, value, width);
}

static void addr_log_configure()
{
    if (s_addr.configured_checked)
        return;
    s_addr.configured_checked = true;
    const char *setting = g_switches.wlog_addr;
    if (setting) {
        unsigned low = 0, high = 0;
        char path[512] = {};
        // The setting is low:high:path, with hex bounds and a path that runs to the end of the
        // line, at most 511 characters. Any other form leaves the log off.
        if (std::sscanf(setting, "%x:%x:%511[^\n]", &low, &high, path) == 3) {
            s_addr.low = (uint16_t)low;
            s_addr.high = (uint16_t)high;
            s_addr.file = std::fopen(path, "w");
            if (s_addr.file)
                std::setvbuf(s_addr.file, nullptr, _IONBF, 0);
        }
    }
    // Cap, state lines and halt are read even when no log file opened.
    s_addr.cap = g_switches.wlog_addr_cap;
    s_addr.state_lines = g_switches.wlog_state;
    const char *halt = g_switches.wlog_addr_halt;
    unsigned index = 0, minimum = 0;
    // The halt setting is index:minimum in hex; anything else leaves the halt disarmed.
    if (halt && std::sscanf(halt, "%x:%x", &index, &minimum) == 2) {
        s_addr.halt_armed = true;
        s_addr.halt_index = index;
        s_addr.halt_min = minimum;
    }
}

static void addr_log_line(uint8_t bank, uint16_t address, uint16_t value, int width, const char *via)
{
    // Writes from any bank qualify; only the 16-bit address is matched against the range.
    if (!s_addr.file || address < s_addr.low || address > s_addr.high || s_addr.lines >= s_addr.cap)
        return;
    s_addr.lines += 1;
    std::fprintf(s_addr.file, "f%-6d %02X:%04X=%0*X w%d %s%s%s", snes_frame_counter, bank, address, width * 2, value,
                 width, g_last_tirvo_func ? g_last_tirvo_func : "?", via ? " via=" : "", via ? via : "");
    // With state lines on, each line also carries the register file and the interpreter's program
    // counter.
    if (s_addr.state_lines)
        std::fprintf(s_addr.file, " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X", g_cpu.A, g_cpu.X,
                     g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.m, g_cpu.x, g_interp_wlog_pc24);
    std::fputc('\n', s_addr.file);
}

// The halt check of the address log: exits the process for a post-mortem when the watched byte of work
// RAM receives a value at or above the minimum.
static void addr_log_halt_check(uint32_t wram_index, uint16_t value, int width)
{
    if (!s_addr.halt_armed)
        return;
    uint8_t byte;
    // A byte write matches only at its own index; a word write also matches when its high byte
    // lands on the watched index. Example: watching 0x0101, word $3412 written at index 0x0100
    // checks byte $34.
    if (wram_index == s_addr.halt_index)
        byte = (uint8_t)value;
    else if (width == 2 && wram_index + 1 == s_addr.halt_index)
        byte = (uint8_t)(value >> 8);
    else
        return;
    if (byte < s_addr.halt_min)
        return;
    std::fprintf(stderr,
                 "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for "
                 "post-mortem\n",
                 byte, (unsigned long)s_addr.halt_index, snes_frame_counter,
                 g_last_tirvo_func ? g_last_tirvo_func : "?", g_interp_wlog_pc24);
    // All streams are flushed before the fixed exit code 42.
    std::fflush(nullptr);
    std::exit(42);
}

// Work-RAM index of a CPU address, or -1.
static int32_t wram_index_of(uint8_t bank, uint16_t address)
{
    // Same mapping as read_byte: $7E and $7F are the two 64 KiB halves, and the low mirror is the
    // first 8 KiB.
    if (bank == 0x7E)
        return address;
    if (bank == 0x7F)
        return 0x10000 + address;
    if (is_system_bank(bank) && address < 0x2000)
        return address;
    return -1;
}

static void write_logs(uint8_t bank, uint16_t address, uint16_t value, int width)
{
    // Runs before the store, for every write in any region; only the halt check is limited to work
    // RAM.
    scope_log_write(bank, address, value, width);
    // The address log configures here on first use, while the scope log configures in the
    // wlog_scope calls.
    addr_log_configure();
    addr_log_line(bank, address, value, width, nullptr);
    int32_t index = wram_index_of(bank, address);
    if (index >= 0)
        addr_log_halt_check((uint32_t)index, value, width);
}

void wlog_addr_note_direct(uint32_t wram_index, uint8_t value, const char *tag)
{
    addr_log_configure();
    // Bit 16 of the index picks the bank: 0x1ABCD logs as $7F:ABCD and 0x0ABCD as $7E:ABCD.
    addr_log_line((uint8_t)(0x7E + ((wram_index >> 16) & 1)), (uint16_t)wram_index, value, 1, tag ? tag : "");
    // Masked to the 128 KiB of work RAM before matching the halt index.
    addr_log_halt_check(wram_index & 0x1FFFF, value, 1);
}

// ---------------------------------------------------------------------------------------------------
// Writes

static void store_wram_byte(CpuState *state, uint8_t bank, uint16_t address, uint32_t index, uint8_t value,
                            bool stage_hook)
{
    // The old byte is kept for the trace hooks, which receive both values after the store.
    uint8_t old = state->ram[index];
    state->ram[index] = value;
    // The stage hook fires only for stores through bank $7E or the low mirror, at $1E72-$1E79.
    if (stage_hook && g_stage_window_store_hook && address >= 0x1E72 && address <= 0x1E79)
        g_stage_window_store_hook(address, g_interp_wlog_pc24);
    trace_wram_write_check(state, bank, address, (int32_t)index, old, value, 1);
    trace_wram_write_byte(index, old, value);
}

static void write_cart_area(CpuState *state, uint8_t bank, uint16_t address, uint8_t value)
{
    Cart *cart = machine_cart();
    // Cartridge-answered addresses go to the board; any other address is stored only when it is
    // SRAM, so ROM writes change nothing.
    if (cart && cart_route(cart, bank, address) == CartRoute::Cartridge) {
        cart_write(cart, bank, address, value);
        return;
    }
    (void)state;
    int32_t offset = cpu_sram_offset(bank, address);
    if (offset >= 0)
        cart->sram[offset] = value;
}

static void write_byte(CpuState *state, uint8_t bank, uint16_t address, uint8_t value)
{
    // Bank $7E and the low mirror use index = address and the stage hook; bank $7F is offset by
    // 0x10000 and skips the hook.
    if (bank == 0x7E || (is_system_bank(bank) && address < 0x2000)) {
        store_wram_byte(state, bank, address, address, value, true);
    } else if (bank == 0x7F) {
        store_wram_byte(state, bank, address, 0x10000u + address, value, false);
    } else if (is_io(bank, address)) {
        count_io(address);
        // Only the four ports $2140-$2143 count as APU writes, while count_io's APU estimate
        // covers $2140-$217F.
        if (address >= 0x2140 && address <= 0x2143)
            s_apu_writes_logged += 1;
        WriteReg(address, value);
    } else {
        write_cart_area(state, bank, address, value);
    }
}

void cpu_write8(CpuState *state, uint8_t bank, uint16_t address, uint8_t value)
{
    note_bus(bank, address);
    // The bus holds the written byte, and the logs run before the store, so a halt exits before
    // memory changes.
    state->open_bus = value;
    write_logs(bank, address, value, 1);
    write_byte(state, bank, address, value);
}

static void stage_hook_for_word(uint16_t address)
{
    if (!g_stage_window_store_hook || address < 0x1E71 || address > 0x1E79)
        return;
    // A word at $1E71 reaches the window through its high byte. Words at $1E74 and $1E78 are
    // reported at the next address, and other words at their starting address, with one call per
    // word.
    uint16_t reported = (address == 0x1E74 || address == 0x1E78) ? (uint16_t)(address + 1) : address;
    g_stage_window_store_hook(reported, g_interp_wlog_pc24);
}

static void write_wram_word(CpuState *state, uint8_t bank, uint16_t address, uint32_t index, uint16_t value)
{
    // index + 1 stays inside work RAM because cpu_write16 sends $7E/$7F:FFFF and $1FFF to byte
    // writes.
    uint16_t old = (uint16_t)(state->ram[index] | state->ram[index + 1] << 8);
    state->ram[index] = (uint8_t)value;
    state->ram[index + 1] = (uint8_t)(value >> 8);
    // Bank $7F skips the stage hook, as in write_byte.
    if (bank != 0x7F)
        stage_hook_for_word(address);
    trace_wram_write_check(state, bank, address, (int32_t)index, old, value, 2);
    trace_wram_write_word(index, old, value);
}

void cpu_write16(CpuState *state, uint8_t bank, uint16_t address, uint16_t value)
{
    note_bus(bank, address);
    uint8_t low = (uint8_t)value;
    uint8_t high = (uint8_t)(value >> 8);
    uint16_t next = (uint16_t)(address + 1);
    state->open_bus = low;
    write_logs(bank, address, value, 2);

    // The bank picks index base 0 or 0x10000: $7F:1234 is index 0x11234.
    if ((bank == 0x7E || bank == 0x7F) && address != 0xFFFF) {
        write_wram_word(state, bank, address, (uint32_t)(bank & 1) << 16 | address, value);
    } else if (is_system_bank(bank) && address < 0x1FFF) {
        write_wram_word(state, bank, address, address, value);
    } else if (bank == 0x7E || bank == 0x7F || (is_system_bank(bank) && address == 0x1FFF)) {
        // The word wraps to the start of the bank, or out of the low mirror into the I/O page.
        write_byte(state, bank, address, low);
        write_byte(state, bank, next, high);
    } else if (is_io(bank, address)) {
        count_io(address);
        if (address >= 0x2140 && address <= 0x2143)
            s_apu_writes_logged += 1;
        // An I/O word goes out as one WriteRegWord call.
        WriteRegWord(address, value);
    } else {
        Cart *cart = machine_cart();
        uint8_t type = cart ? cart->type : (uint8_t)kCartNone;
        // SuperFX and SA-1 take both bytes directly, even at $xx:7FFF or $xx:FFFF.
        if (cart && (type == kCartSuperFx || type == kCartSa1)) {
            cart_write(cart, bank, address, low);
            cart_write(cart, bank, next, high);
        } else if (cart && cart_route(cart, bank, address) == CartRoute::Cartridge) {
            cart_write(cart, bank, address, low);
            // At $7FFF the high byte leaves the $6000-$7FFF window, so it goes through the full
            // write path for $8000.
            if (address == 0x7FFF)
                write_byte(state, bank, 0x8000, high);
            else
                cart_write(cart, bank, next, high);
        } else {
            int32_t offset = cpu_sram_offset(bank, address);
            // A low byte outside SRAM drops the whole word, while a high byte past the SRAM
            // mapping goes through write_byte.
            if (offset >= 0) {
                cart->sram[offset] = low;
                int32_t offset_high = cpu_sram_offset(bank, next);
                if (offset_high >= 0)
                    cart->sram[offset_high] = high;
                else
                    write_byte(state, bank, next, high);
            }
        }
    }
    // Every word write leaves the high byte on the bus.
    state->open_bus = high;
}

// ---------------------------------------------------------------------------------------------------
// Paced variants

static void pace(CpuState *state, const char *name, uint8_t bank, uint16_t address, bool word)
{
    // Charges each byte's region speed before the access. Example: a word at $00:1FFF costs 8 for
    // $1FFF plus 6 for $2000, 14 clocks.
    uint32_t clocks = cpu_region_speed((uint32_t)bank << 16 | address);
    if (word)
        clocks += cpu_region_speed((uint32_t)bank << 16 | (uint16_t)(address + 1));
    state->master_cycles += clocks;
    // With pacelog on, each paced access is printed to stderr with its charge.
    if (g_switches.pacelog)
        std::fprintf(stderr, "[pace] f=%d %s b=$%02X a=$%04X sp=%u\n", snes_frame_counter, name, bank, address, clocks);
}

uint8_t cpu_read8_paced(CpuState *state, uint8_t bank, uint16_t address)
{
    pace(state, "r8", bank, address, false);
    return cpu_read8(state, bank, address);
}

uint16_t cpu_read16_paced(CpuState *state, uint8_t bank, uint16_t address)
{
    pace(state, "r16", bank, address, true);
    return cpu_read16(state, bank, address);
}

void cpu_write8_paced(CpuState *state, uint8_t bank, uint16_t address, uint8_t value)
{
    pace(state, "w8", bank, address, false);
    cpu_write8(state, bank, address, value);
}

void cpu_write16_paced(CpuState *state, uint8_t bank, uint16_t address, uint16_t value)
{
    pace(state, "w16", bank, address, true);
    cpu_write16(state, bank, address, value);
}

// ---------------------------------------------------------------------------------------------------
// Small services

void cpu_dbg_funcname(const char *) {}

void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook hook)
{
    g_stage_window_store_hook = hook;
}

uint64_t cpu_hw_touch_count()
{
    return s_hw_touch_count;
}

uint64_t cpu_apu_writes_logged()
{
    return s_apu_writes_logged;
}
