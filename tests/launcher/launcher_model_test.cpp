// Launcher model records and helpers: the eleven console profiles (button rows, hotkey masks, panels,
// patterns, the 64-bit console's bind order), the upward table's empty slots, the game-file accessors and
// the model module's helpers (path stems, cache-name matching, whole-file reads and copies through real
// files in a temporary folder, transfer-pak inspection with a fake inspector, ready discs).
#include "launcher/launcher_model.h"

#include "launcher/launcher_upward.h"
#include "platform/platform_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds a heap model with every byte zeroed, so each pointer starts null, each counter 0 and each
// text empty; the tests then set only the fields a case needs.
std::unique_ptr<LauncherModel> blank_model()
{
    auto model = std::make_unique<LauncherModel>();
    std::memset(model.get(), 0, sizeof(LauncherModel));
    return model;
}

// Copies a null-terminated array of C strings into a vector so panel lists compare with EXPECT_EQ;
// a null list gives an empty vector, like an empty one.
std::vector<std::string> panels(const char *const *list)
{
    std::vector<std::string> out;
    for (; list && *list; list++)
        out.push_back(*list);
    return out;
}

using Panels = std::vector<std::string>;

// One row per console profile. Every profile must also carry the single "controller_config"
// controller panel and leave memcard_preview and disc_probe null.
TEST(LauncherProfiles, EachConsoleHasItsRowsHotkeysAndPages)
{
    struct Case {
        const SystemProfile *profile;
        const char *id;
        const char *label;
        int32_t buttons;
        uint32_t hotkeys;
        int32_t max_players;
        Panels dashboard;
        Panels settings;
        int32_t patterns;
    };
    // The dashboard panels shared by the consoles that have no extra dashboard page.
    const Panels common = {"game", "controller"};
    const Case cases[] = {
        {&kSystemProfileSnes, "snes", "SUPER NINTENDO", 12, 0xC7FF, 2, common, {"video", "audio", "hotkeys"}, 4},
        {&kSystemProfilePsx, "psx", "PLAYSTATION", 24, 0x2C391, 8, {"game", "controller", "save"},
         {"video", "audio", "input", "system", "hotkeys"}, 5},
        {&kSystemProfileN64, "n64", "NINTENDO 64", 18, 0, 4, {"game", "controller", "tpak"}, {"video", "audio"}, 3},
        {&kSystemProfileNes, "nes", "NINTENDO ENTERTAINMENT SYSTEM", 8, 0, 4, common, {"video", "audio", "system"}, 1},
        {&kSystemProfileGenesis, "genesis", "SEGA GENESIS", 12, 0, 4, common, {"video", "audio"}, 4},
        {&kSystemProfileGb, "gb", "GAME BOY", 8, 0, 1, common, {"video", "audio"}, 3},
        {&kSystemProfileGbc, "gbc", "GAME BOY COLOR", 8, 0, 1, common, {"video", "audio"}, 3},
        {&kSystemProfileGba, "gba", "GAME BOY ADVANCE", 10, 0x3F5, 1, common,
         {"video", "audio", "system", "solar", "hotkeys"}, 3},
        {&kSystemProfileNds, "nds", "NINTENDO DS", 12, 0, 1, {"game", "controller", "identity"},
         {"video", "audio", "input"}, 2},
        {&kSystemProfile_smsgg, "smsgg", "MASTER SYSTEM", 12, 0x7FF, 2, common, {"video", "audio", "hotkeys"}, 0},
        {&kSystemProfile_vb, "vb", "VIRTUAL BOY", 12, 0x7FF, 2, common, {"video", "audio", "hotkeys"}, 0},
    };
    for (const Case &c : cases) {
        const SystemProfile &p = *c.profile;
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(p.id, c.id);
        EXPECT_STREQ(p.label, c.label);
        EXPECT_EQ(p.pad_button_count, c.buttons);
        // Each button's row must equal its index, so the pad_buttons array itself is in binding
        // order.
        for (int32_t i = 0; i < p.pad_button_count; i++)
            EXPECT_EQ(p.pad_buttons[i].row, i) << "rows are in binding order";
        EXPECT_EQ(p.hotkey_mask, c.hotkeys);
        EXPECT_EQ(p.max_players, c.max_players);
        EXPECT_EQ(panels(p.dashboard_panels), c.dashboard);
        EXPECT_EQ(panels(p.settings_panels), c.settings);
        EXPECT_EQ(panels(p.controller_panels), Panels{"controller_config"});
        EXPECT_EQ(p.rom_pattern_count, c.patterns);
        // The pattern list is null exactly when its count is 0, as for the "smsgg" and "vb" rows.
        EXPECT_EQ(p.rom_patterns == nullptr, c.patterns == 0);
        EXPECT_EQ(p.memcard_preview, nullptr);
        EXPECT_EQ(p.disc_probe, nullptr);
    }
}

