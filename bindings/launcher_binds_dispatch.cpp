// The binding dispatch: opens the stores of the model's console, sends every key, pad and reset request to
// that console's store, and rebuilds the label tables the controls and camera pages show. Each console keeps
// its own file and its own player and row counts; the SNES path also serves every profile without a store of
// its own. Main thread only.
#include "bindings/launcher_binds.h"

#include <SDL3/SDL_gamepad.h>

#include <cstdio>
#include <cstring>

#include "bindings/bind_store_file.h"
#include "bindings/bind_text.h"
#include "bindings/gb_binds.h"
#include "bindings/genesis_binds.h"
#include "bindings/keybinds.h"
#include "bindings/keybinds_file.h"
#include "bindings/n64_binds.h"
#include "bindings/n64_pad_binds.h"
#include "bindings/nes_binds.h"
#include "bindings/psx_binds.h"
#include "bindings/psx_pad_binds.h"
#include "bindings/snes_pad_binds.h"

namespace {

// The label a pad binding with no button and no axis shows; it is the same text
// launcher_binds_key_label gives code 0.
const char kUnbound[] = "(unbound)";

// Keybinds-module input of each controls-page row. The SNES page lists Up, Down, Left, Right, A, B, X, Y, L,
// R, Start, Select; the module's inputs are A, B, X, Y, L, R, Start, Select, Up, Down, Left, Right. The Game
// Boy Advance page has no X and Y rows.
const uint32_t kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// The Game Boy Advance rows are the SNES list without X and Y: rows 0..3 are the directions
// (inputs 8..11), rows 4 and 5 are A and B (0, 1), and rows 6..9 are L, R, Start and Select
// (4..7). For example, row 6 (L) reads input 4, which skips X and Y at inputs 2 and 3.
const uint32_t kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// Controls-page row counts per console; they bound the label loops and the row checks. The last
// two are the n64 binding table's devices: one keyboard table that all players share, and one pad
// table.
enum : int32_t {
    kPsxRows = 24,
    kN64Rows = 18,
    kNesRows = 8,
    kGenesisRows = 12,
    kGbRows = 8,
    kGbaRows = 10,
    kSnesRows = 12,
    kN64Keyboard = 0,
    kN64Pad = 1,
};

// Both ends are inclusive: in_range(player, 1, 2) takes players 1 and 2 only.
bool in_range(int32_t value, int32_t low, int32_t high)
{
    return value >= low && value <= high;
}

// Copies text into a fixed LauncherLabel, bounded by the label's size.
void copy_label(LauncherLabel out, const char *text)
{
    bind_copy(out, sizeof(LauncherLabel), text);
}

// A Genesis pad binding: a button's SDL name, an axis's SDL name with its direction, else "(unbound)".
void genesis_pad_label(int32_t kind, int32_t code, int32_t value, LauncherLabel out)
{
    // The kind values are the Genesis store's own constants; any other kind (none) falls to
    // "(unbound)".
    if (kind == kGenesisPadButton) {
        const char *name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(code));
        copy_label(out, name && name[0] ? name : kUnbound);
    } else if (kind == kGenesisPadAxis) {
        const char *name = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(code));
        // SDL's axis name followed by the direction, such as "leftx-" for value -1. A value of 0
        // counts as "+", and an axis SDL cannot name shows "axis+" or "axis-".
        std::snprintf(out, sizeof(LauncherLabel), "%s%s", name && name[0] ? name : "axis", value < 0 ? "-" : "+");
    } else {
        copy_label(out, kUnbound);
    }
}

// Whether a captured key may be stored (fits: the store can write it so that it reads back as the same
// key); a key that may not leaves the binding as it was and the entry note says why.
bool key_fits(LauncherModel *m, bool fits, int32_t code, const char *file)
{
    // An accepted key also clears any earlier refusal note on the binding card.
    if (fits) {
        launcher_model_clear_entry_note(m, kEntryBinding);
        return true;
    }
    // Mouse codes 513..517 have no scancode name, so the note is given no key name for them.
    const char *name = code >= 513 && code <= 517 ? nullptr : bind_scancode_name(code);
    launcher_model_refuse_entry(m, kEntryBinding, "Key", name, file);
    return false;
}

