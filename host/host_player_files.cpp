// The look at the player's files as a run starts: the battery save and the slots read as the run will read
// them (platform_look_at_path: only a name that is not there at all is an empty save), and the files the
// run writes checked as the platform would check them (platform_check_replacement). What is found is kept
// as findings, each with its line for the game window, its headline and its sentences. Main thread only.
#include "host/host_player_files.h"

#include "console/snes.h"
#include "host/host_config_file.h"
#include "host/host_paths.h"
#include "overlays/snes_savestate_menu.h"
#include "platform/platform_file_words.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"
#include "runtime/battery_save.h"
#include "runtime/common_rtl.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

enum : size_t { kToastMax = 30 };  // the game picture holds 30 characters of the display's font

struct Finding {
    std::string toast;
    std::string headline;
    std::string note;
};

struct PlayerFilesCheck {
    std::vector<Finding> found;
    std::string headline, note;  // of every finding, for the dashboard
    std::set<std::string> said;  // the lines already on stderr in this process
};
PlayerFilesCheck s_check;

void say_once(const std::string &line)
{
    if (s_check.said.insert(line).second)
        std::fprintf(stderr, "%s\n", line.c_str());
}

// path as the player finds it: absolute, from the working directory for a relative one.
std::string shown_path(const char *path)
{
    char full[4096];
    return platform_full_path(path, full, sizeof full) ? std::string(full) : std::string(path);
}

std::string final_name(const std::string &path)
{
    const char *name = platform_path_final_component(path.c_str());
    return name && name[0] ? name : path;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string> &names)
{
    std::string list;
    for (size_t i = 0; i < names.size(); i++)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return list;
}

std::string slot_name(int32_t slot)
{
    return slot == kStateSlotCount - 1 ? "the quick slot" : "Slot " + std::to_string(slot + 1);
}

std::string sram_path()
{
    char path[kSavePathSize];
    const int n = RtlSramFilePath(path, sizeof path);
    return n > 0 && (size_t)n < sizeof path ? path : "";
}

std::string slot_path(int32_t slot)
{
    char path[kSavePathSize];
    const int n = RtlSaveSlotPath(slot, path, sizeof path);
    return n > 0 && (size_t)n < sizeof path ? path : "";
}

// The look at a file the run reads; true when it is there but cannot be read (*words: why).
bool unreadable(const std::string &path, PlatformPathLook *look, std::string *words)
{
    if (path.empty())
        return false;
    const PlatformPathBlock block = platform_look_at_path(path.c_str(), look);
    if (block == kPathClear || block == kPathMissing)
        return false;
    char why[8192];
    platform_path_block_words(look, false, why, sizeof why);
    *words = why;
    return true;
}

// ---- what cannot be read ------------------------------------------------------------------------------

void look_at_battery_save(std::set<std::string> *unread)
{
    // Once the machine is up, a cartridge without battery RAM reads and writes no battery save.
    if (g_snes && (!g_sram || g_sram_size == 0))
        return;
    const std::string path = sram_path();
    PlatformPathLook look;
    std::string why;
    if (!unreadable(path, &look, &why))
        return;
    unread->insert(path);
    // The runtime says it on stderr as it reads the file.
    s_check.found.push_back(
        {"Empty progress: save not read", "Empty progress: " + final_name(path) + " cannot be read.",
         corvane_unreadable_file_sentence(shown_path(path.c_str()), why, look.at_name) +
             " The game starts without its battery save and leaves the file as it is, so the progress you make "
             "now is not saved over it. Make the file readable (for a link, the file it leads to) and start the "
             "game again."});
}

void look_at_slots(std::set<std::string> *unread)
{
    std::vector<std::string> names, sentences;
    std::set<std::string> folders;  // a folder on the way said once for all the slots behind it
    for (int32_t slot = 0; slot < kStateSlotCount; slot++) {
        const std::string path = slot_path(slot);
        PlatformPathLook look;
        std::string why;
        if (!unreadable(path, &look, &why))
            continue;
        unread->insert(path);
        if (!look.at_name && !folders.insert(look.at).second)
            continue;
        const std::string where = shown_path(path.c_str());
        if (look.at_name) {
            const std::string named = where + " (" + slot_name(slot) + ")";
            names.push_back(slot_name(slot));
            sentences.push_back(corvane_unreadable_file_sentence(named, why, true));
            say_once("[saves] " + named + " cannot be read (" + why +
                     "): loading it says so, and the file is left as it is");
            continue;
        }
        const std::string folder = shown_path(path.substr(0, path.rfind('/')).c_str());
        names.push_back("every slot in " + final_name(folder));
        sentences.push_back("The save states in " + folder + " cannot be reached (" + why + ").");
        say_once("[saves] The save states in " + folder + " cannot be reached (" + why +
                 "): loading one says so, and the files are left as they are");
    }
    if (names.empty())
        return;
    std::string note;
    for (const std::string &sentence : sentences)
        note += sentence + " ";
    note += "The game leaves these files as they are and never shows them as empty slots. Make them readable "
            "(for a link, the file or folder it leads to) and start the game again.";
    s_check.found.push_back({"Save states cannot be read", "Save states cannot be read: " + listed(names) + ".", note});
}

// ---- what cannot be written ---------------------------------------------------------------------------

