// The peripheral settings with real files in a temporary working directory: the solar sensor's values,
// multitap and player counts, transfer-pak switches, the virtual stylus, memory cards (a new card is a real
// formatted image), the battery save and its backup through the file-fault seams, the offers that gate the
// other extras, and the light gun's flags reaching the NES binding file through the installed upward table
// (or only the model with the table emptied).
#include "launcher/launcher_peripherals.h"

#include "launcher/launcher_upward.h"
#include "launcher/memcard_format.h"
#include "launcher_model_fixture.h"

#include <cstring>
#include <string>

namespace {

namespace fs = std::filesystem;
using lmtest::ModelInTempDirs;

using LauncherPeripherals = ModelInTempDirs;

TEST_F(LauncherPeripherals, SolarSensorValues)
{
    LauncherModel &m = model();
    // Before solar_offered is set both setters are ignored and the stored values stay zero.
    launcher_model_set_solar_zip(&m, "12345");
    launcher_model_set_solar_full_sun(&m, 100);
    EXPECT_STREQ(m.settings.solar_zip, "") << "not offered";
    EXPECT_EQ(m.settings.solar_full_sun, 0);

    m.solar_offered = 1;
    struct Case {
        const char *zip;
        const char *stored;
    } zips[] = {
        {" \t 12345 \t", "12345"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},
        {"   ", ""},
        {nullptr, ""},
        {"SW1A 1AA", "SW1A 1AA"},
    };
    // The ZIP is stripped of spaces and tabs at both ends and cut to 15 characters. A blank or
    // null input stores an empty text, and inner spaces are kept.
    for (const Case &c : zips) {
        launcher_model_set_solar_zip(&m, c.zip);
        EXPECT_STREQ(m.settings.solar_zip, c.stored) << (c.zip ? c.zip : "null");
    }
    // The country is trimmed the same way, then cut to 7 characters: "  Deutschland " keeps
    // "Deutsch".
    launcher_model_set_solar_country(&m, "  Deutschland ");
    EXPECT_STREQ(m.settings.solar_country, "Deutsch");
    // Full sun is held to 300..1200: 100 becomes 300 and 5000 becomes 1200, while values inside
    // the range or at its ends are kept.
    const int32_t full_sun[][2] = {{100, 300}, {5000, 1200}, {700, 700}, {300, 300}, {1200, 1200}};
    for (const auto &c : full_sun) {
        launcher_model_set_solar_full_sun(&m, c[0]);
        EXPECT_EQ(m.settings.solar_full_sun, c[1]) << c[0];
    }
    // The manual step is held to 0..8.
    launcher_model_set_solar_manual_step(&m, 9);
    EXPECT_EQ(m.settings.solar_manual_step, 8);
    launcher_model_set_solar_manual_step(&m, -3);
    EXPECT_EQ(m.settings.solar_manual_step, 0);
    // 7 is stored as 1, and 0 stays 0.
    launcher_model_set_solar_source(&m, 7);
    EXPECT_EQ(m.settings.solar_source, 1);
    launcher_model_set_solar_source(&m, 0);
    EXPECT_EQ(m.settings.solar_source, 0);
}

TEST_F(LauncherPeripherals, MultitapAndPlayerCounts)
{
    LauncherModel &m = model();
    m.profile = &kSystemProfilePsx;
    // With eight PSX players and the multitap off, only two players are shown.
    m.player_count = 8;
    EXPECT_TRUE(launcher_model_multitap_available(&m));
    EXPECT_FALSE(launcher_model_multitap_enabled(&m));
    EXPECT_EQ(launcher_model_visible_player_count(&m), 2);
    launcher_model_toggle_multitap(&m);
    EXPECT_TRUE(launcher_model_multitap_enabled(&m));
    EXPECT_EQ(launcher_model_visible_player_count(&m), 8);
    // Index 4, player 5's page, lies beyond the two players left visible once the multitap is off;
    // the toggle pulls it back to 1.
    m.config_player = 4;  // player 5's page
    launcher_model_toggle_multitap(&m);
    EXPECT_EQ(m.config_player, 1);
    EXPECT_EQ(m.settings.multitap, 0);

    struct Analog {
        uint8_t analog_offered;
        int32_t fixed_pad_mode;
        bool available;
    } analog[] = {{1, 2, true}, {0, 1, true}, {0, 0, true}, {0, 2, false}};
    for (const Analog &c : analog) {
        m.analog_offered = c.analog_offered;
        m.fixed_pad_mode = c.fixed_pad_mode;
        m.settings.multitap_analog = 0;
        EXPECT_EQ(launcher_model_multitap_analog_available(&m), c.available);
        launcher_model_toggle_multitap_analog(&m);
        EXPECT_EQ(launcher_model_multitap_analog_enabled(&m), c.available);
    }

    struct Count {
        const SystemProfile *profile;
        int32_t players;
        int32_t visible;
        bool multitap;
    } counts[] = {
        {&kSystemProfilePsx, 2, 2, false}, {&kSystemProfilePsx, 1, 1, false}, {&kSystemProfileSnes, 0, 1, false},
        {&kSystemProfileN64, 4, 4, false}, {&kSystemProfileN64, 12, 8, false}, {nullptr, 3, 3, false},
    };
    // With two players or fewer the PSX offers no multitap. A count of 0 still shows one player,
    // 12 players on the 64-bit console are capped at 8, and a null profile shows the count as
    // given. In none of these rows does the toggle turn the multitap on.
    for (const Count &c : counts) {
        m.profile = c.profile;
        m.player_count = c.players;
        EXPECT_EQ(launcher_model_visible_player_count(&m), c.visible) << c.players;
        EXPECT_EQ(launcher_model_multitap_available(&m), c.multitap) << c.players;
        launcher_model_toggle_multitap(&m);
        EXPECT_EQ(m.settings.multitap, 0);
    }
    // A null model still shows one player.
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
}

TEST_F(LauncherPeripherals, NetplayRoomSeats)
{
    // Statics so the captureless lambda can reach them and still convert to the table's function
    // pointer.
    static int32_t s_answer;
    static int32_t s_lan;
    TirvoLauncherCNetplayCallbacks table = {};
    table.room_max_players_for = [](void *, int32_t lan, int32_t) {
        s_lan = lan;
        return s_answer;
    };
    LauncherModel &m = model();
    // Without netplay the room size is the player count held to 2..8: 0 and 1 give 2, and 12 gives
    // 8.
    const int32_t counts[][2] = {{0, 2}, {1, 2}, {5, 5}, {12, 8}};
    for (const auto &c : counts) {
        m.player_count = c[0];
        EXPECT_EQ(launcher_model_netplay_room_max_players(&m, false), c[1]) << c[0];
    }
    m.player_count = 3;
    m.netplay = &table;
    m.netplay_on = 1;
    // With netplay on, the table's answer is used, but never below the game's 3 players or above
    // 8: 1 gives 3 and 12 gives 8. The true LAN argument arrives as 1.
    const int32_t answers[][2] = {{6, 6}, {1, 3}, {12, 8}};
    for (const auto &c : answers) {
        s_answer = c[0];
        EXPECT_EQ(launcher_model_netplay_room_max_players(&m, true), c[1]) << c[0];
        EXPECT_EQ(s_lan, 1);
    }
    // With netplay off the table is not asked, and the player count, 3, is used.
    m.netplay_on = 0;
    s_answer = 6;
    EXPECT_EQ(launcher_model_netplay_room_max_players(&m, false), 3);
    // A null model gives the minimum room of 2.
    EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, false), 2);
}

