// The player's settings: config.ini (or the --config file) with config.local.ini read over it, parsed
// into g_config; the keys, migrations, per-read defaults and the default file text; and the writer that
// puts back only the host's settings that changed, each into the line the next read takes.
// [KeyMap]/[GamepadMap] binding values are handed to the key-map module through ConfigBindingSink.
// Threading: main thread only, before the game starts or while it is frozen for the launcher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/command_keys.h"  // the [KeyMap] groups
#include "launcher/config_ini.h"    // the section numbers

struct Config {
    int32_t WindowWidth;
    int32_t WindowHeight;
    bool NewRenderer;
    bool IgnoreAspectRatio;
    uint8_t DisplayAspect;    // 0 4:3, 1 8:7, 2 1:1
    uint8_t Fullscreen;       // 0 windowed, 1 desktop, 2 with a mode change
    uint8_t WindowScale;      // 0 unset
    bool EnableAudio;
    bool LinearFiltering;
    uint8_t OutputMethod;     // 0 SDL, 1 SDL-Software, 2 OpenGL
    int32_t AudioFreq;
    uint8_t AudioChannels;
    uint16_t AudioSamples;
    bool Autosave;
    bool NoSpriteLimits;
    bool Widescreen;
    bool DisplayPerfInTitle;
    bool DisableFrameDelay;
    bool SkipLauncher;
    bool ExposeCoverageMod;
    int32_t CoverageCapture;  // -1 not given, else 0 or 1
    char PlayerName[64];
    char RewindGesture[64];
    char LauncherGesture[64];
    bool FrameBlend;
    uint8_t VSync;            // 0 off, 1 on, 2 adaptive
    bool RewindEnabled;
    int32_t RewindDepth;
    int32_t RewindInterval;
    int32_t RunAhead;
    char Renderer[32];
    int32_t Volume;           // 0..100
    bool EnableReferenceOracle;
    char *LastFileText;       // the most recent file text read (kept for the run)
    const char *Shader;       // points into a retained file text; null for none
    bool EnableGamepad1, EnableGamepad2;
    int32_t SourceP1, SourceP2;  // 0 none, 1 keyboard, 2 gamepad
    int32_t GamepadDeadzone;
};

extern Config g_config;

// The value limits the reader applies (the launcher's settings bridge reads the same keys the same way):
// the largest window scale the game opens, and the sound output rates it takes, with the rate it plays any
// other one at.
enum : int32_t {
    kWindowScaleMax = 10,
    kAudioFreqMin = 11025,
    kAudioFreqMax = 48000,
    kAudioFreqFallback = 44100,
};
// Index of the [KeyMap]/[GamepadMap] group a key names (any letter case; launcher/command_keys.h's
// kKeyNameId), or -1.
int ConfigKeyGroupIndex(const char *name);

// The key-map module's side of the binding sections. keymap_value/gamepad_value apply one group's value
// (the text may be changed in place) and print their own per-element messages; add_defaults adds the
// default bindings of groups and players a read did not give. Any slot may be null.
struct ConfigBindingSink {
    void (*keymap_value)(int group, char *value);
    void (*gamepad_value)(int group, char *value);
    void (*add_defaults)(const uint8_t has_keynameid[kKeyGroupCount], uint8_t has_assigned_joypad_controls);
};
// Installs the sink (copied); null removes it, and binding values are then checked and dropped.
void ConfigSetBindingSink(const ConfigBindingSink *sink);

// Reads one configuration file (null: "config.ini") with its includes into g_config, then adds the
// default bindings of groups no read so far has given (the key map puts a later read's [KeyMap] lines
// before the defaults, so config.local.ini naming a group takes its default keys away as the config file
// naming it does). The per-read defaults, which are the settings of the generated config.ini
// (kDefaultConfigIniContent) and a few more, are stored before the first read of the process only, so
// config.local.ini changes just the keys it sets. What the reads give is what the writer compares with: a
// setting that still has that value is never written.
void ParseConfigFile(const char *path);
// One file and its includes, read as config_ini_read_file reads them (launcher/config_ini.h), which the
// launcher's readers share; false when the file cannot be read. Past a bound of the includes the rest of
// them are skipped (reported with a "[config]" line) and the rest of the lines still applied.
bool ParseOneConfigFile(const char *path);
// Applies key = value in a section; false when the line cannot be parsed.
bool HandleIniConfig(int section, const char *key, char *value);

void ConfigUseStateMenuDefaults();
void ConfigUseInGameLauncherDefaults();
bool ConfigStateMenuDefaults();
bool ConfigInGameLauncherDefaults();
void ConfigEnableRewindKeys();
bool ConfigKeyMapMigrated();
bool ConfigDeadzoneMigrated();
// Whether SourceP1 (player 0) or SourceP2 (player 1) was read by the last ParseConfigFile.
bool ConfigHasPlayerSource(int player);
// Binding bookkeeping of the reads so far.
bool ConfigHasKeyGroup(int group);
uint8_t ConfigAssignedJoypadControls();

// Returns the reader to its start-of-process state: g_config zeroed, flags cleared, per-read defaults
// due again. Earlier file texts stay allocated (values taken from them may still be referenced).
void ConfigReset();

// The built-in text of a generated config.ini, and the same with the save-state-menu key set.
extern const char kDefaultConfigIniContent[];
// The text a generated config.ini gets: the descriptor's own text when given, else the built-in one,
// with its SaveStateMenu, Rewind and Load lines replaced when state_menu_keys is set. Free with free.
char *ConfigDefaultText(const char *descriptor_text, bool state_menu_keys);

// Writes each of the host's 26 settings rows whose value changed since the files were read (or the row
// last written), and each row a migration moved, where the reader takes it at the next start
// (config_ini_set: config.local.ini when it sets the key, an included file, a [Video] line; a key no file
// sets goes into path's file, null: "config.ini"). A row that did not change is never written, so its line
// keeps its bytes, an out-of-range value included; a file whose bytes would not change is not replaced.
// The rewind rows count only for a game that offers rewind, the volume keys only after their migration.
// A row that cannot be written is reported ("Warning: unable to write config file ...") and tried again
// at the next write. Returns true when every changed row was written (also when none changed); false with
// errno of the first row that could not be, and the file that row's write failed in (config.local.ini or an
// included file may hold the row's line) in *failed_file when it is not null.
bool WriteConfigFile(const char *path, std::string *failed_file = nullptr);
// The renderer start-up chose from the Renderer and OutputMethod settings counts as what the files say:
// the choice it made for "auto" or for a renderer this build lacks is not written back.
void ConfigRendererChosen();
// Re-applies one section (header: "[KeyMap]", ...) of the game's reading of path (null or empty:
// "config.ini") and config.local.ini, includes followed, through HandleIniConfig; with skip_pad_switches,
// EnableGamepad1/2 and GamepadDeadzone are passed over. ReloadFileSection does the same for one file.
void ReloadSection(const char *path, const char *header, int section, bool skip_pad_switches);
void ReloadFileSection(const char *file, const char *header, int section, bool skip_pad_switches);
