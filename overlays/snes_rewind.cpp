// Rewind: the snapshot ring, its capture on an interval with the live thumbnail, the filmstrip's
// selection and commit, and the filmstrip picture. Snapshots are the runtime's whole-machine snapshots in
// memory; each slot's buffer is sized once from a measured snapshot with headroom and then reused.
// Threading: main thread only.
#include "overlays/snes_rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "overlays/snes_overlay_draw.h"
#include "platform/platform_switches.h"
#include "runtime/snapshot.h"

namespace {

// The measuring save is given 2 MiB; the measured size then sizes every slot, so this bounds only
// that first measurement.
constexpr size_t kMeasureScratchBytes = 2097152;  // room for the one snapshot that measures the size
// Converts frame counts into seconds for the log and the filmstrip's time readout.
constexpr int32_t kFramesPerSecond = 60;

// Filmstrip layout and colours.
// Opaque: the frozen picture under the strip (the game's own text) must not show through it.
constexpr uint32_t kStripBackground = 0xFF101014;
constexpr uint32_t kTitleColour = 0xFFFFD24D;
constexpr uint32_t kTextColour = 0xFFE2E5EB;
constexpr uint32_t kTimelineOff = 0xFF303030;
constexpr uint32_t kTimelineOn = 0xFFE0E0E0;
constexpr uint32_t kFooterColour = 0xFF171B25;
constexpr uint32_t kSelectColour = 0xFF6BE06B;
constexpr uint32_t kBackColour = 0xFFFF6B6B;
constexpr uint32_t kEmptyThumb = 0xFF202028;
constexpr uint32_t kCellFrame = 0xFF404048;
constexpr uint32_t kSelectedFrame = 0xFFFFFFFF;
constexpr int32_t kTimelineLeft = 12;
// The timeline runs from column 12 to 499 inclusive, 488 columns, which is kTimelineSpan.
constexpr int32_t kTimelineRight = 499;
constexpr int32_t kTimelineTop = 30;
constexpr int32_t kTimelineRows = 4;
constexpr int32_t kTimelineSpan = 488;
constexpr int32_t kCells = 6;
constexpr int32_t kCellLeft = 12;
// Six cells of 72 pixels on a 78-pixel pitch from x 12: the last covers columns 402..473.
constexpr int32_t kCellPitch = 78;
// Cells occupy rows 42 to 104; their frames reach one or two rows further, still above the footer
// at 132.
constexpr int32_t kCellTop = 42;
constexpr int32_t kCellWidth = 72;
constexpr int32_t kCellHeight = 63;
constexpr int32_t kFooterTop = 132;
constexpr int32_t kFooterHeight = 44;

}  // namespace

// Settings.
static int s_host_enabled = 1;
// Host defaults from snes_rewind_set_defaults; 0 means the host gave none.
static int32_t s_host_depth;
static int32_t s_host_interval;
// Effective values, settled by snes_rewind_configure and left as they are by snes_rewind_shutdown.
static int32_t s_depth = kRewindDepthDefault;
static int32_t s_interval = kRewindIntervalDefault;
static int s_enabled = 1;
// Makes snes_rewind_configure run once, until snes_rewind_shutdown clears it.
static int s_configured;

// The ring.
static RewindSlot *s_ring;
// Index of the slot the next capture writes; the newest snapshot sits one before it, modulo
// s_depth.
static int32_t s_head;
// Snapshots held, 0 up to s_depth; once full, each capture overwrites the oldest.
static int32_t s_count;
// Calls to snes_rewind_note_frame since the last capture point.
static int32_t s_frame_tick;
// Size of the measured snapshot; 0 until the first capture measures it, and again after shutdown.
static size_t s_blob_size;

// The live thumbnail.
static uint32_t s_live_thumb[kRewindThumbWidth * kRewindThumbHeight];
// Once set, every later capture copies the live thumbnail into its slot.
static int s_have_live_thumb;