// ---- labels of one player, by console ----

// Both keys of every row; the pad labels come from the player's pad in input.ini.
void label_psx_keys(LauncherModel *m, int32_t p)
{
    // The disc console keeps two keys per row: slot 0 fills key_labels and slot 1 fills
    // key_labels_alt.
    const char *file = launcher_binds_file(BindConsole::Psx);
    const uint32_t player = static_cast<uint32_t>(p);
    for (uint32_t row = 0; row < kPsxRows; row++) {
        // The store numbers players from 0, so p is passed as is.
        launcher_binds_key_label(tvu_psx_binds_get_slot(file, player, row, 0), m->key_labels[p][row]);
        launcher_binds_key_label(tvu_psx_binds_get_slot(file, player, row, 1), m->key_labels_alt[p][row]);
    }
}

void label_psx(LauncherModel *m, int32_t p)
{
    label_psx_keys(m, p);
    // The input.ini path is rebuilt from the kept binding path. The pad labels come from the
    // section of the player's GUID, so a player without a pad gets whatever the store gives an
    // empty GUID.
    const char *ini = launcher_binds_psx_input_ini();
    for (int32_t row = 0; row < kPsxRows; row++)
        tvu_psx_pad_binds_label(ini, launcher_binds_guid(m, p), row, m->pad_labels[p][row], kLauncherLabelSize);
}

void label_n64(LauncherModel *m, int32_t p)
{
    const char *file = launcher_binds_file(BindConsole::N64);
    const char *ini = launcher_binds_n64_input_ini();
    for (int32_t row = 0; row < kN64Rows; row++) {
        int32_t kind = 0;
        int32_t code = -1;
        // Always reads the keyboard device, whatever the player. Every player therefore shows the
        // same keys, which is why an n64 key change relabels all players.
        tvu_n64_binds_get(file, kN64Keyboard, row, 0, &kind, &code);
        tvu_n64_binds_label(kind, code, m->key_labels[p][row], kLauncherLabelSize);
        // The pad column is read from input.ini by the player's GUID, not from input.cfg's pad
        // device.
        tvu_n64_pad_binds_source(ini, launcher_binds_guid(m, p), row, m->pad_labels[p][row], kLauncherLabelSize);
    }
}

// NES players have key labels only; their pad_labels are left untouched.
void label_nes(LauncherModel *m, int32_t p)
{
    const char *file = launcher_binds_file(BindConsole::Nes);
    for (uint32_t row = 0; row < kNesRows; row++)
        launcher_binds_key_label(tvu_nes_binds_get(file, static_cast<uint32_t>(p), row), m->key_labels[p][row]);
}

void label_genesis(LauncherModel *m, int32_t p)
{
    const char *file = launcher_binds_file(BindConsole::Genesis);
    for (uint32_t row = 0; row < kGenesisRows; row++) {
        launcher_binds_key_label(tvu_genesis_binds_get_key(file, static_cast<uint32_t>(p), row), m->key_labels[p][row]);
        int32_t kind = 0;
        int32_t code = 0;
        int32_t value = 0;
        tvu_genesis_binds_get_pad(file, static_cast<uint32_t>(p), row, &kind, &code, &value);
        genesis_pad_label(kind, code, value, m->pad_labels[p][row]);
    }
}

// Game Boy has one set of keys, shown as player 1 (index 0), with a primary and an alternate slot
// per row.
void label_gb(LauncherModel *m)
{
    const char *file = launcher_binds_file(BindConsole::Gb);
    for (uint32_t row = 0; row < kGbRows; row++) {
        launcher_binds_key_label(tvu_gb_binds_get_slot(file, row, 0), m->key_labels[0][row]);
        launcher_binds_key_label(tvu_gb_binds_get_slot(file, row, 1), m->key_labels_alt[0][row]);
    }
}

