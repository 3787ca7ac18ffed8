// Battery save and save slots with real files in a temporary working directory: root settings, slot
// names, the folder of a foreign image, the save.srm .bak rotation, short files, legacy migration
// (and its failure on a write that stops short), slot save/load through snapshot files, and fault
// injection (a write that fails half-way keeps the previous files intact).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/snes.h"
#include "platform/platform_files.h"
#include "runtime/battery_save.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/snapshot.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Every later file replacement writes at most this many bytes, then fails as on a full disk.
void fail_writes_after(int64_t bytes)
{
    PlatformFileFaults faults = {bytes, false, false};
    platform_files_set_faults(&faults);
}

// Runs each test inside its own temporary directory, since the save root is relative.
class BatterySaveTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    fs::path old_cwd;
    std::vector<uint8_t> sram;
    uint8_t *old_sram = nullptr;
    uint32_t old_size = 0;

    void SetUp() override
    {
        old_cwd = fs::current_path();
        fs::current_path(dir.path());
        RtlSetSaveRoot(nullptr);
        RtlSetQuickSaveRoot(nullptr);
        RtlSetImageSaveFolder(nullptr);
        old_sram = g_sram;
        old_size = g_sram_size;
        platform_files_set_faults(nullptr);
    }

    void TearDown() override
    {
        platform_files_set_faults(nullptr);
        g_sram = old_sram;
        g_sram_size = old_size;
        RtlSetSaveRoot(nullptr);
        RtlSetQuickSaveRoot(nullptr);
        RtlSetImageSaveFolder(nullptr);
        RtlRegisterGame(nullptr);
        fs::current_path(old_cwd);
    }

    void use_sram(size_t size, uint8_t fill)
    {
        sram.assign(size, fill);
        g_sram = sram.data();
        g_sram_size = (uint32_t)size;
    }

    static std::string slot_path(int slot)
    {
        char buffer[kSavePathSize];
        RtlSaveSlotPath(slot, buffer, sizeof(buffer));
        return buffer;
    }

    static std::string sram_path()
    {
        char buffer[kSavePathSize];
        RtlSramFilePath(buffer, sizeof(buffer));
        return buffer;
    }

    static void use_title(const char *title)
    {
        static RtlGameInfo titled{};
        titled.title = title;
        RtlRegisterGame(&titled);
    }
};

TEST_F(BatterySaveTest, RootsAreNormalised)
{
    struct Case {
        const char *in;
        const char *root;
    } cases[] = {
        {"saves/", "saves"}, {"/", "/"}, {"", "saves"}, {nullptr, "saves"}, {"a//\\", "a"}, {"saves/p2", "saves/p2"},
    };
    for (const Case &c : cases) {
        RtlSetSaveRoot(c.in);
        EXPECT_STREQ(RtlSaveRoot(), c.root) << (c.in ? c.in : "(null)");
    }
    std::string longer(200, 'x');
    RtlSetSaveRoot(longer.c_str());
    EXPECT_EQ(std::string(RtlSaveRoot()), std::string(95, 'x'));
    RtlSetQuickSaveRoot("quick/");
    EXPECT_STREQ(RtlQuickSaveRoot(), "quick");
}

TEST_F(BatterySaveTest, SlotNamesFollowPrefixTitleAndQuickRoot)
{
    RtlRegisterGame(snes_generic_frame_driver_game_info("demo"));
    EXPECT_EQ(slot_path(3), "saves/save3.sav");
    EXPECT_EQ(slot_path(12), "saves/savequick.sav");
    RtlSetQuickSaveRoot("quick/");
    EXPECT_EQ(slot_path(12), "quick/savequick.sav");
    EXPECT_EQ(slot_path(0), "saves/save0.sav");

    static RtlGameInfo titled{};
    titled.title = "voltaris";
    RtlRegisterGame(&titled);
    RtlSetQuickSaveRoot(nullptr);
    EXPECT_EQ(slot_path(4), "saves/voltaris_save4.sav");
    EXPECT_EQ(slot_path(12), "saves/voltaris_quick.sav");
    RtlRegisterGame(nullptr);
    EXPECT_EQ(slot_path(5), "saves/save5.sav");
    EXPECT_EQ(slot_path(12), "saves/quick.sav");

    char small[8];
    EXPECT_EQ(RtlSaveSlotPath(5, small, sizeof(small)), 15);
    EXPECT_STREQ(small, "saves/s");
    char srm[kSavePathSize];
    EXPECT_EQ(RtlSramFilePath(srm, sizeof(srm)), 14);
    EXPECT_STREQ(srm, "saves/save.srm");
}

