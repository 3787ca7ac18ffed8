// Widescreen tilemap shadow, idle form: no title arms a layer in this build, so no layer is ever
// active, VRAM writes teach nothing and lookups return the live entry.
// Threading: emulation thread only.
#include "console/ws_shadow.h"

void WsShadowOnVramWrite(uint16_t, uint16_t)
{
}

uint16_t WsShadowTile(int, int32_t, int32_t, int32_t, uint16_t, uint16_t live_entry)
{
    return live_entry;
}

int WsShadowLayerActive(int)
{
    return 0;
}

void WsShadowReset()
{
}

void WsShadowFrame(Ppu *)
{
}
