// The launcher's bindings of the 64-bit console ("n64" profile) in input.cfg, the file its runtime reads:
// one table for the keyboard and one for the controller (shared by every gamepad), two bindings for each of
// the pad's 18 inputs, one "dev.INPUT.slot=field" line per binding (an unbound second slot has none, as
// the first slot's line unbinds it). The store loads on first use and
// rewrites the whole file after every change, to the path of the call that makes it; a null or empty path
// means "input.cfg" in the working directory. A file that is there but cannot be read is never replaced:
// the store keeps its change in memory and says so in a "[n64_binds] ..." line on stderr, as it does for a
// failed write (which keeps the old file). It also names any binding for the launcher's labels.
// Threading: the launcher's main thread only; the tables are process-wide.
#pragma once

#include <cstdint>

enum : int32_t {
    kN64BindDevices = 2,  // 0 the keyboard ("kb"), 1 the controller ("pad")
    kN64BindInputs = 18,
    kN64BindSlots = 2,
};

// Binding kinds: the file's field and what code means.
enum N64BindKind : int32_t {
    kN64BindNone = 0,        // "none" (code -1)
    kN64BindKey = 1,         // "key:n": SDL scancode
    kN64BindButton = 2,      // "button:n": SDL gamepad button
    kN64BindAxisPlus = 3,    // "axis+:n": SDL gamepad axis towards its positive end
    kN64BindAxisMinus = 4,   // "axis-:n"
    kN64BindJoyButton = 5,   // "joybtn:n": joystick button
    kN64BindJoyAxisPlus = 6, // "joyaxis+:n"
    kN64BindJoyAxisMinus = 7,// "joyaxis-:n"
};

// Loads the file again over the default tables (a missing or unreadable file leaves the defaults; nothing
// is created). A slot-0 line also unbinds slot 1 of its input, so a slot-1 line counts only after it.
void tvu_n64_binds_init(const char *path);
// Sets *kind to 0 and *code to -1 (either may be null), and with device, input and slot in range loads if
// needed and gives the binding.
void tvu_n64_binds_get(const char *path, int32_t device, int32_t input, int32_t slot, int32_t *kind, int32_t *code);
// Stores the binding and rewrites the file (kind 0 is stored with code -1, as the file gives it back). Out of
// range, or a kind the file has no word for (below 0 or above 7): nothing, the latter with a message.
void tvu_n64_binds_set(const char *path, int32_t device, int32_t input, int32_t slot, int32_t kind, int32_t code);
// Gives the device its default table and rewrites the file. A device other than 0 or 1: nothing.
void tvu_n64_binds_reset_device(const char *path, int32_t device);
// The binding's label ("—" for none or an unknown kind, SDL's key name or "Key n", the pad's button and axis
// names, "Btn n", "Axis n+"), cut to capacity - 1 bytes and terminated. Nothing for a null buffer or a
// capacity below 1.
void tvu_n64_binds_label(int32_t kind, int32_t code, char *text, int32_t capacity);
