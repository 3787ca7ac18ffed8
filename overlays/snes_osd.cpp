// On-screen display: status line, frame-rate ring, toasts, volume popup, their two overlay images and the
// SDL texture path. All state is one record of this file. Main thread only.
#include "overlays/snes_osd.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "overlays/snes_overlay_draw.h"

namespace {

constexpr int32_t kTextMax = 63;             // characters of the status line and of a toast
constexpr int32_t kFpsRing = 64;             // frame-rate samples averaged
constexpr int32_t kToastDefaultMs = 2000;
constexpr int32_t kVolumeShownMs = 1500;

// The strip: one or two lines of 16 x 16 characters (font8x8 at scale 2) with a 4-pixel margin.
constexpr int32_t kStripScale = 2;
constexpr int32_t kStripAdvance = 8 * kStripScale;
constexpr int32_t kStripCharsMax = 64;
// Sixty-four 16-pixel glyphs plus a 4-pixel margin on each side.
constexpr int32_t kStripMaxWidth = kStripAdvance * kStripCharsMax + 8;  // 1032
// 4 margin + 16 glyph + 2 gap + 16 glyph + 4 margin; kStripOneLine is 4 + 16 + 4.
constexpr int32_t kStripMaxHeight = 42;
constexpr int32_t kStripOneLine = 24;
constexpr int32_t kStripMargin = 4;
constexpr int32_t kStripSecondLine = 22;
constexpr uint32_t kStripBackground = 0xFF202020u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The volume popup, 60 x 160: a 16 x 128 track, filled from the bottom, with the percentage below it.
constexpr int32_t kPopupWidth = 60;
constexpr int32_t kPopupHeight = 160;
constexpr uint32_t kPopupBackground = 0xC0202020u;  // translucent
constexpr int32_t kTrackLeft = 22;
constexpr int32_t kTrackTop = 4;
constexpr int32_t kTrackWidth = 16;
constexpr int32_t kTrackHeight = 128;
constexpr uint32_t kTrackColour = 0xFF505050u;
constexpr uint32_t kTickColour = 0xFFC0C0C0u;
constexpr int32_t kTickRows[3] = {36, 68, 100};  // 75 %, 50 % and 25 % of the track
constexpr int32_t kPopupTextTop = 138;
constexpr int32_t kPopupTextCentre = 30;

// All fields are zero apart from the two initialisers, both for the namespace-scope s_osd and
// after snes_osd_reset reconstructs it.
struct OsdState {
    // status line
    bool fps_visible;
    bool turbo;
    char status[kTextMax + 1];
    bool status_active;

    // frame-rate meter: a ring of instantaneous rates and their running mean over the whole ring
    uint64_t fps_last_tick;  // 0: no previous frame
    float fps_history[kFpsRing];
    int32_t fps_pos;
    bool fps_filled;
    float fps_average;

    // toast
    char msg[kTextMax + 1];
    bool msg_active;
    // Tick of ticks_ms at which the toast goes; it is compared through expired, so the 32-bit wrap
    // is handled.
    uint32_t expire_ms;

    // volume popup
    int32_t vol_percent = -1;  // none until the first report, so that the first one always builds the image
    bool vol_active;
    bool vol_dirty;
    uint32_t vol_expire_ms;
    // Rebuilt only when vol_dirty is set, that is when the percentage changes; the image is kept
    // while the popup is hidden.
    uint32_t vol_img[kPopupWidth * kPopupHeight];

    // the strip
    uint32_t img[kStripMaxWidth * kStripMaxHeight];
    int32_t img_w, img_h;
    bool img_dirty = true;

    // something shown went away: the host must present once more without it
    bool needs_clear;