struct Blocked {
    PlatformReplaceCheck check;
    std::vector<std::string> whats;  // what the run cannot keep because of it
};

// The name a write of path makes first: path, or the first folder on its way that is not there yet.
std::string first_new_name(const std::string &path)
{
    PlatformPathLook look;
    if (platform_look_at_path(path.c_str(), &look) == kPathMissing && !look.at_name)
        return look.at;
    return path;
}

// Why the blocker refuses the write and what lifts it, in the player's words, and the end of the toast.
void blocked_words(const PlatformReplaceCheck &c, std::string *why, std::string *help, std::string *toast_tail)
{
    char said[8192], lifts[8192], owner[256];
    platform_replace_check_words(&c, said, sizeof said, lifts, sizeof lifts);
    platform_user_name(c.owner, owner, sizeof owner);
    *why = said;
    *help = lifts;
    const bool mine = c.owner == (unsigned)geteuid();
    *toast_tail = mine || c.obstacle == kReplaceImmutable ? " is locked" : " is " + std::string(owner) + "'s";
}

std::string toast_for(const std::string &name, const std::string &tail)
{
    std::string toast = "Cannot save: " + name + tail;
    if (toast.size() > kToastMax)
        toast = "Cannot save: " + name + " locked";
    if (toast.size() > kToastMax)
        toast = "Cannot save: files locked";
    return toast;
}

void look_at_writes(const char *config_path, const std::set<std::string> &unread)
{
    if (corvane_files_held_elsewhere() || corvane_files_place() == kHostFilesNowhere)
        return;
    struct Written {
        std::string what, path;
    };
    std::vector<Written> files;
    if (!corvane_config_file_toast())
        files.push_back({"your settings", config_path && config_path[0] ? config_path : "config.ini"});
    files.push_back({"the battery save", sram_path()});
    files.push_back({"the save states", slot_path(0)});
    files.push_back({"the quick save state", slot_path(kStateSlotCount - 1)});
    std::vector<Blocked> blocked;  // one for each thing in the way, in the order met
    for (const Written &file : files) {
        if (file.path.empty() || unread.count(file.path))
            continue;
        PlatformReplaceCheck check;
        if (platform_check_replacement(first_new_name(file.path).c_str(), &check))
            continue;
        switch (check.obstacle) {
        case kReplaceFolderNotWritable:
        case kReplaceOthersInStickyFolder:
        case kReplaceImmutable:
        case kReplaceFileNotWritable:
        case kReplaceCutRewrite:
            break;
        case kReplaceLinkRefused:
            // Only another user's link is said here: one that leads nowhere or round is said as unreadable.
            if (check.owner == 0 || check.owner == (unsigned)geteuid())
                continue;
            break;
        default:
            continue;  // the player's read-only mark, changes refused, a folder under the name: said elsewhere
        }
        auto same = [&](const Blocked &b) {
            return b.check.obstacle == check.obstacle && std::strcmp(b.check.blocker, check.blocker) == 0;
        };
        auto at = std::find_if(blocked.begin(), blocked.end(), same);
        if (at == blocked.end())
            at = blocked.insert(blocked.end(), Blocked{check, {}});
        if (std::find(at->whats.begin(), at->whats.end(), file.what) == at->whats.end())
            at->whats.push_back(file.what);
    }
    for (const Blocked &b : blocked) {
        const std::string list = listed(b.whats);
        std::string why, help, tail;
        blocked_words(b.check, &why, &help, &tail);
        std::string capital = list;
        capital[0] = (char)std::toupper((unsigned char)capital[0]);
        const std::string sentence = capital + " cannot be written: " + why + ".";
        say_once("[files] " + sentence + " To let the game write there, " + help + ".");
        s_check.found.push_back({toast_for(final_name(b.check.blocker), tail),
                                 "Not saved: " + list + " cannot be written.",
                                 sentence + " What you change or save now is lost at the end of the run. To let the "
                                            "game write there, " + help + "."});
    }
}

}  // namespace

std::string corvane_unreadable_file_sentence(const std::string &where, const std::string &why, bool there)
{
    return "The file " + where + (there ? " is there but cannot be read (" : " cannot be reached (") + why + ").";
}

void corvane_check_player_files(const char *config_path)
{
    s_check.found.clear();
    s_check.headline.clear();
    s_check.note.clear();
    std::set<std::string> unread;
    look_at_battery_save(&unread);
    look_at_slots(&unread);
    look_at_writes(config_path, unread);
    if (s_check.found.empty())
        return;
    s_check.headline = s_check.found.front().headline;
    for (const Finding &f : s_check.found)
        s_check.note += (s_check.note.empty() ? "" : " ") + f.note;
    if (s_check.found.size() > 1)
        s_check.headline += " (More below.)";
}

const char *corvane_player_files_toast()
{
    return s_check.found.empty() ? nullptr : s_check.found.front().toast.c_str();
}

const char *corvane_player_files_headline()
{
    return s_check.found.empty() ? nullptr : s_check.headline.c_str();
}

const char *corvane_player_files_note()
{
    return s_check.found.empty() ? nullptr : s_check.note.c_str();
}

void corvane_forget_player_files()
{
    s_check = PlayerFilesCheck{};
}
