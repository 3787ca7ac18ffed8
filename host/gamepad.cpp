// Gamepad slots: devices offered to the two slots (gamepads, raw joysticks, the self-test pad), their
// buttons, sticks and triggers, button chords and pad gestures, and the self-test pad's steps. Main thread
// only.
#include "host/gamepad.h"

#include "host/host_main.h"
#include "host/keymap.h"
#include "host/modal_overlays.h"
#include "host/qrv_config.h"
#include "launcher/launcher_player_devices.h"
#include "overlays/snes_rewind.h"
#include "overlays/snes_savestate_menu.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_joystick.h>
#include <SDL3/SDL_keycode.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

GamepadSlot g_gamepad[2];
PadGesture g_rewind_gesture;
PadGesture g_launcher_gesture;
SDL_Joystick *g_selftest_pad;
int32_t g_selftest_pad_phase;
uint32_t g_selftest_pad_opened;
bool g_selftest_pad_failed;

enum : int32_t {
    kDeviceButtonCount = 15,      // buttons 0..14 come from the device; 15 and 16 are the triggers
    kTriggerPressAt = 16000,      // a trigger presses its button from here ...
    kTriggerReleaseBelow = 12000, // ... and releases it below here; between, it keeps its state
    kSelftestStuckPumps = 40,     // pumps after which the self-test reports its overlay as stuck
};

// D-pad bits of the left stick for each 45-degree sector, counted from +x towards +y (SDL's y points down).
static const uint8_t kSegmentToButtons[8] = {
    0x10,  // up
    0x90,  // up+right
    0x80,  // right
    0xA0,  // down+right
    0x20,  // down
    0x60,  // down+left
    0x40,  // left
    0x50,  // up+left
};

static void clear_slot(int slot)
{
    memset(&g_gamepad[slot], 0, sizeof g_gamepad[slot]);
    g_gamepad[slot].device_id = -1;
    g_gamepad[slot].player = (uint8_t)slot;
}

void GamepadSlotsInit()
{
    clear_slot(0);
    clear_slot(1);
}

static bool slot_enabled(int slot)
{
    return slot == 0 ? g_config.EnableGamepad1 : g_config.EnableGamepad2;
}

static int slot_of_device(int32_t id)
{
    for (int slot = 0; slot < 2; slot++)
        if (g_gamepad[slot].device_id == id)
            return slot;
    return -1;
}

// The slot of a raw joystick; -1 for a device in no slot or one that holds a gamepad (SDL reports a
// gamepad through the joystick events too, and those copies are not wanted).
static int raw_slot_of_device(int32_t id)
{
    int slot = slot_of_device(id);
    return slot >= 0 && g_gamepad[slot].raw ? slot : -1;
}

static bool is_selftest_pad(int32_t id)
{
    return g_selftest_pad && (int32_t)SDL_GetJoystickID(g_selftest_pad) == id;
}

// While the self-test pad exists it is the only device that may take a slot.
static bool kept_out_by_selftest_pad(int32_t id)
{
    return g_selftest_pad && !is_selftest_pad(id);
}

static void take_slot(int slot, int32_t id);

static void slot_state(bool enabled[2], bool occupied[2])
{
    for (int slot = 0; slot < 2; slot++) {
        enabled[slot] = slot_enabled(slot);
        occupied[slot] = g_gamepad[slot].device_id >= 0;
    }
}

// The slot for a gamepad by the players' pad rule: the self-test pad prefers slot 0, any other pad the slot
// of SDL's player index for it. -1 when none.
static int gamepad_slot_for(int32_t id, int player_index)
{
    bool enabled[2], occupied[2];
    slot_state(enabled, occupied);
    return player_devices_pad_slot(is_selftest_pad(id) ? 0 : player_index, enabled, occupied);
}

