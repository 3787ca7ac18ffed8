// Frame presentation pipeline: geometry and render target, the packed staging buffer, blending, the
// frozen copy, the OSD, the one-shot picture and present log, the hand-over to the renderer table, and
// the frozen frame under a modal overlay. Threading: main thread only; the PPU writes the render target
// on the same thread before these run.
#include "host/present.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/ppu_widescreen.h"
#include "console/snes.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/framedump.h"
#include "diagnostics/host_report.h"
#include "host/descriptor.h"
#include "host/host_main.h"
#include "host/qrv_config.h"
#include "host/renderer.h"
#include "host/tirvo_frame_blend.h"
#include "overlays/snes_rewind.h"
#include "overlays/snes_savestate_menu.h"
#include "overlays/snes_osd.h"
#include "overlays/snes_overlay_draw.h"
#include "platform/platform_files.h"
#include "platform/platform_switches.h"
#include "runtime/common_rtl.h"
#include "runtime/crc32.h"
#include "runtime/widescreen_present.h"


// The render target the PPU draws into: PreparePpuFrame hands it over with rows s_target_row
// pixels apart, and copy_render_target, compose_frame and the run-ahead hooks read it back.
uint32_t g_my_pixels[kHostTargetWidth * kHostTargetHeight];
// Holds only the whole-line bit of the render flags, rewritten by every PreparePpuFrame.
uint8_t g_new_ppu;
// Made by FrameBlendConfigure when FrameBlend is on and freed by corvane_present_shutdown; null
// means frames are never blended.
FrameBlend *g_blend;
// The present_frame last blended: when the loop presents the same frame number again, blend_frame
// takes the holding path instead of blending once more. FrameBlendConfigure sets it back to 0.
uint32_t g_blend_frame;

// Packed staging frame (each row exactly width x 4 bytes) used when blending or when the frame
// fits, so blending, the OSD and the dumps all see the same layout.
static uint32_t g_frame_stage[kHostStageWidth * kHostStageHeight];
// Packed copy of the last composed frame, taken before the OSD is drawn; g_frozen_w and g_frozen_h
// stay 0 until the first copy is kept.
static uint32_t g_frozen_frame[kHostStageWidth * kHostStageHeight];
static int32_t g_frozen_w;
static int32_t g_frozen_h;
// Last positive drawable size, the final fallback of read_drawable_size and what
// corvane_present_drawable_size reports.
static int32_t g_last_drawable_width;
static int32_t g_last_drawable_height;
// Row length of the render target in pixels (256 without widescreen, the frame width with it).
static int32_t s_target_row = kHostNarrowRow;

// Keeps kHostStageBytes, which the size checks compare against, equal to the buffer's real size.
static_assert(sizeof(g_frame_stage) == kHostStageBytes, "staging buffer is 1024 x 240 pixels");

// Seconds from the performance counter; only the profiling timings use it.
static double seconds_now()
{
    return (double)SDL_GetPerformanceCounter() / (double)SDL_GetPerformanceFrequency();
}

// Steps by a pitch in bytes, not pixels; the size_t multiply keeps pitch x y from overflowing int.
static uint32_t *row_at(uint32_t *pixels, int32_t pitch, int32_t y)
{
    return (uint32_t *)((uint8_t *)pixels + (size_t)pitch * (size_t)y);
}

static const uint32_t *row_at(const uint32_t *pixels, int32_t pitch, int32_t y)
{
    return (const uint32_t *)((const uint8_t *)pixels + (size_t)pitch * (size_t)y);
}

// ---- geometry -----------------------------------------------------------------------------------------

