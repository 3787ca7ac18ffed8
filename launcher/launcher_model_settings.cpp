// Launcher model: setting operations that keep a value inside what the descriptor offers (the renderer
// choice, the texture filter), the controller-pak port count, and the save of the changed settings through
// the settings bridge. The initialisation repairs the host's values through them. Main thread only.
#include "launcher/launcher_model.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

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

// A path as a shell takes it in a command the player copies: as it is when it holds only characters that
// no shell reads specially, else in single quotes (a quote inside closed, escaped and opened again).
std::string shell_word(const char *path)
{
    const std::string word = path ? path : "";
    if (!word.empty() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,:@%") ==
            std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string user_name(unsigned uid)
{
    char name[256];
    platform_user_name(uid, name, sizeof name);
    return name;
}

// What lifts a refusal that stands until the player changes something: the file, folder or link in the
// way, whose it is, and the command that changes it. Empty when the check finds nothing of the kind.
std::string what_lifts(const PlatformReplaceCheck &check)
{
    const bool mine = check.owner == geteuid() || geteuid() == 0;
    const std::string blocker = shell_word(check.blocker), owner = user_name(check.owner);
    switch (check.obstacle) {
    case kReplaceLinkRefused:
        if (check.error == ENOENT)
            return std::string(check.blocker) + " is a link to " + (check.target[0] ? check.target : "a file") +
                   ", which is not there: reconnect the drive it is on or restore that file, or remove the link";
        if (check.error == ELOOP)
            return std::string(check.blocker) + " leads round a circle of links: point it at a file, or remove it";
        return std::string(check.blocker) + " is a link of " + owner +
               "'s in a folder others may write too, so it is not followed: remove it, or make it yours with `sudo "
               "chown -h \"$USER\" " +
               blocker + "`";
    case kReplaceMarkedReadOnly:
        if (mine)
            return std::string(check.blocker) + " is marked read-only: allow changes with `chmod u+w " + blocker + "`";
        return std::string(check.blocker) + " belongs to " + owner +
               " and is marked read-only: take it over with `sudo "
               "chown \"$USER\" " +
               blocker + "` and `chmod u+w " + blocker + "`";
    case kReplaceFolderNotWritable:
        if (check.error == EROFS)
            return "The folder " + std::string(check.blocker) + " is on a disk mounted read-only: mount it for writing";
        if (mine)
            return "You may not write in the folder " + std::string(check.blocker) + ": allow it with `chmod u+w " +
                   blocker + "`";
        return "The folder " + std::string(check.blocker) + " belongs to " + owner +
               " and you may not write in it: take it over with `sudo chown \"$USER\" " + blocker + "`";
    case kReplaceOthersInStickyFolder:
        return std::string(check.blocker) + " belongs to " + owner +
               ", in a folder where only a file's owner may replace it: take it over with `sudo chown \"$USER\" " +
               blocker + "`";
    case kReplaceImmutable:
        return std::string(check.blocker) + " is marked unchangeable: allow changes with `sudo chattr -i -a " +
               blocker + "`";
    default:
        return std::string();
    }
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
    // The file a link leads to is named where the refusal came from there; a link that leads nowhere or a
    // name that is no folder on the way is said as such.
    char file[4096], why[8192];
    const bool elsewhere = platform_write_failure_words(path, error, file, sizeof file, why, sizeof why);
    const bool on_the_way = error == ENOENT || error == ENOTDIR || error == ELOOP;
    const bool own_words = error != EBUSY && (elsewhere || on_the_way);
    const std::string text = std::string("Settings not saved: could not write ") +
                             (elsewhere ? file : name && name[0] ? name : path) + " (" +
                             (own_words ? why : launcher_save_failure_reason(error)) + ").";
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
