// Frame presentation: fixes the frame size, binds the PPU's render target, composes it into the
// renderer's buffer (game hook or the runtime's widescreen copy), blends, keeps a copy for the modal
// overlays, draws the OSD, feeds the diagnostics and hands the buffer to the renderer table. Also state
// thumbnails, run-ahead capture, frame-blend set-up and PPM pictures. Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct FrameBlend;

// Host frame buffers, 0xAARRGGBB pixels.
enum : int32_t {
    kHostTargetWidth = 800,   // the PPU's render target: 800 x 240
    kHostTargetHeight = 240,
    kHostStageWidth = 1024,   // staging and frozen copies: 1024 x 240
    kHostStageHeight = 240,
    kHostNarrowRow = 256,     // render-target row length without widescreen
};
inline constexpr uint32_t kHostStageBytes = 1024u * 240u * 4u;   // 983,040
inline constexpr uint32_t kHostBlendMaxBytes = 768000u;          // largest frame blending runs on

extern uint32_t g_my_pixels[kHostTargetWidth * kHostTargetHeight];
extern uint8_t g_new_ppu;                  // bit 0 of the render flags, kept for the PPU
extern FrameBlend *g_blend;                // null until frame blending is first turned on
extern uint32_t g_blend_frame;             // the present frame last blended with the advancing variant

// Drawable size: the renderer's, else the window's, else the last known one. Frame size: the
// descriptor's (256 x 224 by default) or what its adjust_frame_size hook asks, within the limits; then
// binds the PPU's render target with the render flags.
void PreparePpuFrame();
// Presents the frame the PPU drew into g_my_pixels through the renderer table.
void DrawPpuFrameWithPerf();
// Composes g_my_pixels (g_snes_width x g_snes_height) into target rows `pitch` bytes apart; only rows
// that lie wholly inside target_bytes are written. Nothing for a null target.
void RtlDrawPpuFrame(uint32_t *target, int32_t pitch, size_t target_bytes, uint32_t render_flags);
// Draws the OSD images into the target, positions and sizes divided by `divisor`.
void ComposeOsd(uint32_t *target, int32_t pitch, int32_t width, int32_t height, int32_t divisor);
// Presents the kept frame at twice its size with the open modal overlay's panel.
void PresentFrozenWithOverlay();
// The picture of a paused game: the kept frame again, darkened when dimmed (as black at opacity 159 of
// 255 over it), with the OSD on top. Goes through the renderer table, so both back ends show it; the
// loop draws it when the pause begins dimmed and whenever the OSD changes while paused.
void PresentPausedFrame(bool dimmed);
// The save-state browser's thumbnail composer: 1 with the frame composed by the game's compose_frame
// hook into pixels (capacity in pixels), else 0 (always 0 without such a hook).
int32_t ComposeStateThumbnail(uint32_t *pixels, size_t capacity, int32_t *out_width, int32_t *out_height);
// Run-ahead's capture: phase 0 draws the real frame's PPU output; phase 1 (the last speculative frame,
// the one shown) prepares and draws it with the descriptor's before/after draw hooks. The context
// points at the main loop's frame count (uint32_t).
void RunaheadCapture(void *context, int32_t phase);
// Creates, resets or turns off frame blending after the configuration's FrameBlend changed.
void FrameBlendConfigure();
// Frees the frame blender (shutdown).
void corvane_present_shutdown();
// Writes one binary PPM (P6). False when the file does not open (breadcrumb "screenshot: cannot open %s").
// With log, the breadcrumb "screenshot: wrote %s (%dx%d) at frame %u". A path the player named is opened
// as it is; with recreate (a name of the program's own) what stands under it, a link too, is removed
// first and the file made new.
bool WritePpm(const char *path, const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height, uint32_t frame,
              bool log, bool recreate = false);

// The kept frame (after blending, before the OSD), packed; sizes 0 until the first composed frame.
const uint32_t *corvane_present_frozen_frame(int32_t *width, int32_t *height);
// The last known drawable size.
void corvane_present_drawable_size(int32_t *width, int32_t *height);