static void read_drawable_size(int32_t *ow, int32_t *oh)
{
    int32_t w = 0;
    int32_t h = 0;
    // Tries the renderer's own output size first, then the window size, then the last size that
    // was positive: a minimized window reporting 0 x 0 keeps the previous size.
    bool ok = g_renderer_funcs.GetOutputSize && g_renderer_funcs.GetOutputSize(&w, &h);
    if (!ok || w <= 0 || h <= 0) {
        int ww = 0;
        int wh = 0;
        if (g_host.window)
            SDL_GetWindowSize(g_host.window, &ww, &wh);
        w = ww;
        h = wh;
        if (w <= 0 || h <= 0) {
            w = g_last_drawable_width;
            h = g_last_drawable_height;
        }
    }
    if (w > 0 && h > 0) {
        g_last_drawable_width = w;
        g_last_drawable_height = h;
    }
    *ow = w;
    *oh = h;
}

void PreparePpuFrame()
{
    int32_t ow = 0;
    int32_t oh = 0;
    read_drawable_size(&ow, &oh);

    // The descriptor's frame size wins when positive, then adjust_frame_size may change it for the
    // current output size; anything out of range falls back to the default.
    int32_t w = (g_game && g_game->frame_width > 0) ? g_game->frame_width : kDefaultFrameWidth;
    int32_t h = (g_game && g_game->frame_height > 0) ? g_game->frame_height : kDefaultFrameHeight;
    if (g_game && g_game->adjust_frame_size)
        g_game->adjust_frame_size(ow, oh, &w, &h);
    bool widescreen = g_game && g_game->widescreen;
    if (w < 1 || w > (widescreen ? kHostTargetWidth : kHostStageWidth))
        w = kDefaultFrameWidth;
    if (h < 1 || h > kHostTargetHeight)
        h = kDefaultFrameHeight;
    // Without widescreen the render target's rows are 256 pixels: a wider frame would be read across
    // rows and, at 1024 x 240, past the end of the target. Such a frame is clamped to the row.
    if (!widescreen && w > kHostNarrowRow)
        w = kHostNarrowRow;
    g_snes_width = w;
    g_snes_height = h;

    // Side margin on each side: a 400-pixel widescreen frame gets (400 - 256) / 2 = 72 columns;
    // without widescreen it is 0 and ws_active is false.
    g_host.ws_extra = widescreen ? (w - 256) / 2 : 0;
    g_host.ws_active = g_host.ws_extra != 0;

    // Of the previous flags only the whole-line bit survives; no-sprite-limits is taken fresh from
    // the config each frame.
    uint32_t flags =
        (g_host.ppu_render_flags & kPpuRenderWholeLine) | (g_config.NoSpriteLimits ? kPpuRenderNoSpriteLimits : 0);
    g_new_ppu = (uint8_t)(flags & kPpuRenderWholeLine);
    g_host.ppu_render_flags = flags;

    s_target_row = widescreen ? w : kHostNarrowRow;
    if (g_ppu) {
        // Widescreen side columns need the whole-line renderer.
        PpuBeginDrawing(g_ppu, g_my_pixels, s_target_row * 4, flags | (g_host.ws_active ? kPpuRenderWholeLine : 0));
        PpuBindFrameBufferSize(g_ppu, g_my_pixels, sizeof(g_my_pixels));
        // The whole count, not its low byte: a frame 768 columns wide or more would otherwise get a
        // budget that does not match its rows. A frame narrower than 256 has no margins.
        int32_t extra = std::clamp(g_host.ws_extra, 0, static_cast<int32_t>(kPpuMaxBudget));
        PpuSetExtraSpace(g_ppu, static_cast<uint16_t>(extra));
    }
}

// ---- composing ----------------------------------------------------------------------------------------

// Copies the render target (rows s_target_row pixels apart) into the target, whole rows only.
static void copy_render_target(uint32_t *target, int32_t pitch, size_t target_bytes, int32_t width, int32_t height)
{
    // When the render target's rows are as long as the frame (widescreen), the target is already
    // packed at that width and RtlWidescreenPresent copies it.
    if (s_target_row == width) {
        RtlWidescreenPresent(target, pitch, target_bytes, g_my_pixels, width, height);
        return;
    }
    // Otherwise at most one render-target row is copied per line, so a frame wider than the row
    // never reads into the next row.
    int32_t columns = std::min(width, s_target_row);
    for (int32_t y = 0; y < height; y++) {
        // Stops at the first row that would not fit in target_bytes; the rows below are left as
        // they were.
        if ((size_t)pitch * (size_t)y + (size_t)columns * 4u > target_bytes)
            break;
        std::memcpy(row_at(target, pitch, y), g_my_pixels + (size_t)y * (size_t)s_target_row, (size_t)columns * 4u);
    }
}

