// Save-state browser, stand-in form: never open, filters nothing. Main thread only.
#include "overlays/savestate_menu.h"

// No state is kept: the composer, frames, keys and navigation are dropped, and is_open answers 0.
void snes_savestate_menu_set_compose(StateThumbnailComposeFn) {}
// Pad bits pass through unchanged, so Select+R (bits 2 and 11, 0x804) reaches the guest too.
uint32_t snes_savestate_menu_filter_guest_input(uint32_t bits) { return bits; }
void snes_savestate_menu_poll_open(uint32_t) {}
int snes_savestate_menu_is_open() { return 0; }
void snes_savestate_menu_close() {}
void snes_savestate_menu_note_frame(const uint32_t *, int32_t, int32_t) {}

// Each non-null output is cleared, so a caller that ignores the 0 still sees no panel.
int snes_savestate_menu_overlay_image(const uint32_t **pixels, int32_t *width, int32_t *height)
{
    if (pixels)
        *pixels = nullptr;
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    return 0;
}

void snes_savestate_menu_handle_key(int32_t, int) {}
void snes_savestate_menu_poll_nav(uint32_t, uint64_t) {}
