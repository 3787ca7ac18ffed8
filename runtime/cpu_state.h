// CpuState: the one 65816 register file that translated routines and the interpreter both run the guest
// on, and the guest bus they use (work RAM directly, I/O through the register dispatch, cartridge areas
// through the cartridge), the bus region speeds, block charging, DRAM refresh and the work-RAM write logs.
// Threading: emulation thread only; nothing here is atomic.
#pragma once

#include <cstdint>

struct Snes;

struct CpuState {
    uint16_t A;
    uint16_t X;
    uint16_t Y;
    uint16_t S;
    uint16_t D;
    uint8_t DB;
    uint8_t PB;
    uint8_t hrv;          // return frame size of the routine being entered: 0, 2 (JSR-like), 3 (JSL-like)
    uint8_t P;            // current only where a routine rebuilt it from the flag bytes
    uint8_t m;
    uint8_t x;
    uint8_t e;
    uint8_t n;
    uint8_t v;
    uint8_t z;
    uint8_t c;
    uint8_t i;
    uint8_t d;
    uint8_t open_bus;     // last byte on the data bus
    uint8_t *ram;         // the 128 KiB work RAM; not owned
    uint64_t cpu_cycles;
    uint64_t master_cycles;
    uint64_t master_prev; // master_cycles before the current block's charge
};

extern CpuState g_cpu;

// Bit 0 of the last MEMSEL ($420D) write: 1 selects FastROM timing in banks $80-$FF.
extern uint8_t g_memsel;
extern uint64_t g_main_cpu_cycles_estimate;
extern uint64_t g_apu_pace_cycles_estimate;
extern uint64_t g_refresh_charged_upto;

typedef void (*CpuStageWindowStoreHook)(uint16_t address, uint32_t interp_pc24);
extern CpuStageWindowStoreHook g_stage_window_store_hook;

void cpu_state_init(CpuState *state, uint8_t *ram);

uint8_t cpu_read8(CpuState *state, uint8_t bank, uint16_t address);
uint16_t cpu_read16(CpuState *state, uint8_t bank, uint16_t address);
void cpu_write8(CpuState *state, uint8_t bank, uint16_t address, uint8_t value);
void cpu_write16(CpuState *state, uint8_t bank, uint16_t address, uint16_t value);

// The same, after adding the access's region cost to master_cycles.
uint8_t cpu_read8_paced(CpuState *state, uint8_t bank, uint16_t address);
uint16_t cpu_read16_paced(CpuState *state, uint8_t bank, uint16_t address);
void cpu_write8_paced(CpuState *state, uint8_t bank, uint16_t address, uint8_t value);
void cpu_write16_paced(CpuState *state, uint8_t bank, uint16_t address, uint16_t value);

// Master clocks of one byte access below $8000 in a system bank ($00-$3F, $80-$BF), by address >> 8.
struct CpuSystemSpeedTable {
    uint8_t v[128];
    constexpr CpuSystemSpeedTable() : v()
    {
        for (uint32_t page = 0; page < 128; page++) {
            uint32_t address = page << 8;
            // The joypad serial ports ($4000-$41FF) are the console's slowest registers.
            v[page] = address < 0x2000 ? 8 : address < 0x4000 ? 6 : address < 0x4200 ? 12 : address < 0x6000 ? 6 : 8;
        }
    }
};
inline constexpr CpuSystemSpeedTable k_cpu_system_speed{};

// Master clocks of one byte access at the 24-bit address. Inline: the interpreter bus charges every access.
inline uint32_t cpu_region_speed(uint32_t addr24)
{
    uint8_t bank = (uint8_t)(addr24 >> 16);
    uint16_t address = (uint16_t)addr24;
    if (!(bank & 0x40)) {
        if (address < 0x8000)
            return k_cpu_system_speed.v[address >> 8];
        return (bank & 0x80) && g_memsel ? 6 : 8;  // FastROM applies to banks $80-$BF only
    }
    if (bank >= 0xC0)
        return g_memsel ? 6 : 8;
    return 8;
}
// The start of a translated block of n CPU cycles.
void cpu_charge_block(CpuState *state, uint32_t cycles);
// Offset into cartridge SRAM, or -1 when the address is not SRAM.
int32_t cpu_sram_offset(uint8_t bank, uint16_t address);

// The machine's master-clock charge hook: moves g_cpu's clock and syncs the machine to it.
void rtl_snes_charge_master_cycles(Snes *snes, uint64_t clocks);

// DRAM refresh: 40 master clocks per whole line of elapsed time.
void snes_refresh_charge();
void snes_refresh_exempt();
void snes_refresh_state_get(uint64_t *phase_out, uint64_t *charged_upto_out);
void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto);
// The refresh snes_refresh_charge would add once `clocks` of guest time have passed since the last charge.
uint64_t snes_refresh_due(uint64_t clocks);

// Work-RAM write logs (CORVANE_WLOG, CORVANE_WLOG_ADDR).
bool wlog_scope_available();
void wlog_scope_enter(const char *tag);
void wlog_scope_exit();
void wlog_addr_note_direct(uint32_t wram_index, uint8_t value, const char *tag);

void cpu_dbg_funcname(const char *name);
void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook hook);

// Counters for diagnostics: I/O accesses and APU port writes made through this bus.
uint64_t cpu_hw_touch_count();
uint64_t cpu_apu_writes_logged();
