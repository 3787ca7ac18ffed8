// PPU registers and memories: the B-bus write and read paths of $2100-$213F with the VRAM, OAM and
// CGRAM port latches, the H/V counter latch, reset, the "PPU0" save block and the register-write
// log ring that diagnostics read. The renderers live elsewhere and read the record directly.
// Threading: emulation thread only.
#include "console/ppu.h"

#include <cstdlib>
#include <cstring>

#include "console/ppu_widescreen.h"
#include "console/snes.h"
#include "console/trace_hooks.h"
#include "console/ws_shadow.h"
#include "platform/platform_saveload_stream.h"
#include "platform/platform_switches.h"

uint8_t g_ppu_wlog_src = kPpuSrcCpu;
uint8_t g_snes_ppu_dbg_layer_mask = 0xFF;
uint8_t g_ppu_scanout_latch_bypass = 0;

static PpuWriteLogEntry s_wlog[kPpuWriteLogEntries];
static uint32_t s_wlog_head = 0;
static int16_t s_wlog_line = 225;
static int64_t s_wlog_line_frame = -1;
static PpuVramWriteLogHook s_vram_write_log_hook = nullptr;
static bool s_wlog_suspended = false;
static bool s_layer_mask_read = false;

// ---------------------------------------------------------------------------------------------
// Register-write log

static uint32_t wlog_current_frame()
{
    // The counter is cut to 32 bits, so frame comparisons in this log use unsigned 32-bit
    // arithmetic and `frame - 1u` wraps when the frame is 0.
    return static_cast<uint32_t>(snes_frame_counter);
}

static int16_t wlog_current_line()
{
    return static_cast<int64_t>(snes_frame_counter) == s_wlog_line_frame ? s_wlog_line : 0;
}

static void wlog_append(uint16_t address, uint8_t value)
{
    if (s_wlog_suspended)
        return;
    // s_wlog_head counts every entry ever appended, and the slot is head modulo the ring size. The
    // size, 131072, divides 2^32, so the slot sequence stays continuous when the head wraps. Once
    // full, each append overwrites the oldest entry.
    PpuWriteLogEntry &e = s_wlog[s_wlog_head % kPpuWriteLogEntries];
    e.frame = wlog_current_frame();
    e.line = wlog_current_line();
    e.address = address;
    e.value = value;
    e.source = g_ppu_wlog_src;
    // The head advances only after the slot is filled, so ppu_wlog_collect never sees the slot
    // being written as held.
    s_wlog_head += 1;
}

void ppu_wlog_note_reg(uint16_t address, uint8_t value)
{
    // Unlike ppu_write, this skips the wlog_takes filter, so addresses outside $2100-$2133, such
    // as $420C, are logged as given.
    wlog_append(address, value);
}

void ppu_wlog_position(uint32_t *frame, int16_t *line)
{
    if (frame)
        *frame = wlog_current_frame();
    if (line)
        *line = wlog_current_line();
}

void ppu_wlog_set_line_stamp(int16_t line, uint32_t frame)
{
    // While suspended, the stamp is ignored too, so speculative frames cannot move the line that
    // later real writes are stamped with.
    if (s_wlog_suspended)
        return;
    s_wlog_line = line;
    s_wlog_line_frame = frame;
}

void ppu_wlog_set_suspended(bool suspended)
{
    s_wlog_suspended = suspended;
}

// Frame F's picture is shaped by the writes after frame F-1's last drawn line and by frame F's own
// writes up to its last line.
static bool wlog_belongs_to(const PpuWriteLogEntry &e, uint32_t frame)
{
    if (e.frame == frame - 1u && e.line > 224)
        return true;
    return e.frame == frame && e.line <= 224;
}