// The SNES keybinds module's keys of the player through a row map.
void label_keybinds(LauncherModel *m, int32_t p, const uint32_t *index, int32_t rows)
{
    // The keybinds module numbers players from 1, hence p + 1. The index array turns a page row
    // into a module input.
    for (int32_t row = 0; row < rows; row++)
        launcher_binds_key_label(tirvoui_keybinds_get_button(p + 1, index[row]), m->key_labels[p][row]);
}

// The player's twelve names of the active gamepad layout in config.ini.
void label_snes_pad(LauncherModel *m, int32_t p)
{
    char layout[kSnesGamepadSlots][kSnesGamepadNameSize];
    // The layout comes back in config.ini order; kSnesUiToGamepadConfig picks the slot that each
    // page row (Up first) shows.
    snes_gamepad_read_config_order(p, layout);
    for (int32_t row = 0; row < kSnesRows; row++)
        snes_gamepad_label(layout[kSnesUiToGamepadConfig[row]], m->pad_labels[p][row]);
}

void relabel_all(LauncherModel *m)
{
    // Asks for every player; reload_player_display itself skips players and consoles that have
    // nothing to label.
    for (int32_t player = 1; player <= kLauncherMaxPlayers; player++)
        reload_player_display(m, player);
}

// ---- opening the stores ----

void open_nes(LauncherModel *m)
{
    // With bindings in the settings block, no file is opened: a flag is on whenever its override
    // is 0 or more.
    if (m->settings_bindings) {
        m->zapper_mouse = m->settings.zapper_mouse_override >= 0 ? 1 : 0;
        m->zapper_crosshair = m->settings.zapper_crosshair_override >= 0 ? 1 : 0;
        return;
    }
    const char *file = launcher_binds_file(BindConsole::Nes);
    tvu_nes_binds_init(file);
    // Both flags start at 1 before the file read. Any nonzero value read becomes 1, so the model
    // only ever holds 0 or 1.
    int32_t mouse = 1;
    int32_t crosshair = 1;
    tvu_nes_zapper_get(file, &mouse, &crosshair);
    m->zapper_mouse = mouse != 0 ? 1 : 0;
    m->zapper_crosshair = crosshair != 0 ? 1 : 0;
}

// The console decides which stores open. Psx also opens the pad store in input.ini and then names
// its gamepad players' pads, and n64 opens its input.ini pad store. Snes, Gba and every unknown id
// share the keybinds module.
void open_stores(LauncherModel *m)
{
    const BindConsole console = launcher_binds_console(m);
    const char *file = launcher_binds_file(console);
    switch (console) {
    case BindConsole::Psx:
        tvu_psx_binds_init(file);
        tvu_psx_pad_binds_init(launcher_binds_psx_input_ini());
        launcher_binds_hydrate_psx_pad_names(m);
        break;
    case BindConsole::N64:
        tvu_n64_binds_init(file);
        tvu_n64_pad_binds_init(launcher_binds_n64_input_ini());
        break;
    case BindConsole::Nes:
        open_nes(m);
        break;
    case BindConsole::Genesis:
        tvu_genesis_binds_init(file);
        break;
    case BindConsole::Gb:
        tvu_gb_binds_init(file);
        break;
    default:
        // keybinds.ini where the host keeps it (the path the descriptor names), else in the working folder.
        tirvoui_keybinds_init(file);
        break;
    }
}

// The player's default keys, kept only once keybinds.ini holds them: the host reads that file when the game
// starts, so keys that did not reach it are not the ones in force. A failed save puts the player's keys
// back and the binding card says why.
void reset_keybinds_player(LauncherModel *m, int32_t player)
{
    // Snapshots every module input, not just the page's rows, so a failed save restores all of the
    // player's keys (including the Game Boy Advance's hidden X and Y).
    int32_t before[kTirvoKeybindInputs];
    for (uint32_t row = 0; row < kTirvoKeybindInputs; row++)
        before[row] = tirvoui_keybinds_get_button(player, row);
    tirvoui_keybinds_reset_player(player);
    // Only a successful save clears key_save_error. This keeps the note in step with what the host
    // will read at game start.
    if (tirvoui_keybinds_save()) {
        m->key_save_error[0] = '\0';
        return;
    }
    // The note names "keybinds.ini" literally, not the kept binding path.
    launcher_binds_unsaved_text("keybinds.ini", m->key_save_error, sizeof m->key_save_error, "the old keys are kept");
    for (uint32_t row = 0; row < kTirvoKeybindInputs; row++)
        tirvoui_keybinds_set_button(player, row, before[row]);
}

