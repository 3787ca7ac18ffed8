// Widescreen tilemap shadow: two layer records (BG1, BG2), each with a world map of 4096 x 512 tilemap
// entries, known/seeded bits and write stamps allocated on the first WsShadowSetWorld; learning from
// VRAM tilemap writes and per-frame window captures; lookups with the periodic fold, blank and raw
// fallbacks; the margin counters; and, in retain mode, a vertical-viewport estimator that keeps the map
// aligned with the game's vertical scrolling.
// Threading: emulation thread only.
#include "console/ws_shadow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/ppu.h"
#include "console/snes.h"
#include "platform/platform_switches.h"

namespace {

// Keeps, for each of two background layers, a remembered map of tilemap entries larger than the
// 32- or 64-column VRAM tilemap, so that tiles scrolled into the left and right margins can still
// be drawn. Setters arm a layer and place its viewport for the coming frame, and WsShadowFrame
// turns armed into active and then clears armed, so a layer stays active only while it is re-armed
// every frame. WsShadowFrame also reloads the tilemap geometry from the PPU registers, then either
// copies the visible window into the map at the viewport's world position or, in retain mode,
// shifts the map by the estimated vertical move before merging the window in. Between frames,
// WsShadowOnVramWrite records game tilemap writes, the seeding calls fill or override cells, and
// WsShadowTile answers margin lookups from the map, then the fold, then the blank tile, then the
// live entry.
constexpr size_t kCells = static_cast<size_t>(kWsShadowColumns) * kWsShadowRows;
// capture_window fills at most 29 rows and 32 columns of these arrays.
constexpr int32_t kWindowRows = 32, kWindowCols = 64;
// Both estimators try every row shift from -8 to +8, which is 17 candidates.
constexpr int32_t kMaxShift = 8;
// The cap on ws_ylog output lines for the whole run.
constexpr int32_t kYlogLines = 200;

// The visible window of the live tilemap as the estimator sees it.
struct Window {
    int32_t rows, cols;
    uint16_t entry[kWindowRows][kWindowCols];
    uint8_t occupied[kWindowRows][kWindowCols];
};

struct FoldRow {
    uint8_t valid, first, period;
};

struct ShadowLayer {
    // armed is set by the setters and consumed by WsShadowFrame; active is what lookups and the
    // VRAM hook test during the frame.
    uint8_t armed, active, wide64, periodicFold, worldSet;
    // The sign of the last change of worldX. It is kept when worldX stays the same, so it always
    // holds the most recent direction of movement.
    int32_t worldXDirection;
    // 3 for 8-pixel tiles and 4 for 16-pixel tiles; 0 before the first frame, which shift_of reads
    // as 3.
    uint8_t tileShift;
    // worldX/worldY are the viewport's world pixel position; scrollX/scrollY are the live scroll
    // used to read the tilemap window.
    int32_t worldX, worldY, scrollX, scrollY;
    uint16_t tilemapBase;
    uint16_t *map;
    // One known bit and one seeded bit per cell, plus a byte per cell holding the low 8 bits of
    // the frame counter of the last game write.
    uint8_t *knownBits, *seededBits, *writeStamp;
    int32_t blankTile; // entry + 1, 0: none
    uint8_t retainHistory;
    // westKeep and eastKeep are clamped to 0..32 and respectGameWrites to 0..250 frames;
    // captureCols is not clamped, but capture_window caps it at 32.
    int32_t captureCols, westKeep, eastKeep, respectGameWrites;
    uint8_t rejectEastEcho;
    // estimator
    Window previous, current;
    bool havePrevious;
    int32_t retainedDy; // world pixels the estimator has moved the picture since retain mode began
    bool retainedLastFrame;
    // The tilemap base seen on the last retained frame; if it changes, the remembered map is
    // dropped.
    uint16_t retainedBase;
    // periodic fold
    FoldRow fold[32];
    const uint16_t *vram;
};

ShadowLayer s_layers[2];
WsShadowMarginStats s_marginStats[2];
bool s_any_active = false; // the VRAM hook's early-out
// A test hook: the number of upcoming allocations that will fail.
int32_t s_fail_allocations = 0;
int32_t s_ylog_lines = 0;

// Every public entry point resolves its layer here, so any index other than 0 or 1 becomes null
// and the call does nothing.
ShadowLayer *layer_at(int layer)
{
    return layer == 0 || layer == 1 ? &s_layers[layer] : nullptr;
}

uint32_t shift_of(const ShadowLayer &l)
{
    return l.tileShift ? l.tileShift : 3;
}

// calloc zero-fills the memory, so a new map starts with no known or seeded cells and all stamps
// at 0.
void *allocate(size_t bytes)
{
    if (s_fail_allocations > 0) {
        --s_fail_allocations;
        return nullptr;
    }
    return std::calloc(1, bytes);
}

void free_maps(ShadowLayer &l)
{
    std::free(l.map);
    std::free(l.knownBits);
    std::free(l.seededBits);
    std::free(l.writeStamp);
    l.map = nullptr;
    l.knownBits = l.seededBits = l.writeStamp = nullptr;
}

// All-or-nothing: if any of the four buffers fails, every buffer is freed and all pointers are
// nulled, so a non-null map always implies the other three exist.
bool allocate_maps(ShadowLayer &l)
{
    l.map = static_cast<uint16_t *>(allocate(kCells * sizeof(uint16_t)));
    l.knownBits = static_cast<uint8_t *>(allocate(kCells / 8));
    l.seededBits = static_cast<uint8_t *>(allocate(kCells / 8));
    l.writeStamp = static_cast<uint8_t *>(allocate(kCells));
    if (l.map && l.knownBits && l.seededBits && l.writeStamp)
        return true;
    free_maps(l);
    return false;
}

bool in_range(int32_t column, int32_t row)
{
    return column >= 0 && column < kWsShadowColumns && row >= 0 && row < kWsShadowRows;
}

// Row-major order with kWsShadowColumns cells per row; for example, column 5 of row 2 is index 5 +
// 2 * kWsShadowColumns.
size_t cell(int32_t column, int32_t row)
{
    return static_cast<size_t>(column) + static_cast<size_t>(row) * kWsShadowColumns;
}

// Bit i & 7 of byte i >> 3; for example, cell 13 is bit 5 of byte 1.
bool bit_get(const uint8_t *bits, size_t i)
{
    return (bits[i >> 3] >> (i & 7)) & 1;
}

void bit_set(uint8_t *bits, size_t i, bool on)
{
    const uint8_t m = static_cast<uint8_t>(1u << (i & 7));
    bits[i >> 3] = static_cast<uint8_t>(on ? (bits[i >> 3] | m) : (bits[i >> 3] & ~m));
}

// Stores an entry as learned from the game (or from a capture of what the game shows).
void learn(ShadowLayer &l, size_t i, uint16_t value, bool game_write)
{
    l.map[i] = value;
    bit_set(l.knownBits, i, true);
    bit_set(l.seededBits, i, false);
    if (game_write && l.respectGameWrites)
        l.writeStamp[i] = static_cast<uint8_t>(snes_frame_counter);
}

// True only if some layer is both active and allocated, so the VRAM hook skips all work otherwise.
void update_any_active()
{
    s_any_active = (s_layers[0].active && s_layers[0].map) || (s_layers[1].active && s_layers[1].map);
}

// Map words are left in place because every read is gated by the known bits. The estimator state
// is reset so that the next retained frame has nothing to compare against.
void forget(ShadowLayer &l)
{
    if (l.map) {
        std::memset(l.knownBits, 0, kCells / 8);
        std::memset(l.seededBits, 0, kCells / 8);
        std::memset(l.writeStamp, 0, kCells);
    }
    l.havePrevious = false;
    l.retainedDy = 0;
    l.retainedLastFrame = false;
}

// ---- periodic fold ----

uint16_t fold_tile(const ShadowLayer &l, uint32_t row, uint32_t column)
{
    const uint32_t c = column & 63;
    const uint32_t addr = l.tilemapBase + row * 32 + (c & 31) + ((c & 32) ? 0x400u : 0u);
    return l.vram[addr & 0x7FFF];
}

// The smallest of periods 4, 8 and 16 that the row's 32 visible tiles repeat with, or 0.
uint8_t row_period(const ShadowLayer &l, uint32_t row, uint32_t first)
{
    static const uint8_t kPeriods[3] = {4, 8, 16};
    for (uint8_t t : kPeriods) {
        bool holds = true;
        for (uint32_t k = 0; holds && k + t <= 31; ++k)
            holds = fold_tile(l, row, first + k) == fold_tile(l, row, first + k + t);
        if (holds)
            return t;
    }
    return 0;
}

// The folded entry for the live entry at tilemap offset d, or false without a period.
bool fold_lookup(ShadowLayer &l, uint32_t d, int32_t h_scroll, uint16_t live, uint16_t *out)
{
    if (!l.vram || d >= 2048)
        return false;
    const uint32_t row = (d >> 5) & 31;
    // The first visible tilemap column comes from the horizontal scroll; when it changes, the
    // row's period is detected again.
    const uint32_t first = (static_cast<uint32_t>(h_scroll) >> shift_of(l)) & 63;
    FoldRow &cache = l.fold[row];
    if (!cache.valid || cache.first != first) {
        cache.valid = 1;
        cache.first = static_cast<uint8_t>(first);
        cache.period = row_period(l, row, first);
    }
    if (cache.period == 0)
        return false;
    const uint32_t column = (d & 31) | (((d >> 10) & 1) << 5);
    const uint32_t u = (column - first) & 63;
    if (u < 32) {
        *out = live;
        return true;
    }
    *out = fold_tile(l, row, (first + u % cache.period) & 63);
    return true;
}

// ---- window capture and the retain-mode estimator ----

bool empty_entry(uint16_t e)
{
    return (e & ~0x0200u) == 0 || e == 0x0DAE;
}

void capture_window(const ShadowLayer &l, const Ppu *ppu, Window *w)
{
    // Width is the number of tiles needed to cover 256 pixels, plus one when worldX is not
    // tile-aligned. For 8-pixel tiles at worldX = 3 that gives 33, capped to 32. Height is 29 rows
    // for 8-pixel tiles and 16 rows for 16-pixel tiles.
    const uint32_t m = shift_of(l);
    const int32_t tile = 1 << m;
    int32_t cols = (256 + tile - 1) / tile + ((l.worldX & (tile - 1)) ? 1 : 0);
    if (cols < l.captureCols)
        cols = l.captureCols;
    if (cols > 32)
        cols = 32;
    w->cols = cols;
    w->rows = m == 3 ? 29 : 16;
    const uint32_t mapCols = l.wide64 ? 64 : 32;
    // The window is read from the live scroll, wrapping at the tilemap's 32 or 64 columns and at
    // 32 rows.
    const uint32_t c0 = static_cast<uint32_t>(l.scrollX) >> m, r0 = static_cast<uint32_t>(l.scrollY) >> m;
    for (int32_t r = 0; r < w->rows; ++r) {
        for (int32_t c = 0; c < w->cols; ++c) {
            const uint32_t tc = (c0 + static_cast<uint32_t>(c)) % mapCols, tr = (r0 + static_cast<uint32_t>(r)) & 31;
            const uint32_t addr = l.tilemapBase + tr * 32 + (tc & 31) + ((tc & 32) ? 0x400u : 0u);
            const uint16_t e = ppu->vram[addr & 0x7FFF];
            w->entry[r][c] = e;
            w->occupied[r][c] = empty_entry(e) ? 0 : 1;
        }
    }
}

// Cell score of the current window against the previous one moved by `shift` rows (current row r
// matches previous row r + shift); -1 when too little overlaps to tell.
int32_t score_live_viewport_dy(const Window &prev, const Window &cur, int32_t shift)
{
    const int32_t cols = prev.cols < cur.cols ? prev.cols : cur.cols;
    if (cols <= 3)
        return -1;
    int32_t counted = 0, score = 0;
    for (int32_t r = 0; r < cur.rows; ++r) {
        const int32_t pr = r + shift;
        if (pr < 0 || pr >= prev.rows)
            continue;
        for (int32_t c = 0; c < cols; ++c) {
            const bool a = prev.occupied[pr][c], b = cur.occupied[r][c];
            if (!a && !b)
                continue;
            ++counted;
            if (a && b)
                score += prev.entry[pr][c] == cur.entry[r][c] ? 2 : 1;
        }
    }
    return counted < 16 ? -1 : score;
}

// Direction (+1, -1) of the vertical move from the rows' counts of non-empty entries, or 0.
int32_t row_mass_direction(const Window &prev, const Window &cur)
{
    int32_t pc[kWindowRows] = {}, cc[kWindowRows] = {};
    int32_t pt = 0, ct = 0;
    for (int32_t r = 0; r < prev.rows; ++r)
        for (int32_t c = 0; c < prev.cols; ++c)
            pc[r] += prev.occupied[r][c];
    for (int32_t r = 0; r < cur.rows; ++r)
        for (int32_t c = 0; c < cur.cols; ++c)
            cc[r] += cur.occupied[r][c];
    for (int32_t r = 0; r < kWindowRows; ++r) {
        pt += pc[r];
        ct += cc[r];
    }
    if (pt < 8 || ct < 8)
        return 0;
    int32_t best = 0, bestScore = -1, zeroScore = 0;
    for (int32_t s = -kMaxShift; s <= kMaxShift; ++s) {
        int32_t sum = 0;
        for (int32_t r = 0; r < cur.rows; ++r) {
            const int32_t pr = r + s;
            if (pr >= 0 && pr < prev.rows)
                sum += pc[pr] < cc[r] ? pc[pr] : cc[r];
        }
        if (s == 0)
            zeroScore = sum;
        if (sum > bestScore) {
            bestScore = sum;
            best = s;
        }
    }
    if (best == 0 || bestScore <= zeroScore + 2)
        return 0;
    return best > 0 ? 1 : -1;
}

struct Estimate {
    // est is the accepted row shift or 0, mass is the row-mass direction, best and bestShift are
    // the top cell score and its shift, and identity is the score at shift 0.
    int32_t est, mass, best, identity, bestShift;
};

// A shift is accepted only if it is nonzero, scorable, and beats the unshifted score by at least 2
// (or the unshifted score could not be computed). Since best starts at -1, unscorable shifts are
// never chosen.
Estimate estimate_dy(const Window &prev, const Window &cur)
{
    Estimate e = {0, 0, -1, -1, 0};
    e.identity = score_live_viewport_dy(prev, cur, 0);
    for (int32_t s = -kMaxShift; s <= kMaxShift; ++s) {
        const int32_t score = score_live_viewport_dy(prev, cur, s);
        if (score > e.best) {
            e.best = score;
            e.bestShift = s;
        }
    }
    if (e.bestShift != 0 && e.best >= 0 && (e.identity < 0 || e.best >= e.identity + 2))
        e.est = e.bestShift;
    e.mass = row_mass_direction(prev, cur);
    return e;
}

// Moves every known row of the map up by `shift` rows (down for a negative shift): in retain mode the
// map's rows are the viewport's tile rows, so when the game's picture moves vertically the remembered
// margins move with it. Rows that leave the map are forgotten.
void shift_rows(ShadowLayer &l, int32_t shift)
{
    const size_t rowCells = kWsShadowColumns, rowBits = kWsShadowColumns / 8;
    // n rows survive the move; a shift as large as the map's height forgets everything.
    const int32_t n = kWsShadowRows - (shift < 0 ? -shift : shift);
    if (n <= 0) {
        forget(l);
        return;
    }
    const size_t from = static_cast<size_t>(shift > 0 ? shift : 0), to = static_cast<size_t>(shift > 0 ? 0 : -shift);
    // memmove is needed because the source and destination ranges overlap; map entries take 2
    // bytes each.
    std::memmove(l.map + to * rowCells, l.map + from * rowCells, static_cast<size_t>(n) * rowCells * 2);
    std::memmove(l.knownBits + to * rowBits, l.knownBits + from * rowBits, static_cast<size_t>(n) * rowBits);
    std::memmove(l.seededBits + to * rowBits, l.seededBits + from * rowBits, static_cast<size_t>(n) * rowBits);
    std::memmove(l.writeStamp + to * rowCells, l.writeStamp + from * rowCells, static_cast<size_t>(n) * rowCells);
    // The vacated rows are at the bottom for a positive shift and at the top for a negative one.
    // Only their bits and stamps are cleared.
    const size_t clearFrom = shift > 0 ? static_cast<size_t>(n) : 0;
    const size_t clearRows = static_cast<size_t>(kWsShadowRows - n);
    std::memset(l.knownBits + clearFrom * rowBits, 0, clearRows * rowBits);
    std::memset(l.seededBits + clearFrom * rowBits, 0, clearRows * rowBits);
    std::memset(l.writeStamp + clearFrom * rowCells, 0, clearRows * rowCells);
}

// Carries the current window into the map at the viewport's rows. The westKeep columns at the
// window's left edge and eastKeep at its right edge keep an entry already known (the title's seeds
// there survive); with rejectEastEcho, a right-edge entry equal to the same row's left-edge entry is
// taken for the wrapped tilemap echoing itself and not stored. An empty cell of the window does not
// erase what the map already holds there.
void retain_window(ShadowLayer &l, const Window &w)
{
    // The window's columns start at the viewport's tile column, but its rows go straight to map
    // rows 0..rows-1, because in retain mode the map rows are viewport rows.
    const int32_t baseCol = l.worldX >> shift_of(l);
    for (int32_t r = 0; r < w.rows; ++r) {
        for (int32_t c = 0; c < w.cols; ++c) {
            const int32_t col = baseCol + c;
            if (!in_range(col, r))
                continue;
            const size_t i = cell(col, r);
            const bool known = bit_get(l.knownBits, i);
            const bool west = c < l.westKeep, east = c >= w.cols - l.eastKeep;
            if ((west || east) && known)
                continue;
            if (l.rejectEastEcho && c == w.cols - 1 && c > 0 && w.entry[r][c] == w.entry[r][0])
                continue;
            if (!w.occupied[r][c] && known)
                continue;
            learn(l, i, w.entry[r][c], false);
        }
    }
}

void ylog(const ShadowLayer &l, int32_t layer, const Estimate &e, int32_t apply)
{
    // At most kYlogLines lines are printed; the counter is never reset, not even by WsShadowReset.
    if (!g_switches.ws_ylog || s_ylog_lines >= kYlogLines)
        return;
    ++s_ylog_lines;
    const uint32_t m = shift_of(l);
    std::fprintf(stderr,
                 "[ws_ylog] est=%d mass=%d reveal=%d deck_d=%d world_dty=%d apply=%d ldeck=%d best=%d id=%d wy=%u "
                 "sy=%u wrap=%d\n",
                 e.est, e.mass, apply < 0 ? -apply : apply, e.bestShift, l.retainedDy, apply, layer, e.best,
                 e.identity, static_cast<unsigned>(l.worldY), static_cast<unsigned>(l.scrollY),
                 static_cast<int>((static_cast<uint32_t>(l.scrollY) >> m) & 31));
}

// Retain mode: the accepted cell-score shift is applied unless the row mass points the other way
// (the mass alone only ever confirms a direction, it never moves the map by itself); the remembered
// rows then move with the picture and the current window is carried in.
void retain_frame(ShadowLayer &l, int32_t layer, const Ppu *ppu)
{
    capture_window(l, ppu, &l.current);
    if (l.havePrevious) {
        const Estimate e = estimate_dy(l.previous, l.current);
        int32_t apply = e.est;
        if (apply != 0 && e.mass != 0 && (apply > 0) != (e.mass > 0))
            apply = 0;
        if (apply != 0) {
            shift_rows(l, apply);
            // retainedDy is kept in pixels; for example, a 2-row shift with 8-pixel tiles adds 16.
            l.retainedDy += apply * (1 << shift_of(l));
        }
        ylog(l, layer, e, apply);
    }
    retain_window(l, l.current);
    // The unshifted capture becomes the reference for the next frame's comparison.
    l.previous = l.current;
    l.havePrevious = true;
}

// Outside retain mode, the window is written at the viewport's world tile position, overwriting
// known cells, including with empty entries. It is not counted as a game write, so it leaves no
// stamp.
void capture_frame(ShadowLayer &l, const Ppu *ppu)
{
    capture_window(l, ppu, &l.current);
    const uint32_t m = shift_of(l);
    const int32_t baseCol = l.worldX >> m, baseRow = l.worldY >> m;
    for (int32_t r = 0; r < l.current.rows; ++r)
        for (int32_t c = 0; c < l.current.cols; ++c)
            if (in_range(baseCol + c, baseRow + r))
                learn(l, cell(baseCol + c, baseRow + r), l.current.entry[r][c], false);
}

// Seeding is refused in retain mode, before allocation, and for a layer that is neither active nor
// armed.
bool may_seed(const ShadowLayer *l)
{
    return l && l->map && !l->retainHistory && (l->active || l->armed);
}

int32_t clamp_to(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// ---- settings ----

void WsShadowSetWorld(int layer, int32_t world_x, int32_t world_y)
{
    ShadowLayer *l = layer_at(layer);
    if (!l)
        return;
    if (!l->map && !allocate_maps(*l)) {
        *l = ShadowLayer{};
        update_any_active();
        return;
    }
    l->armed = 1;
    l->worldSet = 1;
    if (world_x != l->worldX)
        l->worldXDirection = world_x > l->worldX ? 1 : -1;
    l->worldX = world_x;
    l->worldY = world_y;
    l->scrollX = world_x;
    l->scrollY = world_y;
}

// Does not arm the layer.
void WsShadowSetScroll(int layer, int32_t x, int32_t y)
{
    if (ShadowLayer *l = layer_at(layer)) {
        l->scrollX = x;
        l->scrollY = y;
    }
}

// Arms the layer even without maps, so a fold-only layer still becomes active.
void WsShadowSetPeriodicFold(int layer)
{
    if (ShadowLayer *l = layer_at(layer)) {
        l->armed = 1;
        l->periodicFold = 1;
    }
}

// Stores entry + 1 so that 0 can mean no blank tile; for example, entry 0 is kept as 1, and
// anything at or above 0x10000 clears it.
void WsShadowSetBlankTile(int layer, uint32_t entry)
{
    if (ShadowLayer *l = layer_at(layer))
        l->blankTile = entry < 0x10000 ? static_cast<int32_t>(entry) + 1 : 0;
}

void WsShadowSetRetainHistory(int layer, int on)
{
    if (ShadowLayer *l = layer_at(layer))
        l->retainHistory = on ? 1 : 0;
}

void WsShadowSetCaptureCols(int layer, int32_t n)
{
    if (ShadowLayer *l = layer_at(layer))
        l->captureCols = n;
}

void WsShadowSetWestKeep(int layer, int32_t n)
{
    if (ShadowLayer *l = layer_at(layer))
        l->westKeep = clamp_to(n, 0, 32);
}

void WsShadowSetEastKeep(int layer, int32_t n)
{
    if (ShadowLayer *l = layer_at(layer))
        l->eastKeep = clamp_to(n, 0, 32);
}

void WsShadowSetRejectEastEcho(int layer, int on)
{
    if (ShadowLayer *l = layer_at(layer))
        l->rejectEastEcho = on ? 1 : 0;
}

// 0 turns off both the stamping in learn and the recent-write guard in WsShadowForceTile.
void WsShadowSetRespectGameWrites(int layer, int32_t frames)
{
    if (ShadowLayer *l = layer_at(layer))
        l->respectGameWrites = clamp_to(frames, 0, 250);
}

// Clears knowledge, flags and fold caches but keeps the allocations and the per-layer settings
// such as the blank tile, retain mode and the keep widths.
void WsShadowReset()
{
    for (ShadowLayer &l : s_layers) {
        forget(l);
        l.armed = l.active = l.periodicFold = l.worldSet = 0;
        std::memset(l.fold, 0, sizeof(l.fold));
    }
    update_any_active();
}

// ---- learning ----

void WsShadowOnVramWrite(uint16_t word_address, uint16_t value)
{
    if (!s_any_active)
        return;
    for (ShadowLayer &l : s_layers) {
        if (!l.active || !l.map)
            continue;
        // The 16-bit wrap turns addresses below the base into large offsets, which are rejected: a
        // tilemap covers 1024 words, or 2048 when 64 wide.
        const uint32_t d = static_cast<uint32_t>(word_address - l.tilemapBase) & 0xFFFF;
        if (d > (l.wide64 ? 2047u : 1023u))
            continue;
        const uint32_t m = shift_of(l);
        const int32_t c = static_cast<int32_t>(d & 31), r = static_cast<int32_t>((d >> 5) & 31);
        // s is the 32-tile screen that holds worldX; for example, with 8-pixel tiles, worldX = 600
        // gives s = 2. A write to the tilemap half whose parity differs from s belongs to the
        // adjacent screen on the side the viewport last moved toward.
        const int32_t s = l.worldX >> (m + 5);
        int32_t screen = s;
        if (l.wide64 && static_cast<uint32_t>(s & 1) != ((d >> 10) & 1))
            screen = l.worldXDirection < 0 ? s - 1 : s + 1;
        const int32_t column = screen * 32 + c;
        const int32_t t = l.worldY >> m;
        // Places tilemap row r in the 32 map rows starting at the viewport's top tile row t; for
        // example, t = 40 and r = 5 give 40 + 29 = 69.
        const int32_t row = t + ((r - t) & 31);
        if (in_range(column, row))
            learn(l, cell(column, row), value, true);
    }
}

// ---- seeding ----

void WsShadowPrefillTile(int layer, int32_t column, int32_t row, uint16_t entry)
{
    ShadowLayer *l = layer_at(layer);
    if (!may_seed(l) || !in_range(column, row))
        return;
    const size_t i = cell(column, row);
    if (!bit_get(l->knownBits, i)) {
        l->map[i] = entry;
        bit_set(l->knownBits, i, true);
        bit_set(l->seededBits, i, true);
        ++s_marginStats[layer].prefillSeed;
    } else if (l->map[i] != entry && bit_get(l->seededBits, i)) {
        l->map[i] = entry;
        ++s_marginStats[layer].prefillRefresh;
    }
}

// Overwrites even known cells, except one the game wrote within the last respectGameWrites frames.
// Age uses 8-bit wrap: a stamp of 250 with the counter's low byte at 4 gives age 10.
void WsShadowForceTile(int layer, int32_t column, int32_t row, uint16_t entry)
{
    ShadowLayer *l = layer_at(layer);
    if (!may_seed(l) || !in_range(column, row))
        return;
    const size_t i = cell(column, row);
    if (l->respectGameWrites > 0) {
        const uint8_t stamp = l->writeStamp[i];
        const uint32_t age = (static_cast<uint32_t>(snes_frame_counter) - stamp) & 0xFF;
        if (stamp != 0 && age <= static_cast<uint32_t>(l->respectGameWrites))
            return;
    }
    l->map[i] = entry;
    bit_set(l->knownBits, i, true);
    bit_set(l->seededBits, i, false);
}

namespace {

// Only in retain mode: cells left of the viewport's first tile column and within the window's rows
// (16 for 16-pixel tiles, 29 otherwise).
bool west_viewport_cell(const ShadowLayer *l, int32_t column, int32_t row)
{
    if (!l || !l->map || !l->retainHistory || !in_range(column, row))
        return false;
    const uint32_t m = shift_of(*l);
    return column < (l->worldX >> m) && row < (m == 4 ? 16 : 29);
}

} // namespace

// Unconditional overwrite; the cell becomes known and unseeded.
void WsShadowForceWestViewportTile(int layer, int32_t column, int32_t row, uint16_t entry)
{
    ShadowLayer *l = layer_at(layer);
    if (!west_viewport_cell(l, column, row))
        return;
    const size_t i = cell(column, row);
    l->map[i] = entry;
    bit_set(l->knownBits, i, true);
    bit_set(l->seededBits, i, false);
}

// Fills only unknown cells, as seeded, and does not count toward the margin stats.
void WsShadowPrefillWestViewportTile(int layer, int32_t column, int32_t row, uint16_t entry)
{
    ShadowLayer *l = layer_at(layer);
    if (!west_viewport_cell(l, column, row))
        return;
    const size_t i = cell(column, row);
    if (bit_get(l->knownBits, i))
        return;
    l->map[i] = entry;
    bit_set(l->knownBits, i, true);
    bit_set(l->seededBits, i, true);
}

// Only the known bit is cleared, so lookups miss and the next prefill treats the cell as unknown.
void WsShadowInvalidateTile(int layer, int32_t column, int32_t row)
{
    ShadowLayer *l = layer_at(layer);
    if (l && l->map && in_range(column, row))
        bit_set(l->knownBits, cell(column, row), false);
}

void WsShadowExtendEdges()
{
}

void WsShadowExtendSolidEdges()
{
}

void WsShadowContinueSeam()
{
}

// ---- queries ----

int WsShadowLookupWorldTile(int layer, int32_t column, int32_t row, uint16_t *out)
{
    const ShadowLayer *l = layer_at(layer);
    if (!l || !l->map || !in_range(column, row) || !bit_get(l->knownBits, cell(column, row)))
        return 0;
    if (out)
        *out = l->map[cell(column, row)];
    return 1;
}

// Returns 0 for unknown, 2 for seeded, and 1 for cells learned or forced. Indexing s_layers
// directly is reached only after the lookup has accepted the layer.
int WsShadowDebugCell(int layer, int32_t column, int32_t row, uint16_t *out)
{
    if (!WsShadowLookupWorldTile(layer, column, row, out))
        return 0;
    return bit_get(s_layers[layer].seededBits, cell(column, row)) ? 2 : 1;
}

void WsShadowGetMarginStats(int layer, WsShadowMarginStats *out)
{
    if (!out)
        return;
    *out = layer_at(layer) ? s_marginStats[layer] : WsShadowMarginStats{};
}

// Active and backed by either a map or the periodic fold.
int WsShadowLayerActive(int layer)
{
    const ShadowLayer *l = layer_at(layer);
    return l && l->active && (l->periodicFold || l->map) ? 1 : 0;
}

int32_t WsShadowWorldX(int layer)
{
    return layer_at(layer) ? s_layers[layer].worldX : 0;
}

int32_t WsShadowWorldY(int layer)
{
    return layer_at(layer) ? s_layers[layer].worldY : 0;
}

int32_t WsShadowScrollX(int layer)
{
    return layer_at(layer) ? s_layers[layer].scrollX : 0;
}

int32_t WsShadowScrollY(int layer)
{
    return layer_at(layer) ? s_layers[layer].scrollY : 0;
}

// In retain mode map rows are relative to the viewport, so the live scroll is the vertical
// reference; otherwise worldY is.
int32_t WsShadowPresentWorldY(int layer)
{
    const ShadowLayer *l = layer_at(layer);
    if (!l)
        return 0;
    return l->retainHistory ? l->scrollY : l->worldY;
}

// ---- lookup ----

uint16_t WsShadowTile(int layer, int32_t screen_x, int32_t source_y, int32_t h_scroll, uint16_t live_address,
                      uint16_t live_entry)
{
    ShadowLayer *l = layer_at(layer);
    if (!l || !l->active)
        return live_entry;
    const uint32_t m = shift_of(*l);
    const int32_t tile = 1 << m;
    if (screen_x >= 0 && screen_x + tile <= 256)
        return live_entry;
    WsShadowMarginStats &st = s_marginStats[layer];
    const bool west = screen_x < 0;
    if (l->map) {
        const int32_t x = screen_x + l->worldX;
        // The source line's distance below the scroll top, wrapped at 1024. For example, outside
        // retain mode, scrollY 100, source_y 130 and worldY 2000 give y = 2030, which is row 253
        // with 8-pixel tiles.
        const int32_t down = (source_y - l->scrollY) & 0x3FF;
        const int32_t y = down + (l->retainHistory ? (l->scrollY & (tile - 1)) : l->worldY);
        if (x >= 0 && y >= 0 && in_range(x >> m, y >> m)) {
            const size_t i = cell(x >> m, y >> m);
            if (bit_get(l->knownBits, i)) {
                ++(west ? st.westHit : st.eastHit);
                return l->map[i];
            }
            ++(west ? st.westMiss : st.eastMiss);
        }
    }
    if (l->periodicFold) {
        uint16_t folded = 0;
        // The live entry's offset in the tilemap, in the same form fold_lookup decodes.
        const uint32_t d = static_cast<uint32_t>(live_address - l->tilemapBase) & 0xFFFF;
        if (fold_lookup(*l, d, h_scroll, live_entry, &folded)) {
            ++(west ? st.westFold : st.eastFold);
            return folded;
        }
    }
    if (l->blankTile) {
        ++(west ? st.westBlank : st.eastBlank);
        return static_cast<uint16_t>(l->blankTile - 1);
    }
    ++(west ? st.westRawFallback : st.eastRawFallback);
    return live_entry;
}

// ---- per frame ----

void WsShadowFrame(Ppu *ppu)
{
    if (!ppu)
        return;
    for (int32_t n = 0; n < 2; ++n) {
        ShadowLayer &l = s_layers[n];
        // A layer that nobody armed since the last frame goes inactive here.
        l.active = l.armed;
        l.armed = 0;
        l.worldSet = 0;
        // Bit 0 of the screen-size register selects the 64-column tilemap, and its upper bits give
        // the base in 1K-word steps. The mode bit for this layer selects 16-pixel tiles.
        l.wide64 = ppu->bgXsc[n] & 1;
        l.tileShift = ((ppu->bgmode >> (4 + n)) & 1) ? 4 : 3;
        l.tilemapBase = static_cast<uint16_t>((ppu->bgXsc[n] << 8) & 0xFC00);
        if (l.periodicFold) {
            l.vram = ppu->vram;
            // VRAM may change between frames, so every row's period is detected again.
            std::memset(l.fold, 0, sizeof(l.fold));
        }
        if (!l.map || !l.active)
            continue;
        if (l.retainHistory) {
            // Leaving retain mode or moving the tilemap base invalidates the viewport-relative
            // rows.
            if (!l.retainedLastFrame || l.retainedBase != l.tilemapBase)
                forget(l);
            l.retainedLastFrame = true;
            l.retainedBase = l.tilemapBase;
            retain_frame(l, n, ppu);
        } else {
            l.retainedLastFrame = false;
            capture_frame(l, ppu);
        }
    }
    update_any_active();
}

// ---- tests ----

void ws_shadow_fail_allocations(int32_t count)
{
    s_fail_allocations = count;
}

// Uses the same sizes as allocate_maps for each allocated layer.
size_t ws_shadow_allocated_bytes()
{
    size_t total = 0;
    for (const ShadowLayer &l : s_layers)
        if (l.map)
            total += kCells * sizeof(uint16_t) + 2 * (kCells / 8) + kCells;
    return total;
}

void ws_shadow_settings(int layer, int32_t *west_keep, int32_t *east_keep, int32_t *respect_frames)
{
    const ShadowLayer *l = layer_at(layer);
    *west_keep = l ? l->westKeep : 0;
    *east_keep = l ? l->eastKeep : 0;
    *respect_frames = l ? l->respectGameWrites : 0;
}