TEST_F(BatterySaveTest, EnsureSaveDirCreatesNestedRoots)
{
    RtlSetSaveRoot("saves/p2");
    RtlSetQuickSaveRoot("quick");
    RtlEnsureSaveDir();
    EXPECT_TRUE(fs::is_directory("saves"));
    EXPECT_TRUE(fs::is_directory("saves/p2"));
    EXPECT_TRUE(fs::is_directory("quick"));
}

TEST(ImageSaveFolder, NamesAreSafeStems)
{
    struct Case {
        const char *path;
        const char *folder;
    } cases[] = {
        {"/roms/Super Game (USA).sfc", "Super_Game__USA_"},
        {"C:\\roms\\hack.v1.2.smc", "hack_v1_2"},
        {"mixed/dirs\\Game-2_b.SFC", "Game-2_b"},
        {"plain", "plain"},
        {"/roms/Pok\xC3\xA9mon.sfc", "Pok__mon"},
        {"/roms/.sfc", "_sfc"},   // a leading dot starts the name, not an extension
        {"/roms/..sfc", "_"},     // stem "." must not name the folder itself
        {"/roms/..", "_"},
        {"/roms/.", "_"},
        {"/roms/", "image"},
        {".sfc/", "image"},
        {"", "image"},
        {nullptr, "image"},
        {"/roms/con.sfc", "con_"},
        {"NUL", "NUL_"},
        {"/roms/LPT1.smc", "LPT1_"},
        {"/roms/com9.sfc", "com9_"},
        {"/roms/COM10.sfc", "COM10"},
        {"/roms/CONSOLE.sfc", "CONSOLE"},
        {"/roms/COM0.sfc", "COM0"},
    };
    for (const Case &c : cases) {
        char folder[kSaveFolderMax + 2];
        size_t n = RtlImageSaveFolderName(c.path, folder, sizeof(folder));
        EXPECT_STREQ(folder, c.folder) << (c.path ? c.path : "(null)");
        EXPECT_EQ(n, std::strlen(c.folder));
    }

    std::string long_name = "/roms/" + std::string(200, 'a') + ".sfc";
    char folder[kSaveFolderMax + 2];
    EXPECT_EQ(RtlImageSaveFolderName(long_name.c_str(), folder, sizeof(folder)), (size_t)kSaveFolderMax);
    EXPECT_EQ(std::string(folder), std::string(kSaveFolderMax, 'a'));
    char small[4];
    EXPECT_EQ(RtlImageSaveFolderName("/roms/abcdef.sfc", small, sizeof(small)), 6u);
    EXPECT_STREQ(small, "abc");

    // Whatever the bytes of the name, the folder is one plain, non-empty component of safe characters.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; round++) {
        std::string name(random() % 12, 0);
        for (char &ch : name)
            ch = (char)(1 + random() % 255);
        char out[kSaveFolderMax + 2];
        RtlImageSaveFolderName(name.c_str(), out, sizeof(out));
        std::string got = out;
        EXPECT_FALSE(got.empty());
        EXPECT_NE(got, ".");
        EXPECT_NE(got, "..");
        for (char ch : got)
            EXPECT_TRUE(std::isalnum((unsigned char)ch) || ch == '-' || ch == '_') << got;
    }
}

