// Links planted at names a writer picks for itself, for the tests that make sure such a name is never
// opened, followed or written through: each link leads to a file of its own in a folder outside the one
// written in (mode 0600, the test's user's), every other one to a name nothing stands under (a link that
// leads nowhere, which a careless create would make). After the writer ran, changes() lists what it did
// there: a file whose bytes, owner or mode changed, a file made where a link led nowhere, anything else
// that appeared in the outside folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testsupport {

class PlantedLinks {
public:
    // outside: an existing folder that holds nothing else.
    explicit PlantedLinks(std::filesystem::path outside) : outside_(std::move(outside)) {}

    // The file the next link leads to, made now (every other one left missing).
    std::filesystem::path next_target()
    {
        Target target;
        target.path = outside_ / ("target_" + std::to_string(targets_.size()));
        target.exists = targets_.size() % 2 == 0;
        if (target.exists) {
            target.bytes = "not the program's: " + target.path.filename().string() + "\n";
            write_text(target.path, target.bytes);
            chmod(target.path.c_str(), 0600);
            lstat(target.path.c_str(), &target.st);
        }
        targets_.push_back(target);
        return target.path;
    }

    // A link at link to the next target; owner (when not -1) is given to the link itself, as to a player
    // who planted it. False when the link could not be made (something is there already).
    bool plant(const std::filesystem::path &link, uid_t owner = (uid_t)-1)
    {
        const std::filesystem::path target = next_target();
        if (symlink(target.c_str(), link.c_str()) != 0)
            return false;
        return owner == (uid_t)-1 || lchown(link.c_str(), owner, owner) == 0;
    }

    size_t count() const { return targets_.size(); }

    // One line for each thing the writer did outside; empty when it did nothing there.
    std::vector<std::string> changes() const
    {
        std::vector<std::string> found;
        for (const Target &target : targets_) {
            const std::string name = target.path.filename().string();
            struct stat now {};
            const bool there = lstat(target.path.c_str(), &now) == 0;
            if (!target.exists) {
                if (there)
                    found.push_back(name + " was made where a link led nowhere");
                continue;
            }
            if (!there) {
                found.push_back(name + " is gone");
            } else if (!S_ISREG(now.st_mode) || now.st_ino != target.st.st_ino) {
                found.push_back(name + " is another file now");
            } else if (now.st_uid != target.st.st_uid || now.st_gid != target.st.st_gid) {
                found.push_back(name + " changed owner to " + std::to_string(now.st_uid) + ":" +
                                std::to_string(now.st_gid));
            } else if ((now.st_mode & 07777) != (target.st.st_mode & 07777)) {
                found.push_back(name + " changed mode");
            } else if (read_text(target.path) != target.bytes) {
                found.push_back(name + " changed bytes");
            }
        }
        for (const std::string &name : file_names(outside_))
            if (name.rfind("target_", 0) != 0)
                found.push_back(name + " appeared outside");
        return found;
    }

private:
    struct Target {
        std::filesystem::path path;
        bool exists = false;
        std::string bytes;
        struct stat st {};
    };
    std::filesystem::path outside_;
    std::vector<Target> targets_;
};

}  // namespace testsupport