TEST_F(LauncherPeripherals, ControllerPakSwitches)
{
    static std::string s_inspected;
    LauncherModel &m = model();
    m.profile = &kSystemProfileN64;
    m.player_count = 4;
    // Records the cartridge and save the model passes, showing a null save as "(none)".
    m.tpak_inspect_hook = [](const char *rom, const char *save, TpakInfo *info) {
        s_inspected = std::string(rom) + "|" + (save ? save : "(none)");
        std::strcpy(info->title, "POKEMON");
        return 1;
    };
    EXPECT_EQ(launcher_model_tpak_enabled(&m, 1), 0) << "no state and no cartridge";
    // Setting a cartridge inspects it at once, with no save yet, and the untouched switch then
    // reads as on.
    launcher_model_set_tpak_rom(&m, 1, "red.gb");
    EXPECT_EQ(launcher_model_tpak_enabled(&m, 1), 1);
    EXPECT_EQ(s_inspected, "red.gb|(none)");
    EXPECT_EQ(m.tpak_inspected[1], 1);
    // Setting a save inspects the cartridge again, this time with that save.
    launcher_model_set_tpak_save(&m, 1, "red.sav");
    EXPECT_EQ(s_inspected, "red.gb|red.sav");
    // From the untouched switch a toggle stores -1, an explicit off that outlasts the cartridge;
    // toggling again turns the port back on.
    launcher_model_toggle_tpak(&m, 1);
    EXPECT_EQ(m.settings.tpak_enabled[1], -1);
    EXPECT_EQ(launcher_model_tpak_enabled(&m, 1), 0) << "an explicit off holds with the cartridge set";
    launcher_model_toggle_tpak(&m, 1);
    EXPECT_EQ(launcher_model_tpak_enabled(&m, 1), 1);
    // Clearing resets the cartridge, the save, the switch and the inspection mark together.
    launcher_model_clear_tpak(&m, 1);
    EXPECT_STREQ(m.settings.tpak_rom[1], "");
    EXPECT_STREQ(m.settings.tpak_save[1], "");
    EXPECT_EQ(m.settings.tpak_enabled[1], 0);
    EXPECT_EQ(m.tpak_inspected[1], 0);

    m.player_count = 2;  // two ports now: port 3 is ignored
    launcher_model_set_tpak_rom(&m, 3, "blue.gb");
    launcher_model_toggle_tpak(&m, 3);
    EXPECT_STREQ(m.settings.tpak_rom[3], "");
    EXPECT_EQ(m.settings.tpak_enabled[3], 0);
    // A negative port reads as off.
    EXPECT_EQ(launcher_model_tpak_enabled(&m, -1), 0);
}

