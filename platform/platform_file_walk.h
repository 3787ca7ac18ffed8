// Platform file walk (inside platform/ only): the one way a path is followed, name by name from "/" or the
// working directory, for every write of the player's files and for every message about one, so a message
// names exactly what stopped the write or the read. Each folder is entered by a descriptor; a link is read
// on the very descriptor whose owner was checked, so it cannot be swapped between the look and the reading.
// A write follows a link only as the system's own rule for links in shared folders would, widened to every
// folder that others than its owner may write; a read follows every link, as opening the file would.
// Threading: any thread; the test hook is set by tests only.
#pragma once

#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

// How the walk takes links.
enum class WalkLinks {
    kChecked, // a write: each link is followed only when link_trusted says so (EACCES otherwise)
    kAll,     // a read: every link is followed
};

// What the walk does with the path's last name.
enum class WalkEnd {
    kFollow, // a link there is followed to what it leads to (links at the end of links too)
    kName,   // the name itself is what the walk reaches, even when it is a link
};

// Where a walk stopped before reaching its last name.
enum class WalkStop {
    kNone,         // the walk reached the last name (which may not exist: see FileWalk::exists)
    kMissing,      // `at` is not there, and no link's text named it: a folder not made yet
    kLinkNowhere,  // `at` is a link whose text leads to a name that is not there, or through a non-folder
    kNotFolder,    // `at` stands on the way as something other than a folder
    kLinkCircle,   // the links starting at `at` go round (or are more than the system follows)
    kClosed,       // the folder `at` may not be searched by this process's user
    kLinkRefused,  // `at` is a link a write may not follow
    kEndsInFolder, // the path (or a link at its end) names a folder: "", "." or ".." last
    kOther,        // any other failure: `error` says
};

struct FileWalk {
    int dir = -1;        // the folder of the last name (O_PATH), when the walk reached it
    std::string name;    // the last name, in dir
    bool exists = false; // something stands under name in dir (st tells what; a link with WalkEnd::kName)
    struct stat st {};
    int links_followed = 0;     // links on the whole way, folder links included
    bool name_was_link = false; // the last name (or a link it led to) was a link that was followed; when
                                // nothing stands where it leads, `at` is that link and `leads_to` where

    // The last link followed or refused: its absolute path and owner.
    std::string last_link;
    uid_t last_link_owner = 0;

    WalkStop stop = WalkStop::kNone;
    int error = 0;        // the errno of the stop
    std::string at;       // absolute path (links not followed) of what stopped the walk
    bool at_name = false; // `at` is the path's own last name (or a link that stood there), not a folder
    std::string leads_to; // for kLinkNowhere: where the link leads, as an absolute path
    uid_t at_owner = 0;   // for kLinkRefused and kLinkCircle: the owner of the link at `at`

    FileWalk() = default;
    FileWalk(const FileWalk &) = delete;
    FileWalk &operator=(const FileWalk &) = delete;
    ~FileWalk();
};

// Walks path (relative to the working directory unless it starts with "/"). True when the walk reached the
// last name (w->dir and w->name set, w->exists telling whether something is there); false with errno and
// w->stop, w->at and friends saying what stopped it.
bool walk_path(const char *path, WalkLinks links, WalkEnd end, FileWalk *w);

// Whether a write may follow the link `link` found in the folder `folder`. A program that is not root
// follows it unless the folder may be written by others than its owner (a group or other write bit) and
// the link belongs neither to this user, nor to root, nor to the folder's owner; root follows only root's
// own links, or links in folders that only root may change.
bool link_trusted(const struct stat &link, const struct stat &folder);

// The absolute path of what an open descriptor stands for, as the system knows it ("" when unknown).
std::string path_of_descriptor(int fd);
// folder + "/" + name, without doubling the root's slash.
std::string joined_path(const std::string &folder, std::string_view name);

// Test hook: called between the check of a link's owner and the reading of the link, with the folder's
// descriptor and the link's name; a test swaps the link there to show that what is read is what was
// checked. Null (the default) does nothing.
typedef void (*WalkLinkHook)(int dir, const char *name);
void walk_set_link_hook(WalkLinkHook hook);
