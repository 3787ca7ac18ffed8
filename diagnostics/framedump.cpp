// Frame dumps (stand-in): no dump is ever armed.
#include "diagnostics/framedump.h"

void FrameDump_Present(uint32_t frame, const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height)
{
    (void)frame;
    (void)pixels;
    (void)pitch;
    (void)width;
    (void)height;
}

void FrameDump_Ppu(uint32_t frame, Ppu *ppu)
{
    (void)frame;
    (void)ppu;
}
