// The SNES pad store description and wrappers, the controls page's row map and the older button words.
#include "bindings/snes_pad_binds.h"

#include <cstring>

#include "bindings/bind_text.h"

namespace {

const char *const kSnesPadKeyName[12] = {
    "up", "down", "left", "right", "select", "start", "a", "b", "x", "y", "l", "r",
};
// SDL names the buttons by position: the SNES A (east) is SDL's "b", its B (south) SDL's "a".
const char *const kSnesPadDefaults[12] = {
    "dpup", "dpdown", "dpleft", "dpright", "back", "start", "b", "a", "y", "x", "leftshoulder", "rightshoulder",
};
const char kSnesSeed[] =
    "; corvane input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

// An older button word and the SDL gamepad name it stands for.
struct LegacyToken {
    const char *token;
    const char *sdl_name;
};
const LegacyToken kLegacyToken[19] = {
    {"dpadup", "dpup"},   {"dpaddown", "dpdown"},    {"dpadleft", "dpleft"},        {"dpadright", "dpright"},
    {"a", "a"},           {"b", "b"},                {"x", "x"},                    {"y", "y"},
    {"back", "back"},     {"start", "start"},        {"guide", "guide"},            {"l1", "leftshoulder"},
    {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"},       {"l2", "lefttrigger"},
    {"r2", "righttrigger"}, {"l3", "leftstick"},     {"r3", "rightstick"},
};

// Store row of each controls-page row (the page lists Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select).
const int32_t kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

}  // namespace

const PadBindSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0};

void tvu_snes_pad_binds_init(const char *path)
{
    tvu_pad_binds_init(&kSnesPadSpec, path);
}

void tvu_snes_pad_binds_label(const char *path, const char *guid, int32_t row, char *out, int32_t capacity)
{
    tvu_pad_binds_label(&kSnesPadSpec, path, guid, row, out, capacity);
}

void tvu_snes_pad_binds_set(const char *path, const char *guid, int32_t row, int32_t kind, int32_t code,
                            int32_t direction)
{
    tvu_pad_binds_set(&kSnesPadSpec, path, guid, row, kind, code, direction);
}

void tvu_snes_pad_binds_reset(const char *path, const char *guid)
{
    tvu_pad_binds_reset(&kSnesPadSpec, path, guid);
}

void tvu_snes_pad_binds_remember(const char *path, const char *guid, const char *device_name, int32_t deadzone)
{
    tvu_pad_binds_remember(&kSnesPadSpec, path, guid, device_name, deadzone);
}

void tvu_snes_pad_binds_save_profile(const char *path, const char *guid, const char *name, int32_t custom,
                                     int32_t deadzone)
{
    tvu_pad_binds_save_profile(&kSnesPadSpec, path, guid, name, custom, deadzone);
}

void tvu_snes_pad_binds_rename(const char *path, const char *guid, const char *name)
{
    tvu_pad_binds_rename(&kSnesPadSpec, path, guid, name);
}

void tvu_snes_pad_binds_delete(const char *path, const char *guid)
{
    tvu_pad_binds_delete(&kSnesPadSpec, path, guid);
}

int32_t tvu_snes_pad_binds_known_count(const char *path)
{
    return tvu_pad_binds_known_count(&kSnesPadSpec, path);
}

int32_t tvu_snes_pad_binds_known_at(const char *path, int32_t index, char *guid_out, int32_t guid_capacity,
                                    char *name_out, int32_t name_capacity)
{
    return tvu_pad_binds_known_at(&kSnesPadSpec, path, index, guid_out, guid_capacity, name_out, name_capacity);
}

void tvu_snes_pad_binds_name(const char *path, const char *guid, char *out, int32_t capacity)
{
    tvu_pad_binds_name(&kSnesPadSpec, path, guid, out, capacity);
}

int32_t tvu_snes_pad_binds_name_is_custom(const char *path, const char *guid)
{
    return tvu_pad_binds_name_is_custom(&kSnesPadSpec, path, guid);
}

int32_t tvu_snes_pad_binds_deadzone(const char *path, const char *guid)
{
    return tvu_pad_binds_deadzone(&kSnesPadSpec, path, guid);
}

const char *tvu_snes_pad_binds_legacy_token(const char *token)
{
    if (!token || !token[0] || std::strlen(token) > 23)
        return nullptr;
    char lower[24];
    bind_copy(lower, sizeof lower, token);
    bind_lower(lower);
    for (const LegacyToken &pair : kLegacyToken) {
        if (std::strcmp(pair.token, lower) == 0)
            return pair.sdl_name;
    }
    return nullptr;
}

int32_t tvu_snes_pad_binds_index_from_ui(int32_t row)
{
    return row >= 0 && row < 12 ? kUiToStore[row] : -1;
}
