// Widescreen HUD and sprite settings and the outputs beside the main picture: the HUD split and HUD
// sprite band setters, the sprite hints, the Mode 2 capture planes, the five overlay surfaces with their
// capture rectangles and rows, and the extra objects a title merges into the sprite line. The render
// rules that read these settings run in the line, background and sprite stages.
// Threading: emulation thread only; everything lives in the render record.
#include <cstdio>
#include <cstring>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/ppu_widescreen.h"

namespace {

// Holds the widescreen HUD, sprite-hint, Mode 2 capture, overlay and extra-object settings in the
// shared render record that rs_ref returns, and turns per-line layer and sprite outputs into
// 32-bit rows of caller-bound overlay surfaces. An overlay slot draws only after three calls
// agree: PpuBindOverlaySurface gives it a surface and pitch, PpuBindOverlaySurfaceSize vouches for
// that same pointer with a byte count, and PpuSetOverlayCapture sets a clipped rectangle. The
// sprite slot can then narrow its object range with PpuSetOverlayOamRange. Per line,
// ppu_ws_clear_overlay_rows zeroes each bound row and PpuWriteOverlayRenderLine fills the captured
// columns from CGRAM through the brightness table. PpuComposeExtraObjects merges title-supplied
// objects into sprite line buffers, where the lowest key wins.
PpuRenderState &rs_ref()
{
    return *ppu_render_state();
}

// Set by the first warning, so an unsized surface is reported once per process rather than once
// per row.
bool s_told_overlay_no_size = false;

// Pitches are in bytes, and the minimum is 256 pixels of 4 bytes each, so a surface is never
// narrower than the native picture.
constexpr uint32_t kOverlayPitchMin = 256 * 4;
constexpr uint32_t kOverlayPitchMax = 3203;
// Rows a capture rectangle may cover; PpuSetOverlayCapture clamps y1 to this.
constexpr int32_t kCaptureRows = 240;

bool slot_ok(int32_t slot)
{
    return slot >= 0 && slot < kPpuOverlaySlots;
}

// A capture counts as set only with a non-empty rectangle, and the zeroed PpuOverlayCapture left
// by unbinding and clearing fails this test.
bool capture_set(const PpuOverlayCapture &c)
{
    return c.x0 < c.x1 && c.y0 < c.y1;
}

// Row `row` of a slot's surface, or null when the surface's size is unknown or the row does not fit.
uint32_t *overlay_row(int32_t slot, int32_t row)
{
    PpuRenderState &rs = rs_ref();
    uint32_t *surface = rs.overlaySurfaces[slot];
    const uint32_t pitch = rs.overlayPitches[slot];
    if (!surface || pitch == 0 || row < 0)
        return nullptr;
    // The size must have been bound for this very pointer, so a size left over from a surface at
    // another address does not count and the row is skipped.
    if (rs.overlaySizedSurfaces[slot] != surface) {
        if (!s_told_overlay_no_size) {
            s_told_overlay_no_size = true;
            std::fprintf(stderr, "[ppu] overlay surface bound without a size: its rows are not drawn\n");
        }
        return nullptr;
    }
    // The product is taken in 64 bits so it cannot wrap. With pitch 1024 and 1024*240 bytes, rows
    // 0 to 239 fit, and row 240 ends at 246,784 bytes and is refused.
    const uint64_t end = (static_cast<uint64_t>(row) + 1) * pitch;
    if (end > rs.overlayBytes[slot])
        return nullptr;
    // pitch / 4 turns the byte pitch into a step in uint32_t pixels.
    return surface + static_cast<uint64_t>(row) * (pitch / 4);
}

// Stores a sprite index range clipped to 128 entries. A first of 128 or more, or a zero count,
// turns the range off as 0,0; first 120 with count 20 is stored as 120, 8.
void set_shift_range(uint8_t *first_out, uint8_t *count_out, uint8_t first, uint8_t count)
{
    if (first >= 128 || count == 0) {
        *first_out = 0;
        *count_out = 0;
        return;
    }
    *first_out = first;
    *count_out = static_cast<uint8_t>(count < 128 - first ? count : 128 - first);
}

// A null pointer switches the hints off and zeroes all 16 bytes; otherwise the 16 bytes are
// copied, so the caller's buffer is not kept.
void set_hints(uint8_t *on, uint8_t *bits, const uint8_t *hints)
{
    if (hints) {
        *on = 1;
        std::memcpy(bits, hints, 16);
    } else {
        *on = 0;
        std::memset(bits, 0, 16);
    }
}

// A left column of 0 means no split, and the right column must lie strictly past the left.
bool hud_columns_valid(uint8_t left_column, uint8_t right_column)
{
    return left_column != 0 && left_column < right_column;
}

} // namespace

// ---- HUD and hints ----