void RtlDrawPpuFrame(uint32_t *target, int32_t pitch, size_t target_bytes, uint32_t render_flags)
{
    (void)render_flags;
    if (!target)
        return;
    int32_t width = g_snes_width;
    int32_t height = g_snes_height;
    // The game's compose_frame is used only when height rows of pitch bytes fit the target; when
    // it declines, the plain copy runs and the debug server is told no composed frame exists.
    if (g_game && g_game->compose_frame && (int64_t)pitch * height <= (int64_t)target_bytes &&
        g_game->compose_frame(target, pitch, g_my_pixels, width, height, g_host.loop.present_alpha)) {
        debug_server_note_composed_frame(target, pitch, width, height);
        return;
    }
    debug_server_note_composed_frame(nullptr, 0, 0, 0);
    copy_render_target(target, pitch, target_bytes, width, height);
}

void ComposeOsd(uint32_t *target, int32_t pitch, int32_t width, int32_t height, int32_t divisor)
{
    // divisor shrinks the OSD panels and their 4-pixel margins: with 2, the status panel sits at
    // (2, 2) at half size and the volume panel sits 2 pixels from the right edge, centred
    // vertically.
    if (divisor < 1)
        divisor = 1;
    const uint32_t *image = nullptr;
    int32_t iw = 0;
    int32_t ih = 0;
    if (snes_osd_image(&image, &iw, &ih) && image && iw > 0 && ih > 0)
        snes_ovl_blit_panel_rect(target, pitch, width, height, image, iw, ih, 4 / divisor, 4 / divisor, iw / divisor,
                                 ih / divisor);
    if (snes_osd_volume_image(&image, &iw, &ih) && image && iw > 0 && ih > 0)
        snes_ovl_blit_panel_rect(target, pitch, width, height, image, iw, ih, width - 4 / divisor - iw / divisor,
                                 (height - ih / divisor) / 2, iw / divisor, ih / divisor);
    // Called on every present, whether or not a panel was drawn.
    snes_osd_present_done();
}

// ---- diagnostics: one picture and the present log -----------------------------------------------------

static bool s_picture_written;

static void maybe_write_one_picture(const uint32_t *target, int32_t pitch, int32_t width, int32_t height)
{
    // One picture per run, at the first present whose frame number reaches screenshot_frame.
    if (s_picture_written)
        return;
    const char *path = g_switches.screenshot;
    if (!path || g_host.loop.present_frame < (uint32_t)g_switches.screenshot_frame)
        return;
    WritePpm(path, target, pitch, width, height, g_host.loop.present_frame, true);
    s_picture_written = true;  // once per run, whether or not the file opened
}

static FILE *s_log_file;
static uint32_t s_present_number;

