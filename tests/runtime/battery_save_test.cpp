// Battery save and save slots with real files in a temporary working directory: root settings, slot
// names, the save.srm .tmp/.bak rotation, short files, legacy migration, slot save/load through
// snapshot files, and fault injection (a write that fails half-way keeps the previous files intact).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/snes.h"
#include "runtime/battery_save.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/snapshot.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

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
        old_sram = g_sram;
        old_size = g_sram_size;
        rtl_save_set_write_fault(-1);
    }

    void TearDown() override
    {
        rtl_save_set_write_fault(-1);
        g_sram = old_sram;
        g_sram_size = old_size;
        RtlSetSaveRoot(nullptr);
        RtlSetQuickSaveRoot(nullptr);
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

TEST_F(BatterySaveTest, WritesRotateThroughBakAndReadsFillTheSram)
{
    use_sram(8192, 0x11);
    ASSERT_TRUE(RtlWriteSram());
    use_sram(8192, 0x22);
    ASSERT_TRUE(RtlTryWriteSram());
    EXPECT_EQ(testsupport::read_file("saves/save.srm"), std::vector<uint8_t>(8192, 0x22));
    EXPECT_EQ(testsupport::read_file("saves/save.srm.bak"), std::vector<uint8_t>(8192, 0x11));
    EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));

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
    use_sram(4096, 0x44);
    ASSERT_TRUE(RtlWriteSram());
    ASSERT_TRUE(RtlWriteSram());  // save.srm and save.srm.bak both exist
    std::vector<uint8_t> srm = testsupport::read_file("saves/save.srm");
    std::vector<uint8_t> bak = testsupport::read_file("saves/save.srm.bak");
    use_sram(4096, 0x55);
    rtl_save_set_write_fault(2048);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RtlWriteSram());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to write saves/save.srm.tmp"), std::string::npos);
    EXPECT_EQ(testsupport::read_file("saves/save.srm"), srm);
    EXPECT_EQ(testsupport::read_file("saves/save.srm.bak"), bak);
    EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));
    EXPECT_EQ(sram, std::vector<uint8_t>(4096, 0x55)) << "the SRAM in memory is never changed by a write";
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
        snes_set_master_clock_charge_hook(nullptr);
        snes_set_wram_write_log_hook(nullptr);
        snes_free(g_snes);
        g_snes = nullptr;
        g_snes_cpu = nullptr;
        g_ppu = nullptr;
        g_dma = nullptr;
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

    rtl_save_set_write_fault((int64_t)slot.size() / 2);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlSaveLoad(1, 3));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Save write error: saves/save3.sav"), std::string::npos);
    rtl_save_set_write_fault(-1);
    EXPECT_EQ(testsupport::read_file("saves/save3.sav"), slot) << "a failed write leaves the old slot as it was";
    EXPECT_FALSE(fs::exists("saves/save3.sav.tmp"));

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

}  // namespace
