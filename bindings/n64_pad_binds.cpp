// The 64-bit console's pad store description and wrappers.
#include "bindings/n64_pad_binds.h"

namespace {

// Row names in the same order as kN64InputKey in n64_binds.cpp (A, B, Z, START, and so on). Entry
// i here and entry i of kN64PadDefaults describe the same input, so the two arrays must be
// reordered together.
const char *const kN64PadKeyName[18] = {
    "a", "b", "z", "start", "dpad_up", "dpad_down", "dpad_left", "dpad_right", "l", "r",
    "c_up", "c_down", "c_left", "c_right", "stick_up", "stick_down", "stick_left", "stick_right",
};
// Z sits on the left trigger pressed; the C buttons on the right stick, the analog stick on the left one.
const char *const kN64PadDefaults[18] = {
    "a", "b", "lefttrigger+", "start", "dpup", "dpdown", "dpleft", "dpright", "leftshoulder", "rightshoulder",
    "righty-", "righty+", "rightx-", "rightx+", "lefty-", "lefty+", "leftx-", "leftx+",
};
// Handed to the generic store only through kN64PadDesc. Each of its text lines starts with ';' and
// the text ends with a blank line.
const char kN64Seed[] =
    "; Merrow input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

}  // namespace

// The 18 restates the length of both tables above, which reach the generic code only through this
// description, so growing either table needs this count changed with it.
const PadBindDesc kN64PadDesc = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0, kN64Seed, nullptr, 4};

void tvu_n64_pad_binds_init(const char *path)
{
    tvu_pad_binds_init(&kN64PadDesc, path);
}

// Although named source here, it forwards to the generic label operation with row, out and
// capacity unchanged.
void tvu_n64_pad_binds_source(const char *path, const char *guid, int32_t row, char *out, int32_t capacity)
{
    tvu_pad_binds_label(&kN64PadDesc, path, guid, row, out, capacity);
}

void tvu_n64_pad_binds_set(const char *path, const char *guid, int32_t row, int32_t kind, int32_t code,
                           int32_t direction)
{
    tvu_pad_binds_set(&kN64PadDesc, path, guid, row, kind, code, direction);
}

void tvu_n64_pad_binds_reset(const char *path, const char *guid)
{
    tvu_pad_binds_reset(&kN64PadDesc, path, guid);
}

void tvu_n64_pad_binds_remember(const char *path, const char *guid, const char *device_name, int32_t deadzone)
{
    tvu_pad_binds_remember(&kN64PadDesc, path, guid, device_name, deadzone);
}

void tvu_n64_pad_binds_save_profile(const char *path, const char *guid, const char *name, int32_t custom,
                                    int32_t deadzone)
{
    tvu_pad_binds_save_profile(&kN64PadDesc, path, guid, name, custom, deadzone);
}

void tvu_n64_pad_binds_rename(const char *path, const char *guid, const char *name)
{
    tvu_pad_binds_rename(&kN64PadDesc, path, guid, name);
}

void tvu_n64_pad_binds_delete(const char *path, const char *guid)
{
    tvu_pad_binds_delete(&kN64PadDesc, path, guid);
}

int32_t tvu_n64_pad_binds_known_count(const char *path)
{
    return tvu_pad_binds_known_count(&kN64PadDesc, path);
}

// Returns whatever the generic call returns, unchanged.
int32_t tvu_n64_pad_binds_known_at(const char *path, int32_t index, char *guid_out, int32_t guid_capacity,
                                   char *name_out, int32_t name_capacity)
{
    return tvu_pad_binds_known_at(&kN64PadDesc, path, index, guid_out, guid_capacity, name_out, name_capacity);
}

void tvu_n64_pad_binds_name(const char *path, const char *guid, char *out, int32_t capacity)
{
    tvu_pad_binds_name(&kN64PadDesc, path, guid, out, capacity);
}

int32_t tvu_n64_pad_binds_name_is_custom(const char *path, const char *guid)
{
    return tvu_pad_binds_name_is_custom(&kN64PadDesc, path, guid);
}

int32_t tvu_n64_pad_binds_deadzone(const char *path, const char *guid)
{
    return tvu_pad_binds_deadzone(&kN64PadDesc, path, guid);
}

// Unlike the other wrappers it does not pass kN64PadDesc; the file name is fixed here rather than
// in the description.
void tvu_n64_pad_binds_path(const char *reference, char *out, int32_t capacity)
{
    tvu_pad_binds_sibling_path(reference, "input.ini", out, capacity);
}
