// Register dispatch, stand-in form: every guest register access of banks $00-$3F/$80-$BF at
// $2000-$5FFF goes to the device that owns it. The MSU-1 ports ($2000-$2007) are not built yet and
// answer as unmapped addresses do. ROM pointers resolve through the cartridge.
// Threading: emulation thread only; the APU-port paths take the APU lock.
#include "runtime/register_dispatch.h"

#include <cstdio>
#include <cstdlib>

#include "chips/cx4.h"
#include "chips/sa1.h"
#include "console/apu.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "console/ws_shadow.h"
#include "diagnostics/cpu_trace.h"
#include "diagnostics/debug_server.h"
#include "host/audio_output.h"
#include "runtime/apu_sync.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"

uint8_t g_corvane_last_hdmaen = 0;
uint8_t g_fail = 0;

// What an address resolves to when there is no ROM at all: a zero byte and its neighbour, so a word
// read through the pointer stays inside this buffer.
static uint8_t s_no_rom[2] = {0, 0};

static Cart *machine_cart()
{
    return g_snes ? g_snes->cart : nullptr;
}

static bool cart_is(uint8_t type)
{
    Cart *cart = machine_cart();
    return cart && cart->type == type;
}

static void sync_chips()
{
    cart_sync_coprocessors(machine_cart(), g_cpu.master_cycles);
}

uint8_t ReadRegOpenBus(uint16_t address, uint8_t open_bus)
{
    Cart *cart = machine_cart();
    if (cart && cart->type == kCartSa1 && cart->sa1 &&
        ((address >= 0x2200 && address <= 0x23FF) || (address >= 0x3000 && address <= 0x37FF))) {
        sync_chips();
        return sa1_cpu_read(cart->sa1, 0, address, open_bus);
    }
    if (address >= 0x2000 && address <= 0x2007)
        return open_bus;
    if (!g_snes)
        return open_bus;
    if (address == 0x2137) {
        snes_sync_master_clock(g_snes, g_cpu.master_cycles);
        return ppu_read(g_ppu ? g_ppu : g_snes->ppu, address & 0xFF);
    }
    if (address >= 0x3000 && address <= 0x32FF) {
        if (cart && cart->type == kCartSuperFx) {
            sync_chips();
            return cart_read(cart, 0, address);
        }
        return open_bus;
    }
    if (address >= 0x2100 && address <= 0x213F)
        return ppu_read(g_ppu ? g_ppu : g_snes->ppu, address & 0xFF);
    if (address >= 0x2140 && address <= 0x217F)
        return snes_read(g_snes, address);
    if (address == 0x2180)
        return snes_readBBus(g_snes, 0x80);
    if (address == 0x4016 || address == 0x4017)
        return snes_readReg(g_snes, address);
    if (address >= 0x4200 && address <= 0x421F)
        return tirvo_read_internal_reg(address);
    if (address >= 0x4300 && address <= 0x437F)
        return dma_read(g_dma ? g_dma : g_snes->dma, address);
    if (address >= 0x4800 && address <= 0x4807 && cart_is(kCartSdd1)) {
        sync_chips();
        return cart_read(cart, 0, address);
    }
    return open_bus;
}

uint8_t ReadReg(uint16_t address)
{
    return ReadRegOpenBus(address, g_cpu.open_bus);
}

uint16_t ReadRegWord(uint16_t address)
{
    if (address < 0x2140 || address > 0x217F || !g_snes) {
        uint8_t low = ReadRegOpenBus(address, g_cpu.open_bus);
        g_cpu.open_bus = low;
        uint8_t high = ReadRegOpenBus((uint16_t)(address + 1), low);
        g_cpu.open_bus = high;
        return (uint16_t)(low | high << 8);
    }
    // The two output ports are read as one synchronised pair: the audio unit cannot move between them.
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    uint8_t low = g_snes->apu->smpPorts[address & 3];
    uint8_t high = g_snes->apu->smpPorts[(address + 1) & 3];
    RtlApuUnlock();
    low = rtl_apu_port_observers_read(address, low);
    high = rtl_apu_port_observers_read((uint16_t)(0x2140 + ((address + 1) & 0x3F)), high);
    g_cpu.open_bus = high;
    return (uint16_t)(low | high << 8);
}