void PpuSetWidescreenHudSplit(Ppu *, uint8_t lines, uint8_t left_column, uint8_t right_column)
{
    PpuRenderState &rs = rs_ref();
    // Invalid columns force zero HUD lines; otherwise only the low 7 bits of lines are kept, so
    // 200 becomes 72.
    const uint8_t n = hud_columns_valid(left_column, right_column) ? static_cast<uint8_t>(lines & 0x7F) : 0;
    rs.hudLines = n;
    // Bit 7 of hudSplit is the always-visible flag from PpuSetWidescreenHudAlwaysVisible and is
    // preserved; the low 7 bits are the count that ppu_ws_hud_line reads.
    rs.hudSplit = static_cast<uint8_t>((rs.hudSplit & 0x80) | n);
    rs.hudLeftColumn = left_column;
    rs.hudRightColumn = right_column;
}

void PpuSetWidescreenHudAlwaysVisible(Ppu *, uint8_t on)
{
    PpuRenderState &rs = rs_ref();
    // Only bit 7 changes, so the split line count survives.
    rs.hudSplit = static_cast<uint8_t>((rs.hudSplit & 0x7F) | (on ? 0x80 : 0));
}

void PpuSetWsHudOamBand(Ppu *, uint8_t lines, uint8_t left_column, uint8_t right_column)
{
    PpuRenderState &rs = rs_ref();
    // Here lines is stored unmasked and hudSplit is left alone, so this band does not change what
    // ppu_ws_hud_line reports.
    rs.hudLines = hud_columns_valid(left_column, right_column) ? lines : 0;
    rs.hudLeftColumn = left_column;
    rs.hudRightColumn = right_column;
}

void PpuSetWsHudOamShift(Ppu *, uint8_t count)
{
    // Single-count form of range 1: it always starts at sprite 0, with the count capped at 128.
    rs_ref().hudShift1First = 0;
    rs_ref().hudShift1Count = count < 128 ? count : 128;
}

void PpuSetWsHudOamShiftRange(Ppu *, uint8_t first, uint8_t count)
{
    set_shift_range(&rs_ref().hudShift1First, &rs_ref().hudShift1Count, first, count);
}

void PpuSetWsHudOamShiftRange2(Ppu *, uint8_t first, uint8_t count)
{
    set_shift_range(&rs_ref().hudShift2First, &rs_ref().hudShift2Count, first, count);
}

void PpuWsSetOamLeftHints(Ppu *, const uint8_t *hints)
{
    set_hints(&rs_ref().leftHintsOn, rs_ref().leftHints, hints);
}

void PpuWsSetOamRightHints(Ppu *, const uint8_t *hints)
{
    set_hints(&rs_ref().rightHintsOn, rs_ref().rightHints, hints);
}

bool ppu_ws_hud_line(const PpuRenderState *rs, int32_t line)
{
    // A line is in the HUD when a non-zero split is set and the line number is below it; with a
    // split of 0 no line is.
    const int32_t split = rs->hudSplit & 0x7F;
    return split != 0 && line < split;
}

// ---- Mode 2 capture ----

uint8_t PpuSetMode2LayerCapture(Ppu *, int32_t layer)
{
    // Layer 0 stores 1, layer 1 stores 2, and any other layer stores 0, which turns the capture
    // off; the stored code is returned.
    const uint8_t v = layer == 0 ? 1 : (layer == 1 ? 2 : 0);
    rs_ref().mode2CaptureLayer = v;
    return v;
}

const uint8_t *PpuGetMode2LayerCapture(Ppu *)
{
    // Returns null while capture is off, although the plane itself still exists.
    return rs_ref().mode2CaptureLayer ? &rs_ref().mode2CapturePlane[0][0] : nullptr;
}

const uint8_t *PpuGetMode2Bg1Palette(Ppu *)
{
    return &rs_ref().mode2Bg1PalettePlane[0][0];
}

// ---- overlay surfaces and captures ----

int PpuBindOverlaySurface(Ppu *, int32_t slot, uint32_t *surface, uint32_t pitch)
{
    if (!slot_ok(slot))
        return 0;
    PpuRenderState &rs = rs_ref();
    // A null surface unbinds the slot wholly, including its capture and size binding, and counts
    // as success.
    if (!surface) {
        rs.overlaySurfaces[slot] = nullptr;
        rs.overlayPitches[slot] = 0;
        rs.overlayCaptures[slot] = PpuOverlayCapture{};
        rs.overlaySizedSurfaces[slot] = nullptr; // a later surface at the same address needs its own size
        rs.overlayBytes[slot] = 0;
        return 1;
    }
    // A rejected pitch returns 0 and leaves the slot's previous binding untouched; the pitch must
    // also be a multiple of 4 bytes.
    if (pitch < kOverlayPitchMin || pitch > kOverlayPitchMax || (pitch & 3) != 0)
        return 0;
    // The size binding is not touched here, so a new pointer draws nothing until
    // PpuBindOverlaySurfaceSize names it.
    rs.overlaySurfaces[slot] = surface;
    rs.overlayPitches[slot] = pitch;
    return 1;
}

