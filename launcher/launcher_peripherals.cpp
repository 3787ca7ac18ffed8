// The peripheral panels' operations: memory cards, multitap and player counts, the virtual stylus, transfer
// paks, the audio device, the battery save and its backup, MSU-1, the solar sensor, display extras and the
// NES light gun (whose flags reach the binding file through the launcher's upward table). Main thread only.
#include "launcher/launcher_peripherals.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "launcher/launcher_upward.h"
#include "launcher/memcard_format.h"
#include "platform/platform_files.h"

namespace {

constexpr size_t kBackupNameMax = 599;  // the longest "<save>.bak" this launcher writes
constexpr uint16_t kSampleBlocks[kLauncherMemcardSlots] = {0x25, 0x09};  // blocks 0, 2, 5 and blocks 0, 3

bool valid_slot(int32_t slot)
{
    return slot >= 0 && slot < kLauncherMemcardSlots;
}

bool valid_port(const LauncherModel *model, int32_t port)
{
    return model && port >= 0 && port < launcher_model_pak_ports(model);
}

int32_t flipped(int32_t value)
{
    return value ? 0 : 1;
}

// The text without leading and trailing blanks and tabs, at most capacity - 1 characters; null empties.
void copy_trimmed(char *out, size_t capacity, const char *text)
{
    const char *start = text ? text : "";
    while (*start == ' ' || *start == '\t')
        start++;
    size_t length = std::strlen(start);
    while (length > 0 && (start[length - 1] == ' ' || start[length - 1] == '\t'))
        length--;
    lm_copy_text(out, capacity, std::string(start, length).c_str());
}

// "<save>.bak", when it fits; otherwise the failure is reported and nothing is to be done.
bool backup_name(const char *save, const char *doing, std::string *backup)
{
    *backup = std::string(save) + ".bak";
    if (backup->size() <= kBackupNameMax)
        return true;
    std::fprintf(stderr,
                 "[launcher] cannot %s %s: its backup name would be %zu characters long, more than %zu; the battery "
                 "save is left as it is\n",
                 doing, save, backup->size(), kBackupNameMax);
    return false;
}

bool has_save(const LauncherModel *model)
{
    return model && model->sram_path && model->sram_path[0];
}

// The light gun's live flags went one way: the settings block records it, or the NES binding file gets both.
void store_zapper(LauncherModel *model, int32_t *override_flag, uint8_t now_on)
{
    if (model->settings_bindings)
        *override_flag = now_on ? 1 : -1;
    else
        launcher_up_binds_set_zapper(model->zapper_mouse, model->zapper_crosshair);
}

}  // namespace

// ---- memory cards ----

void launcher_model_set_memcard_path(LauncherModel *model, int32_t slot, const char *path)
{
    if (!model || !valid_slot(slot))
        return;
    lm_copy_text(model->settings.memcard_path[slot], sizeof model->settings.memcard_path[slot], path);
    model->memcard_fresh[slot] = 0;
    lm_inspect_memcard(model, slot);
}

void launcher_model_new_memcard(LauncherModel *model, int32_t slot, const char *path)
{
    if (!model || !valid_slot(slot) || !path || !path[0] || tirvoui_memcard_format_file(path) != 0)
        return;
    launcher_model_set_memcard_path(model, slot, path);
    model->memcard_fresh[slot] = 1;
}

void launcher_model_toggle_memcard(LauncherModel *model, int32_t slot)
{
    if (model && valid_slot(slot))
        model->settings.memcard_enabled[slot] = flipped(model->settings.memcard_enabled[slot]);
}

uint16_t launcher_model_memcard_blocks_used(LauncherModel *model, int32_t slot)
{
    if (!model || !valid_slot(slot))
        return 0;
    if (model->memcard_inspected[slot])
        return model->memcard_blocks[slot];
    if (model->memcard_fresh[slot] || model->memcard_inspect_hook)
        return 0;
    if (model->profile && model->profile->memcard_preview && model->profile->memcard_preview(model, slot))
        return model->memcard_blocks[slot];
    return kSampleBlocks[slot];
}

// ---- players and multitap ----

bool launcher_model_multitap_available(const LauncherModel *model)
{
    return model && model->player_count > 2 && lm_is_disc_console(model);
}

bool launcher_model_multitap_enabled(const LauncherModel *model)
{
    return launcher_model_multitap_available(model) && model->settings.multitap;
}

void launcher_model_toggle_multitap(LauncherModel *model)
{
    if (!launcher_model_multitap_available(model))
        return;
    model->settings.multitap = flipped(model->settings.multitap);
    const int32_t players = model->settings.multitap ? std::min(model->player_count, 8) : 2;
    model->config_player = std::min(model->config_player, players - 1);
}