TEST_F(BatterySaveTest, ForeignImageKeepsItsFilesInItsOwnFolder)
{
    use_title("voltaris");
    use_sram(2048, 0x11);
    ASSERT_TRUE(RtlWriteSram());
    std::vector<uint8_t> game_save = testsupport::read_file("saves/save.srm");
    ASSERT_EQ(game_save.size(), 2048u);

    RtlSetImageSaveFolder("/roms/Other Cart (E).sfc");
    EXPECT_STREQ(RtlSaveDir(), "saves/Other_Cart__E_");
    EXPECT_EQ(sram_path(), "saves/Other_Cart__E_/save.srm");
    EXPECT_EQ(slot_path(3), "saves/Other_Cart__E_/voltaris_save3.sav");
    EXPECT_EQ(slot_path(kSaveQuickSlot), "saves/Other_Cart__E_/voltaris_quick.sav");

    // Its battery save goes through the same .bak rotation, in its folder; the game's stays as it was.
    use_sram(2048, 0x22);
    ASSERT_TRUE(RtlWriteSram());
    use_sram(2048, 0x33);
    ASSERT_TRUE(RtlWriteSram());
    EXPECT_EQ(testsupport::read_file("saves/Other_Cart__E_/save.srm"), std::vector<uint8_t>(2048, 0x33));
    EXPECT_EQ(testsupport::read_file("saves/Other_Cart__E_/save.srm.bak"), std::vector<uint8_t>(2048, 0x22));
    EXPECT_EQ(testsupport::file_names("saves/Other_Cart__E_"), (Names{"save.srm", "save.srm.bak"}));
    EXPECT_EQ(testsupport::read_file("saves/save.srm"), game_save);
    EXPECT_FALSE(fs::exists("saves/save.srm.bak"));
    use_sram(2048, 0);
    RtlReadSram();
    EXPECT_EQ(sram, std::vector<uint8_t>(2048, 0x33)) << "it reads back its own battery save";

    // A quick root gets the image's folder below it as well.
    RtlSetQuickSaveRoot("quick");
    EXPECT_EQ(slot_path(kSaveQuickSlot), "quick/Other_Cart__E_/voltaris_quick.sav");
    RtlEnsureSaveDir();
    EXPECT_TRUE(fs::is_directory("quick/Other_Cart__E_"));

    // The game's own image again: the files are where they always were.
    RtlSetImageSaveFolder(nullptr);
    RtlSetQuickSaveRoot(nullptr);
    EXPECT_STREQ(RtlSaveDir(), "saves");
    EXPECT_EQ(sram_path(), "saves/save.srm");
    EXPECT_EQ(slot_path(kSaveQuickSlot), "saves/voltaris_quick.sav");
    RtlReadSram();
    EXPECT_EQ(sram, game_save);
}

TEST_F(BatterySaveTest, ForeignImageNeverTakesTheGamesLegacyFile)
{
    use_title("voltaris");
    use_sram(64, 0);
    fs::create_directory("saves");
    testsupport::write_file("saves/voltaris.srm", std::vector<uint8_t>(64, 0x66));
    RtlSetImageSaveFolder("/roms/other.sfc");
    RtlReadSram();
    EXPECT_EQ(sram, std::vector<uint8_t>(64, 0));
    EXPECT_FALSE(fs::exists("saves/save.srm"));
    EXPECT_FALSE(fs::exists("saves/other/save.srm"));
}

TEST_F(BatterySaveTest, WritesRotateThroughBakAndReadsFillTheSram)
{
    use_sram(8192, 0x11);
    ASSERT_TRUE(RtlWriteSram());
    use_sram(8192, 0x22);
    ASSERT_TRUE(RtlTryWriteSram());
    EXPECT_EQ(testsupport::read_file("saves/save.srm"), std::vector<uint8_t>(8192, 0x22));
    EXPECT_EQ(testsupport::read_file("saves/save.srm.bak"), std::vector<uint8_t>(8192, 0x11));
    EXPECT_EQ(testsupport::file_names("saves"), (Names{"save.srm", "save.srm.bak"}));

    use_sram(8192, 0x00);
    RtlReadSram();
    EXPECT_EQ(sram, std::vector<uint8_t>(8192, 0x22));

    // A short file fills the start and leaves the rest, with a message.
    testsupport::write_file("saves/save.srm", std::vector<uint8_t>(100, 0x33));
    testing::internal::CaptureStderr();
    RtlReadSram();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error reading saves/save.srm"), std::string::npos);
    EXPECT_EQ(sram[99], 0x33);
    EXPECT_EQ(sram[100], 0x22);
}