// The filmstrip.
static int s_open;
// Selection while the filmstrip is open: 0 the newest snapshot, s_count - 1 the oldest.
static int32_t s_sel;
static uint32_t s_strip[kRewindStripWidth * kRewindStripHeight];

// Takes 64 bits so sums and switch values can be passed in before clamping.
static int32_t clamp_int(int64_t value, int32_t lo, int32_t hi)
{
    return value < lo ? lo : value > hi ? hi : (int32_t)value;
}

// Ring index of the snapshot at a selection (0 = newest).
static int32_t slot_index(int32_t selection)
{
    // C++ % keeps the sign of the dividend, so a negative remainder is moved up by s_depth.
    // Example: depth 4, head 1, selection 2 gives (1 - 1 - 2) % 4 = -2, ring index 2.
    int32_t index = (s_head - 1 - selection) % s_depth;
    return index < 0 ? index + s_depth : index;
}

void snes_rewind_set_defaults(int enabled, int32_t depth, int32_t interval)
{
    // A non-positive depth or interval leaves the previous host value in place; the enabled flag
    // is taken as given.
    s_host_enabled = enabled;
    if (depth > 0)
        s_host_depth = depth;
    if (interval > 0)
        s_host_interval = interval;
}

void snes_rewind_configure()
{
    if (s_configured)
        return;
    s_configured = 1;
    if (!s_host_enabled || !g_switches.rewind) {
        s_enabled = 0;
        return;
    }
    // The switch wins over the host's value, which wins over the built-in default; depth is
    // clamped to its range in the first two cases.
    if (g_switches.rewind_depth.set)
        s_depth = clamp_int(g_switches.rewind_depth.value, kRewindDepthMin, kRewindDepthMax);
    else if (s_host_depth > 0)
        s_depth = clamp_int(s_host_depth, kRewindDepthMin, kRewindDepthMax);  // a hand-edited depth too
    else
        s_depth = kRewindDepthDefault;
    if (g_switches.rewind_interval.set)
        s_interval = clamp_int(g_switches.rewind_interval.value, kRewindIntervalMin, kRewindIntervalMax);
    else
        s_interval = s_host_interval > 0 ? s_host_interval : kRewindIntervalDefault;

    // calloc leaves every slot with a null blob and zero flags, so capture_snapshot allocates each
    // slot's buffer on first use.
    s_ring = (RewindSlot *)std::calloc((size_t)s_depth, sizeof(RewindSlot));
    if (!s_ring) {
        std::fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", s_depth);
        s_enabled = 0;
        return;
    }
    // Example: 20 snapshots every 30 frames logs 10.0s of history.
    std::fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", s_depth, s_interval,
                 (double)s_depth * s_interval / kFramesPerSecond);
}

void snes_rewind_shutdown()
{
    if (s_ring) {
        // Every slot is freed, including unused ones whose blob is still null from calloc.
        for (int32_t i = 0; i < s_depth; i++)
            std::free(s_ring[i].blob);
        std::free(s_ring);
    }
    s_ring = nullptr;
    s_sel = 0;
    s_head = 0;
    s_count = 0;
    s_frame_tick = 0;
    s_blob_size = 0;
    s_have_live_thumb = 0;
    s_open = 0;
    // Back to the state before snes_rewind_configure, so the next configure decides afresh;
    // s_depth and s_interval keep their last values.
    s_enabled = 1;
    s_configured = 0;
}

int snes_rewind_enabled()
{
    // Needs both the flag and an allocated ring, so it is 0 until configure has succeeded.
    return s_enabled && s_ring ? 1 : 0;
}

