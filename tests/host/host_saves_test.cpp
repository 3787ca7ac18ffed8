// Battery saves and state slots over whole runs of the game's executable (copied into its own directory,
// SDL's dummy drivers): a cartridge other than the game's, played after it, keeps its files in a folder of
// its own and leaves the game's byte for byte; the run reports which code ran; a battery save that is a
// link, cleared from the launcher, starts the next run afresh and is saved through the link; and an
// old-name battery file survives a migration on a full disk and is migrated by the next run.
#include <gtest/gtest.h>

#include "host_child.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string game_exe()
{
#ifdef CORVANE_VOLTARIS_EXE
    return CORVANE_VOLTARIS_EXE;
#else
    return "";
#endif
}

fs::path demo_rom()
{
    return testsupport::cartridge_dir() / "demo.sfc";
}

hostchild::Result run_frames(const fs::path &exe, const fs::path &rom, const fs::path &dir, int frames)
{
    return hostchild::run(exe, {rom.string()}, dir, {{"CORVANE_RUN_FRAMES", std::to_string(frames)}});
}

// The word after "implementation=" in the run's frame service breadcrumb; empty without one.
std::string implementation_of(const std::string &err)
{
    const std::string key = "] frame service: implementation=";
    size_t at = err.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    return err.substr(at, err.find(' ', at) - at);
}

class GameSaves : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    fs::path exe;

    void SetUp() override
    {
        if (game_exe().empty())
            GTEST_SKIP() << "the game's executable is not part of this build";
        ASSERT_TRUE(fs::exists(demo_rom())) << "demo.sfc was not built";
        exe = hostchild::install(game_exe(), dir.path(), "voltaris");
    }

    void enable_autosave()
    {
        std::string config = hostchild::read_text(dir / "config.ini");
        size_t at = config.find("Autosave = 0");
        ASSERT_NE(at, std::string::npos) << config;
        config.replace(at, 12, "Autosave = 1");
        testsupport::write_file(dir / "config.ini", std::vector<uint8_t>(config.begin(), config.end()));
    }
};

TEST_F(GameSaves, PublicCartridgeAfterTheGameLeavesTheGamesBatterySaveAlone)
{
    fs::path roms = testsupport::testroms_dir();
    if (roms.empty())
        GTEST_SKIP() << "../shared/testroms is absent: no public test cartridge to run";
    // A SuperFX test board: its 64 KiB of cartridge RAM is saved like any battery RAM.
    fs::path cart = roms / "CHIP/GSU/GSUTest/ADD/GSUADD.sfc";
    if (!fs::exists(cart))
        GTEST_SKIP() << cart << " is absent";

    hostchild::Result game = run_frames(exe, demo_rom(), dir.path(), 10);
    ASSERT_EQ(game.status, 0) << game.err;
    EXPECT_EQ(implementation_of(game.err), "HLE") << game.err;
    std::vector<uint8_t> game_save = testsupport::read_file(dir / "saves/save.srm");
    ASSERT_FALSE(game_save.empty()) << game.err;

    hostchild::Result other = run_frames(exe, cart, dir.path(), 10);
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(testsupport::read_file(dir / "saves/save.srm"), game_save);
    EXPECT_FALSE(fs::exists(dir / "saves/save.srm.bak")) << "the game's battery save was never rotated";
    EXPECT_EQ(testsupport::read_file(dir / "saves/GSUADD/save.srm").size(), 65536u) << other.err;
    EXPECT_TRUE(hostchild::contains(other.err, "is not the game's image: its battery save and save states go to "
                                               "saves/GSUADD/\n"))
        << other.err;
    EXPECT_EQ(implementation_of(other.err), "interpreter") << other.err;
}

// A copy of the game's image with one byte of padding changed: a foreign image that still runs, keeps
// its counters in battery RAM and writes slot 0 at exit like the game.
TEST_F(GameSaves, ForeignCopyOfTheDemoKeepsItsBatterySaveAndSlotApart)
{
    std::vector<uint8_t> image = testsupport::read_file(demo_rom());
    ASSERT_EQ(image.size(), 2u << 20);
    ASSERT_EQ(image.back(), 0xFF) << "the last byte of the image is expected to be padding";
    image.back() = 0x5A;
    testsupport::write_file(dir / "My Demo (copy).sfc", image);

    hostchild::Result first = run_frames(exe, demo_rom(), dir.path(), 3);  // writes config.ini
    ASSERT_EQ(first.status, 0) << first.err;
    enable_autosave();
    hostchild::Result game = run_frames(exe, demo_rom(), dir.path(), 10);
    ASSERT_EQ(game.status, 0) << game.err;
    std::vector<uint8_t> game_save = testsupport::read_file(dir / "saves/save.srm");
    std::vector<uint8_t> game_bak = testsupport::read_file(dir / "saves/save.srm.bak");
    std::vector<uint8_t> game_slot = testsupport::read_file(dir / "saves/save0.sav");
    ASSERT_FALSE(game_save.empty());
    ASSERT_FALSE(game_bak.empty());
    ASSERT_FALSE(game_slot.empty()) << game.err;

    hostchild::Result other = run_frames(exe, dir / "My Demo (copy).sfc", dir.path(), 10);
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_TRUE(hostchild::contains(other.err, "go to saves/My_Demo__copy_/\n")) << other.err;
    EXPECT_EQ(implementation_of(other.err), "interpreter") << other.err;
    EXPECT_EQ(testsupport::read_file(dir / "saves/save.srm"), game_save);
    EXPECT_EQ(testsupport::read_file(dir / "saves/save.srm.bak"), game_bak);
    EXPECT_EQ(testsupport::read_file(dir / "saves/save0.sav"), game_slot);
    EXPECT_EQ(testsupport::read_file(dir / "saves/My_Demo__copy_/save.srm").size(), game_save.size());
    EXPECT_TRUE(fs::exists(dir / "saves/My_Demo__copy_/save0.sav"));
}