static void maybe_log_presentation(const uint32_t *target, int32_t pitch, int32_t width, int32_t height)
{
    const char *log_dir = g_switches.screenshot_dir;
    const char *log_path = g_switches.present_log;
    if (!log_dir && !log_path)
        return;
    // Only presents whose frame number lies in screenshot_from .. screenshot_to, both ends
    // included, are logged.
    if (g_host.loop.present_frame < (uint32_t)g_switches.screenshot_from ||
        g_host.loop.present_frame > (uint32_t)g_switches.screenshot_to)
        return;
    if (!s_log_file) {
        // A log the player names is opened as it is; presents.csv is a name of the program's own in the
        // player's folder: made new, whatever stood under it (a link too) removed first.
        char path[1024];
        if (log_path) {
            std::snprintf(path, sizeof(path), "%s", log_path);
            s_log_file = std::fopen(path, "w");
        } else {
            std::snprintf(path, sizeof(path), "%s/presents.csv", log_dir);
            s_log_file = platform_fopen_new(path, true);
        }
        if (s_log_file)
            std::fputs("present,frame,alpha,crc32,luma\n", s_log_file);
    }
    // The CRC covers width x 4 bytes per row, never the pitch padding; luma is the mean of red,
    // green and blue over every pixel, so an all-white frame logs 255.000.
    if (s_log_file) {
        uint32_t crc = 0;
        uint64_t luma_sum = 0;
        for (int32_t y = 0; y < height; y++) {
            const uint32_t *row = row_at(target, pitch, y);
            crc = crc32_update(crc, row, (size_t)width * 4u);
            for (int32_t x = 0; x < width; x++)
                luma_sum += (row[x] & 0xFF) + ((row[x] >> 8) & 0xFF) + ((row[x] >> 16) & 0xFF);
        }
        double luma = (double)luma_sum / ((double)width * 3.0 * (double)height);
        std::fprintf(s_log_file, "%u,%u,%.4f,%08x,%.3f\n", s_present_number, g_host.loop.present_frame,
                     g_host.loop.present_alpha, crc, luma);
        std::fflush(s_log_file);
    }
    // Files are numbered by s_present_number, which counts logged presents, not emulated frames.
    if (log_dir) {
        char path[1024];
        std::snprintf(path, sizeof(path), "%s/present_%06u.ppm", log_dir, s_present_number);
        WritePpm(path, target, pitch, width, height, g_host.loop.present_frame, false, true);
    }
    s_present_number += 1;
}

// ---- presenting ---------------------------------------------------------------------------------------

static void keep_frozen_copy(const uint32_t *target, int32_t pitch, int32_t width, int32_t height)
{
    // A frame larger than the frozen buffer is not copied, so the previous frozen frame stays.
    if (width <= 0 || height <= 0 || (uint64_t)width * 4u * (uint64_t)height > kHostStageBytes)
        return;
    for (int32_t y = 0; y < height; y++)
        std::memcpy(g_frozen_frame + (size_t)y * (size_t)width, row_at(target, pitch, y), (size_t)width * 4u);
    g_frozen_w = width;
    g_frozen_h = height;
}

static void blend_frame(uint32_t *target, int32_t pitch, int32_t width, int32_t height)
{
    if (g_blend_frame == g_host.loop.present_frame) {
        tirvo_frame_blend_apply_holding(g_blend, target, width, height, pitch);
    } else {
        tirvo_frame_blend_apply(g_blend, target, width, height, pitch);
        g_blend_frame = g_host.loop.present_frame;
    }
}

