// The eleven console profiles and the launcher model's static texts: pad buttons in binding-row order,
// panel lists, game-file patterns, screen kinds and the per-console traits. Read-only data.
#include "launcher/launcher_model.h"

namespace {

// ---- pad buttons: {label, binding row} ----

const PadButton kSnesPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};
// Twenty-four rows, the most of any pad table here, which matches kLauncherMaxBindRows. As in
// every pad table, the rows run from 0 in array order, so a button's row equals its index.
const PadButton kPsxPadButtons[] = {
    {"Up", 0},           {"Down", 1},          {"Left", 2},           {"Right", 3},
    {"Triangle", 4},     {"Circle", 5},        {"Cross", 6},          {"Square", 7},
    {"L1", 8},           {"L2", 9},            {"R1", 10},            {"R2", 11},
    {"L3", 12},          {"R3", 13},           {"Start", 14},         {"Select", 15},
    {"L-Stick Up", 16},  {"L-Stick Down", 17}, {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21}, {"R-Stick Left", 22},  {"R-Stick Right", 23},
};
// Face buttons and Start come first, so the D-pad sits at rows 4..7 rather than 0..3;
// kN64GamepadBindOrder walks the D-pad first anyway.
const PadButton kN64PadButtons[] = {
    {"A", 0},           {"B", 1},            {"Z", 2},            {"Start", 3},        {"D-Pad Up", 4},
    {"D-Pad Down", 5},  {"D-Pad Left", 6},   {"D-Pad Right", 7},  {"L", 8},            {"R", 9},
    {"C-Up", 10},       {"C-Down", 11},      {"C-Left", 12},      {"C-Right", 13},     {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16},  {"Stick Right", 17},
};
// Same labels and rows as kGbPadButtons, kept as a separate array.
const PadButton kNesPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};
// Rows 0..7 end at Start and rows 8..11 hold X, Y, Z and Mode; the counts 8 and 12 in
// kGenesisPadModes line up with that split.
const PadButton kGenesisPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},   {"Y", 9},     {"Z", 10}, {"Mode", 11},
};
const PadButton kGbPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};
const PadButton kGbaPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
    {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9},
};
// Same labels and rows as kSnesPadButtons.
const PadButton kNdsPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};

// ---- pad modes and map-all orders ----

const PadMode kGenesisPadModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// Identity order: map-all walks the SNES rows as listed, Up through Select.
const int32_t kSnesGamepadBindOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// D-pad, A/B/Z/Start, the stick, the C buttons, then the shoulders.
const int32_t kN64GamepadBindOrder[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// ---- panel lists (panel ids of the launcher UI's registry, null-terminated) ----

const char *const kPanelsDashboardCommon[] = {"game", "controller", nullptr};
const char *const kPanelsDashboardPsx[] = {"game", "controller", "save", nullptr};
const char *const kPanelsDashboardN64[] = {"game", "controller", "tpak", nullptr};
const char *const kPanelsDashboardNds[] = {"game", "controller", "identity", nullptr};
const char *const kPanelsSettingsSnes[] = {"video", "audio", "hotkeys", nullptr};
const char *const kPanelsSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char *const kPanelsSettingsN64[] = {"video", "audio", nullptr};
const char *const kPanelsSettingsNes[] = {"video", "audio", "system", nullptr};
const char *const kPanelsSettingsGenesis[] = {"video", "audio", nullptr};
const char *const kPanelsSettingsGb[] = {"video", "audio", nullptr};
const char *const kPanelsSettingsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char *const kPanelsSettingsNds[] = {"video", "audio", "input", nullptr};
// Only the smsgg and vb profiles use this list.
const char *const kPanelsSettingsStub[] = {"video", "audio", "hotkeys", nullptr};
// The one controller list; all eleven profiles point at it.
const char *const kPanelsControllerCommon[] = {"controller_config", nullptr};

// ---- game-file patterns, screen kinds, renderer labels ----

const char *const kSnesRomPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
// The "*.bin" pattern also appears in the Genesis and GBA lists, so a .bin file matches three
// profiles' patterns.
const char *const kPsxDiscPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
const char *const kN64RomPatterns[] = {"*.z64", "*.n64", "*.v64"};
const char *const kNesRomPatterns[] = {"*.nes"};
const char *const kGenesisRomPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char *const kGbRomPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
const char *const kGbaRomPatterns[] = {"*.gba", "*.agb", "*.bin"};
const char *const kNdsRomPatterns[] = {"*.nds", "*.srl"};

// Seven names, shared by the gb and gbc profiles.
const char *const kGbScreenKindNames[] = {
    "DMG",           "Game Boy Pocket", "Game Boy Light",
    "Black & White", "Amber (Phosphor)", "Super Game Boy", "Super Game Boy (No Border)",
};
const char *const kGbaScreenKindNames[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};

const char *const kNesRendererLabels[] = {"Accelerated", "Software"};

// Hotkeys the hotkeys panel lists (bit n: hotkey n of kHotkeyNames).
enum : uint32_t {
    kHotkeyMaskSnes = 0xC7FF,   // hotkeys 0..10, rewind and the save-state menu
    // Bits 0, 4, 7, 8, 9, 14, 15 and 17: Fullscreen, Fast-forward, Volume up, Volume down, FPS
    // readout, Rewind, Save states menu and Fast-forward toggle.
    kHotkeyMaskPsx = 0x2C391,
    // Bits 0, 2 and 4..9: Fullscreen, Pause, and Fast-forward through FPS readout.
    kHotkeyMaskGba = 0x3F5,
    kHotkeyMaskBasic = 0x7FF,   // hotkeys 0..10; also what the panel lists with no profile
};

// Takes the element count from the array's type at compile time, so each profile's count field
// follows its array when entries change; passing a pointer instead of an array does not compile.
template <typename T, int N> constexpr int32_t count_of(const T (&)[N])
{
    return N;
}

}  // namespace

