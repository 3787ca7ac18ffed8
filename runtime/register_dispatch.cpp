// Register dispatch: every guest access to $2000-$5FFF of banks $00-$3F/$80-$BF goes to the device that
// owns the address; a write first brings the machine up to the CPU's master clock so the beam, IRQ and
// DMA state it meets is current. Also the ROM pointer helpers and the fast SPC700 upload.
// Threading: emulation thread only; the APU-port paths and the upload hold RtlApuLock while they touch
// the audio unit (the host's audio callback drains the S-DSP ring under the same lock).
#include "runtime/register_dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chips/cx4.h"
#include "chips/sa1.h"
#include "console/apu.h"
#include "console/cart.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/msu1.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "console/spc.h"
#include "console/trace_hooks.h"
#include "console/ws_shadow.h"
#include "platform/platform_apu_lock.h"
#include "platform/platform_switches.h"
#include "runtime/apu_sync.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"

uint8_t g_fail = 0;

enum : uint32_t {
    // The guard answers any 16-bit offset (plus a long pointer's worth) from its start.
    kRomGuardSize = 0x10000 + 4,
    kRomFailureLinesMax = 16,
    kSpcUploadMaxBlocks = 513,
    kSpcQueueDrainBudget = 0x400000,
    kSpcHandshakeBudget = 0x100000,
};

// What an unresolved ROM address yields: bytes that read as the open-bus byte of the failure.
static uint8_t s_rom_guard[kRomGuardSize];
static int s_rom_guard_fill = -1;
static uint64_t s_rom_failures = 0;
static uint32_t s_rom_failure_lines = 0;

static Cart *machine_cart()
{
    return g_snes ? g_snes->cart : nullptr;
}

static bool cart_is(uint8_t type)
{
    Cart *cart = machine_cart();
    return cart && cart->type == type;
}

static bool sa1_window(uint16_t address)
{
    Cart *cart = machine_cart();
    if (!cart || cart->type != kCartSa1 || !cart->sa1)
        return false;
    return (address >= 0x2200 && address <= 0x23FF) || (address >= 0x3000 && address <= 0x37FF);
}

static void sync_chips()
{
    cart_sync_coprocessors(machine_cart(), g_cpu.master_cycles);
}

static Ppu *machine_ppu()
{
    return g_ppu ? g_ppu : g_snes->ppu;
}

static Dma *machine_dma()
{
    return g_dma ? g_dma : g_snes->dma;
}

// ---------------------------------------------------------------------------------------------------
// Reads

// Bits that $4210-$4212 do not drive: the data bus keeps what was last on it there (for the usual
// LDA $4210 that is $42, the operand's high byte), and test programs check for it.
static uint8_t undriven_bits(uint16_t address)
{
    switch (address) {
    case 0x4210:
        return 0x70;
    case 0x4211:
        return 0x7F;
    case 0x4212:
        return 0x3E;
    default:
        return 0x00;
    }
}

static uint8_t read_cpu_register(uint16_t address, uint8_t open_bus)
{
    uint8_t undriven = undriven_bits(address);
    uint8_t value = tirvo_read_internal_reg(address);
    return (uint8_t)((value & ~undriven) | (open_bus & undriven));
}