void DrawPpuFrameWithPerf()
{
    // With profiling on, surface acquisition, composing and upload plus present are timed
    // separately.
    bool profiling = g_host.profile.on;
    double t0 = profiling ? seconds_now() : 0.0;
    PreparePpuFrame();
    int32_t width = g_snes_width;
    int32_t height = g_snes_height;
    uint32_t *buffer = nullptr;
    int32_t buffer_pitch = 0;
    if (g_renderer_funcs.BeginDraw)
        g_renderer_funcs.BeginDraw(width, height, &buffer, &buffer_pitch);
    if (profiling)
        corvane_host_profile_add(kProfileSurfaceAcquire, seconds_now() - t0);
    // Without a buffer EndDraw still runs, so the window is still presented.
    if (!buffer) {
        if (g_renderer_funcs.EndDraw)
            g_renderer_funcs.EndDraw();
        return;
    }

    // Staged when blending (frame within kHostBlendMaxBytes) or when the frame fits the staging
    // buffer: a 256 x 224 frame needs 229,376 bytes; otherwise the renderer's buffer is composed
    // into directly at its own pitch.
    uint64_t frame_bytes = (uint64_t)width * (uint64_t)height * 4u;
    bool blending = g_config.FrameBlend && g_blend && frame_bytes <= kHostBlendMaxBytes;
    bool staged = blending || frame_bytes <= kHostStageBytes;
    uint32_t *target = staged ? g_frame_stage : buffer;
    int32_t pitch = staged ? width * 4 : buffer_pitch;
    size_t target_bytes = staged ? sizeof(g_frame_stage) : (size_t)buffer_pitch * (size_t)height;
    double t1 = profiling ? seconds_now() : 0.0;

    RtlDrawPpuFrame(target, pitch, target_bytes, g_host.ppu_render_flags);
    if (blending)
        blend_frame(target, pitch, width, height);
    // The frozen copy is taken after blending and before ComposeOsd, so paused and overlay
    // pictures get a fresh OSD rather than a stale one.
    keep_frozen_copy(target, pitch, width, height);
    ComposeOsd(target, pitch, width, height, 2);

    // The frame counter minus one, or 0 before any frame has counted.
    uint32_t dump_frame = snes_frame_counter > 0 ? (uint32_t)snes_frame_counter - 1 : 0;
    FrameDump_Present(dump_frame, target, pitch, width, height);
    FrameDump_Ppu(dump_frame, g_ppu);
    maybe_write_one_picture(target, pitch, width, height);
    maybe_log_presentation(target, pitch, width, height);

    // The staged frame is copied into the renderer's buffer only after every dump has read it.
    if (staged) {
        // The renderer's buffer holds exactly the frame it was asked for: width x 4 bytes per row.
        for (int32_t y = 0; y < height; y++)
            std::memcpy(row_at(buffer, buffer_pitch, y), row_at(target, pitch, y), (size_t)width * 4u);
    }
    if (profiling) {
        double t2 = seconds_now();
        corvane_host_profile_add(kProfileCompose, t2 - t1);
        g_renderer_funcs.EndDraw();
        double t3 = seconds_now();
        corvane_host_profile_add(kProfileUploadPresent, t3 - t2);
        corvane_host_frame_timing_record(t3);
    } else {
        g_renderer_funcs.EndDraw();
    }
}

// ---- frozen frame under a modal overlay ---------------------------------------------------------------

static bool s_overlay_dump_written;
static bool s_rewind_dump_written;

static void dump_overlay_once(const uint32_t *buffer, int32_t pitch, int32_t w, int32_t h, bool browser)
{
    // Browser and rewind dumps have separate once-flags; a flag is set only after its file was
    // opened and written.
    bool &written = browser ? s_overlay_dump_written : s_rewind_dump_written;
    const char *path = browser ? g_switches.overlay_dump : g_switches.rewind_dump;
    if (written || !path)
        return;
    FILE *file = std::fopen(path, "wb");
    if (!file)
        return;
    std::fprintf(file, "P6\n%d %d\n255\n", w, h);
    for (int32_t y = 0; y < h; y++) {
        const uint32_t *row = row_at(buffer, pitch, y);
        for (int32_t x = 0; x < w; x++) {
            uint8_t rgb[3] = {(uint8_t)(row[x] >> 16), (uint8_t)(row[x] >> 8), (uint8_t)row[x]};
            std::fwrite(rgb, 1, 3, file);
        }
    }
    std::fclose(file);
    written = true;
    std::fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", path, w, h,
                 browser ? "save-state browser" : "rewind filmstrip");
}