    // SDL path: the texture cached for one renderer and size
    SDL_Renderer *ren;
    // Destroyed and recreated whenever the renderer or the strip's size changes; ren, tw and th
    // record what it was made for.
    SDL_Texture *tex;
    int32_t tw, th;
};

OsdState s_osd;

// SDL's 64-bit milliseconds cut to 32 bits, which wrap after about 49.7 days.
uint32_t sdl_ticks_ms()
{
    return (uint32_t)SDL_GetTicks();
}

const OsdClock kSdlClock = {sdl_ticks_ms, SDL_GetPerformanceCounter, SDL_GetPerformanceFrequency};
OsdClock s_clock = kSdlClock;

// An element whose expiry tick has come: the signed difference survives the wrap of the 32-bit tick.
bool expired(uint32_t now, uint32_t expiry)
{
    // For example, now 0x00000005 and expiry 0xFFFFFFF0 differ by 21, so the element has expired;
    // this holds while the two are less than 2^31 ms apart.
    return (int32_t)(now - expiry) >= 0;
}

void copy_text(char (&out)[kTextMax + 1], const char *text)
{
    std::snprintf(out, sizeof(out), "%s", text);
}

void no_image(const uint32_t **pixels, int32_t *width, int32_t *height)
{
    if (pixels)
        *pixels = nullptr;
    if (width)
        *width = 0;
    if (height)
        *height = 0;
}

int give_image(const uint32_t *image, int32_t w, int32_t h, const uint32_t **pixels, int32_t *width,
               int32_t *height)
{
    if (pixels)
        *pixels = image;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return 1;
}

// The number of the status line: the mean rate rounded, kept inside what an int holds.
int32_t rounded_fps()
{
    // Adding 0.5 then truncating rounds half up, so 59.6 gives 60; a NaN fails the comparison
    // below and also gives 0.
    double rate = (double)snes_osd_fps() + 0.5;
    if (!(rate > 0.0))
        return 0;
    return rate >= 2147483647.0 ? 2147483647 : (int32_t)rate;
}

// The text comes out as "60 FPS  TURBO", "60 FPS", "TURBO" or empty; when it is unchanged nothing
// is marked dirty, so a steady rate costs no rebuild.
void rebuild_status()
{
    char text[kTextMax + 1];
    if (s_osd.fps_visible)
        std::snprintf(text, sizeof(text), "%d FPS%s", rounded_fps(), s_osd.turbo ? "  TURBO" : "");
    else
        copy_text(text, s_osd.turbo ? "TURBO" : "");
    if (std::strcmp(text, s_osd.status) == 0)
        return;
    bool was_active = s_osd.status_active;
    copy_text(s_osd.status, text);
    s_osd.status_active = text[0] != 0;
    if (was_active && !s_osd.status_active)
        s_osd.needs_clear = true;
    s_osd.img_dirty = true;
}

// fps_last_tick 0 makes the next note_frame only record its tick, so the first interval is not
// measured from a stale one.
void clear_meter()
{
    s_osd.fps_last_tick = 0;
    s_osd.fps_pos = 0;
    s_osd.fps_filled = false;
    s_osd.fps_average = 0.0f;
    std::memset(s_osd.fps_history, 0, sizeof(s_osd.fps_history));
}

void drop_expired_toast(uint32_t now)
{
    if (!s_osd.msg_active || !expired(now, s_osd.expire_ms))
        return;
    s_osd.msg_active = false;
    s_osd.msg[0] = 0;
    s_osd.needs_clear = true;
    s_osd.img_dirty = true;
}

// vol_dirty is left alone, so the image is kept for the next report of the same level.
void drop_expired_popup(uint32_t now)
{
    if (!s_osd.vol_active || !expired(now, s_osd.vol_expire_ms))
        return;
    s_osd.vol_active = false;
    s_osd.needs_clear = true;
}

// One line of the strip or the popup's percentage: font8x8 at scale 2, codes outside 32..126 as '?'.
void draw_line(uint32_t *pixels, int32_t width, int32_t height, int32_t x, int32_t y, const char *text)
{
    for (int32_t k = 0; text[k] && k < kStripCharsMax; k++) {
        int32_t code = (unsigned char)text[k];
        if (code < kFont8x8First || code >= kFont8x8First + kFont8x8Count)
            code = '?';
        snes_ovl_draw_glyph(pixels, width, height, x + k * kStripAdvance, y, FONT8X8[code - kFont8x8First], kWhite,
                            kStripScale);
    }
}

int32_t shown_length(const char *text)
{
    int32_t n = (int32_t)std::strlen(text);
    return n < kStripCharsMax ? n : kStripCharsMax;
}

// Called only while the status or a toast is active, so count is 1 or 2; both texts are non-empty
// because of the checks in rebuild_status and snes_osd_push.
void build_strip()
{
    const char *lines[2];
    int32_t count = 0;
    if (s_osd.status_active)
        lines[count++] = s_osd.status;
    if (s_osd.msg_active)
        lines[count++] = s_osd.msg;
    int32_t longest = 0;
    for (int32_t k = 0; k < count; k++)
        longest = longest > shown_length(lines[k]) ? longest : shown_length(lines[k]);
    // The width fits the longest line: "60 FPS" alone gives 16 * 6 + 8 = 104 by 24, and a toast
    // adds a second line at y 22 and makes the height 42.
    int32_t w = kStripAdvance * longest + 8;
    int32_t h = count == 1 ? kStripOneLine : kStripMaxHeight;
    std::fill(s_osd.img, s_osd.img + (size_t)w * (size_t)h, kStripBackground);
    for (int32_t k = 0; k < count; k++)
        draw_line(s_osd.img, w, h, kStripMargin, k == 0 ? kStripMargin : kStripSecondLine, lines[k]);
    s_osd.img_w = w;
    s_osd.img_h = h;
    s_osd.img_dirty = false;
}

void build_popup()
{
    uint32_t *img = s_osd.vol_img;
    int32_t v = s_osd.vol_percent;
    std::fill(img, img + kPopupWidth * kPopupHeight, kPopupBackground);
    snes_ovl_fill_rect(img, kPopupWidth, kPopupHeight, kTrackLeft, kTrackTop, kTrackWidth, kTrackHeight,
                       kTrackColour);
    if (v > 0) {
        // Two rows per 1/64 of the range, rounded: 1 % fills two rows, 100 % the whole track.
        int32_t filled = (64 * v + 50) / 100;
        // For example, 50 % fills 32 units, rows 68 to 131, reaching the 50 % tick at row 68.
        int32_t bottom = kTrackTop + kTrackHeight;
        snes_ovl_fill_rect(img, kPopupWidth, kPopupHeight, kTrackLeft, bottom - 2 * filled, kTrackWidth, 2 * filled,
                           kWhite);
    }
    for (int32_t row : kTickRows) {
        snes_ovl_fill_rect(img, kPopupWidth, kPopupHeight, kTrackLeft - 2, row, 2, 2, kTickColour);
        snes_ovl_fill_rect(img, kPopupWidth, kPopupHeight, kTrackLeft + kTrackWidth, row, 2, 2, kTickColour);
    }
    char text[8];
    std::snprintf(text, sizeof(text), "%d%%", v);
    int32_t left = kPopupTextCentre - 8 * (int32_t)std::strlen(text);  // centred; "100%" overhangs by 2
    draw_line(img, kPopupWidth, kPopupHeight, left, kPopupTextTop, text);
    s_osd.vol_dirty = false;
}

void release_texture()
{
    if (s_osd.tex)
        SDL_DestroyTexture(s_osd.tex);
    s_osd.tex = nullptr;
    s_osd.ren = nullptr;
    s_osd.tw = 0;
    s_osd.th = 0;
}

}  // namespace

