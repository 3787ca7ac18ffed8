// Rewind, stand-in form: nothing recorded, the filmstrip never opens. Main thread only.
#include "overlays/rewind.h"

// Each call here keeps nothing: no snapshot is taken and open and is_open answer 0, so callers may
// call them in any order.
void snes_rewind_set_defaults(int, int32_t, int32_t) {}
void snes_rewind_configure() {}
void snes_rewind_shutdown() {}
void snes_rewind_note_framebuffer(const uint32_t *, int32_t, int32_t) {}
void snes_rewind_note_frame() {}
int snes_rewind_open() { return 0; }
int snes_rewind_is_open() { return 0; }
void snes_rewind_close() {}
void snes_rewind_commit() {}
void snes_rewind_step(int) {}

// Clears each non-null output, giving a null image of 0 by 0, and answers 0.
int snes_rewind_overlay_image(const uint32_t **pixels, int32_t *width, int32_t *height)
{
    if (pixels)
        *pixels = nullptr;
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    return 0;
}