// The battery save a link into a synced folder, cleared from the launcher: the link stays, the progress
// is kept beside the file it leads to, and the game's next run starts from no progress (its battery save
// then is what a first run leaves) and saves through the link again, the cleared progress still in the
// backup.
TEST_F(GameSaves, ALinkedBatterySaveClearedFromTheLauncherStartsAfreshAndIsSavedThroughTheLink)
{
    testsupport::TempDir reference;
    fs::path reference_exe = hostchild::install(game_exe(), reference.path(), "voltaris");
    ASSERT_EQ(run_frames(reference_exe, demo_rom(), reference.path(), 10).status, 0);
    const std::vector<uint8_t> after_one_run = testsupport::read_file(reference / "saves/save.srm");
    ASSERT_EQ(run_frames(reference_exe, demo_rom(), reference.path(), 10).status, 0);
    const std::vector<uint8_t> after_two_runs = testsupport::read_file(reference / "saves/save.srm");
    ASSERT_NE(after_one_run, after_two_runs) << "the demo counts its starts in battery RAM";

    fs::create_directories(dir / "saves");
    fs::create_directories(dir / "sync");
    testsupport::write_file(dir / "sync/progress.srm", after_two_runs);
    fs::create_symlink("../sync/progress.srm", dir / "saves/save.srm");
    const std::string save = (dir / "saves/save.srm").string();
    auto model = std::make_unique<LauncherModel>();
    std::memset(model.get(), 0, sizeof(LauncherModel));
    model->sram_path = save.c_str();
    ASSERT_TRUE(launcher_model_clear_sram(model.get()));
    ASSERT_TRUE(fs::is_symlink(dir / "saves/save.srm"));
    EXPECT_EQ(testsupport::read_file(dir / "sync/progress.srm.bak"), after_two_runs);

    hostchild::Result run = run_frames(exe, demo_rom(), dir.path(), 10);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(hostchild::contains(run.err, "Error reading")) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir / "saves/save.srm"));
    EXPECT_EQ(fs::read_symlink(dir / "saves/save.srm"), fs::path("../sync/progress.srm"));
    EXPECT_EQ(testsupport::read_file(dir / "sync/progress.srm"), after_one_run) << "no progress was read";
    EXPECT_EQ(testsupport::read_file(dir / "sync/progress.srm.bak"), after_two_runs);
    EXPECT_EQ(testsupport::file_names(dir / "sync"), (std::vector<std::string>{"progress.srm", "progress.srm.bak"}));
}

