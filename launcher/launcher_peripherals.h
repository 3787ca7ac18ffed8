// Launcher peripheral settings: the operations behind the panels for each console's accessories and extras
// (memory cards and the multitap of the disc console, transfer paks, the virtual stylus, the NES light gun,
// the solar sensor, MSU-1 audio, the HD pack, integer scaling, the audio device, the game's battery save).
// Almost all edit the settings block the front end gets back; each acts only when the descriptor offers the
// feature or the profile names the console. Slots, ports and players outside their range are ignored and
// queries about them give 0. Threading: the launcher's main thread only.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

// ---- memory cards (slot 0 or 1) ----

// Sets the slot's card (null: none, at most 511 characters), forgets what was known of it, and inspects it
// through the descriptor's hook when there is one.
void launcher_model_set_memcard_path(LauncherModel *model, int32_t slot, const char *path);
// Writes a blank formatted card at path and makes it the slot's card, marked fresh; nothing when the card
// cannot be written.
void launcher_model_new_memcard(LauncherModel *model, int32_t slot, const char *path);
void launcher_model_toggle_memcard(LauncherModel *model, int32_t slot);
// The slot's used-block mask (bit n: block n of 15): the inspection's; 0 for a fresh card or while an
// inspect hook exists; else the profile's preview, else a sample (blocks 0, 2 and 5 in slot 0; 0 and 3 in
// slot 1) so that the panel can show its layout without a real card.
uint16_t launcher_model_memcard_blocks_used(LauncherModel *model, int32_t slot);

// ---- players and multitap (the disc console, "psx") ----

bool launcher_model_multitap_available(const LauncherModel *model);
bool launcher_model_multitap_enabled(const LauncherModel *model);
// Flips the multitap; the controller page's player moves down to the last player still available.
void launcher_model_toggle_multitap(LauncherModel *model);
// Players the controls pages show: the player count (1..8), but 2 on the disc console without its multitap;
// 1 for a null model.
int32_t launcher_model_visible_player_count(const LauncherModel *model);
bool launcher_model_multitap_analog_available(const LauncherModel *model);
bool launcher_model_multitap_analog_enabled(const LauncherModel *model);
void launcher_model_toggle_multitap_analog(LauncherModel *model);
// The most players a netplay room takes: the provider's answer (above 1, at most 8) when netplay is on and
// the table asks; else the player count (at most 8, at least 2); 2 for a null model.
int32_t launcher_model_netplay_room_max_players(const LauncherModel *model, bool lan);

// ---- virtual stylus ----

bool launcher_model_virtual_stylus_available(const LauncherModel *model);
bool launcher_model_virtual_stylus_enabled(const LauncherModel *model);
// -1 (off) when it was on (0 or more), else 1.
void launcher_model_toggle_virtual_stylus(LauncherModel *model);

// ---- transfer paks (port 0 .. launcher_model_pak_ports - 1) ----

// A cartridge path (at most 511 characters) switches the port on; the port is inspected again.
void launcher_model_set_tpak_rom(LauncherModel *model, int32_t port, const char *path);
void launcher_model_set_tpak_save(LauncherModel *model, int32_t port, const char *path);
// Both paths and the port's switch cleared; its inspection reset.
void launcher_model_clear_tpak(LauncherModel *model, int32_t port);
// 1 when switched on explicitly, 0 when off explicitly, else whether a cartridge is set.
int32_t launcher_model_tpak_enabled(const LauncherModel *model, int32_t port);
// An explicit off (-1) when the port is on, else an explicit on (1).
void launcher_model_toggle_tpak(LauncherModel *model, int32_t port);

// ---- audio device ----

void launcher_model_set_audio_device(LauncherModel *model, const char *name);  // null: system default
// The device name, or "(system default)".
const char *launcher_model_audio_device_label(const LauncherModel *model);

// ---- battery save (the descriptor's save file; nothing without one) ----

// Whether the battery save holds progress: a file that can be opened and is not empty (an empty one is what
// clearing leaves).
bool launcher_model_sram_saved(const LauncherModel *model);
// Puts the chosen file's bytes in place of the battery save; an existing save becomes "<save>.bak" only once
// the new bytes are safe (a cleared, empty save is not: the backup keeps the progress cleared). Where the
// save's name is a link, the link stays and the file it leads to takes the bytes, its backup beside it.
// True when the save holds the file's bytes. A failure (the file cannot be read, the backup name would
// pass 599 characters, a write fails) is reported on stderr and leaves the save and its backup as they were.
bool launcher_model_import_sram(LauncherModel *model, const char *file);
// Makes the battery save "<save>.bak" and leaves an empty file in its place, which the game reads as no
// progress; where the save's name is a link, the link stays, the backup goes beside the file it leads to
// and that file is emptied, so the game's next save lands there again. A save that does not exist (or is
// empty already) is left alone, and so is its backup (true). A failure is reported on stderr and keeps
// the save and its backup as they were: the save cannot be read, the backup name would pass 599
// characters, a write fails, or the backup is one the player protected (no write bit, a link), which no
// write replaces and which would leave the progress kept nowhere.
bool launcher_model_clear_sram(LauncherModel *model);

// ---- MSU-1 audio ----

void launcher_model_toggle_msu1(LauncherModel *model);
void launcher_model_set_msu1_dir(LauncherModel *model, const char *folder);  // at most 511 characters

// ---- solar sensor (nothing unless offered) ----

// Stored without leading and trailing blanks and tabs, at most 15 (postal code) and 7 (country) characters.
void launcher_model_set_solar_zip(LauncherModel *model, const char *text);
void launcher_model_set_solar_country(LauncherModel *model, const char *text);
void launcher_model_set_solar_source(LauncherModel *model, int32_t value);       // 0 live sunlight, else fixed
void launcher_model_set_solar_manual_step(LauncherModel *model, int32_t level);  // 0..8
void launcher_model_set_solar_full_sun(LauncherModel *model, int32_t value);     // 300..1200 W/m2

// ---- display extras ----

void launcher_model_toggle_integer_scale(LauncherModel *model);
void launcher_model_toggle_hdpack(LauncherModel *model);
void launcher_model_set_hdpack_dir(LauncherModel *model, const char *folder);  // at most 511 characters

// ---- NES light gun (nothing unless offered) ----

// Flips the live flag; with bindings in the settings block its override becomes 1 (on) or -1 (off),
// otherwise both flags go to the NES binding file through the binding layer.
void launcher_model_toggle_zapper_mouse(LauncherModel *model);
void launcher_model_toggle_zapper_crosshair(LauncherModel *model);
