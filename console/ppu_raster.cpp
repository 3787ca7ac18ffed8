// Raster journal: while armed, records every raster-relevant PPU register write (and HDMAEN) with
// its beam line, one field per frame from line 225 to the next; a frame driver that renders after
// the guest has run replays the last completed field line by line, then carries the field in
// progress forward so the live register state comes back. Idle (disarmed) unless a frame driver
// calls ppu_rasterBegin. Threading: emulation thread only.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/ppu.h"
#include "console/snes.h"

namespace {

// One recorded write. ppu_rasterApplyLine stops at the first entry past its limit, so a field's
// entries must run in nondecreasing line order, which appending them in time order gives.
struct RasterEntry {
    uint16_t line; // relative to line 225
    uint16_t address;
    uint8_t value;
};

// A field is the register block and three scroll/Mode 7 latches as they stood at its start, plus
// the writes that followed. Writes beyond kRasterFieldEntries are not stored; dropped counts them.
struct RasterField {
    uint8_t base[kPpuRegisterBlockSize];
    uint8_t scrollLatch;
    uint8_t hScrollLatch;
    uint8_t mode7Latch;
    int32_t count;
    uint32_t dropped;
    RasterEntry entries[kRasterFieldEntries];
};

// OAM port latches saved when a render begins, before the base overwrites the register block.
// ppu_rasterRenderEnd puts them back, so the render leaves the guest's OAM port state as it found
// it.
struct RasterPortState {
    uint8_t oamAddress;
    uint8_t oamInHigh;
    uint8_t oamSecondWrite;
    uint8_t oamLatch;
};

} // namespace

static uint32_t s_raster_armed = 0;
static uint32_t s_raster_rendering = 0;
static uint32_t s_raster_have_completed = 0;
// Index of the field being recorded. Once s_raster_have_completed is set, the other field holds
// the last completed one.
static uint32_t s_raster_cur = 0;
static RasterField s_field[2];
static RasterField *s_raster_render = nullptr;
// Index of the next entry of s_raster_render to replay; it only moves forward within one render.
static uint32_t s_raster_next = 0;
static uint32_t s_raster_hdmaen_pending = 0;
static uint8_t s_raster_hdmaen = 0;
static RasterPortState s_raster_port;

// Field lines start at vertical blank: line 225 is 0, line 224 of the next frame is 261.
static uint16_t raster_relative_line(int32_t v)
{
    return static_cast<uint16_t>(v >= 225 ? v - 225 : v + 37);
}

static uint32_t raster_beam_line(uint16_t relative)
{
    return relative < 37 ? relative + 225u : relative - 37u;
}

static void raster_take_base(RasterField *field, const Ppu *ppu)
{
    std::memcpy(field->base, ppu, kPpuRegisterBlockSize);
    field->scrollLatch = ppu->scrollLatch;
    field->hScrollLatch = ppu->hScrollLatch;
    field->mode7Latch = ppu->mode7Latch;
    field->count = 0;
    field->dropped = 0;
}

// Port registers, whose effect depends on latches the journal does not carry, are left out.
static bool raster_recordable(uint16_t address)
{
    // HDMAEN is kept although it lies outside the PPU range; replay hands it to the caller instead
    // of writing it.
    if (address == 0x420C)
        return true;
    if (address < 0x2100 || address > 0x2133)
        return false;
    if (address == 0x2104)
        return false;
    if (address >= 0x2115 && address <= 0x2119)
        return false;
    return address != 0x2121 && address != 0x2122;
}

static void raster_replay_write(Ppu *ppu, const RasterEntry &e)
{
    // Tagging the write as a replay makes ppu_rasterRecord ignore it. The previous source is
    // restored so nested or later writes keep their own tag.
    const uint8_t previous = g_ppu_wlog_src;
    g_ppu_wlog_src = kPpuSrcReplay;
    ppu_write(ppu, e.address, e.value);
    g_ppu_wlog_src = previous;
}

