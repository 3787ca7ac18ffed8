// Launcher gamepads over SDL3's gamepad API and its sensor calls for the gyro. The open pads live in one
// file-level table of 8 slots. Launcher thread only.
#include "launcher/launcher_input.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kButtons = 26;  // SDL gamepad buttons 0..25
constexpr int kAxes = 6;      // SDL gamepad axes 0..5
constexpr int kAxisRest = 7999;

struct OpenPad {
    SDL_JoystickID instance_id;
    SDL_Gamepad *gamepad;  // null: a free slot (the id may remain from an open that failed)
    int gyro_enabled;
};

OpenPad s_open[kLauncherOpenGamepads];

OpenPad *slot_of(SDL_JoystickID id)
{
    for (OpenPad &slot : s_open)
        if (slot.gamepad && slot.instance_id == id)
            return &slot;
    return nullptr;
}

OpenPad *free_slot()
{
    for (OpenPad &slot : s_open)
        if (!slot.gamepad)
            return &slot;
    return nullptr;
}

void gyro_off(OpenPad &slot)
{
    if (slot.gyro_enabled)
        SDL_SetGamepadSensorEnabled(slot.gamepad, SDL_SENSOR_GYRO, false);
    slot.gyro_enabled = 0;
}

void close_slot(OpenPad &slot)
{
    gyro_off(slot);
    SDL_CloseGamepad(slot.gamepad);
    slot = OpenPad{};
}

void copy_text(char *out, size_t size, const char *text)
{
    snprintf(out, size, "%s", text);
}

void describe(LauncherGamepad &record, SDL_JoystickID id)
{
    record.instance_id = static_cast<int32_t>(id);
    record.player_index = SDL_GetGamepadPlayerIndexForID(id);
    const char *name = SDL_GetGamepadNameForID(id);
    copy_text(record.name, sizeof(record.name), name && name[0] ? name : "Gamepad");
    SDL_GUID guid = SDL_GetGamepadGUIDForID(id);
    static const SDL_GUID kNoGuid = {};
    if (memcmp(&guid, &kNoGuid, sizeof(guid)) != 0)
        SDL_GUIDToString(guid, record.guid, sizeof(record.guid));
}

void open_pad(const LauncherGamepad &record, SDL_JoystickID id)
{
    OpenPad *slot = free_slot();
    if (!slot)
        return;
    slot->instance_id = id;
    slot->gyro_enabled = 0;
    slot->gamepad = SDL_OpenGamepad(id);
    if (!slot->gamepad)
        return;  // tried again at the next poll
    char *mapping = SDL_GetGamepadMapping(slot->gamepad);
    fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
            static_cast<unsigned>(id), record.name, record.guid[0] ? record.guid : "unknown",
            mapping ? mapping : "");
    SDL_free(mapping);
}

void read_gyro(OpenPad &slot, LauncherGamepad &record)
{
    if (!slot.gyro_enabled && SDL_GamepadHasSensor(slot.gamepad, SDL_SENSOR_GYRO) &&
        SDL_SetGamepadSensorEnabled(slot.gamepad, SDL_SENSOR_GYRO, true))
        slot.gyro_enabled = 1;
    if (!slot.gyro_enabled)
        return;
    float values[3] = {0.0f, 0.0f, 0.0f};
    if (SDL_GetGamepadSensorData(slot.gamepad, SDL_SENSOR_GYRO, values, 3)) {
        record.gyro_valid = 1;
        record.gyro = values[2];
    }
}

bool listed(const LauncherGamepad *records, int count, SDL_JoystickID id)
{
    for (int i = 0; i < count; i++)
        if (records[i].instance_id == static_cast<int32_t>(id))
            return true;
    return false;
}

}  // namespace

int launcher_input_poll(LauncherGamepad *records, int capacity, int gyro_wanted)
{
    if (!records || capacity < 1)
        return 0;
    const int limit = capacity < kLauncherOpenGamepads ? capacity : kLauncherOpenGamepads;
    memset(records, 0, sizeof(LauncherGamepad) * static_cast<size_t>(limit));

    int filled = 0;
    int connected = 0;
    SDL_JoystickID *ids = SDL_GetGamepads(&connected);
    for (int i = 0; ids && i < connected && filled < limit; i++) {
        LauncherGamepad &record = records[filled++];
        describe(record, ids[i]);
        if (!slot_of(ids[i]))
            open_pad(record, ids[i]);
        OpenPad *slot = slot_of(ids[i]);
        if (!slot)
            continue;
        if (gyro_wanted)
            read_gyro(*slot, record);
        else
            gyro_off(*slot);
    }
    SDL_free(ids);

    for (OpenPad &slot : s_open)
        if (slot.gamepad && !listed(records, filled, slot.instance_id))
            close_slot(slot);
    return filled;
}

int launcher_input_gamepad_at_rest(int32_t instance_id)
{
    OpenPad *slot = slot_of(static_cast<SDL_JoystickID>(instance_id));
    if (!slot)
        return 1;
    for (int b = 0; b < kButtons; b++)
        if (SDL_GetGamepadButton(slot->gamepad, static_cast<SDL_GamepadButton>(b)))
            return 0;
    for (int a = 0; a < kAxes; a++) {
        Sint16 value = SDL_GetGamepadAxis(slot->gamepad, static_cast<SDL_GamepadAxis>(a));
        if (value < -kAxisRest || value > kAxisRest)
            return 0;
    }
    return 1;
}

uint32_t launcher_input_gamepad_button_mask(int32_t instance_id)
{
    OpenPad *slot = slot_of(static_cast<SDL_JoystickID>(instance_id));
    if (!slot)
        return 0;
    uint32_t mask = 0;
    for (int b = 0; b < kButtons; b++)
        if (SDL_GetGamepadButton(slot->gamepad, static_cast<SDL_GamepadButton>(b)))
            mask |= 1u << b;
    return mask;
}

void launcher_input_shutdown()
{
    for (OpenPad &slot : s_open)
        if (slot.gamepad)
            close_slot(slot);
}
