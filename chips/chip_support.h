// Which enhancement chips are built in this program, per cartridge type, and the chips' side of the
// cartridge's chip factory table. The cartridge asks before it treats a chip that could not be created as
// a failed load: a board whose chip is still a stand-in loads without its chip (with a warning) instead.
// Threading: chips_type_built any thread (constants); the install on the main thread at bring-up.
#pragma once

#include <cstdint>

// True when the chip of this cartridge type is built; false for stand-ins and for boards without a chip.
bool chips_type_built(uint8_t cart_type);

// Fills the cartridge's chip factory table (console/cart.h) with every chip's entry points and the
// answer above. Called at bring-up, before a cartridge loads.
void chips_install_cart_funcs();
