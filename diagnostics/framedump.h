// Frame dumps: the host's presented frames and the PPU's state per frame, written into the --framedump
// directory. Stand-in until frame dumps are built: nothing is armed, so both calls do nothing.
// Threading: main thread (the presentation).
#pragma once

#include <cstdint>

struct Ppu;

void FrameDump_Present(uint32_t frame, const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height);
void FrameDump_Ppu(uint32_t frame, Ppu *ppu);
