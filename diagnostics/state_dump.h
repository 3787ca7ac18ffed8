// Machine-state dump: one snapshot of the whole machine as a set of files sharing a name prefix (the
// framebuffer as raw BGRX rows and as a BMP, work RAM, VRAM, CGRAM, OAM, battery RAM, the PPU and DMA
// registers, this frame's PPU register writes and DMA transfers, the SuperFX jobs, the audio-port events
// and an info file). The input script's dump command asks for it.
// Threading: main (emulation) thread, between frames.
#pragma once

#include <cstdint>

// Writes the dump's files as directory + "/" + prefix + suffix (prefix + suffix for an empty directory).
// pixels (or null) are the host frame, rows pitch_bytes apart, the picture starting at first_column.
// Returns 0 when every essential file (framebuffer, memories, battery RAM) was written, -1 otherwise;
// each file that cannot be opened prints "state_dump: cannot open '<path>'".
int snes_state_dump(const char *directory, const char *prefix, const uint32_t *pixels, int32_t pitch_bytes,
                    int32_t first_column, int32_t height, uint32_t frame);