TEST_F(LauncherPeripherals, StylusAndGatedExtras)
{
    LauncherModel &m = model();
    // Not offered: the toggle changes nothing and the stylus reads as off.
    launcher_model_toggle_virtual_stylus(&m);
    EXPECT_EQ(m.settings.virtual_stylus, 0) << "not offered";
    EXPECT_FALSE(launcher_model_virtual_stylus_enabled(&m));
    m.virtual_stylus_offered = 1;
    EXPECT_TRUE(launcher_model_virtual_stylus_enabled(&m)) << "never touched counts as on";
    // From the untouched 0, toggles go to -1, 1, -1, and the stylus is on only while the value is
    // positive.
    const int32_t steps[] = {-1, 1, -1};
    for (int32_t expected : steps) {
        launcher_model_toggle_virtual_stylus(&m);
        EXPECT_EQ(m.settings.virtual_stylus, expected);
        EXPECT_EQ(launcher_model_virtual_stylus_enabled(&m), expected > 0);
    }

    // Each row pairs an offer flag with its toggle and the setting it flips, through pointers to
    // members.
    struct Gated {
        uint8_t LauncherModel::*offer;
        void (*toggle)(LauncherModel *);
        int32_t LauncherSettings::*value;
    } gated[] = {
        {&LauncherModel::msu1_offered, launcher_model_toggle_msu1, &LauncherSettings::msu1_on},
        {&LauncherModel::integer_scale_offered, launcher_model_toggle_integer_scale, &LauncherSettings::integer_scale},
        {&LauncherModel::hdpack_offered, launcher_model_toggle_hdpack, &LauncherSettings::hdpack_enabled},
    };
    for (const Gated &g : gated) {
        // Before the offer is set the toggle leaves the value at 0; once offered, it flips between
        // 1 and 0.
        g.toggle(&m);
        EXPECT_EQ(m.settings.*g.value, 0);
        m.*g.offer = 1;
        g.toggle(&m);
        EXPECT_EQ(m.settings.*g.value, 1);
        g.toggle(&m);
        EXPECT_EQ(m.settings.*g.value, 0);
    }
    EXPECT_STREQ(launcher_model_audio_device_label(&m), "(system default)");
    // A 200-character device name is kept to 127 characters; a null name brings back the default
    // label.
    launcher_model_set_audio_device(&m, std::string(200, 'd').c_str());
    EXPECT_EQ(std::string(launcher_model_audio_device_label(&m)), std::string(127, 'd'));
    launcher_model_set_audio_device(&m, nullptr);
    EXPECT_STREQ(launcher_model_audio_device_label(&m), "(system default)");
    launcher_model_set_msu1_dir(&m, "msu");
    launcher_model_set_hdpack_dir(&m, "hd");
    EXPECT_STREQ(m.settings.msu1_dir, "msu");
    EXPECT_STREQ(m.settings.hdpack_dir, "hd");
}