void PresentFrozenWithOverlay()
{
    const uint32_t *panel = nullptr;
    int32_t pw = 0;
    int32_t ph = 0;
    // The save-state browser takes precedence: the rewind filmstrip is asked for only when no
    // browser panel is shown.
    bool browser = snes_savestate_menu_overlay_image(&panel, &pw, &ph) && panel;
    bool rewind = false;
    if (!browser)
        rewind = snes_rewind_overlay_image(&panel, &pw, &ph) && panel;

    int32_t fw = g_frozen_w > 0 ? g_frozen_w : g_snes_width;
    int32_t fh = g_frozen_h > 0 ? g_frozen_h : g_snes_height;
    // The overlay picture is twice the frozen frame in each direction; with no frozen frame yet it
    // takes the current frame size and is cleared to black.
    int32_t W = 2 * fw;
    int32_t H = 2 * fh;
    uint32_t *buffer = nullptr;
    int32_t pitch = 0;
    if (g_renderer_funcs.BeginDraw)
        g_renderer_funcs.BeginDraw(W, H, &buffer, &pitch);
    if (buffer) {
        if (g_frozen_w > 0 && g_frozen_h > 0)
            snes_ovl_upscale_frame(buffer, pitch, W, H, g_frozen_frame, g_frozen_w * 4, g_frozen_w, g_frozen_h);
        else
            for (int32_t y = 0; y < H; y++)
                std::memset(row_at(buffer, pitch, y), 0, (size_t)W * 4u);
        if (browser && pw > 0 && ph > 0) {
            snes_ovl_blit_panel(buffer, pitch, W, H, panel, pw, ph);
        } else if (rewind && pw > 0 && ph > 0) {
            // The strip keeps its own height when that is at most the frozen frame's height,
            // otherwise it takes a third of the picture; it is drawn along the bottom edge.
            int32_t strip_h = (ph > 0 && ph <= fh) ? ph : H / 3;
            snes_ovl_blit_panel_rect(buffer, pitch, W, H, panel, pw, ph, 0, H - strip_h, W, strip_h);
        }
        // At 512 pixels wide or more the OSD is drawn full size: a frozen 256 x 224 frame gives
        // 512 x 448 and divisor 1.
        ComposeOsd(buffer, pitch, W, H, W < 512 ? 2 : 1);
        if (browser || rewind)
            dump_overlay_once(buffer, pitch, W, H, browser);
    }
    if (g_renderer_funcs.EndDraw)
        g_renderer_funcs.EndDraw();
}

// ---- the paused picture -------------------------------------------------------------------------------

enum : uint32_t { kPauseDimKeep = 255 - 159 };  // black at opacity 159 of 255 keeps 96/255 of each channel

// Scales red, green and blue by 96/255 with rounding and keeps alpha: channel 255 gives (255 x 96
// + 127) / 255 = 96, and 128 gives 48.
static uint32_t dim_pixel(uint32_t pixel)
{
    uint32_t out = pixel & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t channel = (pixel >> shift) & 0xFFu;
        out |= ((channel * kPauseDimKeep + 127u) / 255u) << shift;
    }
    return out;
}

void PresentPausedFrame(bool dimmed)
{
    // Draws nothing, not even EndDraw, until a frozen frame has been kept.
    if (g_frozen_w <= 0 || g_frozen_h <= 0 || !g_renderer_funcs.BeginDraw)
        return;
    uint32_t *buffer = nullptr;
    int32_t pitch = 0;
    g_renderer_funcs.BeginDraw(g_frozen_w, g_frozen_h, &buffer, &pitch);
    if (buffer) {
        for (int32_t y = 0; y < g_frozen_h; y++) {
            const uint32_t *from = g_frozen_frame + (size_t)y * (size_t)g_frozen_w;
            uint32_t *to = row_at(buffer, pitch, y);
            for (int32_t x = 0; x < g_frozen_w; x++)
                to[x] = dimmed ? dim_pixel(from[x]) : from[x];
        }
        ComposeOsd(buffer, pitch, g_frozen_w, g_frozen_h, 2);
    }
    if (g_renderer_funcs.EndDraw)
        g_renderer_funcs.EndDraw();
}

// ---- thumbnails, run-ahead, blending set-up -----------------------------------------------------------

int32_t ComposeStateThumbnail(uint32_t *pixels, size_t capacity, int32_t *out_width, int32_t *out_height)
{
    // Composes through the game's compose_frame at full alpha into a packed buffer; capacity is
    // counted in pixels. Returns 0 without setting the sizes when anything is missing or too
    // small.
    int32_t width = g_snes_width;
    int32_t height = g_snes_height;
    if (!g_game || !g_game->compose_frame || !pixels || width <= 0 || height <= 0)
        return 0;
    if (capacity < (size_t)width * (size_t)height)
        return 0;
    if (!g_game->compose_frame(pixels, width * 4, g_my_pixels, width, height, 1.0))
        return 0;
    *out_width = width;
    *out_height = height;
    return 1;
}

