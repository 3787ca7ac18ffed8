// The launcher's binding layer, the one module the controls, hotkeys and camera pages call. It keeps the
// config.ini path and the console's binding file path the launcher was opened with, opens the stores of
// the console that the model's profile names, routes every key, pad and reset request to that console's
// store by the profile's id, and writes what the pages show into the model's label tables (which are
// display copies: every binding lives in a store's file or in config.ini). It also ties gamepad players to
// connected pads for the SNES (config.ini profiles) and the disc and 64-bit consoles (input.ini), and keeps
// the launcher hotkeys: eighteen host shortcuts kept as key-chord texts under [KeyMap] of config.ini
// ("Ctrl+L", "Keypad +"), which the host parses when the game starts.
// Players are numbered from 1 unless a comment says otherwise, rows are controls-page rows from 0. No
// operation reports an error: one that does not apply to the model's console, or whose player or row is out
// of range, does nothing (as does every one given a null model).
// Threading: the launcher's main thread only; the kept paths are module state without a lock.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/config_ini.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"

// ---- paths, load and labels ----

// Keeps copies of both paths, opens the console's stores (the disc console also names its gamepad players'
// pads), labels players 1 to 8 and the camera keys, and reads the hotkeys. A null or empty config path means
// "config.ini" in the working directory; a null or empty binding file path the console's own file name
// ("keybinds.ini" for psx and nes, "settings.ini" for genesis, "runtime_prefs.ini" for gb and gbc,
// "input.cfg" for n64; the SNES keyboard module always uses its own keybinds.ini). With the nes profile and
// bindings kept in the settings block, the light-gun flags come from the block and no file is opened.
void launcher_binds_load(LauncherModel *model, const char *config_path, const char *keybinds_path);
// Relabels players 1 to 8 (after a change of input source or a remembered pad applied).
void launcher_binds_refresh(LauncherModel *model);
// nes, with bindings in files: rebuilds camera_labels.
void launcher_binds_refresh_camera(LauncherModel *model);

// The key label of a binding code: "(unbound)" for 0, "Mouse1".."Mouse5" for 513..517, else SDL's scancode
// name ("(unbound)" when SDL has none), cut to 31 characters.
void launcher_binds_key_label(int32_t code, LauncherLabel out);
// Rebuilds the labels of one player from the console's stores (players and rows the console labels only).
void reload_player_display(LauncherModel *model, int32_t player);

// ---- key, pad and reset requests ----

// Sets the primary key of the row and relabels (n64: every player, as its keyboard table is shared). On the
// SNES keyboard table (and the GBA's, which shares it) a key that keybinds.ini could not take is put back
// and key_save_error says why; a saved key clears it.
void launcher_binds_set_button(LauncherModel *model, int32_t player, int32_t row, int32_t code);
// psx, gb and gbc: sets key slot 0 (primary) or 1 (alternate) of the row and relabels the player.
void launcher_binds_set_button_slot(LauncherModel *model, int32_t player, int32_t row, int32_t slot, int32_t code);
// n64: sets one input.cfg binding (kind 1 a key on the keyboard; other kinds on the pad for a gamepad player,
// else on the keyboard) and relabels every player.
void launcher_binds_set_field(LauncherModel *model, int32_t player, int32_t input, int32_t slot, int32_t kind,
                              int32_t code);
// Sets the gamepad input of the row: type 0 clears, 1 an SDL gamepad button (code), 2 an SDL gamepad axis
// (code) towards the sign of value. psx and n64 need the player's pad (GUID); snes and genesis serve players
// 1 and 2. Relabels the row.
void launcher_binds_set_pad_button(LauncherModel *model, int32_t player, int32_t row, int32_t type, int32_t code,
                                   int32_t value);
// Restores the console's defaults for the player (a psx player with a pad: that pad's mapping only; snes:
// keys and the gamepad layout) and relabels.
void launcher_binds_reset_player(LauncherModel *model, int32_t player);

// ---- NES light gun and 3D camera ----

// Writes both light-gun flags to the NES binding file (the kept path or "keybinds.ini"); no model, no
// console check: the peripheral toggles call it only while bindings live in files.
void launcher_binds_set_zapper(int32_t mouse, int32_t crosshair);
// nes, with bindings in files: binds camera key 0..11, relabels it.
void launcher_binds_set_camera(LauncherModel *model, int32_t key, int32_t code);
// nes, with bindings in files: restores the camera keys, relabels them.
void launcher_binds_reset_camera(LauncherModel *model);

// ---- SNES gamepad profiles in config.ini (players 1 and 2, profile id exactly "snes") ----