bool nes_files(const LauncherModel *m)
{
    // A null model, a non-NES console, or NES bindings held in the settings block all give false,
    // and every camera operation then does nothing.
    return m && launcher_binds_console(m) == BindConsole::Nes && !m->settings_bindings;
}

// The n64 pad table's binding kind of a capture: a button, an axis by its direction, or none.
void n64_pad_field(int32_t type, int32_t code, int32_t value, int32_t *kind, int32_t *field_code)
{
    *field_code = code;
    // Type 1 is a button. Type 2 is an axis, where a value of 0 or more is the plus direction and
    // a negative value is minus; for example, value -32768 gives kN64BindAxisMinus. Any other type
    // clears the field with code -1.
    if (type == 1) {
        *kind = kN64BindButton;
    } else if (type == 2) {
        *kind = value >= 0 ? kN64BindAxisPlus : kN64BindAxisMinus;
    } else {
        *kind = kN64BindNone;
        *field_code = -1;
    }
}

}  // namespace

BindConsole launcher_binds_console(const LauncherModel *model)
{
    // A null model, profile or id is treated as Snes.
    const char *id = model && model->profile ? model->profile->id : nullptr;
    if (!id)
        return BindConsole::Snes;
    // Ids are matched exactly and case-sensitively: "PSX" is not Psx but falls through to Snes.
    if (std::strcmp(id, "psx") == 0)
        return BindConsole::Psx;
    if (std::strcmp(id, "nes") == 0)
        return BindConsole::Nes;
    if (std::strcmp(id, "genesis") == 0)
        return BindConsole::Genesis;
    // "gb" and "gbc" share the Game Boy store and its file.
    if (std::strcmp(id, "gb") == 0 || std::strcmp(id, "gbc") == 0)
        return BindConsole::Gb;
    if (std::strcmp(id, "n64") == 0)
        return BindConsole::N64;
    if (std::strcmp(id, "gba") == 0)
        return BindConsole::Gba;
    // "snes" itself and every unknown id end here; launcher_binds_is_snes tells the two apart.
    return BindConsole::Snes;
}

bool launcher_binds_is_snes(const LauncherModel *model)
{
    // Only the exact "snes" id gets the config.ini gamepad layout; other profiles that fall to
    // Snes get keys only.
    return model && model->profile && model->profile->id && std::strcmp(model->profile->id, "snes") == 0;
}

void reload_player_display(LauncherModel *model, int32_t player)
{
    if (!model || !in_range(player, 1, kLauncherMaxPlayers))
        return;
    // Callers pass players from 1; the label tables and stores are indexed from 0.
    const int32_t p = player - 1;
    switch (launcher_binds_console(model)) {
    case BindConsole::Psx:
        label_psx(model, p);
        break;
    case BindConsole::N64:
        label_n64(model, p);
        break;
    case BindConsole::Nes:
        // Settings-block NES bindings are shown by other code, so the labels are left as they are.
        if (!model->settings_bindings)
            label_nes(model, p);
        break;
    case BindConsole::Genesis:
        label_genesis(model, p);
        break;
    case BindConsole::Gb:
        // Game Boy labels only player 1; other players keep their old labels.
        if (player == 1)
            label_gb(model);
        break;
    case BindConsole::Gba:
        if (player <= 2)
            label_keybinds(model, p, kGbaKbIndex, kGbaRows);
        break;
    case BindConsole::Snes:
        // The SNES keybinds module serves players 1 and 2 only; players 3 to 8 keep their old
        // labels.
        if (player > 2)
            break;
        label_keybinds(model, p, kKbIndexSnes, kSnesRows);
        if (launcher_binds_is_snes(model))
            label_snes_pad(model, p);
        break;
    }
}

