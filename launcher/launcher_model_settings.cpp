// Launcher model: setting operations that keep a value inside what the descriptor offers (the renderer
// choice, the texture filter), the controller-pak port count, and the save of the changed settings through
// the settings bridge. The initialisation repairs the host's values through them. Main thread only.
#include "launcher/launcher_model.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_settings_bridge.h"
#include "platform/platform_files.h"
#include "platform/platform_file_words.h"
#include "platform/platform_paths.h"

void launcher_model_apply_renderer_settings(LauncherModel *model)
{
    if (!model || !model->renderer_offered)
        return;
    LauncherSettings &s = model->settings;
    const int32_t count = model->renderer_count;
    if (model->renderer_ids) {
        int32_t index = 0;
        for (int32_t i = 0; s.renderer_id[0] && i < count; i++) {
            if (model->renderer_ids[i] && std::strcmp(model->renderer_ids[i], s.renderer_id) == 0) {
                index = i;
                break;
            }
        }
        s.renderer_index = index;
        lm_copy_text(s.renderer_id, sizeof s.renderer_id, count > 0 ? model->renderer_ids[index] : nullptr);
        return;
    }
    if (model->renderer_labels && count > 0) {
        if (s.renderer_index >= 0 && s.renderer_index < count)
            return;
        s.renderer_index = 0;
        for (int32_t i = 0; i < count; i++) {
            if (model->renderer_labels[i] && std::strstr(model->renderer_labels[i], "OpenGL")) {
                s.renderer_index = i;
                break;
            }
        }
        return;
    }
    s.renderer_index = s.renderer_index != 0 ? 1 : 0;
}

int32_t launcher_model_normalize_texture_filter(const LauncherModel *model, int32_t v)
{
    if (!model || !model->texture_filter_values || model->texture_filter_count < 1)
        return v != 0 ? 1 : 0;
    for (int32_t i = 0; i < model->texture_filter_count; i++) {
        if (model->texture_filter_values[i] == v)
            return v;
    }
    return model->texture_filter_values[0];
}

int32_t launcher_model_pak_ports(const LauncherModel *model)
{
    if (!model)
        return 0;
    int32_t ports = model->player_count < 1 ? 1 : (model->player_count > 8 ? 8 : model->player_count);
    const SystemProfile *p = model->profile;
    if (lm_is_disc_console(model) && ports > 2 && !model->settings.multitap)
        ports = 2;
    if (!p || !p->paks)
        ports = ports < model->pak_port_count ? ports : model->pak_port_count;
    return ports < 0 ? 0 : (ports > kLauncherPakPorts ? kLauncherPakPorts : ports);
}

void launcher_model_begin_settings_bridge(LauncherModel *model, const TirvoLauncherCDescriptor *descriptor)
{
    if (!model)
        return;
    model->settings_bridge = launcher_settings_supported(descriptor) ? 1 : 0;
    model->bridge_descriptor = model->settings_bridge ? descriptor : nullptr;
    model->settings_saved = model->settings;
    model->settings_save_error[0] = 0;
    model->settings_save_help[0] = 0;
    model->settings_exit_held = 0;
}

namespace {

// What lifts a refusal that stands until the player changes something: the file, folder or link in the
// way, whose it is, and what to do about it. Empty when the check finds nothing of the kind.
std::string what_lifts(const PlatformReplaceCheck &check)
{
    char why[8192], help[8192];
    if (!platform_replace_check_words(&check, why, sizeof why, help, sizeof help))
        return std::string();
    std::string text = std::string(why) + ": " + help;
    text[0] = (char)std::toupper((unsigned char)text[0]);
    return text;
}

// The sentence under "Settings not saved": trying again helps after a passing fault (a full disk once
// space is freed, a failure of the moment); a refusal that stands for the whole run (another copy holds
// the folder) or until the player lifts it is said with what helps instead.
std::string save_help(const LauncherModel *model, int error, const char *path)
{
    const std::string button = model->game_running ? "RESUME" : "PLAY";
    const std::string again = "press " + button + " or close the launcher again";
    if (error == EBUSY)
        return "Another copy of the program holds this folder until it ends, so nothing changed in this copy can be "
               "kept: close the other copy, start the program again and make your changes there.";
    PlatformReplaceCheck check;
    if (!platform_check_replacement(path, &check)) {
        const std::string lift = what_lifts(check);
        if (!lift.empty())
            return lift + ", then " + again + " to save them; otherwise your changes are not kept.";
    }
    if (error == ENOSPC)
        return "The disk is full: free some space on it, then " + again +
               " to try once more; if that fails too, your changes are not kept.";
    return "Press " + button +
           " or close the launcher again to try once more; if that fails too, your changes are "
           "not kept.";
}

}  // namespace

bool launcher_model_save_settings(LauncherModel *model)
{
    if (!model || !model->bridge_descriptor)
        return true;
    std::string failed;
    if (launcher_settings_save(&model->settings, &model->settings_saved, model->bridge_descriptor, &failed)) {
        model->settings_saved = model->settings;
        model->settings_save_error[0] = 0;
        model->settings_save_help[0] = 0;
        return true;
    }
    const int error = errno;
    const char *config = model->bridge_descriptor->config_path;
    const char *path = !failed.empty() ? failed.c_str() : config && config[0] ? config : "config.ini";
    const char *name = platform_path_final_component(path);
    char file[4096], why[8192];
    const bool elsewhere = launcher_save_failure_words(path, error, file, sizeof file, why, sizeof why);
    const std::string text = std::string("Settings not saved: could not write ") +
                             (elsewhere ? file : name && name[0] ? name : path) + " (" + why + ").";
    std::snprintf(model->settings_save_error, sizeof model->settings_save_error, "%s", text.c_str());
    lm_copy_text(model->settings_save_help, sizeof model->settings_save_help, save_help(model, error, path).c_str());
    return false;
}

const char *launcher_save_failure_reason(int error)
{
    if (error == EBUSY)
        return "another copy of the program is using its folder";
    return std::strerror(error != 0 ? error : EIO);
}

bool launcher_save_failure_words(const char *path, int error, char *file, size_t file_size, char *why,
                                 size_t why_size)
{
    // The file a link leads to is named where the refusal came from there; a link that leads nowhere or a
    // name that is no folder on the way is said as such.
    char words[8192];
    const bool elsewhere = platform_write_failure_words(path, error, file, file_size, words, sizeof words);
    const bool on_the_way = error == ENOENT || error == ENOTDIR || error == ELOOP;
    const bool own_words = error != EBUSY && (elsewhere || on_the_way);
    lm_copy_text(why, why_size, own_words ? words : launcher_save_failure_reason(error));
    return elsewhere;
}