void OpenOneGamepad(uint32_t joystick_id)
{
    if (!SDL_IsGamepad(joystick_id)) {
        OpenOneJoystick(joystick_id);
        return;
    }
    SDL_Gamepad *pad = SDL_OpenGamepad(joystick_id);
    if (!pad) {
        fprintf(stderr, "Could not open gamepad %d: %s\n", (int)joystick_id, SDL_GetError());
        return;
    }
    int32_t id = (int32_t)SDL_GetGamepadID(pad);
    if (slot_of_device(id) >= 0 || kept_out_by_selftest_pad(id)) {
        SDL_CloseGamepad(pad);
        return;
    }
    const char *name = SDL_GetGamepadName(pad);
    if (!name)
        name = "(null)";
    int slot = gamepad_slot_for(id, SDL_GetGamepadPlayerIndex(pad));
    if (slot < 0) {
        printf("Found controller '%s' assigning to player %d\n", name, 0);
        return;
    }
    printf("Found controller '%s' assigning to player %d\n", name, slot + 1);
    take_slot(slot, id);
}

void OpenOneJoystick(uint32_t joystick_id)
{
    if (SDL_IsGamepad(joystick_id))
        return;
    SDL_Joystick *joystick = SDL_OpenJoystick(joystick_id);
    if (!joystick) {
        fprintf(stderr, "Could not open raw joystick %d: %s\n", (int)joystick_id, SDL_GetError());
        return;
    }
    int32_t id = (int32_t)SDL_GetJoystickID(joystick);
    // A raw joystick has no preferred slot: it takes the first free one.
    int slot = -1;
    if (slot_of_device(id) < 0 && !kept_out_by_selftest_pad(id)) {
        bool enabled[2], occupied[2];
        slot_state(enabled, occupied);
        slot = player_devices_pad_slot(-1, enabled, occupied);
    }
    if (slot < 0) {
        SDL_CloseJoystick(joystick);
        return;
    }
    clear_slot(slot);
    g_gamepad[slot].device_id = id;
    g_gamepad[slot].raw_joystick = joystick;
    g_gamepad[slot].raw = 1;
    const char *name = SDL_GetJoystickName(joystick);
    printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "(null)", slot + 1);
}

void OpenAllGamepads()
{
    int count = 0;
    SDL_JoystickID *ids = SDL_GetJoysticks(&count);
    printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d]\n", count, (int)g_config.EnableGamepad1,
           (int)g_config.EnableGamepad2);
    for (int i = 0; i < count; i++) {
        const char *name = SDL_GetJoystickNameForID(ids[i]);
        printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)",
               SDL_IsGamepad(ids[i]) ? 1 : 0);
        OpenOneGamepad(ids[i]);
    }
    SDL_free(ids);
    if (count == 0)
        printf("[Gamepad] No joysticks detected. A controller plugged in later is picked up while the game "
               "runs; one that is plugged in but not listed needs read access to /dev/input/event* for your user "
               "(the 'input' group or a udev rule).\n");
}

// Clears, for every held button, the pad bit of the command its press resolved to.
static void release_slot_pad_bits(int slot)
{
    GamepadSlot &s = g_gamepad[slot];
    for (int button = 0; button < kPadButtonCount; button++) {
        if (!(s.held_mask & (1u << button)))
            continue;
        uint16_t cmd = s.command[button];
        if (cmd >= kCmdControls && cmd < kCmdLoad) {
            uint32_t bit = cmd <= 12 ? kKbdRemap[cmd - 1] : kKbdRemap[cmd - 13] + 12u;
            g_host.loop.pad_buttons &= ~(1u << bit);
        }
    }
}

void CloseAllGamepads()
{
    for (int slot = 0; slot < 2; slot++) {
        if (g_gamepad[slot].raw && g_gamepad[slot].raw_joystick)
            SDL_CloseJoystick((SDL_Joystick *)g_gamepad[slot].raw_joystick);
        else if (g_gamepad[slot].device_id >= 0)
            if (SDL_Gamepad *pad = SDL_GetGamepadFromID((SDL_JoystickID)g_gamepad[slot].device_id))
                SDL_CloseGamepad(pad);
        clear_slot(slot);
    }
    g_host.loop.pad_buttons = 0;
}