TEST_F(BatterySaveTest, NoSramTouchesNoFile)
{
    g_sram = nullptr;
    g_sram_size = 0;
    EXPECT_TRUE(RtlWriteSram());
    RtlReadSram();
    EXPECT_FALSE(fs::exists("saves"));
}

TEST_F(BatterySaveTest, FailedWritesKeepThePreviousBatterySave)
{
    use_sram(4096, 0x33);
    ASSERT_TRUE(RtlWriteSram());
    use_sram(4096, 0x44);
    ASSERT_TRUE(RtlWriteSram());  // save.srm and save.srm.bak both exist
    std::vector<uint8_t> srm = testsupport::read_file("saves/save.srm");
    std::vector<uint8_t> bak = testsupport::read_file("saves/save.srm.bak");
    ASSERT_NE(srm, bak);
    struct Case {
        PlatformFileFaults faults;
        const char *message;
    } cases[] = {
        {{2048, false, false}, "Unable to write saves/save.srm (No space left on device)\n"},
        {{-1, true, false}, "Unable to write saves/save.srm (Input/output error)\n"},
    };
    for (const Case &c : cases) {
        use_sram(4096, 0x55);
        platform_files_set_faults(&c.faults);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(RtlWriteSram());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        platform_files_set_faults(nullptr);
        EXPECT_EQ(testsupport::read_file("saves/save.srm"), srm) << c.message;
        EXPECT_EQ(testsupport::read_file("saves/save.srm.bak"), bak) << c.message;
        EXPECT_EQ(testsupport::file_names("saves"), (Names{"save.srm", "save.srm.bak"})) << c.message;
        EXPECT_EQ(sram, std::vector<uint8_t>(4096, 0x55)) << "the SRAM in memory is never changed by a write";
    }
}

