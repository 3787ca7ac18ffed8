// The disc console's pad store description and wrappers.
#include "bindings/psx_pad_binds.h"

namespace {

// The file's keys in row order; rows 0 to 3 are the four d-pad rows that the description below
// marks for healing, starting at row 0.
const char *const kPsxPadKeyName[24] = {
    "up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1", "r2",
    "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right",
};
// The triggers carry no direction sign here; the runner reads them as buttons.
const char *const kPsxPadDefaults[24] = {
    "dpup", "dpdown", "dpleft", "dpright", "y", "b", "a", "x", "leftshoulder", "lefttrigger", "rightshoulder",
    "righttrigger", "leftstick", "rightstick", "start", "back", "lefty-", "lefty+", "leftx-", "leftx+", "righty-",
    "righty+", "rightx-", "rightx+",
};
// A file with none of these rows predates the analog sticks and is rewritten with all 24.
const char *const kPsxLegacyProbe[] = {"ls_", "rs_", nullptr};
// The [controller] block belongs to the runner; the store only keeps it.
const char kPsxSeed[] =
    "; Osprix input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

}  // namespace

// Field by field: 24 inputs, four d-pad rows, a 10 percent dead zone for new and unknown pads, a
// key column 9 wide (the longest keys, such as "triangle" and "ls_right", have 8 characters), the
// seed above for a new file, the probe above for the older layout, and row 0 as the first d-pad
// row.
const PadBindDesc kPsxPadDesc = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9, kPsxSeed, kPsxLegacyProbe, 0};

// Each wrapper below passes kPsxPadDesc, so every call reaches the disc console's own store slot;
// paths, GUID checks and failures follow the generic operations.
void tvu_psx_pad_binds_init(const char *path)
{
    tvu_pad_binds_init(&kPsxPadDesc, path);
}

void tvu_psx_pad_binds_label(const char *path, const char *guid, int32_t row, char *out, int32_t capacity)
{
    tvu_pad_binds_label(&kPsxPadDesc, path, guid, row, out, capacity);
}

// kind 1 binds a button by code, kind 2 an axis by code with "+" or "-" by direction, and any
// other kind unbinds the row.
void tvu_psx_pad_binds_set(const char *path, const char *guid, int32_t row, int32_t kind, int32_t code,
                           int32_t direction)
{
    tvu_pad_binds_set(&kPsxPadDesc, path, guid, row, kind, code, direction);
}

void tvu_psx_pad_binds_reset(const char *path, const char *guid)
{
    tvu_pad_binds_reset(&kPsxPadDesc, path, guid);
}

// A deadzone of -1 keeps the stored dead zone; 0 and above replace it, capped at 100.
void tvu_psx_pad_binds_remember(const char *path, const char *guid, const char *device_name, int32_t deadzone)
{
    tvu_pad_binds_remember(&kPsxPadDesc, path, guid, device_name, deadzone);
}

void tvu_psx_pad_binds_save_profile(const char *path, const char *guid, const char *name, int32_t custom,
                                    int32_t deadzone)
{
    tvu_pad_binds_save_profile(&kPsxPadDesc, path, guid, name, custom, deadzone);
}

void tvu_psx_pad_binds_rename(const char *path, const char *guid, const char *name)
{
    tvu_pad_binds_rename(&kPsxPadDesc, path, guid, name);
}

void tvu_psx_pad_binds_delete(const char *path, const char *guid)
{
    tvu_pad_binds_delete(&kPsxPadDesc, path, guid);
}

// Counts this console's remembered pads only; known_at walks the same pads by index in slot order.
int32_t tvu_psx_pad_binds_known_count(const char *path)
{
    return tvu_pad_binds_known_count(&kPsxPadDesc, path);
}

int32_t tvu_psx_pad_binds_known_at(const char *path, int32_t index, char *guid_out, int32_t guid_capacity,
                                   char *name_out, int32_t name_capacity)
{
    return tvu_pad_binds_known_at(&kPsxPadDesc, path, index, guid_out, guid_capacity, name_out, name_capacity);
}

void tvu_psx_pad_binds_name(const char *path, const char *guid, char *out, int32_t capacity)
{
    tvu_pad_binds_name(&kPsxPadDesc, path, guid, out, capacity);
}

int32_t tvu_psx_pad_binds_name_is_custom(const char *path, const char *guid)
{
    return tvu_pad_binds_name_is_custom(&kPsxPadDesc, path, guid);
}

// A null, empty or unknown GUID answers 10, the description's default.
int32_t tvu_psx_pad_binds_deadzone(const char *path, const char *guid)
{
    return tvu_pad_binds_deadzone(&kPsxPadDesc, path, guid);
}