// The device leaves its slot as an unplugged one does: the game sees its buttons released, a raw
// joystick's handle is closed, and the slot is free.
static void remove_device(int slot)
{
    release_slot_pad_bits(slot);
    if (g_gamepad[slot].raw && g_gamepad[slot].raw_joystick)
        SDL_CloseJoystick((SDL_Joystick *)g_gamepad[slot].raw_joystick);
    clear_slot(slot);
}

// Puts a device into a slot. A device it displaces leaves as if unplugged, so no button it held stays
// pressed for the game.
static void take_slot(int slot, int32_t id)
{
    if (g_gamepad[slot].device_id >= 0)
        remove_device(slot);
    clear_slot(slot);
    g_gamepad[slot].device_id = id;
}

void HandleGamepadInput(int slot, int button, bool pressed)
{
    if (slot < 0 || slot > 1 || button < 0 || button >= kPadButtonCount)
        return;
    GamepadSlot &s = g_gamepad[slot];
    uint32_t bit_mask = 1u << button;
    if (((s.held_mask & bit_mask) != 0) == pressed)
        return;
    s.held_mask ^= bit_mask;
    uint16_t cmd;
    if (pressed) {
        cmd = FindCmdForGamepadButton(button + kPadButtonCount * s.player, s.held_mask);
        s.command[button] = cmd;
    } else {
        cmd = s.command[button];
    }
    if (cmd == kCmdNull)
        return;
    if (cmd < kCmdLoad) {
        uint32_t bit = cmd <= 12 ? kKbdRemap[cmd - 1] : kKbdRemap[cmd - 13] + 12u;
        if (pressed)
            g_host.loop.pad_buttons |= 1u << bit;
        else
            g_host.loop.pad_buttons &= ~(1u << bit);
        return;
    }
    // Host commands wait while a modal overlay owns the pad.
    if (g_overlay_modal)
        return;
    HandleCommand(cmd, pressed);
}

// The d-pad bits of a stick position: none inside the circular dead zone, else the bits of the 45-degree
// sector the position lies in. The angle comes from a rational approximation of the arctangent in quarter
// turns, worked in single precision so that positions on a sector border fall the same way every time.
static uint8_t stick_direction(int16_t stick_x, int16_t stick_y, int32_t deadzone)
{
    int64_t x = stick_x, y = stick_y;
    // A centred stick has no direction, whatever the dead zone (with a dead zone of 0 the angle of (0, 0)
    // would otherwise read as right).
    if ((x == 0 && y == 0) || x * x + y * y < (int64_t)deadzone * deadzone)
        return 0;
    float fx = (float)x, fy = (float)y;
    float quarter = (x >= 0 && y < 0) ? 4.0f : x < 0 ? 2.0f : 0.0f;
    float b = std::fabs(0.596227f * fx * fy);
    float n = fy * fy + b;
    float t = n / (fx * fx + b + n + 0.000001f);
    if ((x < 0) != (y < 0))
        t = -t;
    float angle = quarter + t;
    int sector = (((int)(angle * 64.0f + 0.5f) + 80) % 256) / 32;
    return kSegmentToButtons[sector];
}

void HandleGamepadAxisInput(int slot, int axis, int16_t value)
{
    if (slot < 0 || slot > 1)
        return;
    GamepadSlot &s = g_gamepad[slot];
    switch (axis) {
    case SDL_GAMEPAD_AXIS_LEFTX:
    case SDL_GAMEPAD_AXIS_LEFTY:
        (axis == SDL_GAMEPAD_AXIS_LEFTX ? s.stick_x : s.stick_y) = value;
        s.stick_direction = stick_direction(s.stick_x, s.stick_y, g_config.GamepadDeadzone);
        break;
    case SDL_GAMEPAD_AXIS_LEFT_TRIGGER:
    case SDL_GAMEPAD_AXIS_RIGHT_TRIGGER: {
        int button = axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER ? kPadL2 : kPadR2;
        if (value >= kTriggerPressAt)
            HandleGamepadInput(slot, button, true);
        else if (value < kTriggerReleaseBelow)
            HandleGamepadInput(slot, button, false);
        break;
    }
    default:
        break;
    }
}