// Phase 0 only draws; any other phase first prepares the target and calls the before and after
// hooks with n, which is the uint32_t that context points to plus one, or 1 without a context.
void RunaheadCapture(void *context, int32_t phase)
{
    void (*draw)() = g_rtl_game_info ? g_rtl_game_info->draw_ppu_frame : nullptr;
    if (phase == 0) {
        if (draw)
            draw();
        return;
    }
    int32_t n = context ? (int32_t)(*(const uint32_t *)context + 1) : 1;
    PreparePpuFrame();
    if (g_game && g_game->before_frame_draw)
        g_game->before_frame_draw(n);
    if (draw)
        draw();
    if (g_game && g_game->after_frame_draw)
        g_game->after_frame_draw(g_my_pixels, n);
}

void FrameBlendConfigure()
{
    // The blender is created once; if creation fails, FrameBlend is switched off in the config so
    // later presents never stage for it.
    if (g_config.FrameBlend && !g_blend) {
        g_blend = tirvo_frame_blend_create();
        if (!g_blend) {
            std::fprintf(stderr, "[video] frame blending unavailable (out of memory)\n");
            g_config.FrameBlend = false;
        }
    }
    // Every call resets the blender's history and g_blend_frame, so blending restarts cleanly
    // after a configuration change.
    if (g_blend)
        tirvo_frame_blend_reset(g_blend);
    g_blend_frame = 0;
    if (g_config.FrameBlend)
        host_report_breadcrumb("frame blending on ([Graphics] FrameBlend)");
}

void corvane_present_shutdown()
{
    // Also closes the present log, so a later run of maybe_log_presentation would open it anew.
    tirvo_frame_blend_destroy(g_blend);
    g_blend = nullptr;
    if (s_log_file)
        std::fclose(s_log_file);
    s_log_file = nullptr;
}

bool WritePpm(const char *path, const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height, uint32_t frame,
              bool log, bool recreate)
{
    // recreate asks platform_fopen_new for a new file (true); otherwise the name is opened for
    // writing as usual.
    FILE *file = recreate ? platform_fopen_new(path, true) : std::fopen(path, "wb");
    if (!file) {
        host_report_breadcrumb("screenshot: cannot open %s", path);
        return false;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    uint8_t line[kHostStageWidth * 2 * 3];
    for (int32_t y = 0; y < height; y++) {
        const uint32_t *row = row_at(pixels, pitch, y);
        // Rows are converted in chunks of kHostStageWidth x 2 pixels so the fixed line buffer
        // serves any width; a row wider than one chunk is written in several pieces.
        for (int32_t x0 = 0; x0 < width; x0 += kHostStageWidth * 2) {
            int32_t count = std::min(width - x0, (int32_t)kHostStageWidth * 2);
            for (int32_t i = 0; i < count; i++) {
                uint32_t value = row[x0 + i];
                line[i * 3 + 0] = (uint8_t)((value >> 16) & 255);
                line[i * 3 + 1] = (uint8_t)((value >> 8) & 255);
                line[i * 3 + 2] = (uint8_t)(value & 255);
            }
            std::fwrite(line, 1, (size_t)count * 3u, file);
        }
    }
    std::fclose(file);
    // Returns true once the file opened; the breadcrumb is written only when log is set.
    if (log)
        host_report_breadcrumb("screenshot: wrote %s (%dx%d) at frame %u", path, width, height, frame);
    return true;
}

// The pointer is to the static frozen copy, valid until the next present overwrites it; sizes are
// 0 while no copy has been kept.
const uint32_t *corvane_present_frozen_frame(int32_t *width, int32_t *height)
{
    *width = g_frozen_w;
    *height = g_frozen_h;
    return g_frozen_frame;
}

// The last positive size seen by read_drawable_size, 0 x 0 before the first one.
void corvane_present_drawable_size(int32_t *width, int32_t *height)
{
    *width = g_last_drawable_width;
    *height = g_last_drawable_height;
}
