// S-DD1, stand-in form: the chip is absent. Creation returns null; every entry accepts a null chip,
// reads answer 0 and no stream is ever open. Threading: emulation thread only.
#include "chips/sdd1.h"

bool sdd1_built()
{
    return false;
}

Sdd1 *sdd1_create(const uint8_t *, size_t, uint8_t *, size_t)
{
    return nullptr;
}
void sdd1_destroy(Sdd1 *) {}
void sdd1_reset(Sdd1 *) {}
void sdd1_sync(Sdd1 *, uint64_t) {}
void sdd1_saveload(Sdd1 *, SaveLoadStream *) {}
uint8_t sdd1_read(Sdd1 *, uint16_t)
{
    return 0;
}
void sdd1_write(Sdd1 *, uint16_t, uint8_t) {}
int64_t sdd1_mmc_offset(Sdd1 *, uint32_t)
{
    return -1;
}
int64_t sdd1_lorom_window_offset(Sdd1 *, uint8_t, uint16_t)
{
    return -1;
}
uint8_t sdd1_mmc_read(Sdd1 *, uint32_t)
{
    return 0;
}
bool sdd1_cpu_read(Sdd1 *, uint32_t, uint8_t *)
{
    return false;
}
void sdd1_dma_channel_write(Sdd1 *, uint16_t, uint8_t) {}
void sdd1_dma_init(Sdd1 *, uint32_t, uint32_t, uint32_t) {}
bool sdd1_dma_active(Sdd1 *, uint32_t)
{
    return false;
}
uint8_t sdd1_dma_get_byte(Sdd1 *, uint32_t)
{
    return 0;
}
