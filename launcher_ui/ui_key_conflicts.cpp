// Keys the game takes before the pad, and keys two of its commands share: the game's own reading of its
// keys (model->game_keys), the pad keys of the keyboard players, and the tooltips that name a clash from
// either side.
#include "launcher_ui/ui_key_conflicts.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_keycode.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bindings/launcher_binds.h"
#include "launcher/command_keys.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_settings_ops.h"

namespace {

// The three modifiers a key code can ask for, and the two keys that give each.
struct Modifier {
    uint16_t bit;
    SDL_Keycode left, right;
};
const Modifier kModifiers[] = {
    {kKeyCodeCtrl, SDLK_LCTRL, SDLK_RCTRL},
    {kKeyCodeAlt, SDLK_LALT, SDLK_RALT},
    {kKeyCodeShift, SDLK_LSHIFT, SDLK_RSHIFT},
};

// The game's bindings that keep a key from the pad: those in force on a host command. (The game's key map
// also holds the pad commands and Null, but a key found there is the pad's all the same.)
std::vector<const CommandKey *> host_keys(const LauncherModel *m)
{
    std::vector<const CommandKey *> keys;
    for (int32_t i = 0; i < std::min<int32_t>(m->game_key_count, kLauncherGameKeys); i++)
        if (m->game_keys[i].in_force && m->game_keys[i].command >= kCmdLoad)
            keys.push_back(&m->game_keys[i]);
    return keys;
}

// The key a binding row's name stands for (a scancode name), as the game looks it up with no modifier held.
SDL_Keycode key_of_name(const char *name)
{
    if (!name || !name[0])
        return SDLK_UNKNOWN;
    const SDL_Scancode scancode = SDL_GetScancodeFromName(name);
    return scancode == SDL_SCANCODE_UNKNOWN ? SDLK_UNKNOWN : SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false);
}

bool is_psx(const LauncherModel *m)
{
    return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
}

// The game reads a player's keys when the player is on the keyboard, and a gamepad player's while its pad
// is not plugged in.
bool reads_keys(const LauncherModel *m, int player)
{
    return player >= 0 && player < kLauncherMaxPlayers && m->settings.player_source[player] != kLauncherSourceNone;
}

// A key bound to an input of a player whose keys the game reads.
struct PadKey {
    SDL_Keycode key;
    uint16_t code;  // the game's code of the key pressed alone; 0 for a key it never looks up
    std::string name;
    int player, input;
};

std::vector<PadKey> pad_keys(const LauncherModel *m)
{
    std::vector<PadKey> keys;
    if (is_psx(m))
        return keys;
    const bool host = m->settings_bindings != 0;
    const int slots = host ? 1 : std::max<int32_t>(1, m->profile ? m->profile->key_slots : 1);
    for (int p = 0; p < kLauncherMaxPlayers; p++) {
        if (!reads_keys(m, p))
            continue;
        const int rows = std::clamp<int32_t>(launcher_model_active_button_count(m, p), 0, kLauncherMaxBindRows);
        for (int input = 0; input < rows; input++) {
            for (int s = 0; s < std::min(slots, 2); s++) {
                const uint32_t code = m->settings.key_codes[p][input];
                const char *name = host ? (code >= 1 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "")
                                        : s == 0 ? m->key_labels[p][input] : m->key_labels_alt[p][input];
                const SDL_Keycode key = key_of_name(name);
                if (key != SDLK_UNKNOWN)
                    keys.push_back({key, command_keys_event_code(key, 0), name, p, input});
            }
        }
    }
    return keys;
}

const PadKey *pad_key_of(const std::vector<PadKey> &keys, SDL_Keycode key)
{
    for (const PadKey &k : keys)
        if (k.key == key)
            return &k;
    return nullptr;
}

// The pad key that the game's code stands for without its modifiers, or null.
const PadKey *pad_key_of_code(const std::vector<PadKey> &keys, uint16_t code)
{
    const uint16_t base = code & static_cast<uint16_t>(~kKeyCodeModifiers);
    for (const PadKey &k : keys)
        if (k.code != 0 && k.code == base)
            return &k;
    return nullptr;
}