void snes_rewind_note_framebuffer(const uint32_t *pixels, int32_t width, int32_t height)
{
    if (!snes_rewind_enabled() || s_open || !pixels || width <= 0 || height <= 0)
        return;
    // Only a snapshot takes the thumbnail, and the host notes the frame just before it asks for one: the
    // frames in between need none.
    if (s_frame_tick + 1 < s_interval)
        return;
    // Nearest-neighbour down-scale of the frame to the thumbnail size with alpha forced opaque;
    // the frame is read as packed, width pixels per row.
    for (int32_t y = 0; y < kRewindThumbHeight; y++) {
        const uint32_t *row = pixels + (size_t)(y * height / kRewindThumbHeight) * (size_t)width;
        for (int32_t x = 0; x < kRewindThumbWidth; x++)
            s_live_thumb[y * kRewindThumbWidth + x] = row[x * width / kRewindThumbWidth] | 0xFF000000u;
    }
    s_have_live_thumb = 1;
}

// The size of one snapshot, measured once into a scratch buffer; 0 when it cannot be measured now.
static size_t measure_snapshot()
{
    uint8_t *scratch = (uint8_t *)std::malloc(kMeasureScratchBytes);
    if (!scratch)
        return 0;
    size_t size = (size_t)RtlSaveSnapshotToMemory(scratch, kMeasureScratchBytes);
    std::free(scratch);
    if (size > 0)
        std::fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", size,
                     (double)s_depth * (double)size / 1048576.0);
    return size;
}

static void capture_snapshot()
{
    // The size is measured at the first capture point, not in configure; a failed measurement
    // leaves it 0 and is retried at the next capture point.
    if (s_blob_size == 0) {
        s_blob_size = measure_snapshot();
        if (s_blob_size == 0)
            return;
    }
    RewindSlot &slot = s_ring[s_head];
    if (!slot.blob) {
        // Headroom for snapshots that grow later (an eighth and 4 KiB over the measured one).
        size_t capacity = s_blob_size + s_blob_size / 8 + 4096;
        slot.blob = (uint8_t *)std::malloc(capacity);
        slot.capacity = slot.blob ? capacity : 0;
        // On a failed allocation neither head nor count moves, so the next capture point tries the
        // same slot again.
        if (!slot.blob)
            return;
    }
    uint64_t used = RtlSaveSnapshotToMemory(slot.blob, slot.capacity);
    // A failed save marks the slot invalid and leaves head where it is, so the next capture
    // overwrites that slot instead of skipping it.
    if (used == 0) {
        slot.valid = 0;
        return;
    }
    slot.used = (size_t)used;
    slot.valid = 1;
    slot.has_thumb = s_have_live_thumb;
    if (s_have_live_thumb)
        std::memcpy(slot.thumb, s_live_thumb, sizeof(slot.thumb));
    // Head advances only past a stored snapshot; count stops at s_depth, after which the ring
    // overwrites its oldest.
    s_head = (s_head + 1) % s_depth;
    if (s_count < s_depth)
        s_count += 1;
}

void snes_rewind_note_frame()
{
    if (!snes_rewind_enabled() || s_open)
        return;
    // Example interval 30: calls with tick 0..28 only count, the call with tick 29 captures and
    // resets, one snapshot every 30 frames. Nothing counts while the filmstrip is open.
    if (s_frame_tick + 1 < s_interval) {
        s_frame_tick += 1;
        return;
    }
    s_frame_tick = 0;
    capture_snapshot();
}

int snes_rewind_open()
{
    // At least two snapshots are needed so there is an older point to step to; the selection
    // starts at the newest.
    if (!snes_rewind_enabled() || s_count < 2)
        return 0;
    s_open = 1;
    s_sel = 0;
    return 1;
}

int snes_rewind_is_open()
{
    return s_open;
}

void snes_rewind_step(int direction)
{
    if (!s_open)
        return;
    // A negative direction steps to an older snapshot (higher selection), any other value to a
    // newer one; the result is clamped to the snapshots held.
    int32_t selection = s_sel + (direction < 0 ? 1 : -1);
    s_sel = clamp_int(selection, 0, s_count > 0 ? s_count - 1 : 0);
}

float snes_rewind_selected_seconds()
{
    // Example: selection 3 with interval 30 is 90 frames, 1.5 seconds.
    return (float)(s_sel * s_interval) / (float)kFramesPerSecond;
}