int32_t launcher_model_visible_player_count(const LauncherModel *model)
{
    if (!model)
        return 1;
    if (lm_is_disc_console(model) && model->player_count > 2 && !model->settings.multitap)
        return 2;
    return std::clamp(model->player_count, 1, 8);
}

bool launcher_model_multitap_analog_available(const LauncherModel *model)
{
    const bool digital_only = model && !model->analog_offered && model->fixed_pad_mode == 2;
    return launcher_model_multitap_available(model) && !digital_only;
}

bool launcher_model_multitap_analog_enabled(const LauncherModel *model)
{
    return launcher_model_multitap_analog_available(model) && model->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel *model)
{
    if (launcher_model_multitap_analog_available(model))
        model->settings.multitap_analog = flipped(model->settings.multitap_analog);
}

int32_t launcher_model_netplay_room_max_players(const LauncherModel *model, bool lan)
{
    if (!model)
        return 2;
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    if (np && np->room_max_players_for) {
        // The model keeps the descriptor's player count only as repaired; the provider gets that.
        const int32_t answer = np->room_max_players_for(np->user, lan ? 1 : 0, model->player_count);
        if (answer > 1)
            return std::min(answer, 8);
    }
    return model->player_count <= 1 ? 2 : std::min(model->player_count, 8);
}

// ---- virtual stylus ----

bool launcher_model_virtual_stylus_available(const LauncherModel *model)
{
    return model && model->virtual_stylus_offered;
}

bool launcher_model_virtual_stylus_enabled(const LauncherModel *model)
{
    return launcher_model_virtual_stylus_available(model) && model->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel *model)
{
    if (launcher_model_virtual_stylus_available(model))
        model->settings.virtual_stylus = model->settings.virtual_stylus >= 0 ? -1 : 1;
}

// ---- transfer paks ----

void launcher_model_set_tpak_rom(LauncherModel *model, int32_t port, const char *path)
{
    if (!valid_port(model, port))
        return;
    lm_copy_text(model->settings.tpak_rom[port], sizeof model->settings.tpak_rom[port], path);
    if (path && path[0])
        model->settings.tpak_enabled[port] = 1;
    lm_inspect_tpak(model, port);
}

void launcher_model_set_tpak_save(LauncherModel *model, int32_t port, const char *path)
{
    if (!valid_port(model, port))
        return;
    lm_copy_text(model->settings.tpak_save[port], sizeof model->settings.tpak_save[port], path);
    lm_inspect_tpak(model, port);
}

void launcher_model_clear_tpak(LauncherModel *model, int32_t port)
{
    if (!valid_port(model, port))
        return;
    model->settings.tpak_rom[port][0] = 0;
    model->settings.tpak_save[port][0] = 0;
    model->settings.tpak_enabled[port] = 0;
    lm_inspect_tpak(model, port);
}

int32_t launcher_model_tpak_enabled(const LauncherModel *model, int32_t port)
{
    if (!valid_port(model, port))
        return 0;
    const int32_t state = model->settings.tpak_enabled[port];
    if (state != 0)
        return state > 0 ? 1 : 0;
    return model->settings.tpak_rom[port][0] ? 1 : 0;
}

void launcher_model_toggle_tpak(LauncherModel *model, int32_t port)
{
    if (valid_port(model, port))
        model->settings.tpak_enabled[port] = launcher_model_tpak_enabled(model, port) ? -1 : 1;
}

// ---- audio device ----

void launcher_model_set_audio_device(LauncherModel *model, const char *name)
{
    if (model)
        lm_copy_text(model->settings.audio_device, sizeof model->settings.audio_device, name);
}

const char *launcher_model_audio_device_label(const LauncherModel *model)
{
    return model && model->settings.audio_device[0] ? model->settings.audio_device : "(system default)";
}

// ---- battery save ----

namespace {

// What the battery save holds: nothing (no file, or a link that leads nowhere), a file that cannot be
// read, an empty file (what clearing leaves: the game reads it as no progress) or progress.
enum class SaveHolds { kNothing, kUnreadable, kEmpty, kProgress };

SaveHolds save_holds(const char *save)
{
    uint8_t *bytes = nullptr;
    size_t size = 0;
    const int status = platform_read_whole_file(save, INT32_MAX, &bytes, &size);
    const int error = errno;
    std::free(bytes);
    errno = error;
    if (status == kPlatformReadMissing)
        return SaveHolds::kNothing;
    if (status != kPlatformReadOk)
        return SaveHolds::kUnreadable;
    return size == 0 ? SaveHolds::kEmpty : SaveHolds::kProgress;
}

}  // namespace

bool launcher_model_sram_saved(const LauncherModel *model)
{
    if (!has_save(model))
        return false;
    const int fd = platform_open_regular_file(model->sram_path);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool saved = fstat(fd, &st) == 0 && st.st_size > 0;
    close(fd);
    return saved;
}

