// Rewind: a ring of recent snapshots taken on an interval and the filmstrip overlay that picks one.
// Stand-in until the overlays are built: no ring is kept and the filmstrip never opens.
// Threading: main thread only.
#pragma once

#include <cstdint>

// The host's defaults from the configuration; depth and interval are taken only when above 0.
void snes_rewind_set_defaults(int enabled, int32_t depth, int32_t interval);
void snes_rewind_configure();
void snes_rewind_shutdown();
void snes_rewind_note_framebuffer(const uint32_t *pixels, int32_t width, int32_t height);
void snes_rewind_note_frame();
// 1 when the filmstrip opened (rewind enabled and at least two snapshots), else 0.
int snes_rewind_open();
int snes_rewind_is_open();
void snes_rewind_close();
void snes_rewind_commit();
void snes_rewind_step(int direction);
// 1 with the 512 by 176 filmstrip while it is open, else 0.
int snes_rewind_overlay_image(const uint32_t **pixels, int32_t *width, int32_t *height);