void ppu_rasterBegin(Ppu *ppu)
{
    s_raster_rendering = 0;
    // Re-arming while armed only ends a render; both fields and their contents are kept.
    if (s_raster_armed)
        return;
    s_raster_armed = 1;
    s_raster_cur = 0;
    s_raster_have_completed = 0;
    raster_take_base(&s_field[0], ppu);
}

void ppu_rasterFieldBoundary()
{
    if (!g_snes || !g_snes->ppu || !s_raster_armed)
        return;
    s_raster_rendering = 0;
    s_raster_have_completed = 1;
    // The field just recorded becomes the completed one, and the other slot is restarted from the
    // current registers.
    s_raster_cur ^= 1;
    raster_take_base(&s_field[s_raster_cur], g_snes->ppu);
}

void ppu_rasterReset()
{
    s_raster_armed = 0;
    s_raster_have_completed = 0;
    s_raster_rendering = 0;
    s_raster_render = nullptr;
    s_raster_hdmaen_pending = 0;
}

void ppu_rasterRecord(uint16_t address, uint16_t beam_line, uint8_t value)
{
    if (!s_raster_armed || s_raster_rendering || g_ppu_wlog_src == kPpuSrcReplay)
        return;
    if (!raster_recordable(address))
        return;
    RasterField &field = s_field[s_raster_cur];
    // A full field keeps its first writes and only counts the rest, so a replay of it misses the
    // later changes.
    if (field.count >= static_cast<int32_t>(kRasterFieldEntries)) {
        field.dropped += 1;
        return;
    }
    field.entries[field.count++] = RasterEntry{raster_relative_line(beam_line), address, value};
}

void ppu_rasterRenderBegin(Ppu *ppu)
{
    if (!s_raster_armed)
        return;
    // Before any field has completed, the field in progress is replayed from its own base.
    RasterField *field = s_raster_have_completed ? &s_field[s_raster_cur ^ 1] : &s_field[s_raster_cur];
    s_raster_render = field;
    s_raster_next = 0;
    s_raster_port = RasterPortState{ppu->oamAddress, ppu->oamInHigh, ppu->oamSecondWrite, ppu->oamLatch};
    // The register block and latches now hold the field's starting state; each ppu_rasterApplyLine
    // moves them forward.
    std::memcpy(ppu, field->base, kPpuRegisterBlockSize);
    ppu->scrollLatch = field->scrollLatch;
    ppu->hScrollLatch = field->hScrollLatch;
    ppu->mode7Latch = field->mode7Latch;
    s_raster_hdmaen_pending = 0;
    s_raster_rendering = 1;
}

void ppu_rasterApplyLine(Ppu *ppu, int32_t line)
{
    if (!s_raster_armed || !s_raster_render || line < 0)
        return;
    const uint16_t limit = raster_relative_line(line);
    const RasterField &field = *s_raster_render;
    while (s_raster_next < static_cast<uint32_t>(field.count) && field.entries[s_raster_next].line <= limit) {
        const RasterEntry &e = field.entries[s_raster_next++];
        if (e.address == 0x420C) {
            // HDMAEN is the caller's to act on: it restarts HDMA with the value.
            s_raster_hdmaen = e.value;
            s_raster_hdmaen_pending = 1;
            continue;
        }
        raster_replay_write(ppu, e);
    }
}

int ppu_rasterTakeHdmaen(uint8_t *out)
{
    if (!s_raster_hdmaen_pending)
        return 0;
    if (out)
        *out = s_raster_hdmaen;
    s_raster_hdmaen_pending = 0;
    return 1;
}

void ppu_rasterRenderEnd(Ppu *ppu)
{
    if (!s_raster_armed || !s_raster_rendering)
        return;
    s_raster_rendering = 0;
    // The field in progress is written over what the replay left, bringing back the live register
    // state. Without a completed field the replay ran the field in progress itself, so nothing is
    // re-applied.
    if (s_raster_have_completed) {
        const RasterField &field = s_field[s_raster_cur];
        for (int32_t i = 0; i < field.count; ++i) {
            if (field.entries[i].address != 0x420C)
                raster_replay_write(ppu, field.entries[i]);
        }
    }
    ppu->oamAddress = s_raster_port.oamAddress;
    // Saved values are normalised to 0 or 1.
    ppu->oamInHigh = s_raster_port.oamInHigh ? 1 : 0;
    ppu->oamSecondWrite = s_raster_port.oamSecondWrite ? 1 : 0;
    ppu->oamLatch = s_raster_port.oamLatch;
}

