// The SNES gamepad: the active layout the game reads from config.ini ([GamepadMap] Controls for player 1,
// ControlsP2 for player 2: twelve gamepad button names in the host's command order Up, Down, Left, Right,
// Select, Start, A, B, X, Y, L, R) and the per-pad profiles kept in [Controller.<guid>] sections, which the
// host skips. Every read takes config.ini anew and every change writes one key through the launcher's ini
// writer, so the rest of the file keeps its lines. Also the SNES store of input.ini (12 inputs) with its
// wrappers of the generic pad operations, which pass kSnesPadDesc and forward every other argument; nothing
// in this program calls them, as the layout lives in config.ini. And the SDL names of the host's older
// gamepad button words. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "bindings/pad_binds.h"
#include "launcher/config_ini.h"
#include "launcher/launcher_model.h"

enum : int32_t {
    kSnesGamepadSlots = 12,
    kSnesGamepadNameSize = 48,  // a layout name holds at most 47 characters
};

// The layout without a Controls key: d-pad, Back for Select, Start, the SNES A on the pad's east face (B),
// B on the south (A), X on the north (Y), Y on the west (X), the shoulders.
extern const char *const kSnesGamepadDefaultControls[kSnesGamepadSlots];
// Layout slot of each SNES controls-page row (Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select).
extern const int32_t kSnesUiToGamepadConfig[kSnesGamepadSlots];

// Player index 0 or 1's layout: the defaults, then the Controls / ControlsP2 line of [GamepadMap] that the
// host takes (the last one, by config.ini's line rules) over them ("#" starts a comment, at most twelve comma-separated names, each trimmed and cut to 47 characters;
// an empty name empties its slot, slots past the names keep their defaults).
void snes_gamepad_read_config_order(int32_t player_index, char out[kSnesGamepadSlots][kSnesGamepadNameSize]);
// Writes the twelve names joined by ", " as the player's key; false (reported, errno kept) when it could not
// be written, with the file that refused it (config.local.ini or an included file may hold the line) in
// *failed_file when it is not null, and in *partial the files that took it when the change could not be
// taken back (launcher_binds_write_config).
bool snes_gamepad_write_config_order(int32_t player_index, const char names[kSnesGamepadSlots][kSnesGamepadNameSize],
                                     std::string *failed_file = nullptr, ConfigIniPartialChange *partial = nullptr);
// Writes the default layout for the player; false as above when it could not be written.
bool snes_gamepad_reset_player(int32_t player_index, std::string *failed_file = nullptr);
// Binds controls-page row 0..11 of player index 0 or 1: type 0 empties its slot; type 1 an SDL gamepad
// button 0..14; type 2 a trigger (axis 4 "L2", axis 5 "R2") pulled in its positive direction (value >= 0).
// Anything else changes nothing. The row's pad label follows the name once it is written; a write that
// fails keeps the old label, and model->key_save_error says why (a saved change clears it).
void snes_gamepad_set_button(LauncherModel *model, int32_t player_index, int32_t row, int32_t type, int32_t code,
                             int32_t value);
// One key of [Controller.<guid>] (any section of that name, any case, the last line winning, read by
// config.ini's line rules, so "#" starts a comment): the value, cut to capacity - 1 characters, into out; 1 when it is not empty, else 0 with out empty (also for an
// empty GUID or an unreadable config.ini).
int32_t snes_profile_get(const char *guid, const char *key, char *out, int32_t capacity);
// What the controls page shows for a layout name: "L1"/"R1" for L1, Lb, R1, Rb; "L2", "L3", "R2", "R3";
// "Back", "Guide", "Start"; "D-Pad Up" and the other three for the d-pad; any other name as written (cut to
// 31 characters); "(unbound)" for an empty one.
void snes_gamepad_label(const char *name, LauncherLabel out);

extern const PadBindDesc kSnesPadDesc;

void tvu_snes_pad_binds_init(const char *path);
void tvu_snes_pad_binds_label(const char *path, const char *guid, int32_t row, char *out, int32_t capacity);
void tvu_snes_pad_binds_set(const char *path, const char *guid, int32_t row, int32_t kind, int32_t code,
                            int32_t direction);
void tvu_snes_pad_binds_reset(const char *path, const char *guid);
void tvu_snes_pad_binds_remember(const char *path, const char *guid, const char *device_name, int32_t deadzone);
void tvu_snes_pad_binds_save_profile(const char *path, const char *guid, const char *name, int32_t custom,
                                     int32_t deadzone);
void tvu_snes_pad_binds_rename(const char *path, const char *guid, const char *name);
void tvu_snes_pad_binds_delete(const char *path, const char *guid);
int32_t tvu_snes_pad_binds_known_count(const char *path);
int32_t tvu_snes_pad_binds_known_at(const char *path, int32_t index, char *guid_out, int32_t guid_capacity,
                                    char *name_out, int32_t name_capacity);
void tvu_snes_pad_binds_name(const char *path, const char *guid, char *out, int32_t capacity);
int32_t tvu_snes_pad_binds_name_is_custom(const char *path, const char *guid);
int32_t tvu_snes_pad_binds_deadzone(const char *path, const char *guid);

// The SDL gamepad name of an older button word ("DpadUp" dpup, "L1" leftshoulder, ...; any case); null for
// a null, empty or unknown token or one longer than 23 characters.
const char *tvu_snes_pad_binds_legacy_token(const char *token);
// The store row of a SNES controls-page row (0..11: Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select);
// -1 for any other row.
int32_t tvu_snes_pad_binds_index_from_ui(int32_t row);
