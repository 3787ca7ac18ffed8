// Save-state browser: the modal panel of save slots with thumbnails, opened by Select+R or its hotkey.
// Stand-in until the overlays are built: the browser never opens and hides no input from the guest.
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Composes the current frame for a slot thumbnail into pixels (capacity in pixels); 0 when it cannot.
typedef int32_t (*StateThumbnailComposeFn)(uint32_t *pixels, size_t capacity, int32_t *out_width,
                                           int32_t *out_height);

void snes_savestate_menu_set_compose(StateThumbnailComposeFn composer);
// The guest's pad bits with the bits still held since the browser closed removed.
uint32_t snes_savestate_menu_filter_guest_input(uint32_t bits);
// Opens the browser on the rising edge of Select+R (bits 2 and 11) in bits.
void snes_savestate_menu_poll_open(uint32_t bits);
int snes_savestate_menu_is_open();
void snes_savestate_menu_close();
// The latest guest frame for thumbnails (ignored while open or for an empty frame).
void snes_savestate_menu_note_frame(const uint32_t *pixels, int32_t width, int32_t height);
// 1 with the 512 by 448 panel while the browser is open, else 0.
int snes_savestate_menu_overlay_image(const uint32_t **pixels, int32_t *width, int32_t *height);
void snes_savestate_menu_handle_key(int32_t sdl_keycode, int repeat);
void snes_savestate_menu_poll_nav(uint32_t bits, uint64_t milliseconds);