// ---------------------------------------------------------------------------------------------
// JSON dump

namespace {

// Appends formatted text without ever writing past cap bytes (the text is cut and stays
// NUL-terminated).
struct DumpText {
    char *buf;
    size_t cap;
    size_t len;

    void append(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        // The buffer is full or empty; the text keeps its terminating NUL.
        if (cap == 0 || len + 1 >= cap)
            return;
        va_list args;
        va_start(args, fmt);
        const int n = std::vsnprintf(buf + len, cap - len, fmt, args);
        va_end(args);
        if (n < 0)
            return;
        // vsnprintf returns the untruncated length, so len grows only by what was actually stored.
        // For example, with cap 10, len 5 and n 8, room is 4 and len becomes 9.
        const size_t room = cap - len - 1;
        len += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
    }
};

} // namespace

// Writes one field within budget bytes (including the terminating NUL); the closing "]}" is
// always kept room for.
static size_t raster_dump_field(char *buffer, size_t budget, const char *name, const RasterField &field)
{
    if (budget < 3)
        return 0;
    // The header is limited to budget-2 bytes so that two bytes stay free for the closing "]}".
    // The cap is raised back to budget before the entries are written.
    DumpText out{buffer, budget - 2, 0};
    // BG1's scrolls are rebuilt from the base copy, low byte first.
    const uint16_t bg1h =
        static_cast<uint16_t>(field.base[offsetof(Ppu, hScroll)] | (field.base[offsetof(Ppu, hScroll) + 1] << 8));
    const uint16_t bg1v =
        static_cast<uint16_t>(field.base[offsetof(Ppu, vScroll)] | (field.base[offsetof(Ppu, vScroll) + 1] << 8));
    out.append(
        "\"%s\":{\"count\":%d,\"dropped\":%u,\"base\":{\"inidisp\":\"0x%02X\",\"tm\":\"0x%02X\",\"tmw\":\"0x%02X\","
        "\"cgadsub\":\"0x%02X\",\"bg1h\":%u,\"bg1v\":%u},\"entries\":[",
        name, field.count, field.dropped, field.base[offsetof(Ppu, inidisp)], field.base[offsetof(Ppu, screenEnabled)],
        field.base[offsetof(Ppu, screenWindowed)], field.base[offsetof(Ppu, cgadsub)], bg1h, bg1v);
    out.cap = budget;
    // Entries stop while fewer than 64 bytes remain, which leaves room for one more entry plus
    // "]}".
    for (int32_t i = 0; i < field.count && budget - out.len >= 64; ++i) {
        const RasterEntry &e = field.entries[i];
        out.append("%s{\"l\":%u,\"r\":\"0x%04X\",\"v\":\"0x%02X\"}", i ? "," : "", raster_beam_line(e.line), e.address,
                   e.value);
    }
    out.append("]}");
    return out.len;
}

size_t ppu_rasterDebugDump(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    DumpText out{buffer, size, 0};
    buffer[0] = '\0';
    out.append("{\"armed\":%d,\"have_completed\":%d,", static_cast<int>(s_raster_armed),
               static_cast<int>(s_raster_have_completed));
    size_t remaining = size - out.len;
    // With under 264 bytes left, neither field is written and the text ends after the header.
    if (remaining < 264)
        return out.len;
    // The completed field gets about half of what remains. The recording field then gets the rest
    // minus two bytes for the final "}". For example, 970 bytes remaining gives the first field
    // 481.
    out.len += raster_dump_field(buffer + out.len, remaining / 2 - 4, "completed", s_field[s_raster_cur ^ 1]);
    out.append(",");
    remaining = size - out.len;
    out.len += raster_dump_field(buffer + out.len, remaining - 2, "recording", s_field[s_raster_cur]);
    out.append("}");
    return out.len;
}
