// SA-1, stand-in form: the chip is absent. Creation returns null; every entry accepts a null chip, reads
// answer the open-bus byte or null. Threading: emulation thread only.
#include "chips/sa1.h"

bool sa1_built()
{
    return false;
}

Sa1 *sa1_create(const uint8_t *, size_t, uint8_t *, size_t)
{
    return nullptr;
}
void sa1_destroy(Sa1 *) {}
void sa1_reset(Sa1 *) {}
void sa1_set_cpu_bus_address(Sa1 *, uint32_t) {}
void sa1_sync(Sa1 *, uint64_t) {}
void sa1_saveload(Sa1 *, SaveLoadStream *) {}
uint8_t sa1_cpu_read(Sa1 *, uint8_t, uint16_t, uint8_t open_bus)
{
    return open_bus;
}
void sa1_cpu_write(Sa1 *, uint8_t, uint16_t, uint8_t) {}
uint8_t *sa1_cpu_memory_ptr(Sa1 *, uint8_t, uint16_t)
{
    return nullptr;
}
int sa1_cpu_irq_pending(const Sa1 *)
{
    return 0;
}
