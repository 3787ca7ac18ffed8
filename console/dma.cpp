// DMA and HDMA: channel registers $4300-$437F, general DMA stepped by dma_cycle after the machine has
// charged the whole transfer, and HDMA tables (direct and indirect, with repeat) stepped once per
// visible line. On an S-DD1 cartridge an open decompression stream supplies a channel's bytes.
// Threading: emulation thread only; APU port bytes go through the machine's B-bus, which locks.
#include "console/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "console/trace_hooks.h"
#include "platform/platform_saveload_stream.h"
#include "platform/platform_switches.h"

// Bytes per HDMA unit, indexed by the channel's mode. hdma_transfer_unit moves this many bytes per
// transferring line, and dma_hdmaMasterEstimate charges 8 per byte.
static const uint8_t kTransferLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};
// Row = mode, column = unitIndex (0-3). The entry is added to bAdr to choose the B-bus register
// for each byte, both by dma_move_byte (one byte per call) and by hdma_transfer_unit (a whole row
// per line).
static const uint8_t kBAdrOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};

// Pacing rounds a general DMA owes dma_cycle, which pays two per step: the set-up at MDMAEN, each byte
// moved and each channel finished.
enum : uint32_t {
    kDmaStartWait = 16,
    kDmaByteWait = 6,
    kDmaChannelEndWait = 8,
};
// A set-up charge of 16 is drained before the first byte moves, so after that a single byte adds
// at most 6 + 8 = 14. The header's cap of 30 is the sum of all three charges.
static_assert(kDmaMaxWait == kDmaStartWait + kDmaByteWait + kDmaChannelEndWait);

// Process-wide, so it is shared by every Dma instance. It stays null until
// dma_set_vram_notify_hook is called, and while it is null no channel is reported.
static DmaVramNotifyHook g_vram_notify_hook = nullptr;
static bool s_offmap_warned = false;
// Debug line counters. Each caps one kind of stderr line and is never reset, so its cap holds for
// the whole process, not per frame or per instance.
static uint32_t s_cfg_lo_lines = 0;
static uint32_t s_cfg_hi_lines = 0;
static uint32_t s_cfg_bank_lines = 0;
static uint32_t s_sdd1_arm_lines = 0;
static uint32_t s_channel_lines = 0;
static uint32_t s_sdd1_byte_lines = 0;
static uint32_t s_cgram_lines = 0;

// The switch is read on every call, so turning it on takes effect at the next register write or
// transfer.
static bool dma_debug()
{
    return g_switches.dma_debug;
}

// A count register of 0 stands for 65,536 bytes, because dma_move_byte decrements it to $FFFF
// before testing for zero.
static uint32_t byte_count(uint16_t size)
{
    return size ? size : 0x10000u;
}

// Builds a 24-bit bus address. Callers wrap the 16-bit part themselves, so the bank never carries.
static uint32_t full_address(uint8_t bank, uint16_t address)
{
    return (static_cast<uint32_t>(bank) << 16) | address;
}

