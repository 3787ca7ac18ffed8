// DSP-1, stand-in form: the chip is absent. Creation returns null; every entry accepts a null chip and
// reads answer 0. Threading: emulation thread only.
#include "chips/dsp1.h"

bool dsp1_built()
{
    return false;
}

Dsp1 *dsp1_create()
{
    return nullptr;
}
int dsp1_load_firmware(Dsp1 *, const char *)
{
    return 0;
}
void dsp1_destroy(Dsp1 *) {}
void dsp1_reset(Dsp1 *) {}
void dsp1_sync(Dsp1 *, uint64_t) {}
void dsp1_saveload(Dsp1 *, SaveLoadStream *) {}
uint8_t dsp1_read(Dsp1 *, uint32_t)
{
    return 0;
}
void dsp1_write(Dsp1 *, uint32_t, uint8_t) {}