uint8_t ReadRegOpenBus(uint16_t address, uint8_t open_bus)
{
    if (sa1_window(address)) {
        sync_chips();
        return sa1_cpu_read(machine_cart()->sa1, 0, address, open_bus);
    }
    if (address >= 0x2000 && address <= 0x2007)
        return msu1_enabled() ? msu1_read(address) : open_bus;
    if (!g_snes)
        return open_bus;
    if (address == 0x2137) {
        // The latched counters must show the beam where the CPU is now.
        snes_sync_master_clock(g_snes, g_cpu.master_cycles);
        return ppu_read(machine_ppu(), address & 0xFF);
    }
    if (address >= 0x3000 && address <= 0x32FF) {
        if (!cart_is(kCartSuperFx))
            return open_bus;
        sync_chips();
        return cart_read(machine_cart(), 0, address);
    }
    if (address >= 0x2100 && address <= 0x213F)
        return ppu_read(machine_ppu(), address & 0xFF);
    if (address >= 0x2140 && address <= 0x217F)
        return snes_read(g_snes, address);
    if (address == 0x2180)
        return snes_readBBus(g_snes, 0x80);
    if (address == 0x4016 || address == 0x4017)
        return snes_readReg(g_snes, address);
    if (address >= 0x4200 && address <= 0x421F)
        return read_cpu_register(address, open_bus);
    if (address >= 0x4300 && address <= 0x437F)
        return dma_read(machine_dma(), address);
    if (address >= 0x4800 && address <= 0x4807 && cart_is(kCartSdd1)) {
        sync_chips();
        return cart_read(machine_cart(), 0, address);
    }
    return open_bus;
}

uint8_t ReadReg(uint16_t address)
{
    return ReadRegOpenBus(address, g_cpu.open_bus);
}

static uint16_t port_address(uint32_t address)
{
    return (uint16_t)(0x2140 + (address & 0x3F));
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
    // The two output ports are read as one pair: the audio unit cannot move between the two bytes.
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    uint8_t low = g_snes->apu->smpPorts[address & 3];
    uint8_t high = g_snes->apu->smpPorts[(address + 1) & 3];
    RtlApuUnlock();
    low = rtl_apu_port_observers_read(address, low);
    high = rtl_apu_port_observers_read(port_address((uint32_t)address + 1), high);
    g_cpu.open_bus = high;
    return (uint16_t)(low | high << 8);
}

// ---------------------------------------------------------------------------------------------------
// Writes

static void write_cpu_register(uint16_t address, uint8_t value)
{
    if (address == 0x420C)
        g_corvane_last_hdmaen = value;
    if (address == 0x420D)
        g_memsel = value & 1;
    tirvo_write_internal_reg(address, value);
}

static void route_write(uint16_t address, uint8_t value)
{
    if (sa1_window(address)) {
        sync_chips();
        cart_write(machine_cart(), 0, address, value);
        return;
    }
    if (address >= 0x2000 && address <= 0x2007) {
        if (msu1_enabled())
            msu1_write(address, value);
        return;
    }
    if (address >= 0x3000 && address <= 0x32FF) {
        if (cart_is(kCartSuperFx)) {
            sync_chips();
            cart_write(machine_cart(), 0, address, value);
        }
        return;
    }
    if (address >= 0x2100 && address <= 0x213F) {
        ppu_write(machine_ppu(), address & 0xFF, value);
    } else if (address >= 0x2140 && address <= 0x217F) {
        RtlApuWrite(address, value);
    } else if (address >= 0x2180 && address <= 0x2183) {
        snes_writeBBus(g_snes, address & 0xFF, value);
    } else if (address == 0x4016 || (address >= 0x4200 && address <= 0x421F)) {
        // $4016 drives the pads' latch line: a 1-then-0 strobe reloads their shift registers.
        write_cpu_register(address, value);
    } else if (address >= 0x4300 && address <= 0x437F) {
        dma_write(machine_dma(), address, value);
    } else if (address >= 0x4800 && address <= 0x4807 && cart_is(kCartSdd1)) {
        sync_chips();
        cart_write(machine_cart(), 0, address, value);
    }
}

void WriteReg(uint16_t address, uint8_t value)
{
    if (g_snes) {
        snes_sync_master_clock(g_snes, g_cpu.master_cycles);
        route_write(address, value);
    } else if (address >= 0x2000 && address <= 0x2007 && msu1_enabled()) {
        msu1_write(address, value);
    }
    trace_reg_write(address, value);
}