// Returns null unless the owner, its cartridge and an S-DD1 cartridge type are all present. This
// keeps every S-DD1 call below off other carts.
static Sdd1 *sdd1_chip(const Dma *dma)
{
    const Snes *snes = dma->owner;
    if (!snes || !snes->cart || snes->cart->type != kCartSdd1)
        return nullptr;
    return snes->cart->sdd1;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

Dma *dma_init(Snes *owner)
{
    Dma *dma = static_cast<Dma *>(std::calloc(1, sizeof(Dma)));
    if (!dma)
        return nullptr;
    dma->owner = owner;
    return dma;
}

void dma_free(Dma *dma)
{
    std::free(dma);
}

void dma_reset(Dma *dma)
{
    // Every programmable register is set to all ones. For example, $43x0 then reads back $FF (7 |
    // 8 | 16 | 32 | 64 | 128). The memset leaves dmaArmed, hdmaActive, tableDone, transferThisLine
    // and unitIndex at 0.
    for (DmaChannel &ch : dma->channel) {
        std::memset(&ch, 0, sizeof(ch));
        ch.bAdr = ch.aBank = ch.indBank = ch.lineCounter = ch.spareByte = 0xFF;
        ch.aAdr = ch.size = ch.tableAddress = 0xFFFF;
        ch.mode = 7;
        ch.fixedAddress = ch.decrementAddress = ch.indirect = ch.fromB = ch.spareBit = 1;
    }
    // owner is left alone, so a reset keeps the channel set tied to its machine.
    dma->hdmaPendingInit = 0;
    dma->dmaWait = 0;
    dma->dmaRunning = 0;
}

// ---------------------------------------------------------------------------------------------
// Registers

uint8_t dma_read(Dma *dma, uint16_t address)
{
    // Channel = address bits 4-6; for example, $4325 reads channel 2's count low byte.
    const DmaChannel &ch = dma->channel[(address >> 4) & 7];
    switch (address & 0xF) {
    case 0x0:
        // spareBit is read back in bit 5, so every byte written to $43x0 reads back unchanged.
        return static_cast<uint8_t>((ch.mode & 7) | (ch.fixedAddress << 3) | (ch.decrementAddress << 4) |
                                    (ch.spareBit << 5) | (ch.indirect << 6) | (ch.fromB << 7));
    case 0x1:
        return ch.bAdr;
    case 0x2:
        return static_cast<uint8_t>(ch.aAdr & 0xFF);
    case 0x3:
        return static_cast<uint8_t>(ch.aAdr >> 8);
    case 0x4:
        return ch.aBank;
    case 0x5:
        return static_cast<uint8_t>(ch.size & 0xFF);
    case 0x6:
        return static_cast<uint8_t>(ch.size >> 8);
    case 0x7:
        return ch.indBank;
    case 0x8:
        return static_cast<uint8_t>(ch.tableAddress & 0xFF);
    case 0x9:
        return static_cast<uint8_t>(ch.tableAddress >> 8);
    case 0xA:
        return ch.lineCounter;
    case 0xB:
    case 0xF:
        return ch.spareByte;
    // $43xC-$43xE have no register here and read as 0. dmaArmed, hdmaActive and the other internal
    // fields cannot be read through the ports.
    default:
        return 0;
    }
}

static void log_config_write(int c, uint16_t address, uint8_t value, const DmaChannel &ch, uint8_t old_bank)
{
    // Only cases 2-4 log, and each is capped at 40 lines for the life of the process.
    const unsigned reg = address & 0xFF;
    switch (address & 0xF) {
    case 0x2:
        if (s_cfg_lo_lines < 40) {
            ++s_cfg_lo_lines;
            std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", c, reg, value, ch.aAdr);
        }
        break;
    case 0x3:
        if (s_cfg_hi_lines < 40) {
            ++s_cfg_hi_lines;
            std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", c, reg, value, ch.aAdr);
        }
        break;
    case 0x4:
        if (s_cfg_bank_lines < 40) {
            ++s_cfg_bank_lines;
            std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", c, reg, value,
                         old_bank, ch.aBank, ch.aAdr);
        }
        break;
    default:
        break;
    }
}

void dma_write(Dma *dma, uint16_t address, uint8_t value)
{
    const int c = (address >> 4) & 7;
    DmaChannel &ch = dma->channel[c];
    const bool debug = dma_debug();
    if (debug)
        std::fprintf(stderr, "[dma] write $43%02x=%02x (ch=%d)\n", address & 0xFF, value, c);
    // Captured before the switch so that the bank log can show the value being replaced.
    const uint8_t old_bank = ch.aBank;
    switch (address & 0xF) {
    case 0x0:
        ch.mode = value & 7;
        ch.fixedAddress = (value >> 3) & 1;
        ch.decrementAddress = (value >> 4) & 1;
        ch.spareBit = (value >> 5) & 1;
        ch.indirect = (value >> 6) & 1;
        ch.fromB = (value >> 7) & 1;
        break;
    case 0x1:
        ch.bAdr = value;
        break;
    case 0x2:
        // Each half-write keeps the other byte. For example, writing $12 to $43x2 and then $34 to
        // $43x3 gives aAdr $3412.
        ch.aAdr = static_cast<uint16_t>((ch.aAdr & 0xFF00) | value);
        break;
    case 0x3:
        ch.aAdr = static_cast<uint16_t>((ch.aAdr & 0x00FF) | (value << 8));
        break;
    case 0x4:
        ch.aBank = value;
        break;
    case 0x5:
        ch.size = static_cast<uint16_t>((ch.size & 0xFF00) | value);
        break;
    case 0x6:
        ch.size = static_cast<uint16_t>((ch.size & 0x00FF) | (value << 8));
        break;
    case 0x7:
        ch.indBank = value;
        break;
    case 0x8:
        ch.tableAddress = static_cast<uint16_t>((ch.tableAddress & 0xFF00) | value);
        break;
    case 0x9:
        ch.tableAddress = static_cast<uint16_t>((ch.tableAddress & 0x00FF) | (value << 8));
        break;
    case 0xA:
        ch.lineCounter = value;
        break;
    case 0xB:
    case 0xF:
        ch.spareByte = value;
        break;
    default:
        break;
    }
    // The log runs after the write, so it shows the register's new value.
    if (debug)
        log_config_write(c, address, value, ch, old_bank);
}

