// Keys the game takes before the pad, and keys two of its commands share, as the game's own reading of its
// keys (model->game_keys: its [KeyMap] lines of both settings files, every line adding up, and its default
// keys) has them. The game looks every key press up among its own keys first (the hotkeys, the save and
// load slot keys and its other [KeyMap] commands) and a press that runs one of them is not a pad button; so
// a pad key that is also such a key, alone or in a chord whose every key is a pad key (a button on Ctrl
// and Ctrl+Up), loses its input in the game. Both pages where keys are chosen show it: the binding card on
// the pad key, the hotkeys card on the hotkey. The hotkeys card also marks a hotkey whose key another of
// the game's commands keeps, or takes from one (a key runs one command only), and says which one runs.
// Pad keys are the keys, as the binding card shows them, of the players the game may read from the
// keyboard: those on the keyboard, and those on a gamepad, whose keys stand in while the pad is unplugged.
// The disc console's runner keeps keys of its own, so it has none here.
// Threading: the launcher's main thread.
#pragma once

#include <cstdint>
#include <string>

struct LauncherModel;

// The hotkeys the settings page shows for the model's profile, which are the ones its game answers (bit i:
// hotkey i).
uint32_t shown_hotkey_mask(const LauncherModel *model);
// The name of a binding row of the model's profile; the SNES names without a profile, "?" past them.
const char *binding_input_label(const LauncherModel *model, int input);

// Player `player`'s (0-based) key `key_name`, a key name as the binding card shows it, against the game's
// keys: "" when the game leaves it to the pad (also for a player without an input source and a name that
// is no key), else the text of the card's tooltip, which names the other use and what to do about it.
std::string pad_key_conflict(const LauncherModel *model, int player, const char *key_name);
// Shown hotkey `index` against the pad keys and the game's other keys: "" when none of its keys is made of
// pad keys or shared with another command, else the text of the hotkeys card's tooltip, which names the
// inputs or the other command, what the game does, and what to do about it.
std::string hotkey_conflict(const LauncherModel *model, int index);
// The shown hotkey that takes the named key from the pad (one of its chords has that key, and every
// modifier it needs is a pad key), or -1.
int hotkey_sharing_key(const LauncherModel *model, const char *key_name);