void snes_osd_set_clock(const OsdClock *clock)
{
    s_clock = clock ? *clock : kSdlClock;
}

// The texture is destroyed first because reconstruction nulls tex without destroying it; the clock
// set by set_clock is kept.
void snes_osd_reset()
{
    release_texture();
    std::construct_at(&s_osd);
}

// ---- status line --------------------------------------------------------------------------------------

void snes_osd_toggle_fps()
{
    s_osd.fps_visible = !s_osd.fps_visible;
    // Turning the meter on discards rates sampled while it was hidden, so the shown number starts
    // fresh.
    if (s_osd.fps_visible)
        clear_meter();
    rebuild_status();
}

void snes_osd_set_fps_visible(int visible)
{
    // Toggles only on a real change, so repeating the current value does not clear the meter.
    if ((visible != 0) != s_osd.fps_visible)
        snes_osd_toggle_fps();
}

int snes_osd_fps_visible()
{
    return s_osd.fps_visible ? 1 : 0;
}

void snes_osd_note_frame()
{
    uint64_t now = s_clock.counter();
    uint64_t frequency = s_clock.frequency();
    bool sampled = false;
    // The first frame after a clear, a zero frequency or an unchanged counter gives no sample.
    if (frequency != 0 && s_osd.fps_last_tick != 0 && now != s_osd.fps_last_tick) {
        // For example, a frequency of 1000000 and 16667 counts since the last frame give 60.0
        // frames per second.
        float rate = (float)((double)frequency / (double)(now - s_osd.fps_last_tick));
        float replaced = s_osd.fps_history[s_osd.fps_pos];
        s_osd.fps_history[s_osd.fps_pos] = rate;
        // The running mean is the ring's sum over 64: replacing a slot shifts it by the
        // difference, and a slot that is still filling replaces 0.
        s_osd.fps_average += (rate - replaced) / (float)kFpsRing;
        s_osd.fps_pos = (s_osd.fps_pos + 1) % kFpsRing;
        if (s_osd.fps_pos == 0)
            s_osd.fps_filled = true;
        sampled = true;
    }
    s_osd.fps_last_tick = now;
    if (sampled && s_osd.fps_visible)
        rebuild_status();
}