bool launcher_model_import_sram(LauncherModel *model, const char *file)
{
    if (!has_save(model) || !file || !file[0])
        return false;
    const char *save = model->sram_path;
    std::string backup;
    if (!backup_name(save, "import over", &backup))
        return false;
    uint8_t *bytes = nullptr;
    size_t size = 0;
    if (!lm_read_whole_file(file, &bytes, &size)) {
        std::fprintf(stderr, "[launcher] cannot read %s (%s); the battery save %s is left as it is\n", file,
                     std::strerror(errno), save);
        return false;
    }
    // A cleared (empty) save has no progress to keep: its backup keeps the progress cleared.
    const bool written = platform_replace_file_keeping_backup(save, backup.c_str(), bytes, size);
    const int error = errno;
    std::free(bytes);
    if (!written)
        std::fprintf(stderr, "[launcher] cannot import %s over %s (%s); the battery save and its backup are left as "
                             "they were\n",
                     file, save, std::strerror(error));
    return written;
}

bool launcher_model_clear_sram(LauncherModel *model)
{
    if (!has_save(model))
        return false;
    const char *save = model->sram_path;
    std::string backup;
    if (!backup_name(save, "clear", &backup))
        return false;
    switch (save_holds(save)) {
    case SaveHolds::kNothing:
    case SaveHolds::kEmpty:
        return true;  // no progress; a backup there keeps what was cleared before
    case SaveHolds::kUnreadable:
        std::fprintf(stderr, "[launcher] cannot read the battery save %s (%s); it is left as it is\n", save,
                     std::strerror(errno));
        return false;
    case SaveHolds::kProgress:
        break;
    }
    // A backup the player protected is kept by every write, which would keep the progress nowhere.
    char protected_backup[4096];
    if (platform_backup_left_as_is(save, backup.c_str(), protected_backup, sizeof protected_backup)) {
        std::fprintf(stderr,
                     "[launcher] the backup %s is kept as you marked it, so the battery save %s is left as it is: "
                     "nothing else would keep its progress\n",
                     protected_backup, save);
        return false;
    }
    // The save becomes its backup and an empty file takes its place: through a link, in the folder of the
    // file it leads to, with the link left as it is; a file with other names keeps them. The game reads the
    // empty file as no progress, and its next save lands there again.
    if (!platform_replace_file_keeping_backup(save, backup.c_str(), nullptr, 0)) {
        std::fprintf(stderr,
                     "[launcher] cannot clear the battery save %s (%s); it and its backup are left as they were\n",
                     save, std::strerror(errno));
        return false;
    }
    return true;
}

// ---- MSU-1, solar sensor, display extras ----

void launcher_model_toggle_msu1(LauncherModel *model)
{
    if (model && model->msu1_offered)
        model->settings.msu1_on = flipped(model->settings.msu1_on);
}

void launcher_model_set_msu1_dir(LauncherModel *model, const char *folder)
{
    if (model && launcher_model_config_text_fits(model, kEntryMsu1Folder, "MSU-1 folder", folder))
        lm_copy_text(model->settings.msu1_dir, sizeof model->settings.msu1_dir, folder);
}

void launcher_model_set_solar_zip(LauncherModel *model, const char *text)
{
    if (model && model->solar_offered)
        copy_trimmed(model->settings.solar_zip, sizeof model->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel *model, const char *text)
{
    if (model && model->solar_offered)
        copy_trimmed(model->settings.solar_country, sizeof model->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel *model, int32_t value)
{
    if (model && model->solar_offered)
        model->settings.solar_source = value != 0 ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel *model, int32_t level)
{
    if (model && model->solar_offered)
        model->settings.solar_manual_step = std::clamp(level, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel *model, int32_t value)
{
    if (model && model->solar_offered)
        model->settings.solar_full_sun = std::clamp(value, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel *model)
{
    if (model && model->integer_scale_offered)
        model->settings.integer_scale = flipped(model->settings.integer_scale);
}

void launcher_model_toggle_hdpack(LauncherModel *model)
{
    if (model && model->hdpack_offered)
        model->settings.hdpack_enabled = flipped(model->settings.hdpack_enabled);
}

void launcher_model_set_hdpack_dir(LauncherModel *model, const char *folder)
{
    if (model)
        lm_copy_text(model->settings.hdpack_dir, sizeof model->settings.hdpack_dir, folder);
}

// ---- NES light gun ----

void launcher_model_toggle_zapper_mouse(LauncherModel *model)
{
    if (!model || !model->zapper_offered)
        return;
    model->zapper_mouse = model->zapper_mouse ? 0 : 1;
    store_zapper(model, &model->settings.zapper_mouse_override, model->zapper_mouse);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel *model)
{
    if (!model || !model->zapper_offered)
        return;
    model->zapper_crosshair = model->zapper_crosshair ? 0 : 1;
    store_zapper(model, &model->settings.zapper_crosshair_override, model->zapper_crosshair);
}