// A battery save that is there but cannot be read: the run starts on empty progress (the SRAM as it was),
// says why in one line, and never writes over that file, also when it comes back during the run (the synced
// file back in its folder); what stands there is left as it is. Nothing at all there is a first run, whose
// save is written.
TEST_F(BatterySaveTest, ASaveThatIsThereButCannotBeReadIsNeverWrittenOver)
{
    struct Case {
        const char *what;
        void (*lay_out)();
        void (*comes_back)();  // what the player's save looks like once reachable again; null: it stays away
        const char *why;       // the words for it, in the line on stderr
    } cases[] = {
        {"a link into a synced folder whose file is gone for the moment",
         [] {
             fs::create_directories("saves");
             fs::create_directories("sync");
             fs::create_symlink(fs::current_path() / "sync/save.srm", "saves/save.srm");
         },
         [] { testsupport::write_file("sync/save.srm", std::vector<uint8_t>(64, 0x77)); },
         "(it is a link to "},
        {"saves a plain file", [] { testsupport::write_text("saves", "mine"); }, nullptr, "/saves is not a folder"},
        {"saves a link in a circle",
         [] {
             fs::create_symlink("loop", "saves");
             fs::create_symlink("saves", "loop");
         },
         nullptr, "/saves is a link whose links go round in a circle"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *name : {"saves", "loop", "sync"})
            fs::remove_all(name);
        c.lay_out();
        use_sram(64, 0x11);
        testing::internal::CaptureStderr();
        RtlReadSram();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sram, std::vector<uint8_t>(64, 0x11)) << "the game starts on empty progress";
        EXPECT_EQ(err.rfind("[saves] saves/save.srm cannot be read (", 0), 0u) << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
        const char *path = nullptr, *why = nullptr;
        ASSERT_EQ(RtlSramReadResult(&path, &why), kPlatformReadFailed);
        EXPECT_STREQ(path, "saves/save.srm");
        EXPECT_NE(err.find(why), std::string::npos) << why;

        if (c.comes_back)
            c.comes_back();
        const std::vector<std::string> before = testsupport::file_names(".");
        use_sram(64, 0x22);  // the session's progress
        testing::internal::CaptureStderr();
        EXPECT_FALSE(RtlWriteSram());
        err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[saves] saves/save.srm is left as it is: it could not be read when the game started"),
                  std::string::npos)
            << err;
        EXPECT_EQ(testsupport::file_names("."), before) << "nothing made, nothing removed";
        if (c.comes_back) {
            EXPECT_TRUE(fs::is_symlink("saves/save.srm")) << "the link stays a link";
            EXPECT_EQ(testsupport::read_file("sync/save.srm"), std::vector<uint8_t>(64, 0x77)) << "the player's save";
            EXPECT_EQ(testsupport::file_names("sync"), (Names{"save.srm"})) << "no backup of it either";
        }
    }

    // A first run: nothing there, the progress is written.
    for (const char *name : {"saves", "loop", "sync"})
        fs::remove_all(name);
    use_sram(64, 0x33);
    RtlReadSram();
    EXPECT_EQ(RtlSramReadResult(nullptr, nullptr), kPlatformReadMissing);
    ASSERT_TRUE(RtlWriteSram());
    EXPECT_EQ(testsupport::read_file("saves/save.srm"), std::vector<uint8_t>(64, 0x33));
}

TEST_F(BatterySaveTest, LegacyFileIsMigratedOnce)
{
    use_sram(64, 0);
    static RtlGameInfo titled{};
    titled.title = "voltaris";
    RtlRegisterGame(&titled);
    fs::create_directory("saves");
    testsupport::write_file("saves/voltaris.srm", std::vector<uint8_t>(64, 0x66));
    testing::internal::CaptureStderr();
    RtlReadSram();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[saves] migrated legacy saves/voltaris.srm -> saves/save.srm"),
              std::string::npos);
    EXPECT_EQ(sram, std::vector<uint8_t>(64, 0x66));
    EXPECT_TRUE(fs::exists("saves/voltaris.srm"));
    // A title that would step out of the save directory is not used as a file name.
    titled.title = "../escape";
    fs::remove("saves/save.srm");
    testsupport::write_file("escape.srm", std::vector<uint8_t>(64, 0x77));
    RtlMigrateLegacySram(titled.title);
    EXPECT_FALSE(fs::exists("saves/save.srm"));
}

TEST_F(BatterySaveTest, FailedMigrationKeepsTheOldFileAndIsTriedAgain)
{
    use_title("voltaris");
    use_sram(64, 0);
    fs::create_directory("saves");
    std::vector<uint8_t> legacy(64);
    for (size_t k = 0; k < legacy.size(); k++)
        legacy[k] = (uint8_t)(k * 7 + 1);
    testsupport::write_file("saves/voltaris.srm", legacy);

    // The copy stops after 10 bytes, as on a disk that fills up.
    fail_writes_after(10);
    testing::internal::CaptureStderr();
    RtlReadSram();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[saves] could not migrate legacy saves/voltaris.srm -> saves/save.srm"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("migrated"), std::string::npos) << err;
    EXPECT_EQ(testsupport::file_names("saves"), Names{"voltaris.srm"})
        << "no partial copy is left to stop the next try";
    EXPECT_EQ(testsupport::read_file("saves/voltaris.srm"), legacy);
    EXPECT_EQ(sram, legacy) << "the run still starts from the player's save";

    // The next run copies it.
    platform_files_set_faults(nullptr);
    use_sram(64, 0);
    testing::internal::CaptureStderr();
    RtlReadSram();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[saves] migrated legacy saves/voltaris.srm -> saves/save.srm"), std::string::npos) << err;
    EXPECT_EQ(testsupport::read_file("saves/save.srm"), legacy);
    EXPECT_EQ(testsupport::read_file("saves/voltaris.srm"), legacy);
    EXPECT_EQ(sram, legacy);
}