TEST(LauncherProfiles, TablesThatOnlySomeConsolesHave)
{
    // The 64-bit console's bind order is a permutation of its 18 button indices; its first entry,
    // 4, names the button labelled "D-Pad Up".
    const int32_t n64_order[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};
    ASSERT_NE(kSystemProfileN64.gamepad_bind_order, nullptr);
    EXPECT_EQ(std::vector<int32_t>(kSystemProfileN64.gamepad_bind_order, kSystemProfileN64.gamepad_bind_order + 18),
              std::vector<int32_t>(std::begin(n64_order), std::end(n64_order)));
    // The SNES order is the identity over its 12 buttons.
    for (int32_t i = 0; i < 12; i++)
        EXPECT_EQ(kSystemProfileSnes.gamepad_bind_order[i], i);
    EXPECT_STREQ(kSystemProfileN64.pad_buttons[kSystemProfileN64.gamepad_bind_order[0]].label, "D-Pad Up");
    // The PSX bind order is also reachable as the global kPsxGamepadBindOrder; its ninth entry
    // picks the button labelled "Cross".
    EXPECT_STREQ(kSystemProfilePsx.pad_buttons[kPsxGamepadBindOrder[8]].label, "Cross");
    EXPECT_EQ(kSystemProfileN64.paks, 1);
    // An unset brand image is an empty string, not null.
    EXPECT_STREQ(kSystemProfileN64.brand_image, "");

    // Of the two Genesis pad modes, the larger one's 12 buttons match the profile's
    // pad_button_count.
    ASSERT_EQ(kSystemProfileGenesis.pad_mode_count, 2);
    EXPECT_EQ(kSystemProfileGenesis.pad_modes[0].button_count, 8);
    EXPECT_STREQ(kSystemProfileGenesis.pad_modes[1].label, "6-Button");
    EXPECT_EQ(kSystemProfileGenesis.pad_modes[1].button_count, 12);
    EXPECT_EQ(kSystemProfileGenesis.ws_cells_adjustable, 1);

    EXPECT_EQ(kSystemProfilePsx.disc_media, 1);
    EXPECT_EQ(kSystemProfilePsx.key_slots, 2);
    EXPECT_EQ(kSystemProfilePsx.save_panel_mode, 2);
    EXPECT_STREQ(kSystemProfilePsx.pad_image_analog, "pad_analog.tga");
    EXPECT_EQ(kSystemProfileGb.screen_kind_count, 7);
    EXPECT_STREQ(kSystemProfileGb.screen_kinds[6], "Super Game Boy (No Border)");
    EXPECT_EQ(kSystemProfileGba.screen_kind_count, 5);
    EXPECT_EQ(kSystemProfileNes.fixed_sample_rate, 1);
    EXPECT_STREQ(kSystemProfileNes.fallback_renderer_labels[1], "Software");
    EXPECT_STREQ(kSystemProfileGbc.rom_filter_label, "Game Boy Color ROM (.gbc/.gb)");
    // Pointer equality: these consoles share one button table instead of holding copies.
    EXPECT_EQ(kSystemProfileGbc.pad_buttons, kSystemProfileGb.pad_buttons);
    EXPECT_EQ(kSystemProfile_vb.pad_buttons, kSystemProfileSnes.pad_buttons);
    EXPECT_STREQ(kHotkeyNames[17], "Fast-forward toggle");
    EXPECT_STREQ(kP1Defaults[11], "RShift");
}