// 1 when the player's pad (GUID) has a [Controller.<guid>] section with a non-empty Controls or Name.
int32_t launcher_binds_snes_profile_exists(const LauncherModel *model, int32_t player);
// Stores the player's active layout, dead zone and (when not empty) pad name as the pad's profile.
void launcher_binds_save_snes_gamepad(LauncherModel *model, int32_t player);
// Names the pad's profile (NameCustom 1) and the player's pad; a non-empty name is needed. A name config.ini
// would not read back whole (a "#", blanks at either end) is refused, with the controls page's entry note.
void launcher_binds_rename_snes_gamepad(LauncherModel *model, int32_t player, const char *name);
// Empties the pad's profile: Controls, Name and Deadzone empty, NameCustom 0; the section stays.
void launcher_binds_delete_snes_gamepad(LauncherModel *model, int32_t player);
// Copies the pad's profile into the player's active layout, dead zone (10 without one) and pad name, and
// relabels the player.
void launcher_binds_apply_snes_pad_profile(LauncherModel *model, int32_t player);
// Every launcher frame, with the pads just polled (may be null): a gamepad player 1 or 2 without a pad takes
// the first connected pad with a GUID that the other player does not hold, and its profile; a player with a
// pad takes its name from the profile, else from the connected pad (with its instance id).
void launcher_binds_hydrate_snes_pad_names(LauncherModel *model, const LauncherGamepad *pads, int32_t count);

// ---- disc console (psx) and 64-bit console (n64) pads in input.ini ----

// psx, every launcher frame right after the poll (pads may be null): gives each visible gamepad player
// without a pad the first free connected pad (the first pad when none is free; without pads, the first
// remembered pad no other player holds), and keeps the player's pad_index (0 while unplugged) and pad_name
// in step with the connected device and input.ini.
void launcher_binds_sync_psx_pad_sources(LauncherModel *model, const LauncherGamepad *pads, int32_t count);
// psx, once when the launcher closes to play or relaunch: gives every gamepad player a pad and remembers
// each assigned pad (name, custom flag, dead zone) in input.ini, one write per such player.
void launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherGamepad *pads, int32_t count);
// psx: gamepad players with a pad but no proper name (empty or "Gamepad") take the remembered name, else
// the name made from the GUID.
void launcher_binds_hydrate_psx_pad_names(LauncherModel *model);
// psx, player index 0..7 (clamped): a gamepad player with a pad takes the remembered name (when proper) and
// dead zone; relabels the player.
void launcher_binds_apply_psx_pad_profile(LauncherModel *model, int32_t index);
// psx / n64, players 1..8 on Gamepad with a pad: remembers the pad with its name (or the GUID's name), its
// custom flag and the player's dead zone; relabels (n64: every player).
void launcher_binds_save_psx_gamepad(LauncherModel *model, int32_t player);
void launcher_binds_save_n64_gamepad(LauncherModel *model, int32_t player);
// psx / n64: renames the player's remembered pad (non-empty name) and the player's pad_name; no relabel.
void launcher_binds_rename_psx_gamepad(LauncherModel *model, int32_t player, const char *name);
void launcher_binds_rename_n64_gamepad(LauncherModel *model, int32_t player, const char *name);
// psx / n64: forgets the player's pad; every gamepad player on it becomes a keyboard player; relabels all.
void launcher_binds_delete_psx_gamepad(LauncherModel *model, int32_t player);
void launcher_binds_delete_n64_gamepad(LauncherModel *model, int32_t player);
// psx: rewrites the disc console's keybinds.ini from its store and relabels the player.
void launcher_binds_save_psx_keyboard(LauncherModel *model, int32_t player);
// The remembered disc-console pads (for a player's source list): their count; the index-th pad's GUID and
// name (1 found, 0 not); whether a pad's name was chosen by the user (0 for a null or empty GUID).
int32_t launcher_binds_psx_known_count();
int32_t launcher_binds_psx_known_at(int32_t index, char *guid_out, int32_t guid_capacity, char *name_out,
                                    int32_t name_capacity);
int32_t launcher_binds_psx_name_is_custom(const char *guid);

// The name of a pad that has no proper name: "Controller" for an empty GUID, "Controller <GUID>" for one
// shorter than 8 characters, else "Controller …" and its last 8 characters; at most 63 characters.
void launcher_binds_derived_pad_name(const char *guid, char out[64]);

// ---- hotkeys ----

// The [KeyMap] key of each hotkey, and, for the hotkeys the game does not read (solar, fast-forward toggle),
// the chord shown while config.ini has no line for it (empty: none). The game's hotkeys show its own
// defaults (launcher/command_keys.h).
extern const char *const kHotkeyKey[kLauncherHotkeyCount];
extern const char *const kHotkeyDef[kLauncherHotkeyCount];