// ---------------------------------------------------------------------------------------------
// Byte movers

// One byte from the A-bus (or the S-DD1's decompression stream) onto B-bus register r.
static void transfer_a_to_b(Dma *dma, int c, uint8_t bank, uint16_t address, uint8_t r)
{
    Snes *snes = dma->owner;
    // Without an owner no byte is read or written, but the caller still advances the address and
    // count.
    if (!snes)
        return;
    Sdd1 *sdd1 = sdd1_chip(dma);
    uint8_t value;
    // An open decompression stream on this channel replaces the bus read completely, so the source
    // address is never read even though it keeps advancing.
    if (sdd1 && g_cart_chip_funcs.sdd1.dma_active(sdd1, static_cast<uint32_t>(c))) {
        value = g_cart_chip_funcs.sdd1.dma_get_byte(sdd1, static_cast<uint32_t>(c));
        if (dma_debug() && s_sdd1_byte_lines < 30) {
            ++s_sdd1_byte_lines;
            std::fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", c, r, value);
        }
    } else {
        value = snes_read(snes, full_address(bank, address));
        if (dma_debug() && (r == 0x21 || r == 0x22) && s_cgram_lines < 30) {
            ++s_cgram_lines;
            std::fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", c, r, value,
                         bank, address, full_address(bank, address));
        }
    }
    // The trace sees the write as a CPU-style access to $2100 + r before the B-bus receives it.
    trace_reg_write(static_cast<uint16_t>(0x2100 + r), value);
    snes_writeBBus(snes, r, value);
}

static void transfer_b_to_a(Dma *dma, uint8_t bank, uint16_t address, uint8_t r)
{
    Snes *snes = dma->owner;
    if (!snes)
        return;
    // The B-bus register is read first, then the value is stored at the A-bus address. The S-DD1
    // stream plays no part in this direction.
    const uint8_t value = snes_readBBus(snes, r);
    snes_write(snes, full_address(bank, address), value);
}

// ---------------------------------------------------------------------------------------------
// General DMA

static void warn_offmap_source(const Dma *dma, uint8_t value)
{
    // At most one warning per process: once s_offmap_warned is set, every later MDMAEN returns
    // here.
    if (s_offmap_warned || !dma->owner || !dma->owner->cart)
        return;
    const uint8_t type = dma->owner->cart->type;
    for (int c = 0; c < 8; ++c) {
        const DmaChannel &ch = dma->channel[c];
        // This looks at the channels selected by the MDMAEN byte, before dma_startDma arms them,
        // and reports only the lowest matching channel.
        if (!(value & (1 << c)) || !dma_source_is_offmap(type, ch.fromB, ch.aBank, ch.aAdr))
            continue;
        s_offmap_warned = true;
        std::fprintf(
            stderr,
            "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to $21%02X)\n", c,
            ch.aBank, ch.aAdr, byte_count(ch.size), ch.bAdr);
        return;
    }
}

static void open_sdd1_streams(Dma *dma)
{
    Sdd1 *sdd1 = sdd1_chip(dma);
    if (!sdd1)
        return;
    const bool debug = dma_debug();
    // This is decided once per call, so a single MDMAEN can log every armed channel even when that
    // goes past the cap of 20.
    const bool print_arm = debug && s_sdd1_arm_lines < 20;
    for (int c = 0; c < 8; ++c) {
        const DmaChannel &ch = dma->channel[c];
        if (!ch.dmaArmed)
            continue;
        if (print_arm) {
            ++s_sdd1_arm_lines;
            std::fprintf(stderr,
                         "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X r4801=$%02X\n", c,
                         ch.mode, ch.bAdr, ch.aBank, ch.aAdr, ch.size, g_cart_chip_funcs.sdd1.read(sdd1, 0x4800),
                         g_cart_chip_funcs.sdd1.read(sdd1, 0x4801));
        }
        // Only A-to-B channels whose source bank is $C0 or higher open a stream. B-to-A channels
        // and lower banks read the bus as usual.
        if (ch.fromB || ch.aBank < 0xC0)
            continue;
        const uint32_t source = full_address(ch.aBank, ch.aAdr);
        // The raw count register is passed, so a count of 0 reaches the chip as 0 rather than
        // 65,536.
        g_cart_chip_funcs.sdd1.dma_init(sdd1, static_cast<uint32_t>(c), source, ch.size);
        if (!debug)
            continue;
        // dma_active right after dma_init shows whether the chip took the session. A rejected
        // channel falls back to plain bus reads in transfer_a_to_b.
        if (g_cart_chip_funcs.sdd1.dma_active(sdd1, static_cast<uint32_t>(c)))
            std::fprintf(stderr, "[sdd1] DMA session armed ch=%d src=%06x size=%u\n", c, source,
                         static_cast<unsigned>(ch.size));
        else
            std::fprintf(stderr, "[sdd1] DMA arm REJECTED ch=%d src=%06x size=%u\n", c, source,
                         static_cast<unsigned>(ch.size));
    }
}

