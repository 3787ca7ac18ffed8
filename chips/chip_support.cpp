// Chip build status per cartridge type (each chip module answers for itself) and the chip factory table
// that hands the cartridge every chip's entry points.
#include "chips/chip_support.h"

#include "chips/cx4.h"
#include "chips/dsp1.h"
#include "chips/sa1.h"
#include "chips/sdd1.h"
#include "chips/superfx.h"
#include "console/cart.h"

// Each chip module gives its own answer, so a chip that becomes real only has to change its own
// *_built(); both DSP1 board types share the one DSP1 answer, and any type not listed here is
// false.
bool chips_type_built(uint8_t cart_type)
{
    switch (cart_type) {
    case kCartSuperFx:
        return superfx_built();
    case kCartCx4:
        return cx4_built();
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
        return dsp1_built();
    case kCartSa1:
        return sa1_built();
    case kCartSdd1:
        return sdd1_built();
    default:
        return false;
    }
}

void chips_install_cart_funcs()
{
    // Value-initialized, so any entry not assigned below stays null or zero.
    CartChipFuncs funcs = {};
    funcs.type_built = chips_type_built;

    funcs.superfx.create = superfx_create;
    funcs.superfx.destroy = superfx_destroy;
    funcs.superfx.reset = superfx_reset;
    funcs.superfx.sync = superfx_sync;
    funcs.superfx.saveload = superfx_saveload;
    funcs.superfx.cpu_read_rom = superfx_cpu_read_rom;
    funcs.superfx.cpu_read_ram = superfx_cpu_read_ram;
    funcs.superfx.cpu_read_io = superfx_cpu_read_io;
    funcs.superfx.cpu_write_io = superfx_cpu_write_io;
    funcs.superfx.cpu_write_ram = superfx_cpu_write_ram;
    funcs.superfx.owns_rom = superfx_owns_rom;

    // CX4 and DSP1 also get load_firmware; cx4.cpp warns that RDROM results are wrong until
    // cx4_load_firmware has run during cartridge initialization.
    funcs.cx4.create = cx4_create;
    funcs.cx4.load_firmware = cx4_load_firmware;
    funcs.cx4.destroy = cx4_destroy;
    funcs.cx4.reset = cx4_reset;
    funcs.cx4.sync = cx4_sync;
    funcs.cx4.saveload = cx4_saveload;
    funcs.cx4.read = cx4_read;
    funcs.cx4.write = cx4_write;
    funcs.cx4.owns_bus = cx4_owns_bus;
    funcs.cx4.read_vector_override = cx4_read_vector_override;

    funcs.dsp1.create = dsp1_create;
    funcs.dsp1.load_firmware = dsp1_load_firmware;
    funcs.dsp1.destroy = dsp1_destroy;
    funcs.dsp1.reset = dsp1_reset;
    funcs.dsp1.sync = dsp1_sync;
    funcs.dsp1.saveload = dsp1_saveload;
    funcs.dsp1.read = dsp1_read;
    funcs.dsp1.write = dsp1_write;

    funcs.sa1.create = sa1_create;
    funcs.sa1.destroy = sa1_destroy;
    funcs.sa1.reset = sa1_reset;
    // SA-1 alone gets set_cpu_bus_address and a memory pointer hook beside its read and write.
    funcs.sa1.set_cpu_bus_address = sa1_set_cpu_bus_address;
    funcs.sa1.sync = sa1_sync;
    funcs.sa1.saveload = sa1_saveload;
    funcs.sa1.cpu_read = sa1_cpu_read;
    funcs.sa1.cpu_write = sa1_cpu_write;
    funcs.sa1.cpu_memory_ptr = sa1_cpu_memory_ptr;

    funcs.sdd1.create = sdd1_create;
    funcs.sdd1.destroy = sdd1_destroy;
    funcs.sdd1.reset = sdd1_reset;
    funcs.sdd1.sync = sdd1_sync;
    funcs.sdd1.saveload = sdd1_saveload;
    funcs.sdd1.read = sdd1_read;
    funcs.sdd1.write = sdd1_write;
    // Beyond read and write, SDD-1 hooks the cartridge's mapping offsets and its DMA path, so the
    // cartridge can route DMA transfers through the chip.
    funcs.sdd1.mmc_offset = sdd1_mmc_offset;
    funcs.sdd1.lorom_window_offset = sdd1_lorom_window_offset;
    funcs.sdd1.mmc_read = sdd1_mmc_read;
    funcs.sdd1.cpu_read = sdd1_cpu_read;
    funcs.sdd1.dma_channel_write = sdd1_dma_channel_write;
    funcs.sdd1.dma_init = sdd1_dma_init;
    funcs.sdd1.dma_active = sdd1_dma_active;
    funcs.sdd1.dma_get_byte = sdd1_dma_get_byte;

    // Handed over only after every entry above is filled.
    cart_install_chip_funcs(&funcs);
}
