// The SNES gamepad store of input.ini (12 inputs) with its wrappers of the generic pad operations, which
// pass kSnesPadSpec and forward every other argument; nothing in this program calls them, as the SNES
// gamepad layout lives in config.ini. Also the SNES controls page's row map and the SDL names of the
// host's older gamepad button words. Main thread only.
#pragma once

#include <cstdint>

#include "bindings/pad_binds.h"

extern const PadBindSpec kSnesPadSpec;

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
