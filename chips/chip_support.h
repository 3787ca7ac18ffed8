// Which enhancement chips are built in this program, per cartridge type. The cartridge asks before it
// treats a chip that could not be created as a failed load: a board whose chip is still a stand-in loads
// without its chip (with a warning) instead. Threading: any thread (constants).
#pragma once

#include <cstdint>

// True when the chip of this cartridge type is built; false for stand-ins and for boards without a chip.
bool chips_type_built(uint8_t cart_type);