// Keeps a copy of the config.ini path the hotkeys and the SNES gamepad layout are read from and written to
// (null or empty: "config.ini" in the working directory). launcher_binds_load keeps it too.
void launcher_binds_keep_config_path(const char *config_path);
// The kept config.ini path, or "config.ini".
const char *launcher_binds_config_path();
// Keeps a copy of the console's binding file path (null or empty: the console's own file name).
// launcher_binds_load keeps it too.
void launcher_binds_keep_keybinds_path(const char *keybinds_path);

// Reads the game's key bindings as the game does (command_keys_read over the kept config path and
// config.local.ini, with the default keys of the model's game: state_menu_keys, in_game_launcher) into
// model->game_keys, and fills model->hotkey_labels: a hotkey the game reads shows every key that reading
// gives its command ("Ctrl+R, Ctrl+T"; its default keys when no line names it), "(unbound)" for none; a
// hotkey only other consoles' front ends read shows the value of its last [KeyMap] line as written (an
// empty value, "None" and "(unbound)" show "(unbound)"), else kHotkeyDef. Labels are cut to 31 characters.
// Files that cannot be read count as empty: the game's defaults.
void launcher_binds_load_hotkeys(LauncherModel *model);

// The hotkey (0..17) whose [KeyMap] key names the command, or -1.
int32_t launcher_binds_hotkey_of_command(uint16_t command);
// The name of one of the game's commands: a hotkey's name, "Load slot 1".."Load slot 20" and "Save slot
// 1".."Save slot 20" (slot n of config.ini is the save-state browser's SLOT n+1), "Toggle widescreen",
// "Screenshot", "Pad 1 Up".."Pad 2 R", "Null (no command)"; empty for any other. Into out (size bytes,
// always ended).
void launcher_binds_command_name(uint16_t command, char *out, size_t size);

// Writes hotkey index's chord to [KeyMap] of config.ini and shows it: "Ctrl+", "Alt+", "Shift+" for the
// SDL modifier bits held (either side), then SDL's name of key; key 0 writes "None" and shows "(unbound)".
// A chord that would not read back as this key (a key SDL cannot name, a "#" or "," in it, over 63
// characters) is refused: nothing is written, the label stays, and the hotkeys page's entry note says why.
// Nothing for a null model or an index outside 0..17. A failed write is reported on stderr, the old file
// kept and the old label too, and hotkey_save_error says why (a saved chord clears it); a change of several
// files that some took for good (it could not be taken back) is said so, file by file, and the labels show
// what the files now hold. A written chord is read back with every other key (launcher_binds_load_hotkeys).
void launcher_binds_set_hotkey(LauncherModel *model, int32_t index, uint32_t key, uint16_t modifiers);

// ---- what the binding modules share ----

// The consoles the dispatch tells apart by the profile's id; every other id, and no profile, is Snes.
enum class BindConsole { Snes, Psx, Nes, Genesis, Gb, N64, Gba };
BindConsole launcher_binds_console(const LauncherModel *model);
// The profile's id is exactly "snes" (the SNES gamepad layout applies).
bool launcher_binds_is_snes(const LauncherModel *model);
// The console's binding file: the kept binding file path, else the console's default name.
const char *launcher_binds_file(BindConsole console);
// input.ini beside the disc console's keybinds.ini, and beside the 64-bit console's input.cfg (rebuilt on
// each call from the kept path; valid until the next call).
const char *launcher_binds_psx_input_ini();
const char *launcher_binds_n64_input_ini();
// The player's (1..8) fields, for players known to be in range.
bool launcher_binds_on_gamepad(const LauncherModel *model, int32_t index);
const char *launcher_binds_guid(const LauncherModel *model, int32_t index);

// The game's reading of its settings files (config_ini_read of the kept config path): what the hotkeys
// and the SNES pad layout show.
void launcher_binds_read_settings(ConfigIniRead *read);
// config.ini read whole into *text; false (text empty) when it is missing or cannot be read.
bool launcher_binds_read_config(std::string *text);
// Sets [section] key = value where the game's reader takes it (config_ini_set: config.local.ini when it
// sets the key, an included file; every line of a binding key; a new key into config.ini); a failure is
// reported on stderr ("[launcher_binds] cannot write ...", naming the file that failed) and leaves the
// files as they were, but for a change of several files that the system would not let be taken back:
// *partial (when not null) then says which files took it. True when written; on failure *failed_file
// (when not null) gets the file that failed.
bool launcher_binds_write_config(const char *section, const char *key, const char *value,
                                 std::string *failed_file = nullptr, ConfigIniPartialChange *partial = nullptr);
// The line a page shows after a key change that could not be saved to path: the file's name, the reason
// (errno as the failed write left it) and what stays (`kept`), or, after a change that some files took
// for good (partial not null and not empty), which files have it and which do not; into out (size bytes,
// always ended).
void launcher_binds_unsaved_text(const char *path, char *out, size_t size, const char *kept = "the old key is kept",
                                 const ConfigIniPartialChange *partial = nullptr);