void PpuBindOverlaySurfaceSize(Ppu *, int32_t slot, const uint32_t *surface, size_t bytes)
{
    if (!slot_ok(slot))
        return;
    rs_ref().overlaySizedSurfaces[slot] = surface;
    // A null surface also zeroes the byte count.
    rs_ref().overlayBytes[slot] = surface ? bytes : 0;
}

bool PpuSetOverlayCapture(Ppu *, int32_t slot, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags)
{
    if (width < 1 || height < 1 || !slot_ok(slot))
        return false;
    // 64-bit ends: x + width must not overflow for a rectangle far off the line.
    const int64_t xEnd = static_cast<int64_t>(x) + width, yEnd = static_cast<int64_t>(y) + height;
    // The rectangle is clipped to the line buffer's columns, from -kPpuLineOrigin to
    // kPpuLineEntries - kPpuLineOrigin, and to rows 0 to kCaptureRows. A rectangle wholly outside
    // returns false and keeps the old capture.
    const int64_t x0 = x > -kPpuLineOrigin ? x : -kPpuLineOrigin;
    const int64_t x1 = xEnd < kPpuLineEntries - kPpuLineOrigin ? xEnd : kPpuLineEntries - kPpuLineOrigin;
    const int64_t y0 = y > 0 ? y : 0;
    const int64_t y1 = yEnd < kCaptureRows ? yEnd : kCaptureRows;
    if (x0 >= x1 || y0 >= y1)
        return false;
    PpuOverlayCapture &c = rs_ref().overlayCaptures[slot];
    c.x0 = static_cast<int16_t>(x0);
    c.x1 = static_cast<int16_t>(x1);
    c.y0 = static_cast<int16_t>(y0);
    c.y1 = static_cast<int16_t>(y1);
    // Only bit 0 of flags is kept.
    c.cut = static_cast<uint8_t>(flags & 1);
    c.oamFirst = 0;
    // Each new capture resets the sprite slot to all 128 objects; other slots carry no object
    // range.
    c.oamCount = slot == kPpuOverlaySprites ? 128 : 0;
    return true;
}

int PpuSetOverlayOamRange(Ppu *, uint8_t first, uint8_t count)
{
    PpuOverlayCapture &c = rs_ref().overlayCaptures[kPpuOverlaySprites];
    // The range must fit inside 128 entries without clipping, so first 100 with count 28 is
    // accepted and count 29 is refused. A capture must already exist, because setting one later
    // resets the range.
    if (first >= 128 || count == 0 || count > 128 - first || !capture_set(c))
        return 0;
    c.oamFirst = first;
    c.oamCount = count;
    return 1;
}

void PpuClearOverlayCaptures(Ppu *)
{
    // Clears captures only; surfaces, pitches and size bindings stay bound.
    std::memset(rs_ref().overlayCaptures, 0, sizeof(rs_ref().overlayCaptures));
}

void PpuClearOverlayBindings(Ppu *)
{
    PpuRenderState &rs = rs_ref();
    std::memset(rs.overlayCaptures, 0, sizeof(rs.overlayCaptures));
    std::memset(rs.overlaySurfaces, 0, sizeof(rs.overlaySurfaces));
    std::memset(rs.overlayPitches, 0, sizeof(rs.overlayPitches));
    std::memset(rs.overlaySizedSurfaces, 0, sizeof(rs.overlaySizedSurfaces));
    std::memset(rs.overlayBytes, 0, sizeof(rs.overlayBytes));
}

bool ppu_ws_overlay_active(const PpuRenderState *rs, int32_t slot, int32_t line)
{
    if (!rs->overlaySurfaces[slot] || rs->overlayPitches[slot] == 0)
        return false;
    const PpuOverlayCapture &c = rs->overlayCaptures[slot];
    const int32_t row = line - 1;
    return c.x0 < c.x1 && c.y0 < c.y1 && row >= c.y0 && row < c.y1;
}

void ppu_ws_clear_overlay_rows(int32_t line)
{
    const PpuRenderState &rs = rs_ref();
    for (int32_t slot = 0; slot < kPpuOverlaySlots; ++slot) {
        // Each bound surface has this line's row zeroed in full, whether or not a capture covers
        // it, so pixels from an earlier frame do not linger there.
        if (!rs.overlaySurfaces[slot] || rs.overlayPitches[slot] == 0)
            continue;
        uint32_t *row = overlay_row(slot, line - 1);
        if (row)
            std::memset(row, 0, rs.overlayPitches[slot]);
    }
}

