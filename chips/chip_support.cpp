// Chips build status, stand-in form: the chips are not built yet.
#include "chips/chip_support.h"

bool chips_subsystem_built()
{
    return false;
}