float snes_osd_fps()
{
    if (s_osd.fps_filled)
        return s_osd.fps_average;
    // With no sample yet the result is 0; otherwise, for example, ten samples of 60 leave 600 / 64
    // = 9.375, and the scaling below gives back 60.
    if (s_osd.fps_pos == 0)
        return 0.0f;
    // The running value is the ring's sum over 64; while it fills only fps_pos entries are real.
    return (float)kFpsRing * s_osd.fps_average / (float)s_osd.fps_pos;
}

void snes_osd_set_turbo(int on)
{
    if ((on != 0) == s_osd.turbo)
        return;
    s_osd.turbo = on != 0;
    rebuild_status();
}

int snes_osd_turbo()
{
    return s_osd.turbo ? 1 : 0;
}

// ---- toasts and the volume popup -----------------------------------------------------------------------

void snes_osd_push(const char *text, int32_t duration_ms)
{
    // Null or empty text is ignored and leaves any current toast in place.
    if (!text || !text[0])
        return;
    copy_text(s_osd.msg, text);
    s_osd.msg_active = true;
    // A duration below 1 ms, including 0 and negatives, takes the 2000 ms default.
    s_osd.expire_ms = s_clock.ticks_ms() + (uint32_t)(duration_ms < 1 ? kToastDefaultMs : duration_ms);
    s_osd.needs_clear = false;
    s_osd.img_dirty = true;
}

// format must take exactly one int; the result is cut to 63 characters.
static void push_slot(const char *format, int32_t slot)
{
    char text[kTextMax + 1];
    std::snprintf(text, sizeof(text), format, slot);
    snes_osd_push(text, kToastDefaultMs);
}

void snes_osd_push_slot_saved(int32_t slot)
{
    push_slot("Slot %d saved", slot);
}

void snes_osd_push_slot_loaded(int32_t slot)
{
    push_slot("Slot %d loaded", slot);
}

void snes_osd_push_slot_empty(int32_t slot)
{
    push_slot("Slot %d empty", slot);
}

void snes_osd_push_slot_unreadable(int32_t slot, const char *why)
{
    char text[kTextMax + 1];
    // A null or empty why adds nothing after "cannot be read"; the toast lasts twice the default,
    // 4000 ms.
    std::snprintf(text, sizeof(text), "Slot %d cannot be read%s%s", slot, why && why[0] ? ": " : "",
                  why ? why : "");
    snes_osd_push(text, 2 * kToastDefaultMs);
}

