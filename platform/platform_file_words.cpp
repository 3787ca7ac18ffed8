// Platform file words on POSIX: a path is looked at one name at a time from the root (stat, and lstat to
// tell a link from nothing), so the message can name the very name that stops a reader or a writer, where
// the system only says "No such file or directory" for all of them. Any thread; no state.
#include "platform/platform_file_words.h"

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

// The names of path, without empty and "." ones.
std::vector<std::string> names_of(const std::string &path)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".")
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

void copy_to(char *out, size_t size, const std::string &text)
{
    if (out && size)
        std::snprintf(out, size, "%s", text.c_str());
}

// Where the link at leads, absolute: the file its links end at where the platform can tell, else the
// link's own text joined to its folder.
std::string where_link_leads(const std::string &at)
{
    char resolved[4096];
    if (platform_replacement_path(at.c_str(), resolved, sizeof resolved))
        return resolved;
    std::vector<char> text(PATH_MAX + 1);
    ssize_t n = readlink(at.c_str(), text.data(), text.size() - 1);
    if (n <= 0)
        return "";
    std::string target(text.data(), (size_t)n);
    return target[0] == '/' ? target : folder_of(at) + "/" + target;
}

// Whether the link at path lies in a folder of its owner's that no one else may change: the owner's own
// arrangement, not a link planted in a folder others share.
bool in_owners_own_folder(const std::string &link, unsigned owner)
{
    struct stat folder;
    return stat(folder_of(link).c_str(), &folder) == 0 && folder.st_uid == owner && (folder.st_mode & 022) == 0;
}

bool is_link(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

PlatformPathBlock stop(PlatformPathLook *look, PlatformPathBlock block, int error, const std::string &at,
                       bool at_name)
{
    look->block = block;
    look->error = error;
    look->at_name = at_name;
    copy_to(look->at, sizeof look->at, at);
    if (block == kPathLinkNowhere || block == kPathLinkCircle)
        copy_to(look->leads_to, sizeof look->leads_to, where_link_leads(at));
    return block;
}

// What stopped stat at the name prefix (the last of the names looked at so far).
PlatformPathBlock stopped_at(PlatformPathLook *look, int error, const std::string &prefix, bool last)
{
    switch (error) {
    case ENOENT:
        return stop(look, is_link(prefix) ? kPathLinkNowhere : kPathMissing, error, prefix, last);
    case ELOOP:
        return stop(look, kPathLinkCircle, error, prefix, last);
    case ENOTDIR:
        // The names before it are folders (each was looked at): a link here leads through something else.
        return stop(look, is_link(prefix) ? kPathLinkNowhere : kPathNotFolder, error, prefix, last);
    case EACCES:
        return stop(look, kPathClosed, error, folder_of(prefix), false);
    default:
        return stop(look, kPathRefused, error, prefix, last);
    }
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
    *look = PlatformPathLook{};
    if (!path || !path[0])
        return stop(look, kPathRefused, EINVAL, "", true);
    const std::string full = absolute_path(path);
    const std::vector<std::string> names = names_of(full);
    std::string prefix;
    for (size_t i = 0; i < names.size(); i++) {
        prefix += "/" + names[i];
        const bool last = i + 1 == names.size();
        struct stat st;
        if (stat(prefix.c_str(), &st) != 0)
            return stopped_at(look, errno, prefix, last);
        if (!last && !S_ISDIR(st.st_mode))
            return stop(look, kPathNotFolder, ENOTDIR, prefix, false);
    }
    // Every name stands: what is left is the file's own refusal (no read permission, a folder, a pipe).
    const int fd = platform_open_regular_file(path);
    if (fd < 0)
        return stop(look, errno == ENOENT ? kPathMissing : kPathRefused, errno, full, true);
    close(fd);
    copy_to(look->at, sizeof look->at, full);
    look->at_name = true;
    return kPathClear;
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
        const PlatformPathBlock block = platform_look_at_path(path, &look);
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