TEST_F(LauncherPeripherals, MemoryCards)
{
    LauncherModel &m = model();
    m.profile = &kSystemProfilePsx;
    // With no inspector, PSX slots 0 and 1 report the fixed sample values 37 and 9, and any other
    // slot reports 0.
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m, 0), 37);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m, 1), 9);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m, 2), 0);

    const std::string card = (work_ / "card1.mcr").string();
    // A new card writes a formatted image of kMemcardImageSize bytes whose first frame starts with
    // "MC". It stores the card's path and marks the slot fresh, and a fresh slot reports no used
    // blocks.
    launcher_model_new_memcard(&m, 0, card.c_str());
    EXPECT_EQ(fs::file_size(card), static_cast<uintmax_t>(kMemcardImageSize));
    EXPECT_EQ(lmtest::read_text(card).substr(0, 2), "MC") << "a formatted card's header frame";
    EXPECT_STREQ(m.settings.memcard_path[0], card.c_str());
    EXPECT_EQ(m.memcard_fresh[0], 1);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m, 0), 0) << "a fresh card is empty";

    // The folder "missing" does not exist, so the image cannot be written; slot 0 keeps its card
    // and its fresh mark.
    launcher_model_new_memcard(&m, 0, (work_ / "missing" / "card2.mcr").string().c_str());
    EXPECT_STREQ(m.settings.memcard_path[0], card.c_str()) << "a card that cannot be written changes nothing";
    EXPECT_EQ(m.memcard_fresh[0], 1);

    // Choosing a path clears the fresh mark, so with no inspector the slot shows the sample again.
    launcher_model_set_memcard_path(&m, 0, card.c_str());
    EXPECT_EQ(m.memcard_fresh[0], 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m, 0), 37) << "no inspector: the sample";

    // Marks the card formatted with blocks 1 and 14 used, and fails for any path containing "bad".
    m.memcard_inspect_hook = [](const char *path, TirvoLauncherCMemcardInfo *info) {
        if (std::strstr(path, "bad"))
            return 0;
        info->formatted = 1;
        info->block_used[1] = 1;
        info->block_used[14] = 1;
        return 1;
    };
    launcher_model_set_memcard_path(&m, 1, card.c_str());
    // One bit per used block: bits 1 and 14 give 0x0002 | 0x4000 = 0x4002.
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m, 1), 0x4002);
    EXPECT_EQ(m.memcard_formatted[1], 1);
    launcher_model_set_memcard_path(&m, 1, "bad.mcr");
    // A failing inspector leaves the slot uninspected.
    EXPECT_EQ(m.memcard_inspected[1], 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m, 1), 0) << "an inspector that fails shows an empty card";

    // The toggle flips the slot's enabled flag between 1 and 0.
    m.settings.memcard_enabled[1] = 1;
    launcher_model_toggle_memcard(&m, 1);
    EXPECT_EQ(m.settings.memcard_enabled[1], 0);
    launcher_model_toggle_memcard(&m, 1);
    EXPECT_EQ(m.settings.memcard_enabled[1], 1);
}