void snes_osd_note_volume(int32_t volume)
{
    // Clamped to 0..100, so 140 shows 100; the image is rebuilt only for a new level, but every
    // call restarts the 1.5 s timer.
    int32_t v = volume < 0 ? 0 : volume > 100 ? 100 : volume;
    if (v != s_osd.vol_percent) {
        s_osd.vol_percent = v;
        s_osd.vol_dirty = true;
    }
    s_osd.vol_active = true;
    s_osd.vol_expire_ms = s_clock.ticks_ms() + (uint32_t)kVolumeShownMs;
}

OsdTexts snes_osd_texts()
{
    // Both pointers point into s_osd and stay valid until the text next changes; inactive lines
    // are empty strings.
    OsdTexts texts = {s_osd.status_active ? s_osd.status : "", s_osd.msg_active ? s_osd.msg : "", 0};
    // No expiry check runs here, so a toast past its time but not yet dropped reports 0 or a
    // negative toast_ms_left.
    if (s_osd.msg_active)
        texts.toast_ms_left = (int32_t)(s_osd.expire_ms - s_clock.ticks_ms());
    return texts;
}

// ---- the images and presenting ---------------------------------------------------------------------------

int snes_osd_image(const uint32_t **pixels, int32_t *width, int32_t *height)
{
    // Expiry is checked on each call, so an overdue toast is dropped before the strip is built.
    drop_expired_toast(s_clock.ticks_ms());
    if (!s_osd.msg_active && !s_osd.status_active) {
        no_image(pixels, width, height);
        return 0;
    }
    if (s_osd.img_dirty)
        build_strip();
    return give_image(s_osd.img, s_osd.img_w, s_osd.img_h, pixels, width, height);
}

int snes_osd_volume_image(const uint32_t **pixels, int32_t *width, int32_t *height)
{
    drop_expired_popup(s_clock.ticks_ms());
    if (!s_osd.vol_active) {
        no_image(pixels, width, height);
        return 0;
    }
    // The image is built on the first request after note_volume changed the level.
    if (s_osd.vol_dirty)
        build_popup();
    return give_image(s_osd.vol_img, kPopupWidth, kPopupHeight, pixels, width, height);
}

int snes_osd_needs_present()
{
    uint32_t now = s_clock.ticks_ms();
    drop_expired_toast(now);
    drop_expired_popup(now);
    // Returns 1 while anything shows and once more after the last thing went, until present_done
    // or draw_sdl clears needs_clear.
    if (s_osd.msg_active || s_osd.status_active || s_osd.vol_active)
        return 1;
    return s_osd.needs_clear ? 1 : 0;
}

void snes_osd_present_done()
{
    s_osd.needs_clear = false;
}

void snes_osd_draw_sdl(SDL_Renderer *renderer)
{
    const uint32_t *pixels = nullptr;
    int32_t w = 0;
    int32_t h = 0;
    // Only the strip is drawn here; with nothing to show, the pending clear counts as done because
    // this frame is drawn without it.
    if (!snes_osd_image(&pixels, &w, &h)) {
        s_osd.needs_clear = false;
        return;
    }
    // A toast appearing under the status line changes the height from 24 to 42, so the texture is
    // recreated at the new size.
    if (renderer != s_osd.ren || w != s_osd.tw || h != s_osd.th || !s_osd.tex) {
        release_texture();
        s_osd.tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        // On failure needs_clear stays set and tex stays null, so the next draw tries again.
        if (!s_osd.tex)
            return;
        SDL_SetTextureBlendMode(s_osd.tex, SDL_BLENDMODE_BLEND);
        s_osd.ren = renderer;
        s_osd.tw = w;
        s_osd.th = h;
    }
    SDL_UpdateTexture(s_osd.tex, nullptr, pixels, w * 4);
    // Drawn unscaled, 8 pixels from the top left corner.
    SDL_FRect where = {8.0f, 8.0f, (float)w, (float)h};
    SDL_RenderTexture(renderer, s_osd.tex, nullptr, &where);
    s_osd.needs_clear = false;
}