// Mounts a small tmpfs on a directory for the life of the record; mounted() is false when the system
// does not allow it.
class SmallDisk {
public:
    SmallDisk(const fs::path &where, const char *size) : where_(where)
    {
        fs::create_directories(where);
        mounted_ = mount("tmpfs", where.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
        error_ = errno;
    }
    ~SmallDisk()
    {
        if (mounted_)
            umount2(where_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return mounted_; }
    int error() const { return error_; }

private:
    fs::path where_;
    bool mounted_ = false;
    int error_ = 0;
};

// Writes a file until the disk has no room left; true when it ran out of room (and not for another reason).
bool fill_disk(const fs::path &file)
{
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::vector<uint8_t> block(4096, 0xAB);
    int error = 0;
    for (;;) {
        ssize_t n = write(fd, block.data(), block.size());
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    close(fd);
    return error == ENOSPC;
}

TEST_F(GameSaves, MigrationOnAFullDiskKeepsTheOldFileAndTheNextRunCopiesIt)
{
    // What the game's battery save holds after one run and after two, from a directory of its own.
    testsupport::TempDir reference;
    fs::path reference_exe = hostchild::install(game_exe(), reference.path(), "voltaris");
    ASSERT_EQ(run_frames(reference_exe, demo_rom(), reference.path(), 10).status, 0);
    std::vector<uint8_t> after_one_run = testsupport::read_file(reference / "saves/save.srm");
    ASSERT_EQ(run_frames(reference_exe, demo_rom(), reference.path(), 10).status, 0);
    std::vector<uint8_t> after_two_runs = testsupport::read_file(reference / "saves/save.srm");
    ASSERT_FALSE(after_one_run.empty());
    ASSERT_NE(after_one_run, after_two_runs) << "the demo counts its starts in battery RAM";

    SmallDisk disk(dir / "saves", "128k");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << std::strerror(disk.error())
                     << "): the full-disk case is left to the write-fault test";
    // The battery save under the name an earlier version used, on a disk with no room left.
    testsupport::write_file(dir / "saves/voltaris.srm", after_one_run);
    ASSERT_TRUE(fill_disk(dir / "saves/filler"));

    hostchild::Result full = run_frames(exe, demo_rom(), dir.path(), 10);
    EXPECT_TRUE(hostchild::contains(full.err, "[saves] could not migrate legacy saves/voltaris.srm -> saves/save.srm"))
        << full.err;
    EXPECT_FALSE(hostchild::contains(full.err, "migrated legacy")) << full.err;
    EXPECT_EQ(testsupport::read_file(dir / "saves/voltaris.srm"), after_one_run);
    EXPECT_FALSE(fs::exists(dir / "saves/save.srm")) << "nothing that would stop the next run from trying again";
    EXPECT_EQ(testsupport::file_names(dir / "saves"), (std::vector<std::string>{"filler", "voltaris.srm"}));
    // Its own battery save at exit cannot be written either, and the run says so.
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_TRUE(hostchild::contains(full.err, "] shutdown: writing the battery save FAILED\n")) << full.err;

    fs::remove(dir / "saves/filler");
    hostchild::Result roomy = run_frames(exe, demo_rom(), dir.path(), 10);
    ASSERT_EQ(roomy.status, 0) << roomy.err;
    EXPECT_TRUE(hostchild::contains(roomy.err, "[saves] migrated legacy saves/voltaris.srm -> saves/save.srm\n"))
        << roomy.err;
    EXPECT_EQ(testsupport::read_file(dir / "saves/voltaris.srm"), after_one_run);
    // The run went on from the player's save, exactly as the game's second run does.
    EXPECT_EQ(testsupport::read_file(dir / "saves/save.srm"), after_two_runs);
}

// At exit on a full disk: the battery save with its .bak and the autosaved slot 0 stay as the last good
// run left them and the run ends with status 1; the next run with room writes them again.
TEST_F(GameSaves, AFullDiskAtExitKeepsEveryOldSave)
{
    SmallDisk disk(dir / "saves", "4m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << std::strerror(disk.error())
                     << "): the full-disk cases are left to the write-fault tests";
    ASSERT_EQ(run_frames(exe, demo_rom(), dir.path(), 3).status, 0);  // writes config.ini and save.srm
    enable_autosave();
    hostchild::Result good = run_frames(exe, demo_rom(), dir.path(), 10);
    ASSERT_EQ(good.status, 0) << good.err;
    // The autosave into slot 0 leaves its thumbnail beside it.
    const std::vector<std::string> files = {"save.srm", "save.srm.bak", "save0.sav", "save0.sav.thumb"};
    ASSERT_EQ(testsupport::file_names(dir / "saves"), files);
    std::vector<std::vector<uint8_t>> kept;
    for (const std::string &file : files)
        kept.push_back(testsupport::read_file(dir / "saves" / file));
    ASSERT_NE(kept[0], kept[1]) << "the demo counts its starts in battery RAM";

    ASSERT_TRUE(fill_disk(dir / "saves/filler"));
    hostchild::Result full = run_frames(exe, demo_rom(), dir.path(), 10);
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_TRUE(hostchild::contains(full.err, "] shutdown: saving slot 0 FAILED\n")) << full.err;
    EXPECT_TRUE(hostchild::contains(full.err, "] shutdown: writing the battery save FAILED\n")) << full.err;
    for (size_t k = 0; k < files.size(); k++)
        EXPECT_EQ(testsupport::read_file(dir / "saves" / files[k]), kept[k]) << files[k];
    EXPECT_EQ(testsupport::file_names(dir / "saves"),
              (std::vector<std::string>{"filler", "save.srm", "save.srm.bak", "save0.sav", "save0.sav.thumb"}));

    fs::remove(dir / "saves/filler");
    hostchild::Result roomy = run_frames(exe, demo_rom(), dir.path(), 10);
    ASSERT_EQ(roomy.status, 0) << roomy.err;
    EXPECT_EQ(testsupport::read_file(dir / "saves/save.srm.bak"), kept[0]) << "rotated once, by this run";
    EXPECT_EQ(testsupport::file_names(dir / "saves"), files);
}

}  // namespace
