// Keys the game takes before the pad: the game's keys read from the model's labels as chords, the pad keys
// of the keyboard players, and the two tooltips that name a clash from either side.
#include "launcher_ui/ui_key_conflicts.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bindings/launcher_binds.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_settings_ops.h"

namespace {

// A chord as the game reads it: any of the prefixes "Ctrl+", "Alt+", "Shift+" (any case, any order), then
// an SDL key name. mods holds SDL's either-side bits of the prefixes.
struct Chord {
    std::string text;
    SDL_Keycode key;
    SDL_Keymod mods;
};

// The three modifiers a chord can ask for, and the two keys that give each.
struct Modifier {
    SDL_Keymod bit;
    const char *prefix;
    SDL_Keycode left, right;
};
const Modifier kModifiers[] = {
    {SDL_KMOD_CTRL, "Ctrl+", SDLK_LCTRL, SDLK_RCTRL},
    {SDL_KMOD_ALT, "Alt+", SDLK_LALT, SDLK_RALT},
    {SDL_KMOD_SHIFT, "Shift+", SDLK_LSHIFT, SDLK_RSHIFT},
};

bool read_chord(std::string text, Chord *out)
{
    // Blanks before a chord are skipped; the game keeps those after it, and then knows no such key.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    text.erase(0, first);
    out->text = text;
    out->mods = SDL_KMOD_NONE;
    size_t at = 0;
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const Modifier &m : kModifiers) {
            const size_t n = std::strlen(m.prefix);
            if (text.size() - at > n && SDL_strncasecmp(text.c_str() + at, m.prefix, n) == 0) {
                out->mods = static_cast<SDL_Keymod>(out->mods | m.bit);
                at += n;
                stripped = true;
            }
        }
    }
    out->key = SDL_GetKeyFromName(text.c_str() + at);
    return out->key != SDLK_UNKNOWN;
}

// The chords of a [KeyMap] value, which may list several separated by commas.
std::vector<Chord> chords_of(const char *value)
{
    std::vector<Chord> chords;
    const std::string text = value ? value : "";
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        Chord chord;
        if (read_chord(text.substr(start, comma - start), &chord))
            chords.push_back(chord);
        start = comma + 1;
    }
    return chords;
}

// One of the game's keys: what it does, and whether the launcher's hotkey list holds it.
struct GameKey {
    std::string use;
    bool hotkey;
    int index;
    std::vector<Chord> chords;
};

std::vector<GameKey> game_keys(const LauncherModel *m)
{
    std::vector<GameKey> keys;
    const uint32_t mask = shown_hotkey_mask(m);
    for (int i = 0; i < kLauncherHotkeyCount; i++) {
        if (mask & (1u << i))
            keys.push_back({tr(launcher_hotkey_name(i)), true, i, chords_of(m->hotkey_labels[i])});
    }
    for (int i = 0; i < kLauncherProgramKeys; i++) {
        char name[64];
        launcher_binds_program_key_name(i, name, sizeof name);
        keys.push_back({tr(name), false, i, chords_of(m->program_keys[i])});
    }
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
                    keys.push_back({key, name, p, input});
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

// The pad keys that give each modifier the chord asks for (one each), or false when one of them is no
// pad key: then the chord needs a key the player presses on purpose.
bool modifiers_from_pad(const Chord &chord, const std::vector<PadKey> &keys, std::vector<const PadKey *> *given)
{
    given->clear();
    for (const Modifier &m : kModifiers) {
        if (!(chord.mods & m.bit))
            continue;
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

// "X plays A for player 1".
std::string plays(const LauncherModel *m, const PadKey &k)
{
    return format(tr("%s plays %s for player %d"), k.name.c_str(), binding_input_label(m, k.input), k.player + 1);
}

// The first of the game's keys that takes `key` from the pad, with the pad keys giving its modifiers: one
// that takes the key alone before one that needs modifiers.
const GameKey *game_key_taking(const std::vector<GameKey> &game, const std::vector<PadKey> &pad, SDL_Keycode key,
                               const Chord **chord, std::vector<const PadKey *> *mods)
{
    for (bool alone : {true, false}) {
        for (const GameKey &g : game) {
            for (const Chord &c : g.chords) {
                if (c.key == key && (c.mods == SDL_KMOD_NONE) == alone && modifiers_from_pad(c, pad, mods)) {
                    *chord = &c;
                    return &g;
                }
            }
        }
    }
    return nullptr;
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
    const std::vector<GameKey> game = game_keys(m);
    const Chord *chord = nullptr;
    std::vector<const PadKey *> mods;
    const GameKey *g = game_key_taking(game, pad, key, &chord, &mods);
    if (!g)
        return "";
    const std::string use = g->hotkey ? format(tr("the hotkey \"%s\""), g->use.c_str())
                                      : format(tr("the game's key for \"%s\""), g->use.c_str());
    const char *runs = g->hotkey ? tr("the hotkey") : tr("that");
    std::string text;
    if (mods.empty()) {
        text = format(tr("%s is also %s: pressing it runs %s, not this input."), key_name, use.c_str(), runs);
    } else {
        std::string with;
        for (const PadKey *k : mods)
            with += (with.empty() ? "" : tr(" and ")) + k->name;
        text = format(tr("%s with %s (pad keys too) is %s, %s: pressing them together runs %s, not this input."),
                      key_name, with.c_str(), chord->text.c_str(), use.c_str(), runs);
    }
    return text + (g->hotkey ? tr("\nBind another key, or change the hotkey in Settings, under Hotkeys.")
                             : tr("\nBind another key, or change it under [KeyMap] in config.ini."));
}

std::string hotkey_conflict(const LauncherModel *m, int index)
{
    if (!m || index < 0 || index >= kLauncherHotkeyCount || !(shown_hotkey_mask(m) & (1u << index)))
        return "";
    const std::vector<PadKey> pad = pad_keys(m);
    const char *name = tr(launcher_hotkey_name(index));
    for (const Chord &c : chords_of(m->hotkey_labels[index])) {
        const PadKey *key = pad_key_of(pad, c.key);
        std::vector<const PadKey *> mods;
        if (!key || !modifiers_from_pad(c, pad, &mods))
            continue;
        std::string text;
        if (mods.empty()) {
            text = format(tr("%s is also a pad key: %s. In the game, pressing it runs \"%s\", not the pad."),
                          c.text.c_str(), plays(m, *key).c_str(), name);
        } else {
            std::string keys;
            for (const PadKey *k : mods)
                keys += plays(m, *k) + ", ";
            keys += plays(m, *key);
            text = format(tr("%s is made of pad keys: %s. In the game, pressing them together runs \"%s\", not the "
                             "pad."),
                          c.text.c_str(), keys.c_str(), name);
        }
        return text + tr("\nPick another key here, or rebind the pad key with Configure on the player's card.");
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
    const std::vector<GameKey> game = game_keys(m);
    const Chord *chord = nullptr;
    std::vector<const PadKey *> mods;
    const GameKey *g = game_key_taking(game, pad, key, &chord, &mods);
    return g && g->hotkey ? g->index : -1;
}