bool HandleDeviceEvent(const SDL_Event *event)
{
    switch (event->type) {
    case SDL_EVENT_JOYSTICK_AXIS_MOTION: {
        int slot = raw_slot_of_device((int32_t)event->jaxis.which);
        if (slot >= 0)
            HandleGamepadAxisInput(slot, event->jaxis.axis, event->jaxis.value);
        return true;
    }
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_UP: {
        int slot = raw_slot_of_device((int32_t)event->jbutton.which);
        if (slot >= 0 && event->jbutton.button < kDeviceButtonCount)
            HandleGamepadInput(slot, event->jbutton.button, event->jbutton.down);
        return true;
    }
    case SDL_EVENT_JOYSTICK_ADDED:
        OpenOneJoystick(event->jdevice.which);
        return true;
    case SDL_EVENT_JOYSTICK_REMOVED: {
        int slot = raw_slot_of_device((int32_t)event->jdevice.which);
        if (slot >= 0)
            remove_device(slot);
        return true;
    }
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
        int slot = slot_of_device((int32_t)event->gaxis.which);
        if (slot >= 0)
            HandleGamepadAxisInput(slot, event->gaxis.axis, event->gaxis.value);
        return true;
    }
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP: {
        int slot = slot_of_device((int32_t)event->gbutton.which);
        if (slot >= 0 && event->gbutton.button < kDeviceButtonCount)
            HandleGamepadInput(slot, event->gbutton.button, event->gbutton.down);
        return true;
    }
    case SDL_EVENT_GAMEPAD_ADDED:
        OpenOneGamepad(event->gdevice.which);
        return true;
    case SDL_EVENT_GAMEPAD_REMOVED: {
        int slot = slot_of_device((int32_t)event->gdevice.which);
        if (slot >= 0)
            remove_device(slot);
        return true;
    }
    case SDL_EVENT_JOYSTICK_BALL_MOTION:
    case SDL_EVENT_JOYSTICK_HAT_MOTION:
    case SDL_EVENT_JOYSTICK_BATTERY_UPDATED:
    case SDL_EVENT_JOYSTICK_UPDATE_COMPLETE:
    case SDL_EVENT_GAMEPAD_REMAPPED:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_DOWN:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_MOTION:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_UP:
    case SDL_EVENT_GAMEPAD_SENSOR_UPDATE:
    case SDL_EVENT_GAMEPAD_UPDATE_COMPLETE:
    case SDL_EVENT_GAMEPAD_STEAM_HANDLE_UPDATED:
        return true;
    default:
        return false;
    }
}

// ---- Pad gestures ----------------------------------------------------------------------------------------

struct GestureName {
    const char *name;
    uint32_t pad_bit;
    uint32_t raw_bit;
};
static const GestureName kNames[] = {
    {"b", 0x1, 0},      {"y", 0x2, 0},     {"select", 0x4, 0}, {"back", 0x4, 0},   {"start", 0x8, 0},
    {"up", 0x10, 0},    {"down", 0x20, 0}, {"left", 0x40, 0},  {"right", 0x80, 0}, {"a", 0x100, 0},
    {"x", 0x200, 0},    {"l", 0x400, 0},   {"r", 0x800, 0},    {"l3", 0, 0x80},    {"r3", 0, 0x100},
};

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

