// Platform file words on POSIX: a path is looked at along the platform's one walk of a path (the walk a
// write makes, or, for a read, the same walk following every link), so the message names the very name that
// stops a reader or a writer, where the system only says "No such file or directory" for all of them. Any
// thread; no state.
#include "platform/platform_file_words.h"

#include "platform/platform_file_walk.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// path as an absolute path, links not followed: a relative one is joined to the working directory.
std::string absolute_path(const char *path)
{
    if (path[0] == '/')
        return path;
    std::vector<char> cwd(PATH_MAX + 1);
    if (!getcwd(cwd.data(), cwd.size()))
        return path;
    std::string joined = cwd.data();
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    return joined + path;
}

std::string folder_of(const std::string &path)
{
    const char *separator = platform_last_path_separator(path.c_str());
    if (!separator || separator == path.c_str())
        return "/";
    return path.substr(0, (size_t)(separator - path.c_str()));
}

void copy_to(char *out, size_t size, const std::string &text)
{
    if (out && size)
        std::snprintf(out, size, "%s", text.c_str());
}

// Whether the link at path lies in a folder of its owner's that no one else may change: the owner's own
// arrangement, not a link planted in a folder others share.
bool in_owners_own_folder(const std::string &link, unsigned owner)
{
    struct stat folder;
    return lstat(folder_of(link).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) && folder.st_uid == owner &&
           (folder.st_mode & 022) == 0;
}

PlatformPathBlock stop(PlatformPathLook *look, PlatformPathBlock block, int error, const std::string &at,
                       bool at_name)
{
    look->block = block;
    look->error = error;
    look->at_name = at_name;
    copy_to(look->at, sizeof look->at, at);
    return block;
}

// What the walk found in the way, as a look's block.
PlatformPathBlock stopped_walk(PlatformPathLook *look, const FileWalk &w, const std::string &full)
{
    switch (w.stop) {
    case WalkStop::kMissing:
        return stop(look, kPathMissing, w.error, w.at, false);
    case WalkStop::kLinkNowhere:
        copy_to(look->leads_to, sizeof look->leads_to, w.leads_to);
        return stop(look, kPathLinkNowhere, w.error, w.at_name ? full : w.at, w.at_name);
    case WalkStop::kNotFolder:
        return stop(look, kPathNotFolder, w.error, w.at, false);
    case WalkStop::kLinkCircle:
        return stop(look, kPathLinkCircle, w.error, w.at_name ? full : w.at, w.at_name);
    case WalkStop::kClosed:
        return stop(look, kPathClosed, w.error, w.at, false);
    case WalkStop::kEndsInFolder:
        return stop(look, kPathRefused, EISDIR, full, true);
    case WalkStop::kLinkRefused:
    case WalkStop::kOther:
    case WalkStop::kNone:
        break;
    }
    return stop(look, kPathRefused, w.error ? w.error : EIO, w.at_name || w.at.empty() ? full : w.at,
                w.at_name || w.at.empty());
}

// Looks along path with the walk a read (every link followed) or a write (links checked) makes.
PlatformPathBlock look_along(const char *path, WalkLinks links, PlatformPathLook *look)
{
    *look = PlatformPathLook{};
    if (!path || !path[0])
        return stop(look, kPathRefused, EINVAL, "", true);
    const std::string full = absolute_path(path);
    FileWalk w;
    if (!walk_path(path, links, WalkEnd::kFollow, &w))
        return stopped_walk(look, w, full);
    if (!w.exists && w.name_was_link) {
        copy_to(look->leads_to, sizeof look->leads_to, w.leads_to);
        return stop(look, kPathLinkNowhere, ENOENT, full, true);
    }
    if (!w.exists)
        return stop(look, kPathMissing, ENOENT, full, true);
    // Every name stands: what is left is the file's own refusal (no read permission, a folder, a pipe).
    const int fd = platform_open_regular_file(path);
    if (fd < 0)
        return stop(look, errno == ENOENT ? kPathMissing : kPathRefused, errno, full, true);
    close(fd);
    copy_to(look->at, sizeof look->at, full);
    look->at_name = true;
    return kPathClear;
}

std::string system_words(int error)
{
    switch (error) {
    case EISDIR:
        return "it is a folder";
    case EINVAL:
        return "it is not a regular file";
    default:
        return std::strerror(error);
    }
}