// With the table emptied every upward call does its least; a filled table is reached; the program's own
// set (the binding layer's slots) is put back afterwards.
TEST(LauncherUpward, EmptySlotsDoTheirLeast)
{
    // A null table empties every slot; each wrapper below must then fall back without calling
    // anything.
    launcher_install_upward_funcs(nullptr);
    auto model = blank_model();
    std::strcpy(model->hotkey_labels[0], "F11");
    // With no binds_load slot the labels already in the model are left as they were.
    launcher_up_binds_load(model.get(), "config.ini", nullptr);
    EXPECT_STREQ(model->hotkey_labels[0], "F11");
    EXPECT_EQ(launcher_up_backend_run(nullptr, model.get(), nullptr), 2) << "an empty loop quits";
    // With the slot empty this only has to return; there is nothing to observe.
    launcher_up_binds_set_zapper(1, 0);

    // Static so the lambdas below can reach it without a capture, which they need in order to
    // convert to the table's plain function pointers.
    static int s_zapper_calls;
    s_zapper_calls = 0;
    // Value-initialised, so the slots this test does not set stay null.
    LauncherUpwardFuncs fake = {};
    fake.binds_load = [](LauncherModel *m, const char *config, const char *) {
        std::strcpy(m->hotkey_labels[0], config);
    };
    fake.backend_run = [](LauncherPlatform *, LauncherModel *m, const LauncherTheme *) { return m->action; };
    // Each call adds 1 + mouse + 2 × crosshair, so the single call (0, 1) below gives 1 + 0 + 2 =
    // 3; a dropped or swapped argument gives a different total.
    fake.binds_set_zapper = [](int32_t mouse, int32_t crosshair) { s_zapper_calls += 1 + mouse + 2 * crosshair; };
    launcher_install_upward_funcs(&fake);
    model->action = 3;
    launcher_up_binds_load(model.get(), "other.ini", nullptr);
    EXPECT_STREQ(model->hotkey_labels[0], "other.ini");
    EXPECT_EQ(launcher_up_backend_run(nullptr, model.get(), nullptr), 3);
    launcher_up_binds_set_zapper(0, 1);
    EXPECT_EQ(s_zapper_calls, 3);

    // Puts back the program's binding-layer table, which later tests rely on.
    testsupport::install_layer_tables();
    EXPECT_NE(g_launcher_upward_funcs.backend_run, fake.backend_run) << "the program's own set is back";
}