int32_t PadGestureParse(const char *text, uint32_t *pad_mask, uint32_t *raw_mask, const char *gesture_name,
                        const char *config_key)
{
    *pad_mask = 0;
    *raw_mask = 0;
    int32_t recognised = 0;
    bool failed = false;
    const char *p = text ? text : "";
    for (;;) {
        while (*p == '+' || is_blank(*p))
            p++;
        if (!*p)
            break;
        char name[24];
        size_t n = 0;
        while (*p && *p != '+' && !is_blank(*p)) {
            if (n < sizeof name - 1)
                name[n++] = *p;
            p++;
        }
        name[n] = 0;
        // A name that ends at a blank ends its element: whatever follows up to the next "+" is passed over.
        if (is_blank(*p))
            while (*p && *p != '+')
                p++;
        for (char *c = name; *c; c++)
            *c = (char)tolower((unsigned char)*c);
        const GestureName *found = nullptr;
        for (const GestureName &g : kNames)
            if (strcmp(name, g.name) == 0)
                found = &g;
        if (!found) {
            fprintf(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", gesture_name, name, config_key);
            failed = true;
            continue;
        }
        *pad_mask |= found->pad_bit;
        *raw_mask |= found->raw_bit;
        recognised++;
    }
    return failed ? -1 : recognised;
}

void PadGestureConfigure(PadGesture *gesture, const char *config_text, const char *default_text,
                         const char *gesture_name, const char *config_key)
{
    memset(gesture, 0, sizeof *gesture);
    const char *source = config_text && config_text[0] ? config_text : default_text;
    char text[64];
    snprintf(text, sizeof text, "%s", source ? source : "");
    for (char *c = text; *c; c++)
        if (*c >= 'A' && *c <= 'Z')
            *c = (char)(*c - 'A' + 'a');
    if (strcmp(text, "none") == 0) {
        printf("[%s] pad gesture disabled ([Controller] %s = none)\n", gesture_name, config_key);
        return;
    }
    if (PadGestureParse(text, &gesture->pad_mask, &gesture->raw_mask, gesture_name, config_key) < 2) {
        fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", gesture_name, text, default_text);
        PadGestureParse(default_text, &gesture->pad_mask, &gesture->raw_mask, gesture_name, config_key);
    }
    gesture->enabled = 1;
}

bool PadGestureHeld(const PadGesture *gesture, uint32_t pad_bits)
{
    if (!gesture->enabled)
        return false;
    return (gesture->pad_mask & ~pad_bits) == 0 && (gesture->raw_mask & ~g_gamepad[0].held_mask) == 0;
}

bool PadGestureFired(PadGesture *gesture, uint32_t pad_bits)
{
    if (!PadGestureHeld(gesture, pad_bits)) {
        gesture->latched = 0;
        return false;
    }
    if (gesture->latched)
        return false;
    gesture->latched = 1;
    return true;
}

void RewindKeyDown(uint32_t sdl_keycode)
{
    switch (sdl_keycode) {
    case SDLK_RETURN:
    case SDLK_SPACE:
        snes_rewind_commit();
        break;
    case SDLK_ESCAPE:
        snes_rewind_close();
        break;
    case SDLK_RIGHT:
        snes_rewind_step(1);
        break;
    case SDLK_LEFT:
        snes_rewind_step(-1);
        break;
    default:
        break;
    }
}

// The self-test pad's script inside an open overlay, by pump: note the overlay as opened from the pad,
// let go of the chord that opened it, step once (down in the browser, left in the rewind strip), then
// press SOUTH, which closes either overlay. An overlay still open after 40 pumps failed the test.
void OverlaySelftestPadTick(int32_t pump)
{
    if (!g_selftest_pad || g_selftest_pad_phase == 0)
        return;
    bool browser = g_selftest_pad_phase == 1;
    SDL_GamepadButton step = browser ? SDL_GAMEPAD_BUTTON_DPAD_DOWN : SDL_GAMEPAD_BUTTON_DPAD_LEFT;
    switch (pump) {
    case 0:
        g_selftest_pad_opened |= (uint32_t)g_selftest_pad_phase;
        break;
    case 2:
        for (int button = 0; button < kDeviceButtonCount; button++)
            SDL_SetJoystickVirtualButton(g_selftest_pad, button, false);
        break;
    case 6:
        SDL_SetJoystickVirtualButton(g_selftest_pad, step, true);
        break;
    case 9:
        SDL_SetJoystickVirtualButton(g_selftest_pad, step, false);
        break;
    case 14:
        SDL_SetJoystickVirtualButton(g_selftest_pad, SDL_GAMEPAD_BUTTON_SOUTH, true);
        break;
    case kSelftestStuckPumps:
        fprintf(stderr, "[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
                browser ? "save-state browser" : "rewind");
        g_selftest_pad_failed = true;
        if (browser)
            snes_savestate_menu_close();
        else
            snes_rewind_close();
        break;
    default:
        break;
    }
}
