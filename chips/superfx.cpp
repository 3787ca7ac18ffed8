// SuperFX, stand-in form: the chip is absent. Creation returns null; every entry accepts a null chip
// and reads answer 0. Threading: emulation thread only.
#include "chips/superfx.h"

bool superfx_built()
{
    return false;
}

SuperFx *superfx_create(const uint8_t *, size_t, uint8_t *, size_t)
{
    return nullptr;
}
void superfx_destroy(SuperFx *) {}
void superfx_reset(SuperFx *) {}
void superfx_sync(SuperFx *, uint64_t) {}
void superfx_saveload(SuperFx *, SaveLoadStream *) {}
uint8_t superfx_cpu_read_rom(SuperFx *, uint32_t, uint8_t)
{
    return 0;
}
uint8_t superfx_cpu_read_ram(SuperFx *, uint32_t, uint8_t fallback)
{
    return fallback;
}
uint8_t superfx_cpu_read_io(SuperFx *, uint16_t)
{
    return 0;
}
void superfx_cpu_write_io(SuperFx *, uint16_t, uint8_t) {}
void superfx_cpu_write_ram(SuperFx *, uint32_t, uint8_t) {}
