// Gamepad slots, button chords and pad gestures (stand-in: no stick, trigger or raw-joystick input and no
// self-test pad; see gamepad.h). Main thread only.
#include "host/gamepad.h"

#include "host/host_main.h"
#include "host/keymap.h"
#include "host/qrv_config.h"
#include "overlays/rewind.h"
#include "overlays/savestate_menu.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_joystick.h>
#include <SDL3/SDL_keycode.h>

#include <cctype>
#include <cstdio>
#include <cstring>

GamepadSlot g_gamepad[2];
PadGesture g_rewind_gesture;
PadGesture g_launcher_gesture;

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

void OpenOneGamepad(uint32_t joystick_id)
{
    // Raw joysticks (devices SDL does not know as gamepads) are not taken by this stand-in.
    if (!SDL_IsGamepad(joystick_id))
        return;
    SDL_Gamepad *pad = SDL_OpenGamepad(joystick_id);
    if (!pad) {
        fprintf(stderr, "Could not open gamepad %d: %s\n", (int)joystick_id, SDL_GetError());
        return;
    }
    int32_t id = (int32_t)SDL_GetGamepadID(pad);
    if (slot_of_device(id) >= 0) {
        SDL_CloseGamepad(pad);
        return;
    }
    const char *name = SDL_GetGamepadName(pad);
    if (!name)
        name = "(null)";
    int preferred = SDL_GetGamepadPlayerIndex(pad);
    int slot = -1;
    if ((preferred == 0 || preferred == 1) && slot_enabled(preferred))
        slot = preferred;
    for (int s = 0; slot < 0 && s < 2; s++)
        if (slot_enabled(s) && g_gamepad[s].device_id < 0)
            slot = s;
    if (slot < 0) {
        printf("Found controller '%s' assigning to player %d\n", name, 0);
        return;
    }
    printf("Found controller '%s' assigning to player %d\n", name, slot + 1);
    clear_slot(slot);
    g_gamepad[slot].device_id = id;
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
        printf("[Gamepad] No joysticks detected. On Windows, plug controller in BEFORE launching, or check that "
               "XInput drivers are installed.\n");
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
        if (g_gamepad[slot].device_id >= 0)
            if (SDL_Gamepad *pad = SDL_GetGamepadFromID((SDL_JoystickID)g_gamepad[slot].device_id))
                SDL_CloseGamepad(pad);
        clear_slot(slot);
    }
    g_host.loop.pad_buttons = 0;
}

static void remove_device(int slot)
{
    release_slot_pad_bits(slot);
    clear_slot(slot);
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
    if (snes_savestate_menu_is_open() || snes_rewind_is_open())
        return;
    HandleCommand(cmd, pressed);
}

bool HandleDeviceEvent(const SDL_Event *event)
{
    switch (event->type) {
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP: {
        int slot = slot_of_device((int32_t)event->gbutton.which);
        if (slot >= 0 && event->gbutton.button <= SDL_GAMEPAD_BUTTON_DPAD_RIGHT)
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
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
    case SDL_EVENT_JOYSTICK_AXIS_MOTION:
    case SDL_EVENT_JOYSTICK_BALL_MOTION:
    case SDL_EVENT_JOYSTICK_HAT_MOTION:
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_UP:
    case SDL_EVENT_JOYSTICK_ADDED:
    case SDL_EVENT_JOYSTICK_REMOVED:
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

void OverlaySelftestPadTick(int32_t pump)
{
    // The self-test pad is never attached while this layer is a stand-in.
    (void)pump;
}