static void notify_vram_channels(Dma *dma)
{
    // Without a PPU the hook is skipped too, because it needs the current VRAM pointer.
    const Ppu *ppu = dma->owner ? dma->owner->ppu : nullptr;
    if (!ppu)
        return;
    for (int c = 0; c < 8; ++c) {
        const DmaChannel &ch = dma->channel[c];
        if (!ch.dmaArmed)
            continue;
        // Called at arm time, before any byte moves, so vramPointer is the destination start of
        // the transfer.
        if ((ch.bAdr == 0x18 || ch.bAdr == 0x19) && g_vram_notify_hook)
            g_vram_notify_hook(ch.aBank, ch.aAdr, ppu->vramPointer, byte_count(ch.size));
        const bool interesting = ch.bAdr == 0x18 || ch.bAdr == 0x19 || ch.bAdr == 0x21 || ch.bAdr == 0x22;
        if (interesting && dma_debug() && s_channel_lines < 50) {
            ++s_channel_lines;
            std::fprintf(
                stderr, "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n",
                c, ch.mode, ch.bAdr, ch.aBank, ch.aAdr, ch.size, ppu->vramPointer, ch.fixedAddress, ch.decrementAddress,
                ch.fromB);
        }
    }
}

// Declared ahead because stop_general_dma_under_hdma moves bytes itself before dma_move_byte is
// defined.
static void dma_move_byte(Dma *dma, int c);

// HDMA on a channel stops a general DMA that the same channel is running: the frame's HDMA start at
// line 0 (also when a frame driver replays the tables itself) and each HDMA line while the channel's
// table runs end it where it stands. Games rely on it: the SuperFX demos start their HDMA channel, with
// a stale byte count, together with the channel that copies the picture across the frame start, and the
// hardware drops that transfer before it moves a byte (or its HDMA table start).
// The general transfer runs at once after the machine has charged its whole time (12 clocks, then 8 per
// channel and 8 per byte), so the beam already stands at its end: the point of the cut is worked out
// backwards from there. Returns the clocks after the transfer's start at which channel c's HDMA first
// runs, or -1 when it does not run within `total` clocks.
static int64_t first_hdma_after_start(const Dma *dma, int c, int64_t total)
{
    const Snes *snes = dma->owner;
    const DmaChannel &ch = dma->channel[c];
    if (!snes || !ch.hdmaActive)
        return -1;
    // now is the beam position as master clocks from the start of the frame. Subtracting the whole
    // charged time gives the point where the transfer began.
    const int64_t now = (int64_t)snes->vPos * kSnesMasterClocksPerLine + snes->hPos;
    const int64_t start = now - total;
    if (start < 0) // the frame's HDMA start lies inside the transfer
        return -start - (-start - 1) / kSnesMasterClocksPerFrame * kSnesMasterClocksPerFrame;
    // The table's progress is known only while the beam steps HDMA (a frame driver that replays the
    // tables at drawing time leaves it alone).
    if (snes->hdmaBeamOff || ch.tableDone)
        return -1;
    const int64_t line = start / kSnesMasterClocksPerLine;
    const int64_t h = start % kSnesMasterClocksPerLine;
    int64_t at = -1;
    // If the start falls on a visible line before the HDMA point, the cut comes later on that same
    // line. Otherwise it comes on the next line, but only if that line is still visible.
    if (line <= kSnesLastVisibleLine && h < kSnesHdmaHPos)
        at = kSnesHdmaHPos - h;
    else if (line + 1 <= kSnesLastVisibleLine)
        at = kSnesMasterClocksPerLine - h + kSnesHdmaHPos;
    // A cut at or after the transfer's end is reported as -1, so the caller leaves the channel to
    // dma_cycle.
    return at >= 0 && at < total ? at : -1;
}