static uint16_t vram_remap(uint8_t mode, uint16_t a)
{
    switch (mode & 3) {
    case 1:
        return (uint16_t)((a & 0xFF00) | ((a & 0x1F) << 3) | ((a >> 5) & 7));
    case 2:
        return (uint16_t)((a & 0xFE00) | ((a & 0x3F) << 3) | ((a >> 6) & 7));
    case 3:
        return (uint16_t)((a & 0xFC00) | ((a & 0x7F) << 3) | ((a >> 7) & 7));
    default:
        return a;
    }
}

// A whole VRAM word at once. Only when VMAIN advances on the high byte do both bytes land in the same
// word; advancing on the low byte puts the high byte in the next word, so that case takes the byte path.
static bool vram_word_store(uint16_t value)
{
    Ppu *ppu = machine_ppu();
    if (!ppu->vramIncrementOnHigh)
        return false;
    uint16_t index = vram_remap(ppu->vramRemapMode, ppu->vramPointer) & 0x7FFF;
    ppu->vram[index] = value;
    trace_vram_write(2u * index, (uint8_t)value);
    trace_vram_write(2u * index + 1, (uint8_t)(value >> 8));
    WsShadowOnVramWrite(index, value);
    ppu->vramPointer = (uint16_t)(ppu->vramPointer + ppu->vramIncrement);
    return true;
}