void snes_rewind_close()
{
    s_open = 0;
    s_sel = 0;
}

void snes_rewind_commit()
{
    // An out-of-range selection only closes the filmstrip.
    if (s_sel < 0 || s_sel >= s_count) {
        s_open = 0;
        return;
    }
    s_open = 0;
    const RewindSlot &slot = s_ring[slot_index(s_sel)];
    if (!slot.valid)
        return;
    // A refused load leaves ring, head and count unchanged, with the filmstrip already closed.
    if (!RtlLoadSnapshotFromMemory(slot.blob, slot.used)) {
        std::fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", s_sel);
        return;
    }
    // The restored snapshot becomes the newest; the next capture goes into the slot after it.
    s_count -= s_sel;
    // Example: depth 8, head 2, selection 3: the restored slot is index 6; head becomes ((2 - 3) %
    // 8 + 8) % 8 = 7 and count drops by 3, so slot_index(0) is 6 again and the three newer
    // snapshots are dropped.
    s_head = ((s_head - s_sel) % s_depth + s_depth) % s_depth;
    s_sel = 0;
    // The capture interval restarts from the restored point.
    s_frame_tick = 0;
}

// ---- the filmstrip ------------------------------------------------------------------------------------

static void draw_time_back()
{
    float seconds = snes_rewind_selected_seconds();
    int32_t whole = (int32_t)seconds;
    // Rounded to tenths with a carry: 1.96 seconds gives tenth 10, shown as -2.0S.
    int32_t tenth = (int32_t)((seconds - (float)whole) * 10.0f + 0.5f);
    if (tenth >= 10) {
        tenth = 0;
        whole += 1;
    }
    char text[32];
    int32_t length = std::snprintf(text, sizeof(text), "-%d.%dS", whole, tenth);
    // Right-aligned to x 500: each character is 16 pixels wide at scale 2, so -1.5S (5 characters)
    // starts at 420.
    snes_ovl_draw_text(s_strip, kRewindStripWidth, kRewindStripHeight, 500 - 16 * length, 10, text, kTextColour, 2);
}

static void draw_timeline()
{
    snes_ovl_fill_rect(s_strip, kRewindStripWidth, kRewindStripHeight, kTimelineLeft, kTimelineTop,
                       kTimelineRight - kTimelineLeft + 1, kTimelineRows, kTimelineOff);
    if (s_count <= 1)
        return;
    // Lit from the left up to the selection: the newest lights the whole line, the oldest two columns.
    int32_t p = s_sel * kTimelineSpan / (s_count - 1);
    int32_t lit_to = p <= 486 ? kTimelineRight - p : kTimelineLeft + 1;
    snes_ovl_fill_rect(s_strip, kRewindStripWidth, kRewindStripHeight, kTimelineLeft, kTimelineTop,
                       lit_to - kTimelineLeft + 1, kTimelineRows, kTimelineOn);
}

static void draw_footer()
{
    const int32_t w = kRewindStripWidth, h = kRewindStripHeight;
    // The footer covers rows 132..175, clipped to the strip; the 19-pixel buttons at y 145 and the
    // labels at y 150 line up with the button glyphs drawn at y+5.
    snes_ovl_fill_rect(s_strip, w, h, 0, kFooterTop, kRewindStripWidth, kFooterHeight, kFooterColour);
    snes_ovl_draw_button(s_strip, w, h, 12, 145, 'A', kSelectColour);
    snes_ovl_draw_text(s_strip, w, h, 36, 150, "SELECT", kTextColour, 1);
    snes_ovl_draw_button(s_strip, w, h, 120, 145, 'B', kBackColour);
    snes_ovl_draw_text(s_strip, w, h, 144, 150, "BACK", kTextColour, 1);
}