std::string full_words(const PlatformPathLook &look)
{
    const std::string subject = look.at_name ? "it" : look.at;
    switch (look.block) {
    case kPathClear:
        return "";
    case kPathMissing:
        return look.at_name ? std::strerror(ENOENT) : "the folder " + std::string(look.at) + " is not there";
    case kPathLinkNowhere:
        return subject + " is a link to " + (look.leads_to[0] ? look.leads_to : "a name") +
               ", which cannot be reached: " + std::strerror(look.error);
    case kPathNotFolder:
        return std::string(look.at) + " is not a folder";
    case kPathLinkCircle:
        return subject + " is a link whose links go round in a circle";
    case kPathClosed:
        return "the folder " + std::string(look.at) + " may not be opened: " + std::strerror(look.error);
    case kPathRefused:
        return look.at_name ? system_words(look.error) : std::string(look.at) + ": " + std::strerror(look.error);
    }
    return std::strerror(look.error);
}

std::string brief_words(const PlatformPathLook &look)
{
    const std::string name = platform_path_final_component(look.at);
    switch (look.block) {
    case kPathClear:
        return "";
    case kPathMissing:
        return look.at_name ? std::strerror(ENOENT) : name + " is not there";
    case kPathLinkNowhere:
        return look.at_name ? "its link leads nowhere" : "link " + name + " leads nowhere";
    case kPathNotFolder:
        return name + " is not a folder";
    case kPathLinkCircle:
        return "links in a circle";
    case kPathClosed:
        return "no entry to " + name;
    case kPathRefused:
        return look.at_name ? system_words(look.error) : name + ": " + std::strerror(look.error);
    }
    return std::strerror(look.error);
}

}  // namespace

PlatformPathBlock platform_look_at_path(const char *path, PlatformPathLook *look)
{
    return look_along(path, WalkLinks::kAll, look);
}

int platform_read_kept_file(const char *path, size_t max_bytes, uint8_t **data, size_t *length)
{
    const int status = platform_read_whole_file(path, max_bytes, data, length);
    if (status != kPlatformReadMissing)
        return status;
    PlatformPathLook look;
    const PlatformPathBlock block = platform_look_at_path(path, &look);
    if (block == kPathMissing) {
        errno = ENOENT;
        return kPlatformReadMissing;
    }
    // Something stands there after all (a link that leads nowhere, or a file that came meanwhile).
    errno = look.error ? look.error : ENOENT;
    return kPlatformReadFailed;
}

void platform_path_block_words(const PlatformPathLook *look, bool brief, char *out, size_t size)
{
    if (!look) {
        copy_to(out, size, "");
        return;
    }
    copy_to(out, size, brief ? brief_words(*look) : full_words(*look));
}

void platform_unreadable_words(const char *path, int error, bool brief, char *out, size_t size)
{
    PlatformPathLook look;
    if (platform_look_at_path(path, &look) == kPathClear)
        copy_to(out, size, system_words(error ? error : EIO));
    else
        platform_path_block_words(&look, brief, out, size);
}

bool platform_write_failure_words(const char *path, int error, char *file, size_t file_size, char *why,
                                  size_t why_size)
{
    const std::string full = path && path[0] ? absolute_path(path) : "";
    if (error == ENOENT || error == ENOTDIR || error == ELOOP) {
        PlatformPathLook look;
        const PlatformPathBlock block = look_along(path, WalkLinks::kChecked, &look);
        // The file itself missing says nothing more than the system's words; anything on the way does.
        if (block != kPathClear && !(block == kPathMissing && look.at_name)) {
            copy_to(file, file_size, full);
            copy_to(why, why_size, full_words(look));
            return false;
        }
    }
    // A link the write may not follow: "Permission denied" would send the player to the wrong file.
    if (error == EACCES) {
        PlatformReplaceCheck check;
        char said[8192], lifts[8192];
        if (!platform_check_replacement(path, &check) && check.obstacle == kReplaceLinkRefused &&
            platform_replace_check_words(&check, said, sizeof said, lifts, sizeof lifts)) {
            copy_to(file, file_size, full);
            copy_to(why, why_size, said);
            return false;
        }
    }
    char target[4096];
    const bool through_link = platform_replacement_path(path, target, sizeof target) && full != target;
    copy_to(file, file_size, through_link ? std::string(target) : full);
    std::string words = system_words(error);
    if (through_link)
        words += "; " + full + " leads there";
    copy_to(why, why_size, words);
    return through_link;
}

