// The launcher's keyboard bindings of the NES profile in its keybinds.ini: four players' keys for the
// eight pad buttons, the Zapper light gun's two switches (aim with the mouse, show a crosshair) and twelve
// keys of the optional 3D camera. A missing file is created whole once, when the store loads; afterwards
// every change sets single "key = value" lines through launcher_ini_kv_write, so the gamepad sections
// (which the NES runtime reads and this store never does) and the user's comments stay. A line that cannot
// be written (the file is there but cannot be read, or the write fails) leaves the file as it was and the
// change in memory, with a "[nes_binds] ..." line on stderr. A null or empty path reads and writes nothing.
// Threading: the launcher's main thread only; the tables are process-wide.
#pragma once

#include <cstdint>

enum : uint32_t {
    kNesBindPlayers = 4,
    kNesBindInputs = 8,  // up, down, left, right, a, b, start, select
    kNesCameraKeys = 12,
};

// Codes: 0 unbound, else an SDL scancode. The file holds a key by its SDL name, the rows read by the file's
// line rules (launcher_ini.h, the NES dialect: section names in any letter case).

// Whether code can be written as a row and read back as the same key: 0, or a scancode with an SDL name that
// the reader maps back to it. The dispatch refuses a key that does not (a mouse code, a key SDL cannot name).
bool tvu_nes_binds_key_fits(int32_t code);

// Loads again from the built-in values (players 1 and 2 their keys, 3 and 4 unbound, both Zapper switches
// on, the camera keys). A missing file is created with them; a file without some camera rows gains them.
void tvu_nes_binds_init(const char *path);
// The key; 0 for a player above 3 or an input above 7.
int32_t tvu_nes_binds_get(const char *path, uint32_t player, uint32_t input);
// Stores the key and writes its row into [playerN]. Out of range: nothing.
void tvu_nes_binds_set(const char *path, uint32_t player, uint32_t input, int32_t code);
// Players 1 and 2 their default keys, 3 and 4 unbound; writes the eight rows. A player above 3: nothing.
void tvu_nes_binds_reset(const char *path, uint32_t player);
// The Zapper switches (1 on, 0 off); either output may be null.
void tvu_nes_zapper_get(const char *path, int32_t *mouse, int32_t *crosshair);
// Stores both switches (any non-zero value is on) without loading first and writes both rows of [zapper].
void tvu_nes_zapper_set(const char *path, int32_t mouse, int32_t crosshair);
// The camera key; 0 for an index above 11.
int32_t tvu_nes_camera_bind_get(const char *path, uint32_t index);
// Stores the camera key and writes its row into [camera]. An index above 11: nothing written.
void tvu_nes_camera_bind_set(const char *path, uint32_t index, int32_t code);
// The twelve default camera keys, all written.
void tvu_nes_camera_bind_reset(const char *path);