// Whether pressing `key` with pad keys held can give `code`, and the pad keys that give its modifiers (one
// each). No: a modifier no pad key gives (the player presses it on purpose), or the key's own modifier (the
// game does not count a Ctrl key's own Ctrl).
bool reachable_from_pad(const PadKey &key, uint16_t code, const std::vector<PadKey> &keys,
                        std::vector<const PadKey *> *given)
{
    given->clear();
    for (const Modifier &m : kModifiers) {
        if (!(code & m.bit))
            continue;
        if (key.key == m.left || key.key == m.right)
            return false;
        const PadKey *k = pad_key_of(keys, m.left);
        if (!k)
            k = pad_key_of(keys, m.right);
        if (!k)
            return false;
        given->push_back(k);
    }
    return true;
}

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *pattern, ...)
{
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string command_name(uint16_t command)
{
    char name[64];
    launcher_binds_command_name(command, name, sizeof name);
    return tr(name);
}

// Whether the command is a hotkey the settings page lists, where the player can change it.
bool shown_hotkey(const LauncherModel *m, uint16_t command)
{
    const int32_t hotkey = launcher_binds_hotkey_of_command(command);
    return hotkey >= 0 && (shown_hotkey_mask(m) & (1u << hotkey));
}

// "X plays A for player 1".
std::string plays(const LauncherModel *m, const PadKey &k)
{
    return format(tr("%s plays %s for player %d"), k.name.c_str(), binding_input_label(m, k.input), k.player + 1);
}

// The first of the game's keys that takes the pad key: one it runs on the key alone before one that needs
// modifiers (given by the pad keys in *mods).
const CommandKey *game_key_taking(const std::vector<const CommandKey *> &game, const std::vector<PadKey> &pad,
                                  const PadKey &key, std::vector<const PadKey *> *mods)
{
    if (key.code == 0)
        return nullptr;
    for (bool alone : {true, false}) {
        for (const CommandKey *g : game) {
            const bool needs_modifiers = (g->code & kKeyCodeModifiers) != 0;
            if (needs_modifiers == alone || (g->code & ~kKeyCodeModifiers) != key.code)
                continue;
            if (reachable_from_pad(key, g->code, pad, mods))
                return g;
        }
    }
    return nullptr;
}

// The hotkey's key `own` against the pad keys: "" when no pad key gives it, else the tooltip.
std::string pad_clash(const LauncherModel *m, const std::vector<PadKey> &pad, const CommandKey &own,
                      const char *name)
{
    const PadKey *key = pad_key_of_code(pad, own.code);
    std::vector<const PadKey *> mods;
    if (!key || !reachable_from_pad(*key, own.code, pad, &mods))
        return "";
    const std::string chord = command_keys_chord_text(own.code);
    std::string text;
    if (mods.empty()) {
        text = format(tr("%s is also a pad key: %s. In the game, pressing it runs \"%s\", not the pad."),
                      chord.c_str(), plays(m, *key).c_str(), name);
    } else {
        std::string keys;
        for (const PadKey *k : mods)
            keys += plays(m, *k) + ", ";
        keys += plays(m, *key);
        text = format(tr("%s is made of pad keys: %s. In the game, pressing them together runs \"%s\", not the pad."),
                      chord.c_str(), keys.c_str(), name);
    }
    return text + tr("\nPick another key here, or rebind the pad key with Configure on the player's card.");
}

// The command the game runs on a key code.
uint16_t holder_of(const LauncherModel *m, uint16_t code)
{
    for (int32_t i = 0; i < std::min<int32_t>(m->game_key_count, kLauncherGameKeys); i++)
        if (m->game_keys[i].in_force && m->game_keys[i].code == code)
            return m->game_keys[i].command;
    return kCmdNull;
}

// Where the player changes the other command's key.
std::string change_other(const LauncherModel *m, uint16_t other)
{
    if (shown_hotkey(m, other))
        return tr("\nPick another key for one of them here.");
    return format(tr("\nPick another key here, or change \"%s\" under [KeyMap] in config.ini."),
                  command_name(other).c_str());
}

// The hotkey's key `own` against the game's other bindings of the same key: "" when none, else the
// tooltip, which says what the game does with the key (the first binding of a key keeps it, except that
// the save-state browser and rewind take theirs over from a slot key).
std::string key_clash(const LauncherModel *m, const CommandKey &own, const char *name)
{
    const std::string chord = command_keys_chord_text(own.code);
    if (!own.in_force) {
        const uint16_t holder = holder_of(m, own.code);
        const std::string other = command_name(holder);
        return format(tr("%s is also the key of \"%s\": in the game, pressing it runs \"%s\", not \"%s\"."),
                      chord.c_str(), other.c_str(), other.c_str(), name) +
               change_other(m, holder);
    }
    for (int32_t i = 0; i < std::min<int32_t>(m->game_key_count, kLauncherGameKeys); i++) {
        const CommandKey &k = m->game_keys[i];
        // A pad command's or Null's key that the hotkey keeps is no loss: the pads play from their own
        // bindings, and Null only keeps a key from doing anything.
        if (k.in_force || k.code != own.code || k.command == own.command || k.command < kCmdLoad)
            continue;
        const std::string other = command_name(k.command);
        return format(tr("%s is also given to \"%s\": in the game, pressing it runs \"%s\", and \"%s\" has no "
                         "key %s."),
                      chord.c_str(), other.c_str(), name, other.c_str(), chord.c_str()) +
               change_other(m, k.command);
    }
    return "";
}

}  // namespace

