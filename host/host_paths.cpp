// Host paths over the platform path layer; the files folder's lock over the platform's folder lock.
// Main thread only.
#include "host/host_paths.h"

#include "platform/platform_files.h"
#include "platform/platform_folder_lock.h"
#include "platform/platform_paths.h"
#include "platform/platform_switches.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <strings.h>
#include <sys/stat.h>

int corvane_abspath(const char *path, char *out, size_t size)
{
    if (!path || !path[0] || !out || size == 0)
        return 0;
    char work[kHostPathMax];
    size_t length = platform_full_path(path, work, sizeof work);
    if (length == 0 || length >= size)
        return 0;
    memcpy(out, work, length + 1);
    return 1;
}

int corvane_exe_path(char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    buf[0] = '\0';
    size_t length = platform_module_file_name(buf, size);
    if (length == 0 || length >= size) {
        buf[0] = '\0';
        return 0;
    }
    return 1;
}

// The module name within the 1023-character limit, and the index just past its last separator
// (0 when it has none).
static bool module_name(char (&name)[kHostPathMax], size_t *after_separator)
{
    if (!corvane_exe_path(name, sizeof name))
        return false;
    const char *last = platform_last_path_separator(name);
    *after_separator = last ? static_cast<size_t>(last - name) + 1 : 0;
    return true;
}

int corvane_exe_basename(char *buf, size_t size)
{
    char name[kHostPathMax];
    size_t start = 0;
    if (!buf || size == 0 || !module_name(name, &start))
        return 0;
    const char *base = name + start;
    size_t length = strlen(base);
    if (length > 4 && strcasecmp(base + length - 4, ".exe") == 0)
        length -= 4;
    if (length == 0 || length >= size)
        return 0;
    memcpy(buf, base, length);
    buf[length] = '\0';
    return 1;
}

int corvane_exe_dir_path(const char *name, char *buf, size_t size)
{
    char module[kHostPathMax];
    size_t dir_length = 0;
    if (!name || !buf || size == 0 || !module_name(module, &dir_length) || dir_length == 0)
        return 0;
    // A relative "./" directory would follow the working directory around; it is no anchor.
    if (module[0] == '.' && (module[1] == '/' || dir_length == 1))
        return 0;
    size_t name_length = strlen(name);
    if (dir_length + name_length >= size)
        return 0;
    memcpy(buf, module, dir_length);
    memcpy(buf + dir_length, name, name_length + 1);
    return 1;
}

// dir and name joined by one "/" (none added when dir ends with one); false, with out empty, when the
// result does not fit.
static bool join_path(char *out, size_t size, const char *dir, const char *name)
{
    size_t length = strlen(dir);
    bool separated = length > 0 && dir[length - 1] == '/';
    int n = snprintf(out, size, "%s%s%s", dir, separated ? "" : "/", name);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

int corvane_folder_writable(const char *dir)
{
    return platform_folder_writable(dir) ? 1 : 0;
}

// Makes the executable's folder (dir, found writable) the working directory.
static int anchor_to(const char *dir)
{
    if (!platform_chdir(dir)) {
        fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir);
        return 0;
    }
    fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir);
    return 1;
}

// parent: the folder above the current one that was moved to for its config.ini, or null (no move).
static void say_exe_dir_not_writable(const char *dir, const char *parent = nullptr)
{
    if (parent) {
        fprintf(stderr,
                "[Launcher] Executable directory '%s' is not writable; config and saves go to '%s', the nearest "
                "folder above the current one that holds a config.ini.\n",
                dir, parent);
        return;
    }
    fprintf(stderr,
            "[Launcher] Executable directory '%s' is not writable; config and saves stay in the current "
            "directory.\n",
            dir);
}

int corvane_anchor_to_exe_dir()
{
    char dir[kHostPathMax];
    if (!corvane_exe_dir_path("", dir, sizeof dir))
        return 0;
    if (!corvane_folder_writable(dir)) {
        say_exe_dir_not_writable(dir);
        return 0;
    }
    return anchor_to(dir);
}

// ---- where the program's files go ----