static void draw_cell(int32_t x0, int32_t selection)
{
    const int32_t w = kRewindStripWidth, h = kRewindStripHeight;
    const RewindSlot &slot = s_ring[slot_index(selection)];
    if (slot.has_thumb) {
        // The slot's thumbnail is scaled nearest-neighbour into the cell and written directly
        // without clipping, which relies on the cell layout lying inside the strip.
        for (int32_t j = 0; j < kCellHeight; j++) {
            const uint32_t *row = slot.thumb + (size_t)(j * kRewindThumbHeight / kCellHeight) * kRewindThumbWidth;
            uint32_t *out = s_strip + (size_t)(kCellTop + j) * kRewindStripWidth + x0;
            for (int32_t i = 0; i < kCellWidth; i++)
                out[i] = row[i * kRewindThumbWidth / kCellWidth] | 0xFF000000u;
        }
    } else {
        snes_ovl_fill_rect(s_strip, w, h, x0, kCellTop, kCellWidth, kCellHeight, kEmptyThumb);
    }
    // The frame sits one pixel outside the picture; the selected cell gets a second white ring
    // just inside it, over the picture's edge.
    const int32_t fx = x0 - 1, fy = kCellTop - 1, fw = kCellWidth + 2, fh = kCellHeight + 2;
    if (selection == s_sel) {
        snes_ovl_stroke_rect(s_strip, w, h, fx, fy, fw, fh, kSelectedFrame);
        snes_ovl_stroke_rect(s_strip, w, h, fx + 1, fy + 1, fw - 2, fh - 2, kSelectedFrame);
    } else {
        snes_ovl_stroke_rect(s_strip, w, h, fx, fy, fw, fh, kCellFrame);
    }
}

// Six cells, oldest of the window at the left; the window keeps the selection near its middle.
static void draw_cells()
{
    // Example: count 10, selection 5: first is 2 and the cells show selections 7..2 left to right.
    // Selection 8 gives first 5, pulled back to 4 so the window ends at the oldest, 9. With count
    // 3 the three right-hand cells show 2, 1, 0 and the left ones stay background.
    int32_t first = s_sel - 3;
    if (first < 0)
        first = 0;
    if (first + kCells > s_count)
        first = s_count - kCells > 0 ? s_count - kCells : 0;
    for (int32_t k = 0; k < kCells; k++) {
        int32_t selection = first + kCells - 1 - k;
        if (selection < s_count)
            draw_cell(kCellLeft + kCellPitch * k, selection);
    }
}

static void draw_strip()
{
    const int32_t w = kRewindStripWidth, h = kRewindStripHeight;
    // The strip buffer is reused, so the whole background is repainted before the layers are drawn
    // over it.
    for (uint32_t &pixel : s_strip)
        pixel = kStripBackground;
    snes_ovl_draw_text(s_strip, w, h, 12, 10, "REWIND", kTitleColour, 2);
    draw_time_back();
    draw_timeline();
    draw_footer();
    draw_cells();
}

int snes_rewind_overlay_image(const uint32_t **pixels, int32_t *width, int32_t *height)
{
    // The strip is redrawn on every call while open, so it reflects the current selection; the
    // out-parameters follow the overlay-image rule and may be null.
    bool shown = s_open && s_ring;
    if (shown)
        draw_strip();
    if (pixels)
        *pixels = shown ? s_strip : nullptr;
    if (width)
        *width = shown ? kRewindStripWidth : 0;
    if (height)
        *height = shown ? kRewindStripHeight : 0;
    return shown ? 1 : 0;
}

// ---- inspection ---------------------------------------------------------------------------------------

int32_t snes_rewind_depth()
{
    return s_depth;
}

int32_t snes_rewind_interval()
{
    return s_interval;
}

int32_t snes_rewind_count()
{
    return s_count;
}

int32_t snes_rewind_head()
{
    // The slot the next capture writes.
    return s_head;
}

int32_t snes_rewind_selection()
{
    return s_sel;
}

RewindSlot *snes_rewind_slot_at(int32_t selection)
{
    // Null without a ring or when the selection lies outside the snapshots held.
    if (!s_ring || selection < 0 || selection >= s_count)
        return nullptr;
    return &s_ring[slot_index(selection)];
}