uint32_t shown_hotkey_mask(const LauncherModel *m)
{
    if (!m)
        return 0;
    uint32_t mask = m->profile ? m->profile->hotkey_mask : 2047u;
    if (m->solar_offered)
        mask |= (1u << 11) | (1u << 12) | (1u << 13);
    if (m->in_game_launcher)
        mask |= 1u << 16;  // "Open launcher": only a game that can reopen the launcher answers it
    return mask;
}

const char *binding_input_label(const LauncherModel *m, int input)
{
    if (m && m->profile && input >= 0 && input < m->profile->pad_button_count)
        return m->profile->pad_buttons[input].label;
    return input >= 0 && input < 12 ? kButtonNames[input] : "?";
}

std::string pad_key_conflict(const LauncherModel *m, int player, const char *key_name)
{
    if (!m || !reads_keys(m, player) || is_psx(m))
        return "";
    const SDL_Keycode key = key_of_name(key_name);
    if (key == SDLK_UNKNOWN)
        return "";
    const std::vector<PadKey> pad = pad_keys(m);
    const PadKey pressed = {key, command_keys_event_code(key, 0), key_name, player, -1};
    std::vector<const PadKey *> mods;
    const CommandKey *g = game_key_taking(host_keys(m), pad, pressed, &mods);
    if (!g)
        return "";
    const bool hotkey = launcher_binds_hotkey_of_command(g->command) >= 0;
    const std::string name = command_name(g->command);
    const std::string use = hotkey ? format(tr("the hotkey \"%s\""), name.c_str())
                                   : format(tr("the game's key for \"%s\""), name.c_str());
    const char *runs = hotkey ? tr("the hotkey") : tr("that");
    std::string text;
    if (mods.empty()) {
        text = format(tr("%s is also %s: pressing it runs %s, not this input."), key_name, use.c_str(), runs);
    } else {
        std::string with;
        for (const PadKey *k : mods)
            with += (with.empty() ? "" : tr(" and ")) + k->name;
        text = format(tr("%s with %s (pad keys too) is %s, %s: pressing them together runs %s, not this input."),
                      key_name, with.c_str(), command_keys_chord_text(g->code).c_str(), use.c_str(), runs);
    }
    return text + (shown_hotkey(m, g->command) ? tr("\nBind another key, or change the hotkey in Settings, under Hotkeys.")
                                               : tr("\nBind another key, or change it under [KeyMap] in config.ini."));
}

std::string hotkey_conflict(const LauncherModel *m, int index)
{
    if (!m || index < 0 || index >= kLauncherHotkeyCount || !(shown_hotkey_mask(m) & (1u << index)))
        return "";
    const std::vector<PadKey> pad = pad_keys(m);
    const char *name = tr(launcher_hotkey_name(index));
    for (int32_t i = 0; i < std::min<int32_t>(m->game_key_count, kLauncherGameKeys); i++) {
        const CommandKey &own = m->game_keys[i];
        if (launcher_binds_hotkey_of_command(own.command) != index)
            continue;
        std::string text = own.in_force ? pad_clash(m, pad, own, name) : std::string();
        if (text.empty())
            text = key_clash(m, own, name);
        if (!text.empty())
            return text;
    }
    return "";
}

int hotkey_sharing_key(const LauncherModel *m, const char *key_name)
{
    if (!m)
        return -1;
    const SDL_Keycode key = key_of_name(key_name);
    if (key == SDLK_UNKNOWN)
        return -1;
    const std::vector<PadKey> pad = pad_keys(m);
    const PadKey pressed = {key, command_keys_event_code(key, 0), key_name ? key_name : "", -1, -1};
    std::vector<const PadKey *> mods;
    const CommandKey *g = game_key_taking(host_keys(m), pad, pressed, &mods);
    if (!g || !shown_hotkey(m, g->command))
        return -1;
    return launcher_binds_hotkey_of_command(g->command);
}