void launcher_binds_load(LauncherModel *model, const char *config_path, const char *keybinds_path)
{
    if (!model)
        return;
    // The paths must be kept before the stores open, because launcher_binds_file and the input.ini
    // paths are built from them. The stores in turn must be open before the labels read them.
    launcher_binds_keep_config_path(config_path);
    launcher_binds_keep_keybinds_path(keybinds_path);
    open_stores(model);
    relabel_all(model);
    launcher_binds_refresh_camera(model);
    // Hotkeys come last. They read config.ini through the kept config path rather than the
    // console's stores.
    launcher_binds_load_hotkeys(model);
}

void launcher_binds_refresh(LauncherModel *model)
{
    if (model)
        relabel_all(model);
}

void launcher_binds_refresh_camera(LauncherModel *model)
{
    if (!nes_files(model))
        return;
    const char *file = launcher_binds_file(BindConsole::Nes);
    for (uint32_t key = 0; key < kLauncherCameraKeys; key++)
        launcher_binds_key_label(tvu_nes_camera_bind_get(file, key), model->camera_labels[key]);
}

void launcher_binds_set_button(LauncherModel *model, int32_t player, int32_t row, int32_t code)
{
    if (!model)
        return;
    const BindConsole console = launcher_binds_console(model);
    const char *file = launcher_binds_file(console);
    // Computed before the checks but only used after each console has checked the player range.
    const int32_t p = player - 1;
    switch (console) {
    case BindConsole::N64:
        if (!in_range(player, 1, kLauncherMaxPlayers) || !in_range(row, 0, kN64Rows - 1))
            return;
        // Writes slot 0 of the shared keyboard device with kind key, then relabels all players,
        // since they all show that table.
        tvu_n64_binds_set(file, kN64Keyboard, row, 0, kN64BindKey, code);
        relabel_all(model);
        return;
    case BindConsole::Psx:
        launcher_binds_set_button_slot(model, player, row, 0, code);
        return;
    case BindConsole::Nes:
        if (!in_range(player, 1, kLauncherMaxPlayers) || !in_range(row, 0, kNesRows - 1) ||
            !key_fits(model, tvu_nes_binds_key_fits(code), code, file))
            return;
        tvu_nes_binds_set(file, static_cast<uint32_t>(p), static_cast<uint32_t>(row), code);
        // The label is made from the code just written, not read back from the store.
        launcher_binds_key_label(code, model->key_labels[p][row]);
        return;
    default:
        break;
    }
    // The consoles below serve players 1 and 2 only.
    if (!in_range(player, 1, 2))
        return;
    switch (console) {
    case BindConsole::Genesis:
        if (!in_range(row, 0, kGenesisRows - 1))
            return;
        // Genesis keys get no fit check. The label is set at the end, after the switch.
        tvu_genesis_binds_set_key(file, static_cast<uint32_t>(p), static_cast<uint32_t>(row), code);
        break;
    case BindConsole::Gb:
        launcher_binds_set_button_slot(model, player, row, 0, code);
        return;
    case BindConsole::Gba:
    case BindConsole::Snes: {
        const bool gba = console == BindConsole::Gba;
        if (!in_range(row, 0, (gba ? kGbaRows : kSnesRows) - 1) ||
            !key_fits(model, keybinds_key_fits(code), code, file))
            return;
        const uint32_t input = gba ? kGbaKbIndex[row] : kKbIndexSnes[row];
        // The old key is kept so that it can be put back if keybinds.ini does not take the new
        // one.
        const int32_t old = tirvoui_keybinds_get_button(player, input);
        tirvoui_keybinds_set_button(player, input, code);
        // The host reads keybinds.ini when the game starts: a key that did not reach the file is not the
        // one in force, so the table and the label keep the old key and the card says why.
        if (!tirvoui_keybinds_save()) {
            launcher_binds_unsaved_text("keybinds.ini", model->key_save_error, sizeof model->key_save_error);
            tirvoui_keybinds_set_button(player, input, old);
            return;
        }
        model->key_save_error[0] = '\0';
        break;
    }
    default:
        return;
    }
    // Reached only by Genesis and by a saved SNES or Game Boy Advance key.
    launcher_binds_key_label(code, model->key_labels[p][row]);
}

