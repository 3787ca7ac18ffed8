// The 64-bit console's gamepad store: its input.ini description (18 inputs, d-pad from row 4) and the
// console's wrappers of the generic pad operations, which pass kN64PadDesc and forward every other argument;
// the store's file lies beside the console's input.cfg. Main thread only.
#pragma once

#include <cstdint>

#include "bindings/pad_binds.h"

extern const PadBindDesc kN64PadDesc;

void tvu_n64_pad_binds_init(const char *path);
void tvu_n64_pad_binds_source(const char *path, const char *guid, int32_t row, char *out, int32_t capacity);
void tvu_n64_pad_binds_set(const char *path, const char *guid, int32_t row, int32_t kind, int32_t code,
                           int32_t direction);
void tvu_n64_pad_binds_reset(const char *path, const char *guid);
void tvu_n64_pad_binds_remember(const char *path, const char *guid, const char *device_name, int32_t deadzone);
void tvu_n64_pad_binds_save_profile(const char *path, const char *guid, const char *name, int32_t custom,
                                    int32_t deadzone);
void tvu_n64_pad_binds_rename(const char *path, const char *guid, const char *name);
void tvu_n64_pad_binds_delete(const char *path, const char *guid);
int32_t tvu_n64_pad_binds_known_count(const char *path);
int32_t tvu_n64_pad_binds_known_at(const char *path, int32_t index, char *guid_out, int32_t guid_capacity,
                                   char *name_out, int32_t name_capacity);
void tvu_n64_pad_binds_name(const char *path, const char *guid, char *out, int32_t capacity);
int32_t tvu_n64_pad_binds_name_is_custom(const char *path, const char *guid);
int32_t tvu_n64_pad_binds_deadzone(const char *path, const char *guid);
// "input.ini" in the directory of reference (the console's input.cfg path).
void tvu_n64_pad_binds_path(const char *reference, char *out, int32_t capacity);
