// The launcher's binding layer: the paths the launcher opened its stores with and the launcher hotkeys,
// eighteen host shortcuts kept as key-chord texts under [KeyMap] of config.ini ("Ctrl+L", "Keypad +"), which
// the host parses when the game starts. The launcher shows them in the model's hotkey_labels, writes a
// captured chord back, and never turns a chord into a key code itself.
// Threading: the launcher's main thread only.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

// The [KeyMap] key of each hotkey, and the chord shown while config.ini has no line for it (empty: none).
extern const char *const kHotkeyKey[kLauncherHotkeyCount];
extern const char *const kHotkeyDef[kLauncherHotkeyCount];

// Keeps a copy of the config.ini path the hotkeys are read from and written to (null or empty:
// "config.ini" in the working directory).
void launcher_binds_keep_config_path(const char *config_path);
// The kept config.ini path, or "config.ini".
const char *launcher_binds_config_path();

// Fills model->hotkey_labels from [KeyMap] of the kept config.ini: each hotkey starts from its default, a
// line of its key (any case, in any [KeyMap] section, the last one winning) gives the value as written,
// cut to 31 characters; an empty value, "None" and "(unbound)" show "(unbound)". A config.ini that cannot
// be read leaves the defaults.
void launcher_binds_load_hotkeys(LauncherModel *model);

// Writes hotkey index's chord to [KeyMap] of config.ini and shows it: "Ctrl+", "Alt+", "Shift+" for the
// SDL modifier bits held (either side), then SDL's name of key; key 0 (or a key SDL cannot name) writes
// "None" and shows "(unbound)". Nothing for a null model or an index outside 0..17. A failed write is
// reported on stderr and the old file kept; the label shows the chord chosen.
void launcher_binds_set_hotkey(LauncherModel *model, int32_t index, uint32_t key, uint16_t modifiers);