// Each test starts with game.srm in the work folder as its battery save.
class BatterySave : public ModelInTempDirs {
protected:
    void SetUp() override
    {
        ModelInTempDirs::SetUp();
        save_ = (work_ / "game.srm").string();
        // The model keeps only save_'s character pointer, so whenever save_ is reassigned,
        // sram_path must be set again, as the later tests do.
        model().sram_path = save_.c_str();
    }
    std::string text(const std::string &name) const { return lmtest::read_text(work_ / name); }
    bool exists(const std::string &name) const { return fs::exists(work_ / name); }
    // Runs an import or a clear with stderr captured, hands back its result through result, and
    // returns what it printed.
    std::string err_of(bool (*op)(LauncherModel *, const char *), const char *file, bool *result)
    {
        testing::internal::CaptureStderr();
        *result = op(&model(), file);
        return testing::internal::GetCapturedStderr();
    }
    std::string save_;
};

// Gives clearing the same signature as import_sram so both fit one case table; the file name is
// ignored.
bool clear_sram(LauncherModel *model, const char *)
{
    return launcher_model_clear_sram(model);
}

TEST_F(BatterySave, ImportKeepsTheOldSaveAsItsBackup)
{
    lmtest::write_text(work_ / "chosen.srm", "NEW BYTES");
    EXPECT_TRUE(launcher_model_import_sram(&model(), "chosen.srm"));
    EXPECT_EQ(text("game.srm"), "NEW BYTES");
    // Importing with no save yet writes the save and makes no backup.
    EXPECT_FALSE(exists("game.srm.bak")) << "no save yet, no backup";

    lmtest::write_text(work_ / "newer.srm", "NEWER");
    EXPECT_TRUE(launcher_model_import_sram(&model(), "newer.srm"));
    EXPECT_EQ(text("game.srm"), "NEWER");
    // Importing over an existing save turns that save into the backup.
    EXPECT_EQ(text("game.srm.bak"), "NEW BYTES");

    // An empty name fails. With no save path, both import and clear fail and the save is left as
    // it was.
    EXPECT_FALSE(launcher_model_import_sram(&model(), ""));
    model().sram_path = nullptr;
    EXPECT_FALSE(launcher_model_import_sram(&model(), "newer.srm"));
    EXPECT_FALSE(launcher_model_clear_sram(&model()));
    EXPECT_EQ(text("game.srm"), "NEWER");
}

// Clearing makes the save its backup and leaves an empty file, which the game reads as no progress and
// the panel shows as no save; a save that is missing or cleared already is left alone with its backup,
// which keeps the progress cleared (also when a save is imported over the cleared one).
TEST_F(BatterySave, ClearBacksUpFirstAndLeavesAMissingSaveAlone)
{
    // With no save, clearing succeeds and creates nothing, not even an empty file.
    EXPECT_TRUE(launcher_model_clear_sram(&model()));
    EXPECT_EQ(testsupport::file_names(work_), std::vector<std::string>{});
    EXPECT_FALSE(launcher_model_sram_saved(&model()));

    lmtest::write_text(work_ / "game.srm", "SAVE");
    lmtest::write_text(work_ / "game.srm.bak", "OLDER");
    EXPECT_TRUE(launcher_model_sram_saved(&model()));
    // The save "SAVE" replaces the older backup, and the save is left as a zero-byte file, which
    // counts as not saved.
    EXPECT_TRUE(launcher_model_clear_sram(&model()));
    ASSERT_TRUE(exists("game.srm"));
    EXPECT_EQ(fs::file_size(work_ / "game.srm"), 0u);
    EXPECT_EQ(text("game.srm.bak"), "SAVE");
    EXPECT_FALSE(launcher_model_sram_saved(&model()));

    // Clearing an already empty save does not write the empty file over the backup.
    EXPECT_TRUE(launcher_model_clear_sram(&model()));
    EXPECT_EQ(text("game.srm.bak"), "SAVE") << "clearing again keeps the progress cleared";
    lmtest::write_text(work_ / "chosen.srm", "CHOSEN");
    EXPECT_TRUE(launcher_model_import_sram(&model(), "chosen.srm"));
    EXPECT_EQ(text("game.srm"), "CHOSEN");
    EXPECT_EQ(text("game.srm.bak"), "SAVE") << "an empty save is no progress to back up";
}

