// Runs of the game in folders that really refuse its writes, for the end-to-end tests of where the program
// keeps its files: a folder owned by root (mode 0755) holds the game's executable and the demo cartridge,
// the program starts there as an unprivileged user (uid and gid 65534) through util-linux's setpriv, and
// XDG_DATA_HOME names a second root-owned folder that a test may hand to that user. Root ignores file
// permissions, so only a test running as root can drop them; skip_reason() says why a test cannot run.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host_child.h"

namespace hostchild {

constexpr uid_t kUnprivilegedUser = 65534;

// Every entry under folder (links not followed, the folder itself left out) that does not belong to the
// unprivileged user and group, as "name (uid:gid)": what a run as root took from that user.
inline std::vector<std::string> not_the_users(const std::filesystem::path &folder)
{
    std::vector<std::string> found;
    for (const std::filesystem::directory_entry &entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st {};
        if (lstat(entry.path().c_str(), &st) != 0 || st.st_uid != kUnprivilegedUser || st.st_gid != kUnprivilegedUser)
            found.push_back(std::filesystem::relative(entry.path(), folder).string() + " (" +
                            std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + ")");
    }
    return found;
}

// Drops this process to the unprivileged user for good; false when that fails.
inline bool drop_privileges()
{
    return setgroups(0, nullptr) == 0 && setgid(kUnprivilegedUser) == 0 && setuid(kUnprivilegedUser) == 0;
}

class UnprivilegedFolders {
public:
    static constexpr const char *kSetpriv = "/usr/bin/setpriv";

    // Lays the folders out below root (a fresh temporary folder); skip_reason() is empty when it worked.
    explicit UnprivilegedFolders(const std::filesystem::path &root)
    {
        namespace fs = std::filesystem;
        if (geteuid() != 0) {
            why_ = "not running as root: only root can start the program as a user that folders refuse";
            return;
        }
        if (access(kSetpriv, X_OK) != 0) {
            why_ = std::string(kSetpriv) + " (util-linux) is missing: no way to start the program unprivileged";
            return;
        }
        root_ = fs::canonical(root);
        fs::permissions(root_, fs::perms(0755));
        if (!can_enter(root_)) {
            why_ = "user 65534 cannot reach " + root_.string() + " (a folder above it is closed)";
            return;
        }
        program_ = root_ / "program";
        data_ = root_ / "data";
        for (const fs::path &folder : {program_, data_}) {
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms(0755));
        }
        fs::copy_file(testsupport::cartridge_dir() / "demo.sfc", program_ / "demo.sfc");
        fs::permissions(program_ / "demo.sfc", fs::perms(0644));
    }

    const std::string &skip_reason() const { return why_; }
    const std::filesystem::path &root() const { return root_; }
    const std::filesystem::path &program() const { return program_; }
    const std::filesystem::path &data() const { return data_; }

    // The data folder's root becomes the unprivileged user's own; false when it could not.
    bool let_user_write_data() const { return chown(data_.c_str(), kUnprivilegedUser, kUnprivilegedUser) == 0; }

    // The environment of every run: the data folder's root, and a home folder that the user cannot write
    // either (so that no fallback hides a wrong choice), over `extra`.
    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) const
    {
        extra["XDG_DATA_HOME"] = data_.string();
        extra["HOME"] = program_.string();
        return extra;
    }

    // exe installed as "voltaris" in the program folder (once) and started there as the unprivileged user.
    Running start(const std::string &exe, const std::vector<std::string> &args,
                  const std::map<std::string, std::string> &env) const
    {
        std::filesystem::path installed = program_ / "voltaris";
        if (!std::filesystem::exists(installed))
            install(exe, program_, "voltaris");
        std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", installed.string()};
        all.insert(all.end(), args.begin(), args.end());
        return hostchild::start(kSetpriv, all, program_, environment(env));
    }

private:
    // Whether the unprivileged user can enter path (every folder above it searchable), asked in a child.
    static bool can_enter(const std::filesystem::path &path)
    {
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0)
            _exit(drop_privileges() && access(path.c_str(), X_OK) == 0 ? 0 : 1);
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string why_;
    std::filesystem::path root_, program_, data_;
};

}  // namespace hostchild
