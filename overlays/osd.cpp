// On-screen display, stand-in form: no strip, no popup; updates are dropped. Main thread only.
#include "overlays/osd.h"

int snes_osd_image(const uint32_t **pixels, int32_t *width, int32_t *height)
{
    if (pixels)
        *pixels = nullptr;
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    return 0;
}

int snes_osd_volume_image(const uint32_t **pixels, int32_t *width, int32_t *height)
{
    return snes_osd_image(pixels, width, height);
}

void snes_osd_present_done() {}
void snes_osd_set_fps_visible(int) {}
void snes_osd_toggle_fps() {}
void snes_osd_note_frame() {}
void snes_osd_set_turbo(int) {}
void snes_osd_note_volume(int32_t) {}
