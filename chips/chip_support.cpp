// Chip build status per cartridge type: each chip module answers for itself.
#include "chips/chip_support.h"

#include "chips/cx4.h"
#include "chips/dsp1.h"
#include "chips/sa1.h"
#include "chips/sdd1.h"
#include "chips/superfx.h"
#include "console/cart.h"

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