void launcher_binds_set_button_slot(LauncherModel *model, int32_t player, int32_t row, int32_t slot, int32_t code)
{
    if (!model)
        return;
    const BindConsole console = launcher_binds_console(model);
    const char *file = launcher_binds_file(console);
    // Game Boy accepts player 1 only, because its single key set is shown as player 1.
    if (console == BindConsole::Gb) {
        if (player != 1 || !in_range(row, 0, kGbRows - 1))
            return;
        tvu_gb_binds_set_slot(file, static_cast<uint32_t>(row), static_cast<uint32_t>(slot), code);
        reload_player_display(model, 1);
    } else if (console == BindConsole::Psx) {
        if (!in_range(player, 1, kLauncherMaxPlayers) || !in_range(row, 0, kPsxRows - 1) ||
            !key_fits(model, tvu_psx_binds_key_fits(code), code, file))
            return;
        tvu_psx_binds_set_slot(file, static_cast<uint32_t>(player - 1), static_cast<uint32_t>(row),
                               static_cast<uint32_t>(slot), code);
        // Only the key columns are rebuilt; the pad labels from input.ini are not affected by a
        // key change.
        label_psx_keys(model, player - 1);
    }
}

void launcher_binds_set_field(LauncherModel *model, int32_t player, int32_t input, int32_t slot, int32_t kind,
                              int32_t code)
{
    // The console is checked first. A null model reads as Snes, so the call returns before model
    // is dereferenced.
    if (launcher_binds_console(model) != BindConsole::N64 || !model || !in_range(player, 1, kLauncherMaxPlayers) ||
        !in_range(input, 0, kN64Rows - 1))
        return;
    // Only a non-key kind for a gamepad player goes to the pad device. A button kind for a
    // keyboard player lands in the shared keyboard table.
    const int32_t device = kind != kN64BindKey && launcher_binds_on_gamepad(model, player - 1) ? kN64Pad : kN64Keyboard;
    tvu_n64_binds_set(launcher_binds_file(BindConsole::N64), device, input, slot, kind, code);
    relabel_all(model);
}

void launcher_binds_set_pad_button(LauncherModel *model, int32_t player, int32_t row, int32_t type, int32_t code,
                                   int32_t value)
{
    if (!model || !in_range(player, 1, kLauncherMaxPlayers))
        return;
    const int32_t p = player - 1;
    const char *guid = launcher_binds_guid(model, p);
    const BindConsole console = launcher_binds_console(model);
    if (console == BindConsole::Psx) {
        // The pad bindings are stored per pad, so a player with no GUID has nowhere to store one.
        if (!in_range(row, 0, kPsxRows - 1) || !guid[0])
            return;
        const char *ini = launcher_binds_psx_input_ini();
        tvu_psx_pad_binds_set(ini, guid, row, type, code, value);
        // Records the pad under its current name, so that input.ini keeps it among the remembered
        // pads.
        tvu_psx_pad_binds_remember(ini, guid, model->pad_name[p], -1);
        tvu_psx_pad_binds_label(ini, guid, row, model->pad_labels[p][row], kLauncherLabelSize);
    } else if (console == BindConsole::N64) {
        if (!in_range(row, 0, kN64Rows - 1) || !guid[0])
            return;
        const char *ini = launcher_binds_n64_input_ini();
        tvu_n64_pad_binds_set(ini, guid, row, type, code, value);
        tvu_n64_pad_binds_remember(ini, guid, model->pad_name[p], -1);
        int32_t kind = 0;
        int32_t field_code = 0;
        // The same capture is also mirrored into input.cfg's pad device, slot 0, translated into
        // that table's binding kinds.
        n64_pad_field(type, code, value, &kind, &field_code);
        tvu_n64_binds_set(launcher_binds_file(BindConsole::N64), kN64Pad, row, 0, kind, field_code);
        tvu_n64_pad_binds_source(launcher_binds_n64_input_ini(), guid, row, model->pad_labels[p][row],
                                 kLauncherLabelSize);
    } else if (launcher_binds_is_snes(model)) {
        if (player <= 2)
            snes_gamepad_set_button(model, p, row, type, code, value);
    } else if (console == BindConsole::Genesis) {
        if (player > 2 || !in_range(row, 0, kGenesisRows - 1))
            return;
        tvu_genesis_binds_set_pad(launcher_binds_file(console), static_cast<uint32_t>(p), static_cast<uint32_t>(row),
                                  type, code, value);
        genesis_pad_label(type, code, value, model->pad_labels[p][row]);
    }
}