// Outside the anonymous namespace, so it has external linkage, unlike the SNES and N64 orders; the
// PSX profile's own bind-order field is null. Each row 0..23 appears exactly once: D-pad, left
// stick, then Cross, Circle, Square, Triangle (rows 6, 5, 7, 4), right stick, L1 L2 R1 R2, Start
// and Select, and finally L3 and R3.
const int32_t kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4,
                                          20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

// The twelve SNES pad labels in binding-row order, the same as kSnesPadButtons.
const char *const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
// Eighteen names. A name's index is its bit in the kHotkeyMask values; for example, index 14
// (Rewind) is bit 0x4000.
const char *const kHotkeyNames[kLauncherHotkeyCount] = {
    "Fullscreen",      "Reset",          "Pause",           "Pause (dimmed)",    "Fast-forward",
    "Window bigger",   "Window smaller", "Volume up",       "Volume down",       "FPS readout",
    "Toggle renderer", "Solar level up", "Solar level down", "Resume live solar", "Rewind",
    "Save states menu", "Open launcher", "Fast-forward toggle",
};
const char *const kViewNames[8] = {"Dashboard", "Settings", "Controller", "Netplay",
                                   "Mods",      "Assist Tools", "Credits", "Lobby"};
// Twelve entries, like kButtonNames. At index 4, where kButtonNames has "A", this array holds "X".
const char *const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};

// The profiles, field by field in the record's order:
// id, label, media, pad buttons, count, pad image, analog image, digital image, max players, key slots,
// pad modes, count, bind order, paks, save panel mode, memory-card preview, adjustable widescreen cells,
// disc media, disc probe, hotkey mask, dashboard, settings and controller panels, screen kinds, count,
// patterns, count, filter label, fallback renderer labels, fixed sample rate, brand image, wordmark image.

const SystemProfile kSystemProfileSnes = {
    "snes", "SUPER NINTENDO", "ROM", kSnesPadButtons, count_of(kSnesPadButtons), "pad.tga", nullptr, nullptr, 2, 1,
    nullptr, 0, kSnesGamepadBindOrder, 0, 1, nullptr, 0, 0, nullptr, kHotkeyMaskSnes, kPanelsDashboardCommon,
    kPanelsSettingsSnes, kPanelsControllerCommon, nullptr, 0, kSnesRomPatterns, count_of(kSnesRomPatterns),
    "SNES ROM (.sfc .smc .fig .swc)", nullptr, 0, nullptr, nullptr,
};

// The only profile with "Disc" media, disc media set to 1, analog and digital pad images, 8
// players and save panel mode 2. Its bind order is null.
const SystemProfile kSystemProfilePsx = {
    "psx", "PLAYSTATION", "Disc", kPsxPadButtons, count_of(kPsxPadButtons), "pad.tga", "pad_analog.tga",
    "pad_digital.tga", 8, 2, nullptr, 0, nullptr, 0, 2, nullptr, 0, 1, nullptr, kHotkeyMaskPsx,
    kPanelsDashboardPsx, kPanelsSettingsPsx, kPanelsControllerCommon, nullptr, 0, kPsxDiscPatterns,
    count_of(kPsxDiscPatterns), "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)", nullptr, 0, "brand_psx.tga",
    nullptr,
};

// The only profile with paks set to 1. Its hotkey mask is 0, and it is the only profile with a
// wordmark image.
const SystemProfile kSystemProfileN64 = {
    "n64", "NINTENDO 64", "ROM", kN64PadButtons, count_of(kN64PadButtons), "pad_n64.tga", nullptr, nullptr, 4, 1,
    nullptr, 0, kN64GamepadBindOrder, 1, 1, nullptr, 0, 0, nullptr, 0, kPanelsDashboardN64, kPanelsSettingsN64,
    kPanelsControllerCommon, nullptr, 0, kN64RomPatterns, count_of(kN64RomPatterns), "N64 ROM (.z64 .n64 .v64)",
    nullptr, 0, "", "wordmark_n64.tga",
};

// The only profile with fallback renderer labels; its fixed sample rate is 1 and it has no key
// slots.
const SystemProfile kSystemProfileNes = {
    "nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", kNesPadButtons, count_of(kNesPadButtons), "pad_nes.tga", nullptr,
    nullptr, 4, 0, nullptr, 0, nullptr, 0, 1, nullptr, 0, 0, nullptr, 0, kPanelsDashboardCommon, kPanelsSettingsNes,
    kPanelsControllerCommon, nullptr, 0, kNesRomPatterns, count_of(kNesRomPatterns), "NES ROM (.nes)",
    kNesRendererLabels, 1, "brand_nes.tga", nullptr,
};