TEST(LauncherModelAccessors, VerifiedNeedsEveryExpectedDigest)
{
    struct Case {
        const char *what;
        bool crc_expected, sha256_expected, sha1_expected;
        bool crc_match, sha256_match, sha1_match;
        bool verified;
    };
    // Verified needs at least one expected digest and a match for each expected one. Match flags
    // for digests not expected are ignored, so "no expectation" is unverified although all three
    // flags are set, and "SHA-256 alone" is verified with the CRC flag clear.
    const Case cases[] = {
        {"no expectation", false, false, false, true, true, true, false},
        {"CRC-32 alone, matched", true, false, false, true, false, false, true},
        {"CRC-32 alone, not matched", true, false, false, false, true, true, false},
        {"CRC-32 and SHA-1, both", true, false, true, true, false, true, true},
        {"CRC-32 and SHA-1, CRC only", true, false, true, true, false, false, false},
        {"CRC-32 and SHA-1, SHA-1 only", true, false, true, false, false, true, false},
        {"SHA-256 alone", false, true, false, false, true, false, true},
        {"all three", true, true, true, true, true, true, true},
    };
    // The digest texts only give the expected-digest pointers something to point at; the cases
    // vary nothing but the counts and the match flags.
    const char *sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    const uint8_t sha256[1][32] = {};
    for (const Case &c : cases) {
        auto model = blank_model();
        model->has_game_file = 1;
        model->crc32_expected = c.crc_expected;
        // A count of 1 marks that digest as expected, 0 as not expected.
        model->sha256_count = c.sha256_expected ? 1 : 0;
        model->expected_sha256 = sha256;
        model->sha1_count = c.sha1_expected ? 1 : 0;
        model->expected_sha1 = &sha1;
        model->crc32_match = c.crc_match;
        model->sha256_match = c.sha256_match;
        model->sha1_match = c.sha1_match;
        EXPECT_EQ(launcher_model_rom_verified(model.get()), c.verified) << c.what;
        // Without a game file no combination is verified.
        model->has_game_file = 0;
        EXPECT_FALSE(launcher_model_rom_verified(model.get())) << c.what << ", no game file";
    }
    EXPECT_FALSE(launcher_model_rom_verified(nullptr));
}

TEST(LauncherModelAccessors, EffectivePathIsThePatchedRomUntilItIsCleared)
{
    auto model = blank_model();
    std::strcpy(model->game_path, "roms/game.sfc");
    // The plain accessor returns the model's own game_path buffer, not a copy.
    EXPECT_EQ(launcher_model_rom_path(model.get()), model->game_path);
    EXPECT_STREQ(launcher_model_effective_rom_path(model.get()), "roms/game.sfc");
    // A non-empty patched path takes over; emptying its first byte hands the game path back.
    std::strcpy(model->patched_rom_path, "cache/abc-def.sfc");
    EXPECT_STREQ(launcher_model_effective_rom_path(model.get()), "cache/abc-def.sfc");
    model->patched_rom_path[0] = 0;
    EXPECT_STREQ(launcher_model_effective_rom_path(model.get()), "roms/game.sfc");
    // A null model gives an empty text from the effective accessor but null from the plain one.
    EXPECT_STREQ(launcher_model_effective_rom_path(nullptr), "");
    EXPECT_EQ(launcher_model_rom_path(nullptr), nullptr);
}

TEST(LauncherModelHelpers, PathStems)
{
    struct Case {
        const char *path;
        const char *stem;
    };
    // The stem is the part after the last "/" with its last extension cut and A..Z lowered:
    // "A.B.SFC" keeps "a.b", a leading dot is not an extension, a trailing dot is cut, and the
    // non-ASCII "Ä" stays as it was.
    const Case cases[] = {
        // "/" alone separates: a backslash is part of a name here.
        {"dir/A.B.SFC", "a.b"},          {"C:\\games\\Game (Disc 2).CUE", "c:\\games\\game (disc 2)"},
        {".hidden", ".hidden"},          {"dir/.hidden", ".hidden"},
        {"dir/", ""},                    {"", ""},
        {"noext", "noext"},              {"mixed/Path\\Name.Ext", "path\\name"},
        {"ÄB.sfc", "Äb"},                {"trailing.", "trailing"},
    };
    for (const Case &c : cases) {
        char out[128];
        // Filled with 'x' first, so a stem written without its terminator would fail STREQ.
        std::memset(out, 'x', sizeof(out));
        size_t n = lm_path_stem(c.path, out);
        EXPECT_STREQ(out, c.stem) << c.path;
        EXPECT_EQ(n, std::strlen(c.stem)) << c.path;
    }
    // A 200-character stem is cut to 127 characters, which with its terminator fills the 128-byte
    // buffer.
    std::string long_name = "dir/" + std::string(200, 'N') + ".sfc";
    char out[128];
    EXPECT_EQ(lm_path_stem(long_name.c_str(), out), 127u);
    EXPECT_EQ(std::string(out), std::string(127, 'n'));
    // A null path still writes an empty text and returns 0.
    EXPECT_EQ(lm_path_stem(nullptr, out), 0u);
    EXPECT_STREQ(out, "");
}