namespace {

struct FilesFolder {
    HostFilesPlace place = kHostFilesUnchosen;
    bool held_elsewhere = false;  // another copy of the program holds the folder: nothing is kept there
    char folder[kHostPathMax] = "";  // absolute, with its trailing separator
    char note[3 * kHostPathMax + 256] = "";  // why nothing will be kept, when nothing will
};
FilesFolder s_files;

HostFilesPlace remember(HostFilesPlace place, const char *dir)
{
    s_files.place = place;
    join_path(s_files.folder, sizeof s_files.folder, dir, "");
    return place;
}

// Cuts path at its last separator; false when it has none (the root keeps its separator).
bool cut_to_parent(char *path)
{
    char *cut = const_cast<char *>(platform_last_path_separator(path));
    if (!cut)
        return false;
    if (cut == path)
        cut[1] = '\0';
    else
        *cut = '\0';
    return true;
}

bool file_readable(const char *path)
{
    FILE *file = platform_fopen_regular(path);
    if (!file)
        return false;
    fclose(file);
    return true;
}

// config.ini in the working directory or one of its two parents: the first that has one becomes the
// working directory. True when that was a parent (the working directory moved).
bool find_config_upwards()
{
    enum { kCwdMax = 4063 };
    char dir[kCwdMax + 1];
    if (!platform_get_cwd(dir, sizeof dir))
        return false;
    for (int level = 0; level < 3; level++) {
        char candidate[kCwdMax + 16];
        snprintf(candidate, sizeof candidate, "%s/config.ini", dir);
        if (file_readable(candidate)) {
            if (level == 0)
                return false;
            printf("Found config.ini in %s\n", dir);
            return platform_chdir(dir);
        }
        if (!cut_to_parent(dir))
            return false;
    }
    return false;
}

// Creates path and every missing folder above it, each new one readable by its owner alone (for a run as
// root in the player's home, that owner is the player: the platform gives a new folder the owner of the one
// it lies in).
bool make_folders(const char *path)
{
    char work[kHostPathMax];
    int n = snprintf(work, sizeof work, "%s", path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof work)
        return false;
    for (char *p = work + 1; *p; p++) {
        if (*p != '/')
            continue;
        *p = '\0';
        if (!platform_make_folder(work, 0700) && errno != EEXIST)
            return false;
        *p = '/';
    }
    struct stat st;
    if (!platform_make_folder(work, 0700) && errno != EEXIST)
        return false;
    return stat(work, &st) == 0 && S_ISDIR(st.st_mode);
}

// The folders a copy holds, one per slot of the folder lock, and the switch that hands each on to a
// restarted program. They are taken in this order, at every start, so that a folder two of them share is
// always held by the same slot and a restarted program takes each lock over where it was handed.
struct HeldFolder {
    const char *hand_on;  // the switch, without its CORVANE_ prefix
    SwitchNumber CorvaneSwitches::*handed;
};
const HeldFolder kHeldFolders[kFolderLockSlots] = {
    {"FILES_LOCK_FD", &CorvaneSwitches::files_lock_fd},    // the files folder
    {"CONFIG_LOCK_FD", &CorvaneSwitches::config_lock_fd},  // where writes of the config file land
    {"SAVES_LOCK_FD", &CorvaneSwitches::saves_lock_fd},    // where the saves land
};
const int kHeldFiles = kFolderLockFirst, kHeldConfig = kFolderLockSecond, kHeldSaves = kFolderLockThird;

// The descriptor a restart of the program handed on with the slot's lock, or -1. Read once and taken out
// of the environment, so that no process this one starts sees it.
int handed_on_lock(int slot)
{
    const SwitchNumber &fd = g_switches.*kHeldFolders[slot].handed;
    switches_unset_host(kHeldFolders[slot].hand_on, nullptr);
    return fd.set && fd.value >= 0 && fd.value <= INT_MAX ? static_cast<int>(fd.value) : -1;
}

// Takes a folder of the program's files for this process in slot. When another copy of the program
// already holds it, this copy keeps nothing anywhere (every change of a file is refused) and says so,
// naming that folder; the other copy's files stay as that copy leaves them.
void claim_folder(int slot, const char *folder, int inherited)
{
    char shown[kHostPathMax];
    snprintf(shown, sizeof shown, "%s", folder);
    size_t length = strlen(shown);
    if (length > 1 && shown[length - 1] == '/')
        shown[length - 1] = '\0';
    switch (platform_folder_lock_slot(slot, folder, inherited)) {
    case kFolderLockHeld:
        return;
    case kFolderLockBusy:
        s_files.held_elsewhere = true;
        platform_files_refuse_changes(true);
        fprintf(stderr,
                "[Launcher] Another copy of the program is using '%s' for its files; this copy keeps nothing there: "
                "settings and saves will not be kept.\n",
                shown);
        snprintf(s_files.note, sizeof s_files.note,
                 "Another copy of the program is using the folder %s for its settings and saves. This copy leaves "
                 "them to it and keeps nothing: close the other copy and start this one again to keep your changes.",
                 shown);
        return;
    default:
        fprintf(stderr,
                "[Launcher] The folder '%s' cannot be locked (%s); a second copy of the program started on it would "
                "not be noticed.\n",
                shown, strerror(errno));
        return;
    }
}

// The files folder, taken in the first slot.
void claim_files_folder()
{
    claim_folder(kHeldFiles, s_files.folder, handed_on_lock(kHeldFiles));
}

// Whether path is a folder (links followed).
bool is_folder(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder where writes of path land (that of the file its links lead to, also when that file is not
// there yet), taken in slot, so that two copies whose files lead to one folder meet wherever each has its
// files folder. Where that cannot be told (a link of another user, links in a circle), the folder the name
// lies in. When it is a folder held already (the files folder, mostly), that one lock serves. Not taken
// once another copy holds a folder: nothing is kept anyway. missing_is_nothing: a folder that is not there
// holds nothing of the player's (the saves folder before the first save), so there is nothing to take and
// nothing to say.
void claim_folder_of(int slot, const char *path, bool missing_is_nothing = false)
{
    const int inherited = handed_on_lock(slot);
    if (!path || !path[0] || s_files.held_elsewhere)
        return;
    char folder[kHostPathMax];
    if (!platform_replacement_path(path, folder, sizeof folder) || !cut_to_parent(folder) || !is_folder(folder)) {
        char own[kHostPathMax];
        snprintf(own, sizeof own, "%s", path);
        if (!cut_to_parent(own))
            snprintf(own, sizeof own, ".");
        if (!corvane_abspath(own, folder, sizeof folder) || (missing_is_nothing && !is_folder(folder)))
            return;
    }
    claim_folder(slot, folder, inherited);
}

// The folders where the config file (config_path: the --config file, else config.ini of the files folder)
// and the saves (saves/ of the files folder, or the folder it leads to) really lie, each held as the files
// folder is: two installs whose saves or config file lead to one place meet there as two copies on one
// files folder do. have_saves: false when the files folder is unknown.
void claim_folders_of_files(const char *config_path, bool have_saves)
{
    claim_folder_of(kHeldConfig, config_path);
    char saves[kHostPathMax];
    bool known = have_saves && join_path(saves, sizeof saves, s_files.folder, "saves/save.srm");
    claim_folder_of(kHeldSaves, known ? saves : nullptr, true);
}

// Remembers the choice and holds its folders. config_path: the --config file, or null for config.ini of
// the files folder.
HostFilesPlace remember_and_claim(HostFilesPlace place, const char *dir, const char *config_path = nullptr)
{
    remember(place, dir);
    claim_files_folder();
    char config[kHostPathMax];
    if (!config_path && join_path(config, sizeof config, s_files.folder, "config.ini"))
        config_path = config;
    claim_folders_of_files(config_path, true);
    return place;
}

}  // namespace

int corvane_user_data_folder(char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    buf[0] = '\0';
    const char *data_home = g_switches.xdg_data_home;
    const char *home = g_switches.home;
    int n = -1;
    if (data_home && data_home[0] == '/')
        n = snprintf(buf, size, "%s/corvane", data_home);
    else if (home && home[0] == '/')
        n = snprintf(buf, size, "%s/.local/share/corvane", home);
    if (n <= 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return 0;
    }
    return 1;
}

HostFilesPlace corvane_choose_files_folder()
{
    char exe_dir[kHostPathMax];
    bool exe_known = corvane_exe_dir_path("", exe_dir, sizeof exe_dir) != 0;
    bool exe_writable = exe_known && corvane_folder_writable(exe_dir);
    if (exe_writable && anchor_to(exe_dir))
        return remember_and_claim(kHostFilesProgramFolder, exe_dir);
    bool moved = find_config_upwards();
    char cwd[kHostPathMax];
    bool have_cwd = platform_get_cwd(cwd, sizeof cwd);
    if (have_cwd && corvane_folder_writable(cwd)) {
        if (exe_known && !exe_writable)
            say_exe_dir_not_writable(exe_dir, moved ? cwd : nullptr);
        return remember_and_claim(kHostFilesCurrentFolder, cwd);
    }
    const char *here = have_cwd ? cwd : "(unknown)";
    char data[kHostPathMax];
    bool have_data = corvane_user_data_folder(data, sizeof data);
    if (have_data && make_folders(data) && corvane_folder_writable(data) && platform_chdir(data)) {
        fprintf(stderr,
                "[Launcher] Neither the program's folder nor the current folder '%s' can be written; config and "
                "saves go to '%s'.\n",
                here, data);
        return remember_and_claim(kHostFilesDataFolder, data);
    }
    const char *data_text = have_data ? data : "a data folder (neither XDG_DATA_HOME nor HOME is set)";
    fprintf(stderr,
            "[Launcher] No folder can be written (not the program's folder, not the current folder '%s', not "
            "%s): settings and saves will not be kept.\n",
            here, data_text);
    HostFilesPlace place = remember(kHostFilesNowhere, have_cwd ? cwd : "");
    snprintf(s_files.note, sizeof s_files.note,
             "None of these folders can be written: the program's folder %s, the current folder %s and %s. "
             "Make one of them writable, or start the program from a folder you can write to.",
             exe_known ? exe_dir : "(unknown)", here, data_text);
    return place;
}

HostFilesPlace corvane_stay_in_current_folder(const char *config_path)
{
    char cwd[kHostPathMax];
    bool have_cwd = platform_get_cwd(cwd, sizeof cwd);
    if (have_cwd && corvane_folder_writable(cwd)) {
        return remember_and_claim(kHostFilesCurrentFolder, cwd, config_path);
    }
    const char *here = have_cwd ? cwd : "(unknown)";
    fprintf(stderr, "[Launcher] The current folder '%s' cannot be written: settings and saves will not be kept.\n",
            here);
    HostFilesPlace place = remember(kHostFilesNowhere, have_cwd ? cwd : "");
    snprintf(s_files.note, sizeof s_files.note,
             "The current folder %s cannot be written, and a run with --config keeps its files there. Start the "
             "program from a folder you can write to.",
             here);
    // The config file elsewhere, and the saves where saves/ leads, may still be written: they are held as
    // in any run, and another copy's hold on them says so in place of the sentence above.
    claim_folders_of_files(config_path, have_cwd);
    return place;
}

HostFilesPlace corvane_files_place()
{
    return s_files.place;
}

const char *corvane_files_folder()
{
    return s_files.folder;
}

int corvane_files_path(const char *name, char *buf, size_t size)
{
    if (s_files.place == kHostFilesUnchosen || s_files.place == kHostFilesProgramFolder)
        return corvane_exe_dir_path(name, buf, size);
    if (!name || !buf || size == 0 || !s_files.folder[0])
        return 0;
    int n = snprintf(buf, size, "%s%s", s_files.folder, name);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return 0;
    }
    return 1;
}

bool corvane_files_held_elsewhere()
{
    return s_files.held_elsewhere;
}

bool corvane_files_kept()
{
    return s_files.place != kHostFilesNowhere && !s_files.held_elsewhere;
}

const char *corvane_files_headline()
{
    if (s_files.held_elsewhere)
        return "Nothing will be saved: another copy of the program is using this folder.";
    if (s_files.place == kHostFilesNowhere)
        return "Nothing will be saved: no folder can be written.";
    return nullptr;
}

const char *corvane_files_note()
{
    return corvane_files_kept() ? nullptr : s_files.note;
}

void corvane_files_hand_on(bool on)
{
    platform_folder_lock_hand_on(on);
    for (int slot = 0; slot < kFolderLockSlots; slot++) {
        const int fd = platform_folder_lock_descriptor(slot);
        char name[64];
        snprintf(name, sizeof name, "CORVANE_%s", kHeldFolders[slot].hand_on);
        if (!on || fd < 0) {
            unsetenv(name);
            continue;
        }
        char value[16];
        snprintf(value, sizeof value, "%d", fd);
        setenv(name, value, 1);
    }
}

void corvane_forget_files_folder()
{
    platform_folder_unlock();
    platform_files_refuse_changes(false);
    s_files = FilesFolder{};
}