uint32_t ppu_wlog_collect(uint32_t frame, PpuWriteLogEntry *out, uint32_t capacity, int *overran)
{
    // held is min(head, ring size) and oldest is the first index still in the ring. For example,
    // head 131075 gives held 131072 and oldest 3.
    const uint32_t held = s_wlog_head < kPpuWriteLogEntries ? s_wlog_head : kPpuWriteLogEntries;
    const uint32_t oldest = s_wlog_head - held;
    // With a null buffer nothing is copied, but *overran is still computed.
    if (!out)
        capacity = 0;
    uint32_t count = 0;
    // Collection stops silently at capacity; the count returned does not show entries left behind.
    for (uint32_t i = oldest; i != s_wlog_head && count < capacity; ++i) {
        const PpuWriteLogEntry &e = s_wlog[i % kPpuWriteLogEntries];
        if (!wlog_belongs_to(e, frame))
            continue;
        out[count] = e;
        // F-1 entries are relabelled as frame F, line -1, so the caller can tell them apart from
        // frame F's own line-0 writes.
        if (e.frame != frame) {
            out[count].frame = frame;
            out[count].line = -1;
        }
        ++count;
    }
    if (overran) {
        *overran = 0;
        // The ring has been filled at least once, so older entries may already be overwritten.
        if (s_wlog_head > kPpuWriteLogEntries - 1) {
            const PpuWriteLogEntry &o = s_wlog[oldest % kPpuWriteLogEntries];
            // If the oldest surviving entry already falls inside F's window (the tail of F-1, F
            // itself or later), earlier entries of that window could have been the ones
            // overwritten.
            if (o.frame >= frame || (o.frame == frame - 1u && o.line > 224))
                *overran = 1;
        }
    }
    return count;
}