// A save whose name is a link (into a synced folder): clearing keeps the link, puts the backup beside the
// file it leads to, under that file's name, and empties that file, so that the next save (an import here)
// lands there again; a save with a second name (a hard link) is emptied under both.
TEST_F(BatterySave, ClearingALinkedSaveKeepsTheLinkAndEmptiesTheFileItLeadsTo)
{
    fs::create_directories(work_ / "saves");
    fs::create_directories(work_ / "sync");
    lmtest::write_text(work_ / "sync/voltaris.srm", "PROGRESS");
    // A relative link in saves/ that leads to the real file in sync/.
    fs::create_symlink("../sync/voltaris.srm", work_ / "saves/save.srm");
    save_ = (work_ / "saves/save.srm").string();
    model().sram_path = save_.c_str();

    EXPECT_TRUE(launcher_model_clear_sram(&model()));
    ASSERT_TRUE(fs::is_symlink(work_ / "saves/save.srm"));
    EXPECT_EQ(fs::read_symlink(work_ / "saves/save.srm"), fs::path("../sync/voltaris.srm"));
    ASSERT_TRUE(exists("sync/voltaris.srm"));
    EXPECT_EQ(fs::file_size(work_ / "sync/voltaris.srm"), 0u);
    EXPECT_EQ(text("sync/voltaris.srm.bak"), "PROGRESS");
    // Nothing but the link remains in saves/, so neither the backup nor a temporary file is
    // written there.
    EXPECT_EQ(testsupport::file_names(work_ / "saves"), std::vector<std::string>{"save.srm"});
    EXPECT_FALSE(launcher_model_sram_saved(&model()));

    // The import writes through the link into sync/voltaris.srm. The backup stays "PROGRESS"
    // because the emptied save was not backed up.
    lmtest::write_text(work_ / "chosen.srm", "CHOSEN");
    EXPECT_TRUE(launcher_model_import_sram(&model(), "chosen.srm"));
    EXPECT_TRUE(fs::is_symlink(work_ / "saves/save.srm"));
    EXPECT_EQ(text("sync/voltaris.srm"), "CHOSEN");
    EXPECT_EQ(text("sync/voltaris.srm.bak"), "PROGRESS");

    fs::remove(work_ / "saves/save.srm");
    // saves/save.srm now becomes a second name for the same file.
    fs::create_hard_link(work_ / "sync/voltaris.srm", work_ / "saves/save.srm");
    EXPECT_TRUE(launcher_model_clear_sram(&model()));
    ASSERT_TRUE(exists("saves/save.srm"));
    EXPECT_EQ(fs::file_size(work_ / "saves/save.srm"), 0u);
    EXPECT_TRUE(fs::equivalent(work_ / "saves/save.srm", work_ / "sync/voltaris.srm")) << "the other name follows";
    // With a hard link the backup goes beside the name used, saves/save.srm.bak, and holds
    // "CHOSEN", the content from before the clear.
    EXPECT_EQ(text("saves/save.srm.bak"), "CHOSEN");
}