namespace {

// A path as one word for the shell: in single quotes, a quote inside written as '\''.
std::string shell_quoted(const std::string &path)
{
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string user_called(unsigned uid)
{
    char name[256];
    platform_user_name(uid, name, sizeof name);
    return name;
}

}  // namespace

bool platform_replace_check_words(const PlatformReplaceCheck *check, char *why, size_t why_size, char *help,
                                  size_t help_size)
{
    copy_to(why, why_size, "");
    copy_to(help, help_size, "");
    if (!check)
        return false;
    const std::string at = check->blocker, word = shell_quoted(at), owner = user_called(check->owner);
    const std::string me = user_called((unsigned)geteuid());
    const bool mine = check->owner == (unsigned)geteuid();
    std::string said, lifts;
    switch (check->obstacle) {
    case kReplaceFolderNotWritable:
        if (check->error == EROFS) {
            said = "the folder " + at + " is on a disk mounted read-only";
            lifts = "mount that disk for writing";
        } else if (mine) {
            said = "you (" + me + ") may not write in the folder " + at;
            lifts = "allow it with `chmod u+w " + word + "`";
        } else {
            said = "the folder " + at + " belongs to " + owner + ", and you (" + me + ") may not write in it";
            lifts = "take it over with `sudo chown -R " + me + ": " + word + "`";
        }
        break;
    case kReplaceMarkedReadOnly:
        if (mine) {
            said = at + " is marked read-only";
            lifts = "allow changes with `chmod u+w " + word + "`";
        } else {
            said = at + " belongs to " + owner + " and is marked read-only";
            lifts = "take it over with `sudo chown " + me + ": " + word + "` and `chmod u+w " + word + "`";
        }
        break;
    case kReplaceOthersInStickyFolder:
        said = at + " belongs to " + owner + ", in a folder where only a file's owner may replace it";
        lifts = "take it over with `sudo chown " + me + ": " + word + "`";
        break;
    case kReplaceImmutable:
        said = at + " is marked as never to be changed";
        lifts = "allow changes with `sudo chattr -i -a " + word + "`";
        break;
    case kReplaceFileNotWritable:
        if (mine) {
            said = at + " has other names, so it is changed where it stands, and you (" + me +
                   ") may not read and write it";
            lifts = "allow it with `chmod u+rw " + word + "`";
        } else {
            said = at + " belongs to " + owner + " and has other names, so it is changed where it stands, and you (" +
                   me + ") may not write it";
            lifts = "take it over with `sudo chown " + me + ": " + word + "`";
        }
        break;
    case kReplaceCutRewrite:
        said = std::string(check->target) +
               " was cut short while being rewritten, and its earlier bytes, kept whole in " + at +
               ", could not be put back";
        lifts = "let the game write " + shell_quoted(check->target) +
                " again (it puts them back as it starts), or copy " + word + " over it yourself";
        break;
    case kReplaceLinkRefused:
        if (check->error == ENOENT) {
            said = at + " is a link to " + (check->target[0] ? std::string(check->target) : "a file") +
                   ", which is not there";
            lifts = "reconnect the drive it is on or restore that file, or remove the link";
        } else if (check->error == ELOOP) {
            said = at + " leads round a circle of links";
            lifts = "point it at a file, or remove it";
        } else if (geteuid() == 0 && in_owners_own_folder(at, check->owner)) {
            // A run as root (with sudo, say) in a player's folder: the link is the player's own arrangement,
            // which root does not follow, as it would follow one that sends root's writes anywhere.
            said = at + " is a link of " + owner + "'s, and a run as root follows no link of another user's";
            lifts = "start the game as " + owner + ", without sudo";
        } else {
            // Another user's link: no command makes it trusted; the player decides where the file belongs.
            said = at + " is a link of " + owner + "'s in a folder others may write too, so it is not followed";
            lifts = "remove it, or make that link again yourself if the file belongs where it leads";
        }
        break;
    default:
        return false;
    }
    copy_to(why, why_size, said);
    copy_to(help, help_size, lifts);
    return true;
}