void ppu_set_vram_write_log_hook(PpuVramWriteLogHook hook)
{
    s_vram_write_log_hook = hook;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

Ppu *ppu_init()
{
    // calloc gives an all-zero record, including every memory and latch.
    Ppu *ppu = static_cast<Ppu *>(std::calloc(1, sizeof(Ppu)));
    if (!ppu)
        return nullptr;
    // Called after calloc because historyLine must be -1, not 0, to force a rebuild on the first
    // rendered line.
    PpuResetWidescreenOamHistory(ppu);
    ppu_widescreen_reset();
    return ppu;
}

void ppu_free(Ppu *ppu)
{
    std::free(ppu);
}

void PpuResetWidescreenOamHistory(Ppu *ppu)
{
    if (!ppu)
        return;
    ppu->historyLine = -1;
    std::memset(ppu->historyX, 0, sizeof(ppu->historyX));
    std::memset(ppu->historyKey, 0, sizeof(ppu->historyKey));
    std::memset(ppu->historySeen, 0, sizeof(ppu->historySeen));
    std::memset(ppu->holdCount, 0, sizeof(ppu->holdCount));
}

void ppu_reset(Ppu *ppu)
{
    // These bindings are saved before the memset and put back after it, so a reset keeps the
    // framebuffer and the HD surface.
    uint32_t *pixels = ppu->pixels;
    const int32_t pitch = ppu->pitch;
    const uint32_t render_flags = ppu->renderFlags;
    uint32_t *hd_surface = ppu->hdSurface;
    const uint64_t hd_pitch = ppu->hdPitch;
    const uint32_t hd_width = ppu->hdWidth, hd_height = ppu->hdHeight, hd_scale = ppu->hdScale;
    std::memset(ppu, 0, sizeof(Ppu));
    ppu->pixels = pixels;
    ppu->pitch = pitch;
    ppu->renderFlags = render_flags;
    ppu->hdSurface = hd_surface;
    ppu->hdPitch = hd_pitch;
    ppu->hdWidth = hd_width;
    ppu->hdHeight = hd_height;
    ppu->hdScale = hd_scale;
    // 1 is the word step that $2115 = 0 selects through kVramIncrements.
    ppu->vramIncrement = 1;
    PpuResetWidescreenOamHistory(ppu);
    ppu_widescreen_reset();
}

void PpuBeginDrawing(Ppu *ppu, uint32_t *pixels, int32_t pitch, uint32_t render_flags)
{
    // The switch is applied only on the first call, so later changes to the mask are not undone on
    // every frame.
    if (!s_layer_mask_read) {
        s_layer_mask_read = true;
        if (g_switches.layer_mask.set)
            g_snes_ppu_dbg_layer_mask = static_cast<uint8_t>(g_switches.layer_mask.value);
    }
    ppu->pitch = pitch;
    ppu->pixels = pixels;
    ppu->renderFlags = render_flags;
}

void ppu_checkOverscan(Ppu *ppu)
{
    // SETINI bit 2 is sampled once per frame by the beam driver, so a mid-frame write takes effect
    // on the next frame.
    ppu->frameOverscan = (ppu->setini >> 2) & 1;
}

void ppu_handleVblank(Ppu *ppu)
{
    // The OAM address reloads from OAMADD at the start of vblank unless the screen is force-blanked.
    if (!(ppu->inidisp & 0x80)) {
        // The reload restores both the word address and the low/high table selection, and it
        // restarts the byte pair at its first byte.
        ppu->oamAddress = ppu->oamaddl;
        ppu->oamInHigh = ppu->oamaddh & 1;
        ppu->oamSecondWrite = 0;
    }
    // SETINI bit 0 is sampled at vblank for the coming frame.
    ppu->frameInterlace = ppu->setini & 1;
}

// ---------------------------------------------------------------------------------------------
// VRAM port

static uint16_t vram_remap(uint8_t mode, uint16_t a)
{
    // The remap rotates the low 8, 9 or 10 address bits left by 3. For example, in mode 1, $0025
    // becomes $0029: bits 0-4 (5) move up to 0x28, and bits 5-7 (1) drop to bits 0-2.
    switch (mode & 3) {
    case 1:
        return static_cast<uint16_t>((a & 0xFF00) | ((a & 0x1F) << 3) | ((a >> 5) & 7));
    case 2:
        return static_cast<uint16_t>((a & 0xFE00) | ((a & 0x3F) << 3) | ((a >> 6) & 7));
    case 3:
        return static_cast<uint16_t>((a & 0xFC00) | ((a & 0x7F) << 3) | ((a >> 7) & 7));
    default:
        return a;
    }
}

static uint16_t vram_port_index(const Ppu *ppu)
{
    // The 16-bit pointer is masked to the 32768-word VRAM, so its top bit is ignored after the
    // remap.
    return vram_remap(ppu->vramRemapMode, ppu->vramPointer) & 0x7FFF;
}

static void vram_prefetch(Ppu *ppu)
{
    // The read latch is filled here so that $2139/$213A return a word that was read earlier, not
    // the word at the current pointer.
    ppu->vramReadLatch = ppu->vram[vram_port_index(ppu)];
}

static void vram_port_write(Ppu *ppu, bool high, uint8_t value)
{
    const uint16_t index = vram_port_index(ppu);
    uint16_t &word = ppu->vram[index];
    word =
        high ? static_cast<uint16_t>((word & 0x00FF) | (value << 8)) : static_cast<uint16_t>((word & 0xFF00) | value);
    // The largest index, 0x7FFF, gives byte address 0xFFFF, so the 16-bit cast for the hook does
    // not lose bits.
    const uint32_t byte_address = index * 2u + (high ? 1u : 0u);
    trace_vram_write(byte_address, value);
    if (s_vram_write_log_hook)
        s_vram_write_log_hook(static_cast<uint16_t>(byte_address), value);
    // The shadow is given the whole updated word, not just the byte written.
    WsShadowOnVramWrite(index, word);
    // The pointer advances only on the byte that $2115 bit 7 selects. With bit 7 set, $2118 writes
    // leave the pointer alone, and each $2119 write adds the increment.
    if (high == (ppu->vramIncrementOnHigh != 0))
        ppu->vramPointer = static_cast<uint16_t>(ppu->vramPointer + ppu->vramIncrement);
}

// ---------------------------------------------------------------------------------------------
// OAM port

static uint8_t oam_high_index(const Ppu *ppu)
{
    // Each 16 word addresses share the 32 high-table bytes. For example, word address $11 with the
    // second byte pending gives (0x22 & 0x1E) + 1 = 3.
    return static_cast<uint8_t>(((ppu->oamAddress * 2) & 0x1E) + ppu->oamSecondWrite);
}

// The port walks the 256 low-table words, then the high table (whose 32 bytes repeat for every 16
// word addresses), and leaves the high table when the word address wraps again.
static void oam_advance(Ppu *ppu)
{
    ppu->oamAddress = static_cast<uint8_t>(ppu->oamAddress + 1);
    // When the 8-bit word address wraps past 255, it toggles between the low and high tables.
    if (ppu->oamAddress == 0)
        ppu->oamInHigh = ppu->oamInHigh ? 0 : 1;
}

static void oam_port_write(Ppu *ppu, uint8_t value)
{
    // High-table bytes are stored at once, one byte per access, and the address moves on after
    // every second byte.
    if (ppu->oamInHigh) {
        const uint8_t index = oam_high_index(ppu);
        ppu->highOam[index] = value;
        trace_oam_write(1, index, value);
        if (ppu->oamSecondWrite)
            oam_advance(ppu);
    } else if (!ppu->oamSecondWrite) {
        // The first low-table byte is only latched; OAM does not change until the second byte
        // arrives.
        ppu->oamLatch = value;
    } else {
        const uint16_t word = static_cast<uint16_t>((value << 8) | ppu->oamLatch);
        ppu->oam[ppu->oamAddress] = word;
        trace_oam_write(0, ppu->oamAddress, word);
        oam_advance(ppu);
    }
    // The byte flip-flop toggles on every access, so an odd number of writes leaves the next pair
    // out of step.
    ppu->oamSecondWrite ^= 1;
}

static uint8_t oam_port_read(Ppu *ppu)
{
    uint8_t value;
    if (ppu->oamInHigh) {
        value = ppu->highOam[oam_high_index(ppu)];
        if (ppu->oamSecondWrite)
            oam_advance(ppu);
    } else if (!ppu->oamSecondWrite) {
        // Reads need no latch: the first byte returns the low half directly, and the second
        // returns the high half and advances.
        value = static_cast<uint8_t>(ppu->oam[ppu->oamAddress] & 0xFF);
    } else {
        value = static_cast<uint8_t>(ppu->oam[ppu->oamAddress] >> 8);
        oam_advance(ppu);
    }
    ppu->oamSecondWrite ^= 1;
    return value;
}

// ---------------------------------------------------------------------------------------------
// Scroll and Mode 7 latches

// BGnHOFS mixes three sources: the new byte as bits 8-9, bits 3-7 of the previous write to any
// scroll register and bits 0-2 of the previous horizontal-scroll write.
static void write_hofs(Ppu *ppu, int layer, uint8_t value)
{
    // Example: after a previous scroll write of $AB and a previous horizontal write of $05, a new
    // $01 gives $100 + $A8 + 5 = $1AD, masked to 10 bits.
    ppu->hScroll[layer] =
        static_cast<uint16_t>(((value << 8) + (ppu->scrollLatch & 0xF8) + (ppu->hScrollLatch & 7)) & 0x3FF);
    ppu->scrollLatch = value;
    ppu->hScrollLatch = value;
}

static void write_vofs(Ppu *ppu, int layer, uint8_t value)
{
    // A vertical write takes the whole previous byte of any scroll write as its low 8 bits and
    // updates only the shared latch, not hScrollLatch.
    ppu->vScroll[layer] = static_cast<uint16_t>(((value << 8) + ppu->scrollLatch) & 0x3FF);
    ppu->scrollLatch = value;
}

static uint16_t mode7_word(Ppu *ppu, uint8_t value)
{
    // The low byte is the previous write to any Mode 7 register, so each register needs two writes
    // in a row, low byte first.
    const uint16_t word = static_cast<uint16_t>((value << 8) | ppu->mode7Latch);
    ppu->mode7Latch = value;
    return word;
}

static void write_coldata(Ppu *ppu, uint8_t value)
{
    const uint16_t intensity = value & 0x1F;
    // Bits 7, 6 and 5 select blue, green and red. One write can set several channels to the same
    // intensity; for example, $F0 sets all three to 16.
    if (value & 0x80)
        ppu->fixedColor = static_cast<uint16_t>((ppu->fixedColor & ~(0x1F << 10)) | (intensity << 10));
    if (value & 0x40)
        ppu->fixedColor = static_cast<uint16_t>((ppu->fixedColor & ~(0x1F << 5)) | (intensity << 5));
    if (value & 0x20)
        ppu->fixedColor = static_cast<uint16_t>((ppu->fixedColor & ~0x1F) | intensity);
}

static void write_cgdata(Ppu *ppu, uint8_t value)
{
    if (!ppu->cgramSecondWrite) {
        ppu->cgramLatch = value;
    } else {
        // The first byte was latched by the previous write; a colour is stored only when its high
        // byte arrives.
        ppu->cgram[ppu->cgramPointer] = static_cast<uint16_t>((value << 8) | ppu->cgramLatch);
        // The 8-bit pointer wraps from 255 to 0.
        ppu->cgramPointer = static_cast<uint8_t>(ppu->cgramPointer + 1);
    }
    ppu->cgramSecondWrite ^= 1;
}

static const uint8_t kVramIncrements[4] = {1, 32, 128, 128};

// ---------------------------------------------------------------------------------------------
// Write path

static bool wlog_takes(uint8_t a)
{
    // Registers above $33 are read-only. The four data ports, $2104, $2118, $2119 and $2122, are
    // left out of the log.
    if (a > 0x33)
        return false;
    return a != 0x04 && a != 0x18 && a != 0x19 && a != 0x22;
}

static void apply_register(Ppu *ppu, uint8_t a, uint8_t value)
{
    switch (a) {
    case 0x00:
        ppu->inidisp = value;
        break;
    case 0x01:
        ppu->obsel = value;
        break;
    case 0x02:
        ppu->oamaddl = value;
        ppu->oamAddress = value;
        // A low-address write also restores the table selection from the last OAMADDH and restarts
        // the byte pair.
        ppu->oamInHigh = ppu->oamaddh & 1;
        ppu->oamSecondWrite = 0;
        break;
    case 0x03:
        ppu->oamaddh = value;
        ppu->oamInHigh = value & 1;
        ppu->oamAddress = ppu->oamaddl;
        ppu->oamSecondWrite = 0;
        break;
    case 0x04:
        oam_port_write(ppu, value);
        break;
    case 0x05:
        ppu->bgmode = value;
        break;
    case 0x06:
        ppu->mosaic = value;
        // Writing MOSAIC restarts the mosaic line count.
        ppu->mosaicStartLine = 0;
        break;
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
        ppu->bgXsc[a - 0x07] = value;
        break;
    case 0x0B:
    case 0x0C:
        ppu->bgTileAdr[a - 0x0B] = value;
        break;
    case 0x0D:
        // $210D is both M7HOFS and BG1HOFS. Each keeps its own latch, so one write moves both
        // registers.
        ppu->m7matrix[6] = mode7_word(ppu, value) & 0x1FFF;
        write_hofs(ppu, 0, value);
        break;
    case 0x0E:
        ppu->m7matrix[7] = mode7_word(ppu, value) & 0x1FFF;
        write_vofs(ppu, 0, value);
        break;
    case 0x0F:
    case 0x11:
    case 0x13:
        // $0F, $11 and $13 map to layers 1, 2 and 3 through (a - 0x0D) / 2.
        write_hofs(ppu, (a - 0x0D) / 2, value);
        break;
    case 0x10:
    case 0x12:
    case 0x14:
        write_vofs(ppu, (a - 0x0E) / 2, value);
        break;
    case 0x15:
        // Steps 2 and 3 both give 128 words.
        ppu->vramIncrement = kVramIncrements[value & 3];
        ppu->vramRemapMode = (value >> 2) & 3;
        ppu->vramIncrementOnHigh = (value >> 7) & 1;
        break;
    case 0x16:
        ppu->vramPointer = static_cast<uint16_t>((ppu->vramPointer & 0xFF00) | value);
        // Changing either pointer byte reloads the read latch from the new address.
        vram_prefetch(ppu);
        break;
    case 0x17:
        ppu->vramPointer = static_cast<uint16_t>((ppu->vramPointer & 0x00FF) | (value << 8));
        vram_prefetch(ppu);
        break;
    case 0x18:
        vram_port_write(ppu, false, value);
        break;
    case 0x19:
        vram_port_write(ppu, true, value);
        break;
    case 0x1A:
        ppu->m7sel = value;
        break;
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x1E:
        // M7A-M7D keep all 16 bits because they are read as signed; M7X and M7Y are cut to 13
        // bits.
        ppu->m7matrix[a - 0x1B] = mode7_word(ppu, value);
        break;
    case 0x1F:
    case 0x20:
        ppu->m7matrix[a - 0x1B] = mode7_word(ppu, value) & 0x1FFF;
        break;
    case 0x21:
        // Setting the CGRAM address restarts the byte pair, so the next $2122 byte is a low byte.
        ppu->cgramPointer = value;
        ppu->cgramSecondWrite = 0;
        break;
    case 0x22:
        write_cgdata(ppu, value);
        break;
    case 0x23:
    case 0x24:
    case 0x25:
        ppu->windowsel[a - 0x23] = value;
        break;
    case 0x26:
    case 0x27:
    case 0x28:
    case 0x29:
        ppu->window[a - 0x26] = value;
        break;
    case 0x2A:
    case 0x2B:
        ppu->wbgobjlog[a - 0x2A] = value;
        break;
    case 0x2C:
    case 0x2D:
        ppu->screenEnabled[a - 0x2C] = value;
        break;
    case 0x2E:
    case 0x2F:
        ppu->screenWindowed[a - 0x2E] = value;
        break;
    case 0x30:
        ppu->cgwsel = value;
        break;
    case 0x31:
        ppu->cgadsub = value;
        break;
    case 0x32:
        write_coldata(ppu, value);
        break;
    case 0x33:
        ppu->setini = value;
        break;
    default:
        break;
    }
}

void ppu_write(Ppu *ppu, uint16_t address, uint8_t value)
{
    const uint8_t a = static_cast<uint8_t>(address & 0xFF);
    const uint16_t reg = static_cast<uint16_t>(0x2100 + a);
    // The write is logged and journalled before it is applied. Addresses above $33 still reach the
    // raster journal but change no register.
    if (wlog_takes(a))
        wlog_append(reg, value);
    // Only the machine's live PPU record feeds the raster journal.
    if (g_snes && g_snes->ppu == ppu)
        ppu_rasterRecord(reg, g_snes->vPos, value);
    if (a > 0x33)
        return;
    apply_register(ppu, a, value);
}

// ---------------------------------------------------------------------------------------------
// Read path

static uint8_t read_multiply(const Ppu *ppu, int byte)
{
    // M7A as signed 16 bits times the signed high byte of M7B (the last byte written to $211C).
    // For example, 256 × -1 = -256 reads as $00, $FF, $FF at $2134-$2136.
    const int32_t product = static_cast<int16_t>(ppu->m7matrix[0]) * static_cast<int8_t>(ppu->m7matrix[1] >> 8);
    return static_cast<uint8_t>((static_cast<uint32_t>(product) >> (8 * byte)) & 0xFF);
}

static void latch_counters(Ppu *ppu)
{
    // Without a machine, both counters latch as 0.
    ppu->hCount = g_snes ? static_cast<uint16_t>(g_snes->hPos / 4) : 0;
    ppu->vCount = g_snes ? g_snes->vPos : 0;
    // The byte flip-flops are reset so the next $213C/$213D reads return the low byte first.
    ppu->hCountSecond = 0;
    ppu->vCountSecond = 0;
    ppu->countersLatched = 1;
}

static uint8_t read_vram_port(Ppu *ppu, bool high)
{
    const uint8_t value =
        high ? static_cast<uint8_t>(ppu->vramReadLatch >> 8) : static_cast<uint8_t>(ppu->vramReadLatch & 0xFF);
    // The latch reloads from the pointer before it advances. With pointer P, setting P latches
    // vram[P]; the first read returns vram[P], reloads vram[P] and moves to P+1; the next read
    // returns vram[P] again.
    if (high == (ppu->vramIncrementOnHigh != 0)) {
        vram_prefetch(ppu);
        ppu->vramPointer = static_cast<uint16_t>(ppu->vramPointer + ppu->vramIncrement);
    }
    return value;
}

static uint8_t read_cgram_port(Ppu *ppu)
{
    uint8_t value;
    if (!ppu->cgramSecondWrite) {
        value = static_cast<uint8_t>(ppu->cgram[ppu->cgramPointer] & 0xFF);
    } else {
        // Only 15 colour bits exist, so bit 7 of the high byte reads as 0.
        value = static_cast<uint8_t>((ppu->cgram[ppu->cgramPointer] >> 8) & 0x7F);
        ppu->cgramPointer = static_cast<uint8_t>(ppu->cgramPointer + 1);
    }
    ppu->cgramSecondWrite ^= 1;
    return value;
}

static uint8_t read_counter(uint16_t count, uint8_t *second)
{
    // Counters are 9 bits wide: the second read returns only bit 8, and the flip-flop alternates
    // per register.
    const uint8_t value = *second ? static_cast<uint8_t>((count >> 8) & 1) : static_cast<uint8_t>(count & 0xFF);
    *second ^= 1;
    return value;
}

uint8_t ppu_read(Ppu *ppu, uint16_t address)
{
    switch (address & 0xFF) {
    case 0x34:
        return read_multiply(ppu, 0);
    case 0x35:
        return read_multiply(ppu, 1);
    case 0x36:
        return read_multiply(ppu, 2);
    case 0x37:
        latch_counters(ppu);
        return 0;
    case 0x38:
        return oam_port_read(ppu);
    case 0x39:
        return read_vram_port(ppu, false);
    case 0x3A:
        return read_vram_port(ppu, true);
    case 0x3B:
        return read_cgram_port(ppu);
    case 0x3C:
        return read_counter(ppu->hCount, &ppu->hCountSecond);
    case 0x3D:
        return read_counter(ppu->vCount, &ppu->vCountSecond);
    case 0x3E:
        // Bits 7 and 6 are the sprite overflow flags; the low bits are fixed at 1 here.
        return static_cast<uint8_t>((ppu->timeOver << 7) | (ppu->rangeOver << 6) | 1);
    case 0x3F: {
        const uint8_t value = static_cast<uint8_t>((ppu->evenFrame << 7) | (ppu->countersLatched << 6) | 3);
        // Reading $213F clears the latch flag and both byte flip-flops, so the next counter reads
        // start at the low byte.
        ppu->countersLatched = 0;
        ppu->hCountSecond = 0;
        ppu->vCountSecond = 0;
        return value;
    }
    default:
        // This also covers $00-$33, which are write-only and read as 0.
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Save block

void ppu_saveload(Ppu *ppu, SaveLoadStream *stream)
{
    // Tag and size are written for the machine block's layout detection and skipped on load.
    uint8_t header[8] = {'P', 'P', 'U', '0', 0, 0, 0, 0};
    const uint32_t payload = kPpuSaveBlockPayload;
    // The payload size is copied in host byte order, which ppu.h asserts is little-endian.
    std::memcpy(header + 4, &payload, sizeof(payload));
    stream->func(stream, header, sizeof(header));
    // The record is streamed as raw bytes. This relies on the offsets asserted in ppu.h: the first
    // 64 bytes are the register block, and CGRAM, OAM, the high table and VRAM form one run. The
    // latches in between are not streamed, so a load keeps their current values.
    uint8_t *record = reinterpret_cast<uint8_t *>(ppu);
    stream->func(stream, record, kPpuRegisterBlockSize);
    stream->func(stream, record + offsetof(Ppu, cgram), kPpuMemoryRunSize);
}