void launcher_binds_reset_player(LauncherModel *model, int32_t player)
{
    if (!model || !in_range(player, 1, kLauncherMaxPlayers))
        return;
    const int32_t p = player - 1;
    const char *guid = launcher_binds_guid(model, p);
    const BindConsole console = launcher_binds_console(model);
    const char *file = launcher_binds_file(console);
    switch (console) {
    case BindConsole::N64:
        // A gamepad player with a pad resets both that pad's input.ini mapping and input.cfg's pad
        // device. Otherwise the shared keyboard device is reset, which changes every player's
        // keys.
        if (launcher_binds_on_gamepad(model, p) && guid[0]) {
            tvu_n64_pad_binds_reset(launcher_binds_n64_input_ini(), guid);
            tvu_n64_binds_reset_device(file, kN64Pad);
        } else {
            tvu_n64_binds_reset_device(file, kN64Keyboard);
        }
        relabel_all(model);
        return;
    case BindConsole::Psx:
        // Any player with a GUID gets only that pad's mapping reset and keeps its keys, whatever
        // its input source.
        if (guid[0])
            tvu_psx_pad_binds_reset(launcher_binds_psx_input_ini(), guid);
        else
            tvu_psx_binds_reset(file, static_cast<uint32_t>(p));
        reload_player_display(model, player);
        return;
    case BindConsole::Nes:
        tvu_nes_binds_reset(file, static_cast<uint32_t>(p));
        reload_player_display(model, player);
        return;
    default:
        break;
    }
    // The rest serve players 1 and 2 only (Game Boy only player 1).
    if (player > 2)
        return;
    if (console == BindConsole::Genesis) {
        tvu_genesis_binds_reset(file, static_cast<uint32_t>(p));
    } else if (console == BindConsole::Gb) {
        if (player != 1)
            return;
        tvu_gb_binds_reset(file);
    } else {
        reset_keybinds_player(model, player);
        // The pad's layout lives in config.ini: its default not written leaves the old buttons, said on
        // the binding card as the keys are.
        std::string failed = launcher_binds_config_path();
        // A pad failure rewrites key_save_error, so it replaces any note the key reset left.
        if (launcher_binds_is_snes(model) && !snes_gamepad_reset_player(p, &failed))
            launcher_binds_unsaved_text(failed.c_str(), model->key_save_error, sizeof model->key_save_error,
                                        "the old buttons are kept");
    }
    reload_player_display(model, player);
}

void launcher_binds_set_zapper(int32_t mouse, int32_t crosshair)
{
    // There is no model and no console check; it writes the kept binding path, else
    // "keybinds.ini".
    tvu_nes_zapper_set(launcher_binds_file(BindConsole::Nes), mouse, crosshair);
}

void launcher_binds_set_camera(LauncherModel *model, int32_t key, int32_t code)
{
    // Range and fit are checked before anything is written, so a refused key leaves the binding
    // and the label as they were.
    if (!nes_files(model) || !in_range(key, 0, kLauncherCameraKeys - 1) ||
        !key_fits(model, tvu_nes_binds_key_fits(code), code, launcher_binds_file(BindConsole::Nes)))
        return;
    tvu_nes_camera_bind_set(launcher_binds_file(BindConsole::Nes), static_cast<uint32_t>(key), code);
    launcher_binds_key_label(code, model->camera_labels[key]);
}

void launcher_binds_reset_camera(LauncherModel *model)
{
    if (!nes_files(model))
        return;
    tvu_nes_camera_bind_reset(launcher_binds_file(BindConsole::Nes));
    // The labels are read back from the store after the reset, rather than filled from defaults
    // here.
    launcher_binds_refresh_camera(model);
}