// A backup the player protected is kept by every write, so clearing would keep the progress nowhere: the
// save is left as it is, and so is the backup, and the refusal is said.
TEST_F(BatterySave, ClearLeavesASaveWhoseBackupIsProtected)
{
    struct Case {
        const char *what;
        bool read_only;  // else the backup is a link to the save itself
    } cases[] = {{"a backup marked read-only", true}, {"a backup that is a link to the save", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lmtest::write_text(work_ / "game.srm", "SAVE");
        if (c.read_only) {
            lmtest::write_text(work_ / "game.srm.bak", "KNOWN GOOD");
            // 0444 makes the backup read-only for everyone.
            fs::permissions(work_ / "game.srm.bak", fs::perms(0444));
        } else {
            // A backup that is a link to the save itself.
            fs::create_symlink("game.srm", work_ / "game.srm.bak");
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(launcher_model_clear_sram(&model()));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("game.srm.bak is kept as you marked it, so the battery save"), std::string::npos) << err;
        EXPECT_EQ(text("game.srm"), "SAVE");
        // In the link case, reading the backup follows the link and shows the save's unchanged
        // "SAVE".
        EXPECT_EQ(text("game.srm.bak"), c.read_only ? "KNOWN GOOD" : "SAVE");
        EXPECT_EQ(fs::is_symlink(work_ / "game.srm.bak"), !c.read_only);
        // Removes the backup, or the link itself, so the next case starts from the save alone.
        fs::remove(work_ / "game.srm.bak");
    }
}

TEST_F(BatterySave, FailuresLeaveTheSaveAndItsBackupAsTheyWere)
{
    // A 64-byte source, so the write limits of 10 and 3 stop the import part-way.
    lmtest::write_text(work_ / "chosen.srm", std::string(64, 'n'));
    struct Case {
        const char *what;
        bool (*op)(LauncherModel *, const char *);
        const char *file;
        PlatformFileFaults faults;
        const char *says;
    } cases[] = {
        {"import, write stops half-way", launcher_model_import_sram, "chosen.srm", {.write_limit = 10},
         "[launcher] cannot import chosen.srm over "},
        {"import, commit fails", launcher_model_import_sram, "chosen.srm", {.fail_sync = true},
         "[launcher] cannot import chosen.srm over "},
        {"import, no hard links", launcher_model_import_sram, "chosen.srm", {.write_limit = 3, .no_hard_links = true},
         "[launcher] cannot import chosen.srm over "},
        {"import, a missing file", launcher_model_import_sram, "nothing.srm", {}, "[launcher] cannot read nothing.srm"},
        {"import, an unreadable file", launcher_model_import_sram, "chosen.srm", {.read_limit = 0},
         "[launcher] cannot read chosen.srm"},
        {"clear, the empty file not committed",
         clear_sram,
         nullptr,
         {.fail_sync = true},
         "[launcher] cannot clear the battery save "},
        {"clear, no hard links, the empty file not committed",
         clear_sram,
         nullptr,
         {.fail_sync = true, .no_hard_links = true},
         "[launcher] cannot clear the battery save "},
        {"clear, unreadable save", clear_sram, nullptr, {.read_limit = 0}, "[launcher] cannot read the battery save "},
    };
    for (const Case &c : cases) {
        // Each case restarts from the same save and backup.
        lmtest::write_text(work_ / "game.srm", "SAVE BYTES");
        lmtest::write_text(work_ / "game.srm.bak", "BACKUP");
        platform_files_set_faults(&c.faults);
        bool result = true;
        const std::string err = err_of(c.op, c.file, &result);
        platform_files_set_faults(nullptr);
        EXPECT_FALSE(result) << c.what;
        // rfind from position 0 matches only at the start, so the message must begin with the
        // expected prefix.
        EXPECT_EQ(err.rfind(c.says, 0), 0u) << c.what << ": " << err;
        EXPECT_EQ(text("game.srm"), "SAVE BYTES") << c.what;
        EXPECT_EQ(text("game.srm.bak"), "BACKUP") << c.what;
        // Only these three files remain, so no temporary file from the failed step is left behind.
        EXPECT_EQ(testsupport::file_names(work_),
                  (std::vector<std::string>{"chosen.srm", "game.srm", "game.srm.bak"}))
            << c.what;
    }
}

TEST_F(BatterySave, ABackupNameThatDoesNotFitChangesNothing)
{
    // A save whose "<save>.bak" is 600 characters long; one character less still fits.
    const fs::path folder = work_ / std::string(200, 'a') / std::string(200, 'b');
    // The backup name is the save path plus ".bak". With a folder of length F, one "/" and 600 − 4
    // − (F + 1) characters make a 596-character save path, so its backup name is 600 characters;
    // the loop also tries one character less, giving 599.
    const size_t name_length = 600 - 4 - (folder.string().size() + 1);
    fs::create_directories(folder);
    for (size_t length : {name_length, name_length - 1}) {
        const fs::path save = folder / std::string(length, 's');
        save_ = save.string();
        ASSERT_EQ(save_.size() + 4, length == name_length ? 600u : 599u);
        model().sram_path = save_.c_str();
        lmtest::write_text(save, "SAVE");
        lmtest::write_text(work_ / "chosen.srm", "NEW");
        testing::internal::CaptureStderr();
        // Both calls run inside the same capture, import first, so the clear then works on the
        // imported save.
        const bool imported = launcher_model_import_sram(&model(), "chosen.srm");
        const bool cleared = launcher_model_clear_sram(&model());
        const std::string err = testing::internal::GetCapturedStderr();
        // At 600 characters both calls are refused before anything is written: the save keeps
        // "SAVE" and no backup appears.
        if (length == name_length) {
            EXPECT_FALSE(imported);
            EXPECT_FALSE(cleared);
            EXPECT_NE(err.find("its backup name would be 600 characters long, more than 599"), std::string::npos)
                << err;
            EXPECT_EQ(lmtest::read_text(save), "SAVE");
            EXPECT_FALSE(fs::exists(save.string() + ".bak"));
        } else {
            EXPECT_TRUE(imported && cleared) << err;
            // The import puts "NEW" over "SAVE" and backs up "SAVE"; the clear then backs up
            // "NEW", so the backup ends as "NEW".
            EXPECT_EQ(lmtest::read_text(save.string() + ".bak"), "NEW");
        }
    }
}

TEST_F(LauncherPeripherals, LightGunFlagsGoToTheSettingsBlockOrTheBindingFile)
{
    LauncherModel &m = model();
    // Not offered: the toggle changes nothing.
    launcher_model_toggle_zapper_mouse(&m);
    EXPECT_EQ(m.zapper_mouse, 0) << "not offered";
    m.zapper_offered = 1;

    // With bindings in the settings block, the toggles set the block's overrides and the model's
    // flag, and no binding file is written; a second mouse toggle stores -1.
    m.settings_bindings = 1;
    launcher_model_toggle_zapper_mouse(&m);
    launcher_model_toggle_zapper_crosshair(&m);
    EXPECT_EQ(m.zapper_mouse, 1);
    EXPECT_EQ(m.settings.zapper_mouse_override, 1);
    EXPECT_EQ(m.settings.zapper_crosshair_override, 1);
    launcher_model_toggle_zapper_mouse(&m);
    EXPECT_EQ(m.settings.zapper_mouse_override, -1);
    EXPECT_FALSE(fs::exists(work_ / "keybinds.ini"));

    // Bindings in files: the binding layer the program installs writes both flags.
    m.settings_bindings = 0;
    // The toggle writes both flags, mouse as well as crosshair, into one [zapper] section; both
    // read false at this point.
    launcher_model_toggle_zapper_crosshair(&m);
    const std::string file = lmtest::read_text(work_ / "keybinds.ini");
    EXPECT_NE(file.find("[zapper]\nmouse = false\ncrosshair = false\n"), std::string::npos) << file;
    EXPECT_EQ(m.settings.zapper_crosshair_override, 1) << "the block is left alone";

    // With the table emptied, the mouse toggle still changes the model but writes nothing; the
    // program's table is put back straight after the toggle.
    launcher_install_upward_funcs(nullptr);
    launcher_model_toggle_zapper_mouse(&m);
    testsupport::install_layer_tables();
    EXPECT_EQ(m.zapper_mouse, 1) << "with the slots emptied only the model changes";
    EXPECT_EQ(lmtest::read_text(work_ / "keybinds.ini"), file);
}

}  // namespace
