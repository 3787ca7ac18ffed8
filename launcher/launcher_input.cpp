// Launcher gamepads over SDL3's gamepad API and its sensor calls for the gyro. The open pads live in one
// file-level table of 8 slots. Launcher thread only.
#include "launcher/launcher_input.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Each button index 0..25 is read in turn by the loops below; with 26 buttons, the mask in
// launcher_input_gamepad_button_mask uses only bits 0 to 25 of its uint32_t.
constexpr int kButtons = 26;  // SDL gamepad buttons 0..25
constexpr int kAxes = 6;      // SDL gamepad axes 0..5
// Axis values from -7999 to 7999 inclusive count as at rest, so 8000 or -8000 already counts as a
// held stick and as an event worth waking for.
constexpr int kAxisRest = 7999;

// One slot of s_open: the SDL handle of an open pad and the id it was opened for. gyro_enabled
// records whether this code switched the gyro on, so gyro_off only calls SDL when it did.
struct OpenPad {
    SDL_JoystickID instance_id;
    SDL_Gamepad *gamepad;  // null: a free slot (the id may remain from an open that failed)
    int gyro_enabled;
};

// Zero-initialised at file scope, so every slot starts free; a slot's position means nothing,
// since pads are found by instance id.
OpenPad s_open[kLauncherOpenGamepads];

// Only a slot that holds a gamepad matches, so an id left behind by a failed open never counts as
// an open pad.
OpenPad *slot_of(SDL_JoystickID id)
{
    for (OpenPad &slot : s_open)
        if (slot.gamepad && slot.instance_id == id)
            return &slot;
    return nullptr;
}

// Null when all 8 slots hold pads; open_pad then leaves the new pad unopened, though the poll
// still lists it.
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

// The gyro is switched off while the handle is still valid; then the handle is closed and the slot
// is zeroed, which frees it for free_slot.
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

// Uses SDL's per-id queries, which need no open handle, so a pad that could not be opened still
// gets a full record. An all-zero GUID leaves guid as the empty text the poll cleared it to.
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
    // SDL returns an allocated copy of the mapping, or null; SDL_free below releases it either
    // way.
    char *mapping = SDL_GetGamepadMapping(slot->gamepad);
    fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
            static_cast<unsigned>(id), record.name, record.guid[0] ? record.guid : "unknown",
            mapping ? mapping : "");
    SDL_free(mapping);
}

// The gyro is switched on lazily, at the first read of a pad that has one; if switching it on
// fails, the next poll tries again. gyro_valid stays 0 from the poll's clearing when SDL gives no
// data.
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

bool axis_at_rest(int value)
{
    return value >= -kAxisRest && value <= kAxisRest;
}

bool pad_at_rest(SDL_Gamepad *gamepad)
{
    for (int b = 0; b < kButtons; b++)
        if (SDL_GetGamepadButton(gamepad, static_cast<SDL_GamepadButton>(b)))
            return false;
    for (int a = 0; a < kAxes; a++)
        if (!axis_at_rest(SDL_GetGamepadAxis(gamepad, static_cast<SDL_GamepadAxis>(a))))
            return false;
    return true;
}

// The idle benchmark's jittering pad and the thread that moves it.
struct NoisyPad {
    SDL_JoystickID id = 0;
    SDL_Joystick *joystick = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
};
NoisyPad s_noisy;