static void stop_general_dma_under_hdma(Dma *dma, uint8_t value)
{
    // Each selected channel costs 8 clocks per byte plus 8 for the channel, on top of 12. For
    // example, one channel with a count of 2 gives 12 + 8 × 3 = 36.
    int64_t total = 12;
    for (int c = 0; c < 8; ++c) {
        if (value & (1 << c))
            total += 8 * ((int64_t)byte_count(dma->channel[c].size) + 1);
    }
    // offset walks the channels in ascending order, as dma_cycle would run them. first_byte is the
    // clock at which this channel's first byte completes, and each later byte adds 8.
    int64_t offset = 12;
    for (int c = 0; c < 8; ++c) {
        DmaChannel &ch = dma->channel[c];
        if (!ch.dmaArmed)
            continue;
        const int64_t count = byte_count(ch.size);
        const int64_t cut = first_hdma_after_start(dma, c, total);
        const int64_t first_byte = offset + 8;
        offset += 8 * (count + 1);
        // The channel is untouched unless the cut lands before its last byte completes. In the
        // 36-clock example, that means a cut below 20 + 16 = 36.
        if (cut < 0 || cut >= first_byte + 8 * count)
            continue;
        // Earlier channels finish first; then this one moves the bytes it had time for and stops.
        for (int k = 0; k < c; ++k) {
            // Earlier channels are drained here, so that the bytes moved for channel c come after
            // theirs, just as the channel order of dma_cycle would have it.
            while (dma->channel[k].dmaArmed)
                dma_move_byte(dma, k);
        }
        // The count of bytes that fit before the cut. With first_byte 20 and a cut at 30, (30 -
        // 20) / 8 = 1 byte moves; with a cut at or before 20, none moves.
        for (int64_t n = cut > first_byte ? (cut - first_byte) / 8 : 0; n > 0; --n)
            dma_move_byte(dma, c);
        // Disarming leaves the channel's address and count where the cut left them, so they can be
        // read back through $43xx.
        ch.dmaArmed = 0;
    }
}

void dma_startDma(Dma *dma, uint8_t value, int hdma)
{
    if (hdma) {
        for (int c = 0; c < 8; ++c) {
            DmaChannel &ch = dma->channel[c];
            const uint8_t bit = static_cast<uint8_t>(1 << c);
            // A cleared HDMAEN bit drops any pending table load. A set bit on a channel that is
            // already active does not restart its table.
            if (!(value & bit))
                dma->hdmaPendingInit &= static_cast<uint8_t>(~bit);
            else if (!ch.hdmaActive)
                dma->hdmaPendingInit |= bit;
            ch.hdmaActive = (value & bit) ? 1 : 0;
        }
        return;
    }
    // Checked before arming, against the registers as they stand at the MDMAEN write.
    warn_offmap_source(dma, value);
    for (int c = 0; c < 8; ++c)
        dma->channel[c].dmaArmed = (value >> c) & 1;
    // Writing 0 stops the pacing loop at once, but channels that are still armed keep dmaArmed.
    dma->dmaRunning = value != 0;
    if (value)
        dma->dmaWait += kDmaStartWait;
    // Streams must be open before stop_general_dma_under_hdma, because that function can move
    // bytes right away through transfer_a_to_b.
    open_sdd1_streams(dma);
    if (value)
        notify_vram_channels(dma);
    // Runs last, so the set-up wait, the streams and the VRAM notice are all in place before any
    // byte it moves.
    stop_general_dma_under_hdma(dma, value);
}

static int first_armed_channel(const Dma *dma)
{
    // The lowest armed channel always goes first, so channels run one after another and never
    // interleave.
    for (int c = 0; c < 8; ++c) {
        if (dma->channel[c].dmaArmed)
            return c;
    }
    return -1;
}

// Moves one byte of channel c and advances its address and count.
static void dma_move_byte(Dma *dma, int c)
{
    DmaChannel &ch = dma->channel[c];
    // The PPU write log tags the next write as DMA and then restores the CPU tag, so B-bus writes
    // made outside DMA are still logged as CPU writes.
    g_ppu_wlog_src = kPpuSrcDma;
    // unitIndex picks the column, so successive bytes walk the mode's row in kBAdrOffsets and then
    // wrap through the mask below.
    const uint8_t r = static_cast<uint8_t>(ch.bAdr + kBAdrOffsets[ch.mode & 7][ch.unitIndex & 3]);
    ch.unitIndex = static_cast<uint8_t>(ch.unitIndex + 1);
    if (ch.fromB)
        transfer_b_to_a(dma, ch.aBank, ch.aAdr, r);
    else
        transfer_a_to_b(dma, c, ch.aBank, ch.aAdr, r);
    g_ppu_wlog_src = kPpuSrcCpu;
    ch.unitIndex &= 3;

    dma->dmaWait += kDmaByteWait;
    // The address wraps inside its bank: $FFFF + 1 becomes $0000 in the same aBank.
    if (!ch.fixedAddress)
        ch.aAdr = static_cast<uint16_t>(ch.decrementAddress ? ch.aAdr - 1 : ch.aAdr + 1);
    // A count of 0 wraps to $FFFF here and reaches 0 again only after 65,536 bytes.
    ch.size = static_cast<uint16_t>(ch.size - 1);
    // Ending a channel resets its pattern position, so the next transfer on that channel starts at
    // column 0.
    if (ch.size == 0) {
        ch.unitIndex = 0;
        ch.dmaArmed = 0;
        dma->dmaWait += kDmaChannelEndWait;
    }
}

