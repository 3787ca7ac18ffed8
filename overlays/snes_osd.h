// On-screen display: the status line (frame rate, turbo mark), short-lived messages (toasts) and the volume
// popup, drawn over the game picture. The host feeds it (frames, turbo, volume, the FPS hotkey) and
// composes its two overlay images (the strip and the popup; see overlays/snes_overlay_draw.h) into every
// presented frame; snes_osd_draw_sdl draws the strip straight into an SDL renderer instead.
// Times are 32-bit millisecond ticks compared by signed difference, so the wrap of the tick is harmless.
// Threading: main thread only.
#pragma once

#include <cstdint>

struct SDL_Renderer;

// Where the display reads time. The product uses SDL's millisecond tick and performance counter; tests
// install a clock they set by hand.
struct OsdClock {
    uint32_t (*ticks_ms)();        // milliseconds, truncated to 32 bits
    uint64_t (*counter)();         // the performance counter
    uint64_t (*frequency)();       // its ticks per second; 0 means no frame-rate samples are taken
};
// Installs the clock (copied); null puts SDL's back.
void snes_osd_set_clock(const OsdClock *clock);
// Back to the start-up state: nothing shown, FPS hidden, turbo off, no volume reported yet, the SDL
// texture released.
void snes_osd_reset();

// ---- status line --------------------------------------------------------------------------------------

// Flips the frame-rate display; showing it starts the meter afresh.
void snes_osd_toggle_fps();
// As the toggle when the flag differs from the current one, else nothing.
void snes_osd_set_fps_visible(int visible);
int snes_osd_fps_visible();
// One frame-rate sample; the host calls it after every frame it ran (turbo frames too).
void snes_osd_note_frame();
// The mean rate of the last 64 samples (of those taken while fewer); 0 before the first.
float snes_osd_fps();
void snes_osd_set_turbo(int on);
int snes_osd_turbo();

// ---- toasts and the volume popup -----------------------------------------------------------------------

// Shows text (cut to 63 characters) for duration_ms, or 2,000 ms when below 1; replaces the toast shown.
// A null or empty text changes nothing.
void snes_osd_push(const char *text, int32_t duration_ms);
// "Slot %d saved", "Slot %d loaded", "Slot %d empty" for 2,000 ms.
void snes_osd_push_slot_saved(int32_t slot);
void snes_osd_push_slot_loaded(int32_t slot);
void snes_osd_push_slot_empty(int32_t slot);
// "Slot %d cannot be read: <why>" for 4,000 ms (a reason takes longer to read); a null why shows none.
void snes_osd_push_slot_unreadable(int32_t slot, const char *why);
// Shows the popup for the volume (clamped to 0..100) for 1,500 ms.
void snes_osd_note_volume(int32_t volume);

// What the display holds for the next drawn frame: the status line ("" when none), and the toast ("" when
// none) with the milliseconds left before it goes (0 or below: it goes when the next frame is drawn).
struct OsdTexts {
    const char *status;
    const char *toast;
    int32_t toast_ms_left;
};
OsdTexts snes_osd_texts();

// ---- the images and presenting ---------------------------------------------------------------------------

// The strip (status line over toast, white on dark grey, up to 1032 x 42) while either is shown.
int snes_osd_image(const uint32_t **pixels, int32_t *width, int32_t *height);
// The 60 x 160 volume popup while it is live.
int snes_osd_volume_image(const uint32_t **pixels, int32_t *width, int32_t *height);
// 1 while anything is shown, or once more after something went away (until snes_osd_present_done), so a
// host that presents only on need also shows the frame without it.
int snes_osd_needs_present();
// The host has composed the display into a presented frame.
void snes_osd_present_done();
// Draws the strip at (8, 8) at its own size through a streaming texture of the renderer; with nothing to
// show it only marks the display presented. No caller in this build.
void snes_osd_draw_sdl(SDL_Renderer *renderer);
