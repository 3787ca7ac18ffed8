// Run-ahead, stand-in form: depth 0, never active. Threading: emulation thread only.
#include "overlays/runahead.h"

bool snes_runahead_active()
{
    return false;
}
