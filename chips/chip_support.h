// Whether the enhancement chips are built in this program. The cartridge asks before it treats a chip
// that could not be created as a failed load: while the chips are stand-ins, a chip board loads without
// its chip instead. Threading: any thread (a constant).
#pragma once

// False while every chip's create entry is the stand-in that reports "absent".
bool chips_subsystem_built();