// Small steps on both sticks, well inside the dead zone, as a worn stick reports when nobody holds it.
void jitter(SDL_Joystick *joystick, const std::atomic<bool> *stop)
{
    // Steps of at most 600, far inside the ±7999 rest zone. The index offsets each axis by 3, so
    // at i = 0 the four axes take -600, 500, 350 and 250.
    static const Sint16 kSteps[] = {-600, 250, -150, 500, -400, 100, 350, -250};
    for (unsigned i = 0; !stop->load(); i++) {
        for (int axis = SDL_GAMEPAD_AXIS_LEFTX; axis <= SDL_GAMEPAD_AXIS_RIGHTY; axis++)
            SDL_SetJoystickVirtualAxis(joystick, axis, kSteps[(i + (unsigned)axis * 3u) % 8u]);
        // A step every 10 ms gives about a hundred updates a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    // No more records than slots are filled, so every listed pad can hold a slot.
    const int limit = capacity < kLauncherOpenGamepads ? capacity : kLauncherOpenGamepads;
    // Clearing first leaves gyro_valid 0 and guid empty unless this poll sets them.
    memset(records, 0, sizeof(LauncherGamepad) * static_cast<size_t>(limit));

    int filled = 0;
    int connected = 0;
    SDL_JoystickID *ids = SDL_GetGamepads(&connected);
    for (int i = 0; ids && i < connected && filled < limit; i++) {
        LauncherGamepad &record = records[filled++];
        describe(record, ids[i]);
        // Looked up again after the open, because open_pad may find no free slot or fail; such a
        // pad is listed but gets no gyro handling.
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

    // A slot whose id got no record this poll is closed: the pad was unplugged, or it fell beyond
    // the records the caller asked for.
    for (OpenPad &slot : s_open)
        if (slot.gamepad && !listed(records, filled, slot.instance_id))
            close_slot(slot);
    return filled;
}

// An unknown id answers 1, so a capture waiting for release is not held up by a pad that is not
// open.
int launcher_input_gamepad_at_rest(int32_t instance_id)
{
    OpenPad *slot = slot_of(static_cast<SDL_JoystickID>(instance_id));
    return !slot || pad_at_rest(slot->gamepad) ? 1 : 0;
}

int launcher_input_any_gamepad_held()
{
    for (const OpenPad &slot : s_open)
        if (slot.gamepad && !pad_at_rest(slot.gamepad))
            return 1;
    return 0;
}

int launcher_input_event_is_noise(const SDL_Event *event, int sensors_shown)
{
    if (!event)
        return 0;
    switch (event->type) {
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        return axis_at_rest(event->gaxis.value) ? 1 : 0;
    case SDL_EVENT_JOYSTICK_AXIS_MOTION:
        // A joystick axis event of a gamepad is always noise here, because the gamepad axis event
        // for the same motion is judged on its own.
        return SDL_IsGamepad(event->jaxis.which) || axis_at_rest(event->jaxis.value) ? 1 : 0;
    case SDL_EVENT_GAMEPAD_SENSOR_UPDATE:
    case SDL_EVENT_SENSOR_UPDATE:
        return sensors_shown ? 0 : 1;
    case SDL_EVENT_JOYSTICK_UPDATE_COMPLETE:
    case SDL_EVENT_GAMEPAD_UPDATE_COMPLETE:
        return 1;  // the end of a pad's read: what changed came in its own events
    default:
        return 0;
    }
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

// Only the pads in s_open are closed; the noisy test pad is detached separately by
// launcher_input_noisy_pad_stop.
void launcher_input_shutdown()
{
    for (OpenPad &slot : s_open)
        if (slot.gamepad)
            close_slot(slot);
}

int launcher_input_noisy_pad_start()
{
    // A second start while the pad is attached does nothing and still reports success.
    if (s_noisy.joystick)
        return 1;
    SDL_VirtualJoystickDesc desc;
    // SDL_INIT_INTERFACE zeroes the descriptor and sets its version field, which SDL checks before
    // it attaches the pad.
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "corvane noisy test pad";
    s_noisy.id = SDL_AttachVirtualJoystick(&desc);
    // The pad's own handle: SDL moves a virtual axis only through an open joystick.
    s_noisy.joystick = s_noisy.id ? SDL_OpenJoystick(s_noisy.id) : nullptr;
    if (!s_noisy.joystick) {
        fprintf(stderr, "[launcher] noisy test pad: SDL refused it: %s\n", SDL_GetError());
        if (s_noisy.id)
            SDL_DetachVirtualJoystick(s_noisy.id);
        s_noisy.id = 0;
        return 0;
    }
    // A previous stop left the flag true; without this reset the new thread would exit at once.
    s_noisy.stop = false;
    // The thread holds a pointer to s_noisy.stop, which is valid for the program's life because
    // s_noisy is at file scope.
    s_noisy.thread = std::thread(jitter, s_noisy.joystick, &s_noisy.stop);
    fprintf(stderr, "[launcher] noisy test pad attached: its sticks jitter inside the dead zone\n");
    fflush(stderr);
    return 1;
}

void launcher_input_noisy_pad_stop()
{
    if (!s_noisy.joystick)
        return;
    // The thread is joined before the joystick is closed, because jitter moves the axes through
    // that handle until it sees stop.
    s_noisy.stop = true;
    if (s_noisy.thread.joinable())
        s_noisy.thread.join();
    SDL_CloseJoystick(s_noisy.joystick);
    SDL_DetachVirtualJoystick(s_noisy.id);
    s_noisy.joystick = nullptr;
    s_noisy.id = 0;
}