void WriteRegWord(uint16_t address, uint16_t value)
{
    uint8_t low = (uint8_t)value;
    uint8_t high = (uint8_t)(value >> 8);
    if (address == 0x2118 && g_snes && vram_word_store(value))
        return;
    if (address >= 0x2140 && address <= 0x217F) {
        // The high port first: a driver that polls the low port for its command sees the pair complete.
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

// ---------------------------------------------------------------------------------------------------
// ROM pointers

static bool offrails_stderr_on()
{
    return g_switches.offrails_stderr;
}

static uint8_t *rom_guard()
{
    if (s_rom_guard_fill != g_cpu.open_bus) {
        std::memset(s_rom_guard, g_cpu.open_bus, sizeof(s_rom_guard));
        s_rom_guard_fill = g_cpu.open_bus;
    }
    return s_rom_guard;
}

bool rom_ptr_is_guard(const uint8_t *p)
{
    return p >= s_rom_guard && p < s_rom_guard + kRomGuardSize;
}

uint64_t rom_ptr_failure_count()
{
    return s_rom_failures;
}

// An unresolved address: reported (the detailed line once under CORVANE_OFFRAILS_STDERR, a short line
// for the first few otherwise), counted, and answered with the guard.
static uint8_t *rom_ptr_failure(uint32_t addr24)
{
    bool detailed = !g_fail && offrails_stderr_on();
    if (detailed) {
        std::fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n", addr24,
                     g_cpu.PB, g_cpu.DB, g_cpu.S, g_last_tirvo_func ? g_last_tirvo_func : "<none>", g_interp_wlog_pc24);
    }
    if (!detailed && s_rom_failure_lines < kRomFailureLinesMax) {
        s_rom_failure_lines += 1;
        std::fprintf(stderr, "[romptr-invalid] addr=$%06X resolves to no ROM byte; reads as open bus $%02X\n", addr24,
                     g_cpu.open_bus);
    }
    g_fail = 1;
    s_rom_failures += 1;
    trace_offrails("RomPtr-invalid", addr24);
    return rom_guard();
}

// The cartridge's pointer for the address (the CX4's RAM window first), or null.
static uint8_t *cart_pointer(uint8_t bank, uint16_t address)
{
    Cart *cart = machine_cart();
    if (!cart)
        return nullptr;
    if (cart->type == kCartCx4 && (bank & 0x40) == 0 && address >= 0x6000 && address < 0x8000) {
        uint8_t *p = cx4_ram_ptr(cart->cx4, address);
        if (p)
            return p;
    }
    return cart_getRomPtr(cart, bank, address);
}

uint8_t *RomPtr(uint32_t addr24)
{
    addr24 &= 0xFFFFFF;
    uint8_t bank = (uint8_t)(addr24 >> 16);
    // Work RAM is never ROM, whatever the board would answer.
    uint8_t *p = (bank == 0x7E || bank == 0x7F) ? nullptr : cart_pointer(bank, (uint16_t)addr24);
    return p ? p : rom_ptr_failure(addr24);
}

uint8_t *SnesRomPtr(uint32_t addr24)
{
    return RomPtr(addr24);
}

// Work RAM behind a target, or null: banks $7E/$7F, and the low 8 KiB mirror of the system banks.
static uint8_t *work_ram_target(uint32_t target)
{
    uint8_t bank = (uint8_t)(target >> 16);
    uint16_t address = (uint16_t)target;
    if (bank == 0x7E || bank == 0x7F)
        return &g_ram[target & 0x1FFFF];
    if ((bank & 0x40) == 0 && address < 0x2000)
        return &g_ram[address];
    return nullptr;
}

uint8_t *IndirPtr_Slow(const uint8_t *pointer, uint16_t offset)
{
    uint32_t base = (uint32_t)pointer[0] | (uint32_t)pointer[1] << 8 | (uint32_t)pointer[2] << 16;
    uint32_t target = (base + offset) & 0xFFFFFF;
    if (uint8_t *ram = work_ram_target(target))
        return ram;
    return RomPtr(target);
}

uint8_t *IndirPtrDB(uint16_t dp_offset, uint16_t y)
{
    uint8_t db = (g_snes && g_snes->cpu) ? g_snes->cpu->db : 0;
    uint16_t word = (uint16_t)(g_ram[dp_offset & 0xFF] | g_ram[(dp_offset & 0xFF) + 1] << 8);
    uint32_t target = (((uint32_t)db << 16) + word + y) & 0xFFFFFF;
    if (uint8_t *ram = work_ram_target(target))
        return ram;
    return RomPtr(target);
}

void MemCpy(void *destination, const void *source, size_t length)
{
    std::memmove(destination, source, length);
}

uint32_t Unreachable()
{
    std::printf("Unreachable!\n");
    g_ram[kSnesWramSize - 1] = 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Fast SPC700 upload

// The block stream in host memory, bounded by the ROM buffer it lies in.
struct SpcStream {
    const uint8_t *bytes;
    size_t length;
    size_t position;
};

static bool stream_word(SpcStream *stream, uint16_t *out)
{
    if (stream->length - stream->position < 2)
        return false;
    *out = (uint16_t)(stream->bytes[stream->position] | stream->bytes[stream->position + 1] << 8);
    stream->position += 2;
    return true;
}

// The stream at the resolved pointer; empty unless the pointer lies inside the ROM image, whose end
// bounds every read of the stream.
static SpcStream open_spc_stream(const uint8_t *p)
{
    Cart *cart = machine_cart();
    if (!cart || !cart->rom || p < cart->rom || p >= cart->rom + cart->romSize)
        return SpcStream{p, 0, 0};
    return SpcStream{p, (size_t)(cart->rom + cart->romSize - p), 0};
}

// Copies the data blocks into audio RAM; true with the terminator's start address.
static bool upload_blocks(Apu *apu, SpcStream *stream, uint16_t *start)
{
    for (uint32_t blocks = 0;; blocks++) {
        uint16_t length, destination;
        if (!stream_word(stream, &length) || !stream_word(stream, &destination))
            return false;
        if (length == 0) {
            *start = destination;
            return true;
        }
        if (blocks >= kSpcUploadMaxBlocks || stream->length - stream->position < length)
            return false;
        for (uint32_t k = 0; k < length; k++)
            apu->ram[(uint16_t)(destination + k)] = stream->bytes[stream->position + k];
        stream->position += length;
    }
}

static void clear_ports(Apu *apu)
{
    std::memset(apu->cpuPorts, 0, 4);
    std::memset(apu->smpPorts, 0, 4);
}

// The SPC700 still in its boot ROM: take the program's start address directly.
static void start_from_boot_rom(Apu *apu, uint16_t start)
{
    trace_spc_port_read(1, apu->cpuPorts[1]);
    clear_ports(apu);
    apu->iplEnabled = 0;
    g_snes->apuCatchupCycles = 0;
    apu->opcodeCyclesLeft = 0;
    if (start == 0)
        return;
    Spc *spc = apu->spc;
    spc->a = 0;
    spc->x = 0;
    spc->y = 0;
    if (spc->sp == 0)
        spc->sp = 0xEF;
    spc->pc = start;
}

static int upload_fail(const char *message)
{
    RtlApuUnlock();
    std::fputs(message, stderr);
    return 0;
}

int RtlUploadSpcImageFromDpInternal(CpuState *state, bool emulate_exit, bool wait_for_spc)
{
    if (!g_snes || !state || !state->ram)
        return 0;
    uint16_t d = state->D;
    uint32_t stream_address = (uint32_t)state->ram[d] | (uint32_t)state->ram[(uint16_t)(d + 1)] << 8 |
                              (uint32_t)state->ram[(uint16_t)(d + 2)] << 16;
    SpcStream stream = open_spc_stream(RomPtr(stream_address));

    Apu *apu = g_snes->apu;
    RtlApuLock();
    bool boot_rom = apu->iplEnabled != 0;
    if (!apu_runUntilPortQueueEmpty(apu, kSpcQueueDrainBudget))
        return upload_fail("[apu] queued port events did not reach upload boundary\n");
    if (!boot_rom && wait_for_spc && !apu_waitForTransferReady(apu, 1, apu->cpuPorts[1], kSpcHandshakeBudget)) {
        char line[160];
        std::snprintf(line, sizeof(line),
                      "[apu] SPC transfer-ready timeout pc=%04x stopped=%d in=%02x%02x out=%02x%02x edge=%02x%02x "
                      "buf=%02x%02x\n",
                      apu->spc->pc, apu->spc->stopped, apu->cpuPorts[0], apu->cpuPorts[1], apu->smpPorts[0],
                      apu->smpPorts[1], apu->ram[0], apu->ram[1], apu->ram[4], apu->ram[5]);
        return upload_fail(line);
    }
    apu_clearPortQueue(apu);

    uint16_t start = 0;
    if (!upload_blocks(apu, &stream, &start)) {
        char line[80];
        std::snprintf(line, sizeof(line), "[apu] bad SPC upload stream at %02X:%04X\n", stream_address >> 16,
                      stream_address & 0xFFFF);
        return upload_fail(line);
    }
    if (boot_rom)
        start_from_boot_rom(apu, start);
    else if (!wait_for_spc)
        clear_ports(apu);
    else if (!apu_finishHleTransfer(apu, start, kSpcHandshakeBudget))
        return upload_fail("[apu] SPC transfer terminator timed out\n");
    g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
    g_apu_last_sync_master = state->master_cycles;
    RtlApuUnlock();

    if (emulate_exit) {
        // The registers as the guest's own upload loop leaves them.
        state->A &= 0xFF00;
        state->X = 0;
        state->Y = 0;
        state->z = 1;
        state->n = 0;
        state->P = (uint8_t)((state->P & 0x7D) | 0x02);
    }
    return 1;
}

int RtlUploadSpcImageFromDp(CpuState *state)
{
    return RtlUploadSpcImageFromDpInternal(state, false, false);
}

int RtlUploadSpcImageFromDpLive(CpuState *state)
{
    return RtlUploadSpcImageFromDpInternal(state, false, true);
}

int RtlHandleSpcUpload(CpuState *state)
{
    return RtlUploadSpcImageFromDpInternal(state, true, false);
}