// What an earlier, unchecked copy left on a full disk (nothing, or the start of the old file) is copied
// over; any other save.srm is the player's and stays.
TEST_F(BatterySaveTest, InterruptedCopyFromAnEarlierRunIsRedone)
{
    std::vector<uint8_t> legacy(64);
    for (size_t k = 0; k < legacy.size(); k++)
        legacy[k] = (uint8_t)(0x80 + k);
    struct Case {
        const char *what;
        std::vector<uint8_t> existing;
        bool redone;
    } cases[] = {
        {"empty", {}, true},
        {"first 10 bytes", std::vector<uint8_t>(legacy.begin(), legacy.begin() + 10), true},
        {"short but different", std::vector<uint8_t>(10, 0x01), false},
        {"whole and different", std::vector<uint8_t>(64, 0x02), false},
        {"longer", std::vector<uint8_t>(128, 0x80), false},
    };
    use_title("voltaris");
    fs::create_directory("saves");
    testsupport::write_file("saves/voltaris.srm", legacy);
    for (const Case &c : cases) {
        testsupport::write_file("saves/save.srm", c.existing);
        testing::internal::CaptureStderr();
        RtlMigrateLegacySram("voltaris");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testsupport::read_file("saves/save.srm"), c.redone ? legacy : c.existing) << c.what;
        EXPECT_EQ(err.find("migrated legacy") != std::string::npos, c.redone) << c.what << ": " << err;
    }
}

// Slots over a running machine: save, load back, and a slot write that fails half-way.
class SaveSlotTest : public BatterySaveTest {
protected:
    std::vector<uint8_t> image;

    void SetUp() override
    {
        BatterySaveTest::SetUp();
        image = testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
        ASSERT_FALSE(image.empty()) << "demo.sfc was not built";
        snes_generic_frame_driver_set_boot_policy(nullptr);
        RtlRegisterGame(snes_generic_frame_driver_game_info("demo"));
        ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);
        for (int k = 0; k < 20; k++)
            RtlRunFrame(0);
    }

    void TearDown() override
    {
        SnesFree();
        BatterySaveTest::TearDown();
    }
};

TEST_F(SaveSlotTest, SlotSavesLoadsAndSurvivesAFailedWrite)
{
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RtlSaveLoad(1, 3));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("*** Saving slot 3: saves/save3.sav"), std::string::npos);
    std::vector<uint8_t> slot = testsupport::read_file("saves/save3.sav");
    ASSERT_EQ(slot.size(), RtlSaveSnapshotToMemory(nullptr, 0));
    for (int k = 0; k < 5; k++)
        RtlRunFrame(0);
    std::vector<uint8_t> moved(RtlSaveSnapshotToMemory(nullptr, 0));
    RtlSaveSnapshotToMemory(moved.data(), moved.size());
    EXPECT_NE(moved, slot);

    fail_writes_after((int64_t)slot.size() / 2);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlSaveLoad(1, 3));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Save write error: saves/save3.sav"), std::string::npos);
    platform_files_set_faults(nullptr);
    EXPECT_EQ(testsupport::read_file("saves/save3.sav"), slot) << "a failed write leaves the old slot as it was";
    EXPECT_EQ(testsupport::file_names("saves"), Names{"save3.sav"});

    testing::internal::CaptureStdout();
    ASSERT_TRUE(RtlSaveLoad(0, 3));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("*** Loading slot 3: saves/save3.sav"), std::string::npos);
    std::vector<uint8_t> back(RtlSaveSnapshotToMemory(nullptr, 0));
    RtlSaveSnapshotToMemory(back.data(), back.size());
    EXPECT_EQ(back, slot);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlSaveLoad(0, 7)) << "an empty slot";
    testing::internal::GetCapturedStdout();
}