void PpuWriteOverlayRenderLine(Ppu *ppu, int32_t slot, int32_t line)
{
    if (!slot_ok(slot))
        return;
    const PpuRenderState &rs = rs_ref();
    if (!ppu_ws_overlay_active(&rs, slot, line))
        return;
    const PpuOverlayCapture &c = rs.overlayCaptures[slot];
    // The surface is centred on the native picture: line column x lands on pixel x + l.
    const int32_t width = static_cast<int32_t>(rs.overlayPitches[slot] / 4);
    // The margin l centres the 256 native columns. With a 320-pixel pitch, l is 32, so column 0
    // lands on pixel 32 and columns -32 to 287 fit.
    const int32_t l = width > 256 ? (width - 256) / 2 : 0;
    const int32_t first = c.x0 > -l ? c.x0 : -l;
    const int32_t end = c.x1 < width - l ? c.x1 : width - l;
    // first and end clamp the capture to what the surface can show; this check then keeps every
    // read inside the line buffer.
    if (first < -kPpuLineOrigin || end > kPpuLineEntries - kPpuLineOrigin || first >= end)
        return;
    uint32_t *row = overlay_row(slot, line - 1);
    if (!row)
        return;
    // The sprite slot reads the object capture line, and other slots read the layer line with the
    // slot's own number.
    const uint16_t *src = slot == kPpuOverlaySprites ? rs.objCaptureLine : rs.layerLines[slot];
    const uint8_t *t = rs.brightnessTable;
    for (int32_t x = first; x < end; ++x) {
        const uint32_t index = src[x + kPpuLineOrigin] & 0xFF;
        // Index 0 is transparent and writes a fully zero pixel, alpha included.
        if (index == 0) {
            row[x + l] = 0;
            continue;
        }
        // The 15-bit colour is split into three 5-bit fields, each is mapped through the
        // brightness table, and the result is packed as opaque ARGB with the low field in bits 16
        // to 23.
        const uint16_t colour = ppu->cgram[index];
        row[x + l] = 0xFF000000u | (static_cast<uint32_t>(t[colour & 31]) << 16) |
                     (static_cast<uint32_t>(t[(colour >> 5) & 31]) << 8) | t[(colour >> 10) & 31];
    }
}

// ---- extra objects ----

int PpuSetExtraObjects(Ppu *, const PpuExtraObject *objects, uint64_t count)
{
    rs_ref().extraObjects = objects;
    // The array is kept by pointer and read later during merging, so it must stay valid until it
    // is replaced. A null array zeroes the count, and the call always returns 0.
    rs_ref().extraObjectCount = objects ? count : 0;
    return 0;
}

bool PpuComposeExtraObjects(const PpuExtraObject *objects, uint64_t count, int32_t row, int32_t first_column,
                            int32_t column_count, uint32_t first_sprite, uint16_t *entry_line, uint16_t *colour_line,
                            uint64_t *order_line)
{
    if (!objects || !entry_line || !colour_line || !order_line)
        return false;
    bool placed = false;
    for (uint64_t n = 0; n < count; ++n) {
        const PpuExtraObject &o = objects[n];
        // Skips objects that have no pixels, depth 0, priority above 3, a negative order, or a
        // stride shorter than their width.
        if (!o.pixels || o.depth == 0 || o.priority > 3 || o.order < 0 || o.stride < o.width)
            continue;
        if (row < o.y || static_cast<int64_t>(row) >= static_cast<int64_t>(o.y) + o.height)
            continue;
        // The entry word puts the priority in bits 14 and 15, and the rest is one of two fixed
        // patterns chosen by colourMath.
        const uint16_t word = static_cast<uint16_t>((o.priority << 14) | (o.colourMath ? 0x24C0 : 0x2680));
        // The sort key holds the order relative to first_sprite, wrapped to 7 bits, above bit 32,
        // with the depth below it; smaller keys win. Order 5 with first_sprite 3 puts 2 in the
        // high part.
        const uint64_t key =
            (static_cast<uint64_t>((static_cast<uint32_t>(o.order) - first_sprite) & 0x7F) << 32) | o.depth;
        const uint16_t *src = o.pixels + static_cast<size_t>(o.stride) * static_cast<size_t>(row - o.y);
        for (int32_t k = 0; k < o.width; ++k) {
            const int64_t idx = static_cast<int64_t>(o.x) + k - first_column;
            if (idx < 0 || idx >= column_count)
                continue;
            const uint16_t p = src[k];
            // Pixels without bit 15 are transparent. An opaque pixel replaces a column only when
            // its key is strictly lower than the stored one, so on a tie the earlier writer stays.
            if (!(p & 0x8000) || key >= order_line[idx])
                continue;
            entry_line[idx] = word;
            colour_line[idx] = p;
            order_line[idx] = key;
            placed = true;
        }
    }
    // True when at least one column was written.
    return placed;
}