void WriteReg(uint16_t address, uint8_t value)
{
    if (!g_snes) {
        debug_server_on_reg_write(address, value);
        return;
    }
    snes_sync_master_clock(g_snes, g_cpu.master_cycles);
    Cart *cart = machine_cart();
    if (cart && cart->type == kCartSa1 && cart->sa1 &&
        ((address >= 0x2200 && address <= 0x23FF) || (address >= 0x3000 && address <= 0x37FF))) {
        sync_chips();
        cart_write(cart, 0, address, value);
    } else if (address >= 0x2000 && address <= 0x2007) {
        // MSU-1 off: nothing answers.
    } else if (address >= 0x3000 && address <= 0x32FF) {
        if (cart && cart->type == kCartSuperFx) {
            sync_chips();
            cart_write(cart, 0, address, value);
        }
    } else if (address >= 0x2100 && address <= 0x213F) {
        ppu_write(g_ppu ? g_ppu : g_snes->ppu, address & 0xFF, value);
    } else if (address >= 0x2140 && address <= 0x217F) {
        RtlApuWrite(address, value);
    } else if (address >= 0x2180 && address <= 0x2183) {
        snes_writeBBus(g_snes, address & 0xFF, value);
    } else if (address >= 0x4200 && address <= 0x421F) {
        if (address == 0x420C)
            g_corvane_last_hdmaen = value;
        if (address == 0x420D)
            g_memsel = value & 1;
        tirvo_write_internal_reg(address, value);
    } else if (address >= 0x4300 && address <= 0x437F) {
        dma_write(g_dma ? g_dma : g_snes->dma, address, value);
    } else if (address >= 0x4800 && address <= 0x4807 && cart_is(kCartSdd1)) {
        sync_chips();
        cart_write(cart, 0, address, value);
    }
    debug_server_on_reg_write(address, value);
}

void WriteRegWord(uint16_t address, uint16_t value)
{
    uint8_t low = (uint8_t)value;
    uint8_t high = (uint8_t)(value >> 8);
    Ppu *ppu = g_ppu ? g_ppu : (g_snes ? g_snes->ppu : nullptr);
    if (address == 0x2118 && ppu) {
        // A whole VRAM word in one step: VMAIN's remapping and increment timing do not apply here.
        uint16_t word_address = ppu->vramPointer & 0x7FFF;
        ppu->vram[word_address] = value;
        debug_server_on_vram_write(2u * ppu->vramPointer, low);
        debug_server_on_vram_write(2u * ppu->vramPointer + 1, high);
        WsShadowOnVramWrite(word_address, value);
        ppu->vramPointer = (uint16_t)(ppu->vramPointer + ppu->vramIncrement);
        return;
    }
    if (address >= 0x2140 && address <= 0x217F) {
        // The high port first: a sound driver that polls the low port sees the pair complete.
        WriteReg((uint16_t)(address + 1), high);
        WriteReg(address, low);
        return;
    }
    WriteReg(address, low);
    WriteReg((uint16_t)(address + 1), high);
}

uint8_t tirvo_read_internal_reg(uint16_t address)
{
    return g_snes ? snes_readReg(g_snes, address) : 0;
}

void tirvo_write_internal_reg(uint16_t address, uint8_t value)
{
    if (g_snes)
        snes_writeReg(g_snes, address, value);
}

static bool offrails_stderr_on()
{
    static int cached = -1;
    if (cached < 0) {
        const char *value = std::getenv("CORVANE_OFFRAILS_STDERR");
        cached = (value && value[0] && value[0] != '0') ? 1 : 0;
    }
    return cached == 1;
}

uint8_t *RomPtr(uint32_t addr24)
{
    addr24 &= 0xFFFFFF;
    uint8_t bank = (uint8_t)(addr24 >> 16);
    uint16_t address = (uint16_t)addr24;
    Cart *cart = machine_cart();
    uint8_t *p = nullptr;
    if (cart) {
        if (cart->type == kCartCx4 && (bank & 0x40) == 0 && address >= 0x6000 && address < 0x8000)
            p = cx4_ram_ptr(cart->cx4, address);
        if (!p)
            p = cart_getRomPtr(cart, bank, address);
        if (p && bank != 0x7E && bank != 0x7F)
            return p;
    }
    if (!g_fail && offrails_stderr_on())
        std::fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n", addr24,
                     g_cpu.PB, g_cpu.DB, g_cpu.S, g_last_tirvo_func ? g_last_tirvo_func : "<none>",
                     g_interp_wlog_pc24);
    g_fail = 1;
    cpu_trace_offrails("RomPtr-invalid", addr24);
    if (p)
        return p;
    if (cart && cart->rom)
        return cart->rom;
    return s_no_rom;
}