// A slot, the quick slot and the resume state the in-game launcher leaves for the next start are all
// snapshot files: a write that stops short or is not committed to the disk keeps each old file whole.
TEST_F(SaveSlotTest, EverySnapshotFileKeepsItsOldFileWhenTheWriteFails)
{
    RtlSetQuickSaveRoot("quick");
    const std::string resume = "resume.sav";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RtlSaveLoad(1, 2));
    ASSERT_TRUE(RtlSaveLoad(1, kSaveQuickSlot));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(RtlSaveSnapshot(resume.c_str()));
    const std::vector<std::string> files = {"saves/save2.sav", "quick/savequick.sav", resume};
    std::vector<std::vector<uint8_t>> old_bytes;
    for (const std::string &file : files)
        old_bytes.push_back(testsupport::read_file(file));
    for (int k = 0; k < 5; k++)
        RtlRunFrame(0);

    struct Case {
        const char *what;
        PlatformFileFaults faults;
    } cases[] = {
        {"nothing written", {0, false, false}},
        {"write stops one byte short", {(int64_t)old_bytes[0].size() - 1, false, false}},
        {"commit fails", {-1, true, false}},
    };
    for (const Case &c : cases) {
        platform_files_set_faults(&c.faults);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(RtlSaveLoad(1, 2)) << c.what;
        EXPECT_FALSE(RtlSaveLoad(1, kSaveQuickSlot)) << c.what;
        EXPECT_FALSE(RtlSaveSnapshot(resume.c_str())) << c.what;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Save write error: " + resume), std::string::npos) << out;
        platform_files_set_faults(nullptr);
        for (size_t k = 0; k < files.size(); k++)
            EXPECT_EQ(testsupport::read_file(files[k]), old_bytes[k]) << c.what << ": " << files[k];
        EXPECT_EQ(testsupport::file_names("saves"), Names{"save2.sav"}) << c.what;
        EXPECT_EQ(testsupport::file_names("quick"), Names{"savequick.sav"}) << c.what;
        EXPECT_EQ(testsupport::file_names("."), (Names{"quick", "resume.sav", "saves"})) << c.what;
    }
    // The faults off, every file takes the new state.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(RtlSaveLoad(1, 2));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testsupport::read_file(files[0]), old_bytes[0]);
}

}  // namespace

// A named pipe where the battery save, its legacy file or a slot belongs (something a broken sync tool or
// a mistaken command can leave) never makes the run wait for a writer: the battery save is reported and
// left out, the slot reads as empty.
TEST_F(SaveSlotTest, NamedPipesInPlaceOfSaveFilesAreSkippedNotWaitedOn)
{
    static RtlGameInfo titled{};
    titled.title = "voltaris";
    fs::create_directory("saves");
    const struct {
        const char *pipe;  // where the named pipe stands
        const char *title;
    } cases[] = {{"saves/save.srm", nullptr}, {"saves/voltaris.srm", "voltaris"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pipe);
        fs::remove(c.pipe);
        ASSERT_TRUE(testsupport::make_fifo(c.pipe));
        use_sram(64, 0x5A);
        titled.title = c.title;
        RtlRegisterGame(c.title ? &titled : nullptr);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(testsupport::returns_despite_fifo(c.pipe, [] { RtlReadSram(); }));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sram, std::vector<uint8_t>(64, 0x5A)) << "nothing is read from the pipe";
        if (!c.title) {
            EXPECT_NE(err.find("[saves] saves/save.srm cannot be read"), std::string::npos) << err;
        }
        fs::remove(c.pipe);
    }
    RtlRegisterGame(snes_generic_frame_driver_game_info("demo"));

    ASSERT_TRUE(testsupport::make_fifo("saves/save4.sav"));
    bool loaded = true;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(testsupport::returns_despite_fifo("saves/save4.sav", [&] { loaded = RtlSaveLoad(0, 4); }));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(loaded) << "a pipe is no slot";
}
