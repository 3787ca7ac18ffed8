// On-screen display: the frame-rate line, the turbo mark and the volume popup drawn over the picture.
// Stand-in until the overlays are built: nothing is ever shown; every update is accepted and dropped.
// Threading: main thread only.
#pragma once

#include <cstdint>

// 1 with the display strip (0xAARRGGBB, packed rows) when there is something to show, else 0.
int snes_osd_image(const uint32_t **pixels, int32_t *width, int32_t *height);
// 1 with the 60 by 160 volume popup while it is live, else 0.
int snes_osd_volume_image(const uint32_t **pixels, int32_t *width, int32_t *height);
void snes_osd_present_done();
void snes_osd_set_fps_visible(int visible);
void snes_osd_toggle_fps();
void snes_osd_note_frame();
void snes_osd_set_turbo(int on);
// Shows the volume popup for 0..100 for 1.5 s.
void snes_osd_note_volume(int32_t volume);