// The only profile with pad modes (two) and with adjustable widescreen cells set to 1.
const SystemProfile kSystemProfileGenesis = {
    "genesis", "SEGA GENESIS", "ROM", kGenesisPadButtons, count_of(kGenesisPadButtons), "pad_genesis.tga", nullptr,
    nullptr, 4, 1, kGenesisPadModes, count_of(kGenesisPadModes), nullptr, 0, 1, nullptr, 1, 0, nullptr, 0,
    kPanelsDashboardCommon, kPanelsSettingsGenesis, kPanelsControllerCommon, nullptr, 0, kGenesisRomPatterns,
    count_of(kGenesisRomPatterns), "Sega Genesis ROM (.bin/.md/.gen/.smd)", nullptr, 0, "brand_genesis.tga", nullptr,
};

// One player with two key slots, and the only profile besides gbc that has screen kinds.
const SystemProfile kSystemProfileGb = {
    "gb", "GAME BOY", "ROM", kGbPadButtons, count_of(kGbPadButtons), "pad_gb.tga", nullptr, nullptr, 1, 2, nullptr,
    0, nullptr, 0, 1, nullptr, 0, 0, nullptr, 0, kPanelsDashboardCommon, kPanelsSettingsGb, kPanelsControllerCommon,
    kGbScreenKindNames, count_of(kGbScreenKindNames), kGbRomPatterns, count_of(kGbRomPatterns),
    "Game Boy ROM (.gb/.gbc)", nullptr, 0, "brand_gb.tga", nullptr,
};

// Shares every table of the gb profile. It differs only in id, label, pad image, filter label and
// brand image.
const SystemProfile kSystemProfileGbc = {
    "gbc", "GAME BOY COLOR", "ROM", kGbPadButtons, count_of(kGbPadButtons), "pad_gbc.tga", nullptr, nullptr, 1, 2,
    nullptr, 0, nullptr, 0, 1, nullptr, 0, 0, nullptr, 0, kPanelsDashboardCommon, kPanelsSettingsGb,
    kPanelsControllerCommon, kGbScreenKindNames, count_of(kGbScreenKindNames), kGbRomPatterns,
    count_of(kGbRomPatterns), "Game Boy Color ROM (.gbc/.gb)", nullptr, 0, "brand_gbc.tga", nullptr,
};

// Its settings panels add "solar". The brand and wordmark images are both null.
const SystemProfile kSystemProfileGba = {
    "gba", "GAME BOY ADVANCE", "ROM", kGbaPadButtons, count_of(kGbaPadButtons), "pad_gba.tga", nullptr, nullptr, 1, 0,
    nullptr, 0, nullptr, 0, 1, nullptr, 0, 0, nullptr, kHotkeyMaskGba, kPanelsDashboardCommon, kPanelsSettingsGba,
    kPanelsControllerCommon, kGbaScreenKindNames, count_of(kGbaScreenKindNames), kGbaRomPatterns,
    count_of(kGbaRomPatterns), "Game Boy Advance ROM (.gba)", nullptr, 0, nullptr, nullptr,
};

// The only listed console with save panel mode 0 and a game-file pattern list. Its fixed sample
// rate is 1, with null renderer labels.
const SystemProfile kSystemProfileNds = {
    "nds", "NINTENDO DS", "ROM", kNdsPadButtons, count_of(kNdsPadButtons), "pad_nds.tga", nullptr, nullptr, 1, 0,
    nullptr, 0, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, kPanelsDashboardNds, kPanelsSettingsNds,
    kPanelsControllerCommon, nullptr, 0, kNdsRomPatterns, count_of(kNdsRomPatterns), "Nintendo DS ROM (.nds .srl)",
    nullptr, 1, "brand_nds.tga", nullptr,
};

// Borrows the SNES pad table and image, and uses the stub settings panels. It has no game-file
// patterns (null, count 0) and no filter label.
const SystemProfile kSystemProfile_smsgg = {
    "smsgg", "MASTER SYSTEM", "ROM", kSnesPadButtons, count_of(kSnesPadButtons), "pad.tga", nullptr, nullptr, 2, 0,
    nullptr, 0, nullptr, 0, 0, nullptr, 0, 0, nullptr, kHotkeyMaskBasic, kPanelsDashboardCommon,
    kPanelsSettingsStub, kPanelsControllerCommon, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
};

// Identical to the smsgg profile except for its id and label.
const SystemProfile kSystemProfile_vb = {
    "vb", "VIRTUAL BOY", "ROM", kSnesPadButtons, count_of(kSnesPadButtons), "pad.tga", nullptr, nullptr, 2, 0,
    nullptr, 0, nullptr, 0, 0, nullptr, 0, 0, nullptr, kHotkeyMaskBasic, kPanelsDashboardCommon,
    kPanelsSettingsStub, kPanelsControllerCommon, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
};
