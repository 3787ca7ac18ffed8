// The configuration file's check at start: generated where nothing of its name exists, kept as it is and
// explained where it exists but does not read. Main thread only.
#include "host/host_config_file.h"

#include "host/host_player_files.h"
#include "launcher/config_ini.h"
#include "platform/platform_file_words.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>


namespace {

enum : size_t { kShownPathMax = 1024 };

struct ConfigFileCheck {
    HostConfigFileState state = kConfigFileMissing;
    std::string headline;  // set while the file is unreadable
    std::string note;
};
ConfigFileCheck s_check;

// path as the player finds it: a relative name is taken from the working directory.
std::string shown_path(const char *path)
{
    char full[kShownPathMax];
    return platform_full_path(path, full, sizeof full) ? std::string(full) : std::string(path);
}

// The name's last component ("config.ini", or the file --config names).
std::string file_name(const char *path)
{
    const char *name = platform_path_final_component(path);
    return name && name[0] ? name : path;
}

void generate(const char *path, const char *text)
{
    char folder[kShownPathMax];
    if (!platform_get_cwd(folder, sizeof folder))
        std::snprintf(folder, sizeof folder, "%s", "the current folder");
    if (platform_create_file_exclusive(path, text, std::strlen(text))) {
        std::printf("[config.ini] Generated %s in %s\n", file_name(path).c_str(), folder);
        s_check.state = kConfigFileGenerated;
        return;
    }
    // Someone else made the file between the look and the creation: theirs stands.
    if (errno == EEXIST)
        return;
    std::fprintf(stderr, "Warning: could not write default config.ini to %s/%s (%s)\n", folder,
                 file_name(path).c_str(), std::strerror(errno));
}

void keep_unreadable(const char *path, int error)
{
    s_check.state = kConfigFileUnreadable;
    const std::string name = file_name(path);
    const std::string where = shown_path(path);
    char why_words[8192];
    platform_unreadable_words(path, error, false, why_words, sizeof why_words);
    const std::string why = why_words;
    PlatformPathLook look;
    const bool there = platform_look_at_path(path, &look) == kPathClear || look.at_name;
    std::fprintf(stderr,
                 "[config.ini] %s is there but cannot be read (%s): the game plays on the default settings and "
                 "leaves the file as it is.\n",
                 where.c_str(), why.c_str());
    s_check.headline = "Default settings: " + name + " cannot be read.";
    s_check.note = corvane_unreadable_file_sentence(where, why, there) +
                   " The game plays with the default settings and leaves the file as it is, so settings you "
                   "change now are not kept. Make the file readable (for a link, the file it leads to) and start "
                   "the game again.";
}

}  // namespace

HostConfigFileState corvane_check_config_file(const char *path, const char *default_text)
{
    corvane_forget_config_file();
    const char *file = path && path[0] ? path : "config.ini";
    ConfigIniRead read;
    switch (config_ini_read_file(file, &read)) {
    case kPlatformReadOk:
        s_check.state = kConfigFileReadable;
        break;
    case kPlatformReadMissing:
        // Nothing at all under that name, not even a link (a link to nothing reads as a failure).
        if (default_text)
            generate(file, default_text);
        break;
    default:
        keep_unreadable(file, errno);
        break;
    }
    return s_check.state;
}

const char *corvane_config_file_toast()
{
    return s_check.state == kConfigFileUnreadable ? "Defaults: config.ini not read" : nullptr;
}

const char *corvane_config_file_headline()
{
    return s_check.state == kConfigFileUnreadable ? s_check.headline.c_str() : nullptr;
}

const char *corvane_config_file_note()
{
    return s_check.state == kConfigFileUnreadable ? s_check.note.c_str() : nullptr;
}

void corvane_forget_config_file()
{
    s_check = ConfigFileCheck{};
}