bool dma_cycle(Dma *dma)
{
    if (!dma->dmaRunning)
        return false;
    // Each call pays 2 pacing rounds and moves nothing. A leftover odd round is cleared rather
    // than underflowing.
    if (dma->dmaWait) {
        dma->dmaWait = dma->dmaWait >= 2 ? dma->dmaWait - 2 : 0;
        return true;
    }
    // When no channel is left armed, this call still returns true, and the next call returns
    // false. For example, a 1-byte transfer makes 8 wait calls, 1 byte call, 7 wait calls, 1
    // closing call, and then false.
    const int c = first_armed_channel(dma);
    if (c < 0) {
        dma->dmaRunning = 0;
        return true;
    }
    // This adds 6 pacing rounds, or 14 when it ends the channel, and the following calls pay those
    // rounds off.
    dma_move_byte(dma, c);
    return true;
}

uint32_t dma_doDma(Dma *dma)
{
    // The result is the wait left after this step, so a wait that reaches 0 also returns 0 even
    // while channels are still armed.
    if (dma->dmaWait) {
        dma->dmaWait = dma->dmaWait >= 2 ? dma->dmaWait - 2 : 0;
        return dma->dmaWait;
    }
    const int c = first_armed_channel(dma);
    if (c < 0) {
        dma->dmaRunning = 0;
        return 0;
    }
    dma_move_byte(dma, c);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// HDMA

static uint8_t bus_byte(Dma *dma, uint8_t bank, uint16_t address)
{
    // Without an owner every table byte reads as 0, so a table load then ends the table at once.
    return dma->owner ? snes_read(dma->owner, full_address(bank, address)) : 0;
}

static uint16_t bus_word(Dma *dma, uint8_t bank, uint16_t address)
{
    const uint8_t lo = bus_byte(dma, bank, address);
    // Little-endian, with the second byte's address wrapping inside the bank.
    const uint8_t hi = bus_byte(dma, bank, static_cast<uint16_t>(address + 1));
    return static_cast<uint16_t>(lo | (hi << 8));
}

// Reads the line-count byte at tableAddress and, in indirect mode, the data address after it.
static void dma_hdmaLoadDescriptor(Dma *dma, DmaChannel &ch)
{
    ch.lineCounter = bus_byte(dma, ch.aBank, ch.tableAddress);
    ch.tableAddress = static_cast<uint16_t>(ch.tableAddress + 1);
    // A line count of 0 ends the table for the rest of the frame. In that case no indirect pointer
    // is read and no transfer is flagged.
    ch.tableDone = ch.lineCounter == 0;
    if (ch.indirect && !ch.tableDone) {
        ch.size = bus_word(dma, ch.aBank, ch.tableAddress);
        ch.tableAddress = static_cast<uint16_t>(ch.tableAddress + 2);
    }
    // The first line of each entry always transfers, repeat bit or not; dma_doHdma decides the
    // lines after it.
    ch.transferThisLine = !ch.tableDone;
}

void dma_initHdma(Dma *dma)
{
    for (int c = 0; c < 8; ++c) {
        DmaChannel &ch = dma->channel[c];
        if (!ch.hdmaActive)
            continue;
        // Only active channels lose their pending bit, so a pending bit on an inactive channel
        // survives the frame start.
        dma->hdmaPendingInit &= static_cast<uint8_t>(~(1 << c));
        ch.tableAddress = static_cast<uint16_t>(ch.aAdr + 1);
        // This is the same load as dma_hdmaLoadDescriptor, but it reads from aAdr, the table
        // start, rather than from the current tableAddress.
        ch.lineCounter = bus_byte(dma, ch.aBank, ch.aAdr);
        ch.tableDone = ch.lineCounter == 0;
        if (ch.indirect && !ch.tableDone) {
            ch.size = bus_word(dma, ch.aBank, ch.tableAddress);
            ch.tableAddress = static_cast<uint16_t>(ch.tableAddress + 2);
        }
        ch.unitIndex = 0;
        ch.transferThisLine = !ch.tableDone;
    }
}

// One line's unit of channel c onto the B-bus. HDMA always writes the B-bus, whatever fromB says.
static void hdma_transfer_unit(Dma *dma, int c)
{
    DmaChannel &ch = dma->channel[c];
    const uint8_t mode = ch.mode & 7;
    // HDMA ignores fixedAddress and decrementAddress, and its source pointer always counts upward.
    for (int k = 0; k < kTransferLength[mode]; ++k) {
        g_ppu_wlog_src = kPpuSrcHdma;
        const uint8_t r = static_cast<uint8_t>(ch.bAdr + kBAdrOffsets[mode][k]);
        // Indirect mode reads through indBank:size and advances that pointer. Direct mode reads
        // the data inline from the table and advances tableAddress.
        if (ch.indirect) {
            const uint16_t address = ch.size;
            ch.size = static_cast<uint16_t>(ch.size + 1);
            transfer_a_to_b(dma, c, ch.indBank, address, r);
        } else {
            const uint16_t address = ch.tableAddress;
            ch.tableAddress = static_cast<uint16_t>(ch.tableAddress + 1);
            transfer_a_to_b(dma, c, ch.aBank, address, r);
        }
        g_ppu_wlog_src = kPpuSrcCpu;
    }
}

void dma_doHdma(Dma *dma)
{
    for (int c = 0; c < 8; ++c) {
        DmaChannel &ch = dma->channel[c];
        if (!ch.hdmaActive)
            continue;
        const uint8_t bit = static_cast<uint8_t>(1 << c);
        // A channel enabled mid-frame spends this line loading its first entry. Its first transfer
        // comes on the next line.
        if (dma->hdmaPendingInit & bit) {
            // Enabled mid-frame: this line only loads the table start.
            dma->hdmaPendingInit &= static_cast<uint8_t>(~bit);
            ch.tableAddress = ch.aAdr;
            dma_hdmaLoadDescriptor(dma, ch);
            ch.unitIndex = 0;
            continue;
        }
        // A finished table does nothing until the next dma_initHdma.
        if (ch.tableDone)
            continue;
        if (ch.transferThisLine)
            hdma_transfer_unit(dma, c);
        ch.lineCounter = static_cast<uint8_t>(ch.lineCounter - 1);
        // After the first line, the repeat bit decides. For example, $83 transfers on 3 lines,
        // while $03 transfers once and then waits 2 lines.
        ch.transferThisLine = (ch.lineCounter >> 7) & 1;
        // Only the low 7 bits count. For example, $80 is non-zero, so the table goes on: it
        // transfers once, falls to $7F and waits 127 more lines, 128 lines in all.
        if ((ch.lineCounter & 0x7F) == 0)
            dma_hdmaLoadDescriptor(dma, ch);
    }
}

// ---------------------------------------------------------------------------------------------
// Save block

// A block written by an older layout is followed directly by the PPU block, so its tag shows up
// 216 bytes ahead.
static bool stream_has_legacy_layout(SaveLoadStream *stream)
{
    // A save always writes the current layout, and a stream without look-ahead is always read as
    // the current layout.
    if (RtlStateStreamWriting(stream) || !stream->peek)
        return false;
    uint8_t ahead[8];
    // The peek looks 216 bytes ahead, where an older block would end, and reads the next block's
    // tag and size.
    if (!stream->peek(stream, kDmaLegacySaveBlockSize, ahead, sizeof(ahead)))
        return false;
    uint32_t size;
    std::memcpy(&size, ahead + 4, sizeof(size));
    // Both the tag and the expected payload size must match, so a current block whose bytes at
    // that spot happen to spell the tag is not taken as legacy.
    return std::memcmp(ahead, "PPU0", 4) == 0 && size == kPpuSaveBlockPayload;
}

// Values loaded from a file index the transfer tables or pace the next transfer: keep them inside
// their ranges.
void dma_sanitize_loaded(Dma *dma)
{
    for (DmaChannel &ch : dma->channel) {
        // mode and unitIndex index kTransferLength and kBAdrOffsets, so out-of-range values would
        // read past those tables.
        ch.mode &= 7;
        ch.unitIndex &= 3;
        // Flags are shifted into $43x0 by dma_read. A stored 2 in fixedAddress would otherwise
        // show up as bit 4.
        ch.dmaArmed = ch.dmaArmed ? 1 : 0;
        ch.hdmaActive = ch.hdmaActive ? 1 : 0;
        ch.fixedAddress = ch.fixedAddress ? 1 : 0;
        ch.decrementAddress = ch.decrementAddress ? 1 : 0;
        ch.indirect = ch.indirect ? 1 : 0;
        ch.fromB = ch.fromB ? 1 : 0;
        ch.spareBit = ch.spareBit ? 1 : 0;
        ch.transferThisLine = ch.transferThisLine ? 1 : 0;
        ch.tableDone = ch.tableDone ? 1 : 0;
    }
    dma->dmaRunning = dma->dmaRunning ? 1 : 0;
    // A larger wait would keep dma_cycle spinning for half its value before the next byte.
    if (dma->dmaWait > kDmaMaxWait)
        dma->dmaWait = kDmaMaxWait;
}

void dma_saveload(Dma *dma, SaveLoadStream *stream)
{
    const bool writing = RtlStateStreamWriting(stream);
    // Decided before any transfer, while the stream is still positioned at the start of this
    // block.
    const bool legacy = stream_has_legacy_layout(stream);
    uint8_t block[kDmaSaveBlockSize] = {};
    static_assert(sizeof(dma->channel) == 208);
    // The first 208 bytes are the eight channels in both layouts. The current layout keeps dmaWait
    // at 210-213 and dmaRunning at 214, and the gaps stay 0.
    const size_t wait_at = legacy ? 208 : 210;
    const size_t running_at = legacy ? 212 : 214;
    const size_t length = legacy ? kDmaLegacySaveBlockSize : kDmaSaveBlockSize;
    if (writing) {
        // owner and hdmaPendingInit are not part of the block. A current-layout load keeps the
        // live hdmaPendingInit, and a legacy load clears it below.
        std::memcpy(block, dma->channel, sizeof(dma->channel));
        for (size_t i = 0; i < 8; ++i) {
            // Reserved bytes are written as 0 whatever the record holds.
            block[i * 26 + 1] = block[i * 26 + 5] = block[i * 26 + 9] = block[i * 26 + 25] = 0;
        }
        std::memcpy(block + wait_at, &dma->dmaWait, sizeof(dma->dmaWait));
        block[running_at] = dma->dmaRunning;
    }
    // Loading goes through the local block, so a failed read leaves the live record untouched.
    stream->func(stream, block, length);
    if (writing || RtlStateStreamFailed(stream))
        return;
    std::memcpy(dma->channel, block, sizeof(dma->channel));
    std::memcpy(&dma->dmaWait, block + wait_at, sizeof(dma->dmaWait));
    dma->dmaRunning = block[running_at];
    if (legacy)
        dma->hdmaPendingInit = 0;
    dma_sanitize_loaded(dma);
}

// ---------------------------------------------------------------------------------------------
// Accessors and estimates

uint8_t dma_hdma_pending_init_get(const Dma *dma)
{
    // Null-tolerant, like the setter below.
    return dma ? dma->hdmaPendingInit : 0;
}

void dma_hdma_pending_init_set(Dma *dma, uint8_t mask)
{
    if (dma)
        dma->hdmaPendingInit = mask;
}

void dma_set_vram_notify_hook(DmaVramNotifyHook hook)
{
    // Passing null turns the notice off for every Dma in the process.
    g_vram_notify_hook = hook;
}

uint32_t dma_hdmaMasterEstimate(const Dma *dma)
{
    uint32_t per_line = 0;
    bool any = false;
    for (const DmaChannel &ch : dma->channel) {
        if (!ch.hdmaActive)
            continue;
        any = true;
        // Each active channel costs 8 per unit byte, 16 more when indirect, and 8 on top. For
        // example, one direct mode-0 channel costs 16 per line, so the estimate is 4160 + 224 × 16
        // = 7744.
        per_line += 8u * kTransferLength[ch.mode & 7] + 16u * (ch.indirect ? 1u : 0u) + 8u;
    }
    return any ? 4160u + 224u * per_line : 0u;
}

bool dma_source_is_offmap(uint8_t cart_type, uint8_t from_b, uint8_t bank, uint16_t address)
{
    // True only for LoROM and DSP1 LoROM cartridges reading A to B from bank $80 or higher below
    // address $8000. Every other cartridge type gives false.
    return (cart_type == kCartLoRom || cart_type == kCartDsp1LoRom) && !from_b && bank >= 0x80 && address < 0x8000;
}