TEST(LauncherModelHelpers, CacheNamesAndCaseFolding)
{
    struct Case {
        const char *a, *b;
        bool same;
    };
    // Two names match when their parts after the last "/" are equal ignoring A..Z case. An empty
    // part never matches, even against another empty one, so "dir/" and "other/" differ; a null
    // name never matches, and neither does a longer name.
    const Case cases[] = {
        {"saves/ROM.CFG", "rom.cfg", true}, {"a/b/rom.cfg", "c/Rom.Cfg", true}, {"rom.cfg", "disc.cfg", false},
        {"saves\\rom.cfg", "rom.cfg", false},  // a backslash is part of a name here
        {"", "", false},                      {"", "rom.cfg", false},               {"dir/", "other/", false},
        {nullptr, "rom.cfg", false},          {"rom.cfg", "rom.cfgx", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lm_same_cache_name(c.a, c.b), c.same) << (c.a ? c.a : "(null)") << " / " << c.b;
    // Folding covers A..Z only: a trailing space makes the texts differ, and so do the high bytes
    // 0xC4 and 0xE4. Null never equals anything, not even an empty text.
    EXPECT_TRUE(lps_streq_ci("Super Nintendo", "SUPER NINTENDO"));
    EXPECT_FALSE(lps_streq_ci("SUPER NINTENDO", "SUPER NINTENDO "));
    EXPECT_FALSE(lps_streq_ci("\xC4", "\xE4")) << "only A..Z fold";
    EXPECT_FALSE(lps_streq_ci(nullptr, ""));
}

// Each test gets its own temporary folder. TearDown clears the fault seam so a test that stops
// early cannot leave faults set for the next one.
class LauncherModelFiles : public testing::Test {
protected:
    void TearDown() override { platform_files_set_faults(nullptr); }
    // Builds a file name inside this test's temporary folder.
    std::string path(const char *name) const { return (dir_ / name).string(); }
    testsupport::TempDir dir_;
};

TEST_F(LauncherModelFiles, WholeFileReads)
{
    testsupport::write_file(path("empty.srm"), {});
    uint8_t *data = nullptr;
    // Starts at 99 so the test can see the call write the size.
    size_t size = 99;
    ASSERT_TRUE(lm_read_whole_file(path("empty.srm").c_str(), &data, &size));
    EXPECT_EQ(size, 0u);
    EXPECT_NE(data, nullptr) << "an empty file still gives a buffer";
    // The buffer is released with free, so it comes from the C allocator.
    free(data);

    std::vector<uint8_t> bytes = {1, 2, 3, 0, 5};
    testsupport::write_file(path("five.bin"), bytes);
    ASSERT_TRUE(lm_read_whole_file(path("five.bin").c_str(), &data, &size));
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), bytes);
    free(data);

    // On failure both outputs are reset: data to null and size to 0.
    EXPECT_FALSE(lm_read_whole_file(path("missing.bin").c_str(), &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    // Reads are capped at 2 bytes, so the five-byte file comes back short.
    PlatformFileFaults unreadable = {.read_limit = 2};
    platform_files_set_faults(&unreadable);
    EXPECT_FALSE(lm_read_whole_file(path("five.bin").c_str(), &data, &size)) << "a short read fails";
    EXPECT_EQ(data, nullptr);
}

// A copy goes through a temporary file: a failure leaves the destination as it was (it used to be cut
// to the bytes written so far) and is reported.
TEST_F(LauncherModelFiles, CopyReplacesTheDestinationOrKeepsIt)
{
    // The source is 20000 bytes of i × 7, wrapping at 256. It is longer than the 300-byte old
    // save, so a partial or mixed result would show.
    std::vector<uint8_t> source(20000), old_bytes(300, 0xAB);
    for (size_t i = 0; i < source.size(); i++)
        source[i] = static_cast<uint8_t>(i * 7);
    testsupport::write_file(path("new.srm"), source);
    testsupport::write_file(path("save.srm"), old_bytes);
    ASSERT_TRUE(lm_copy_file(path("new.srm").c_str(), path("save.srm").c_str()));
    EXPECT_EQ(testsupport::read_file(path("save.srm")), source);

    testsupport::write_file(path("save.srm"), old_bytes);
    // A write_limit of 10000 is half of the 20000-byte source. The last case sets no faults and
    // names a source that does not exist.
    struct Case {
        const char *what;
        PlatformFileFaults faults;
        const char *from;
    } cases[] = {
        {"the write stops half-way", {.write_limit = 10000}, "new.srm"},
        {"the commit fails", {.fail_sync = true}, "new.srm"},
        {"the source cannot be read", {.read_limit = 100}, "new.srm"},
        {"the source is missing", {}, "gone.srm"},
    };
    for (const Case &c : cases) {
        platform_files_set_faults(&c.faults);
        EXPECT_FALSE(lm_copy_file(path(c.from).c_str(), path("save.srm").c_str())) << c.what;
        // Faults are cleared before the checks so that reading back the destination is not itself
        // faulted.
        platform_files_set_faults(nullptr);
        EXPECT_EQ(testsupport::read_file(path("save.srm")), old_bytes) << c.what;
        // Only the source and destination remain after each failure, so the temporary copy is
        // removed too.
        EXPECT_EQ(testsupport::file_names(dir_.path()), (std::vector<std::string>{"new.srm", "save.srm"})) << c.what;
    }
    // A destination that does not exist yet is created.
    ASSERT_TRUE(lm_copy_file(path("new.srm").c_str(), path("fresh.srm").c_str())) << "a new destination";
    EXPECT_EQ(testsupport::read_file(path("fresh.srm")), source);
}

// Counts calls of the fake inspector below across the transfer-pak test.
int32_t s_inspections;

// Copies the cartridge and save names into the record and sets an icon kind, then fails for any
// cartridge name containing "bad". The test can then see what the model passed and what it keeps
// after a failure.
int32_t fake_tpak_inspector(const char *cartridge, const char *save, TpakInfo *info)
{
    s_inspections++;
    std::snprintf(info->title, sizeof(info->title), "%s", cartridge);
    std::snprintf(info->save_summary, sizeof(info->save_summary), "%s", save ? save : "(none)");
    info->icon_kind = 2;
    return std::strstr(cartridge, "bad") ? 0 : 1;
}

TEST(LauncherModelHelpers, TransferPakInspection)
{
    auto model = blank_model();
    model->tpak_inspect_hook = fake_tpak_inspector;
    s_inspections = 0;
    std::strcpy(model->settings.tpak_rom[1], "pokemon.gb");
    // Port 1's cartridge is passed; its save path is still empty here.
    lm_inspect_tpak(model.get(), 1);
    EXPECT_EQ(model->tpak_inspected[1], 1);
    EXPECT_STREQ(model->tpak_info[1].title, "pokemon.gb");
    EXPECT_STREQ(model->tpak_info[1].save_summary, "(none)") << "an empty save path is passed as null";

    std::strcpy(model->settings.tpak_save[1], "pokemon.sav");
    lm_inspect_tpak(model.get(), 1);
    EXPECT_STREQ(model->tpak_info[1].save_summary, "pokemon.sav");

    std::strcpy(model->settings.tpak_rom[1], "bad.gb");
    lm_inspect_tpak(model.get(), 1);
    // After a failed call the port is marked uninspected and its record is cleared, though the
    // fake had written a title into it.
    EXPECT_EQ(model->tpak_inspected[1], 0);
    EXPECT_STREQ(model->tpak_info[1].title, "") << "a failed inspection stores nothing";

    // An empty cartridge name skips the call, so the count stays at the three calls above.
    model->settings.tpak_rom[1][0] = 0;
    lm_inspect_tpak(model.get(), 1);
    EXPECT_EQ(s_inspections, 3) << "no cartridge, no call";
    // Out-of-range ports and a null model are passed only to check that the call returns.
    lm_inspect_tpak(model.get(), 4);
    lm_inspect_tpak(model.get(), -1);
    lm_inspect_tpak(nullptr, 0);
    // Without a hook nothing is inspected, even with a cartridge set.
    model->tpak_inspect_hook = nullptr;
    std::strcpy(model->settings.tpak_rom[0], "pokemon.gb");
    lm_inspect_tpak(model.get(), 0);
    EXPECT_EQ(model->tpak_inspected[0], 0);
}

// An inspector that fills every text to its last byte: the stored record still ends each one.
TEST(LauncherModelHelpers, TransferPakInspectorTextsAreTerminated)
{
    auto model = blank_model();
    // The cast makes the lambda return int32_t so it converts to the hook's function pointer type.
    model->tpak_inspect_hook = [](const char *, const char *, TpakInfo *info) {
        std::memset(info->title, 'T', sizeof(info->title));
        std::memset(info->save_summary, 'S', sizeof(info->save_summary));
        std::memset(info->id, 'I', sizeof(info->id));
        return (int32_t)1;
    };
    std::strcpy(model->settings.tpak_rom[0], "pokemon.gb");
    lm_inspect_tpak(model.get(), 0);
    ASSERT_EQ(model->tpak_inspected[0], 1);
    const TpakInfo &info = model->tpak_info[0];
    struct Field {
        const char *text;
        size_t size;
        char fill;
    } fields[] = {{info.title, sizeof(info.title), 'T'},
                  {info.save_summary, sizeof(info.save_summary), 'S'},
                  {info.id, sizeof(info.id), 'I'}};
    for (const Field &f : fields) {
        // Each stored text holds the inspector's first size − 1 bytes followed by a terminator.
        EXPECT_EQ(strnlen(f.text, f.size), f.size - 1) << f.fill;  // the inspector's text, less its last byte
    }
}

TEST_F(LauncherModelFiles, ReadyDiscsUseTheChosenPathOrTheDefault)
{
    testsupport::write_file(path("disc1.cue"), {1});
    testsupport::write_file(path("picked2.cue"), {2});
    std::string d1 = path("disc1.cue"), d2 = path("disc2.cue"), d3 = path("disc3.cue");
    // Disc 2 and disc 3 default to files that do not exist; their null and empty labels play no
    // part in the count.
    const TirvoLauncherCDisc discs[] = {{1, "Disc 1", d1.c_str()}, {2, nullptr, d2.c_str()}, {3, "", d3.c_str()}};
    auto model = blank_model();
    // A model with no disc set counts none.
    EXPECT_EQ(launcher_model_discs_ready_count(model.get()), 0) << "no disc set";
    model->disc_set = discs;
    model->disc_count = 3;
    // Only disc 1's default file exists, so the count is 1.
    EXPECT_EQ(launcher_model_discs_ready_count(model.get()), 1);
    std::strcpy(model->disc_paths[1], path("picked2.cue").c_str());
    // A chosen path for disc 2 that exists brings the count to 2.
    EXPECT_EQ(launcher_model_discs_ready_count(model.get()), 2);
    // Disc 1's chosen path does not exist; its existing default is no longer looked at, so the
    // count drops back to 1.
    std::strcpy(model->disc_paths[0], path("missing.cue").c_str());
    EXPECT_EQ(launcher_model_discs_ready_count(model.get()), 1) << "a chosen path replaces the default";
    EXPECT_EQ(launcher_model_discs_ready_count(nullptr), 0);
}

}  // namespace
