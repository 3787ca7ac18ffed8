// The game panel, the disc verdict block and the saves panel in the headless fixture, on models built
// from test descriptors: the game-file request (start path, labels, titles, filter), the built-in browse
// row without a dialog service, the state line for the demo image and for another file, the verdict
// headline and checklist, the battery row (Import through the browser, Clear), the password row, and
// the memory cards (layout by width, a new card through a save request).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/demo_rom_digest.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_game_panel.h"
#include "launcher_ui/ui_images.h"
#include "launcher_ui/ui_saves_panel.h"
#include "support/scoped_env.h"
#include "support/test_support.h"
#include "tests/launcher_ui/ui_pick_fixture.h"

namespace fs = std::filesystem;
using testsupport::PanelUi;
using testsupport::ScopedEnv;
using testsupport::ScriptedDialogs;
using testsupport::TempDir;

namespace {

// Both verification tests assert that this file exists before using it, so a build without the
// cartridge fails with the path shown.
const fs::path kDemoImage = fs::path(CORVANE_CARTRIDGE_DIR) / "demo.sfc";

// A stub pairing hook: tests look only at whether a hook is set, which adds "/ SBI" to the browse
// label and title. It writes nothing and returns 0.
int32_t sbi_pair(const char *, const char *, char *, int32_t, char *, int32_t)
{
    return 0;
}

class Panels : public testing::Test {
protected:
    void SetUp() override
    {
        // The working directory and HOME move into the temporary directory, so relative and
        // home-based files the launcher writes land there; TearDown restores the working
        // directory.
        saved_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        env_.set("HOME", dir_.path().string().c_str());
        // Clears both variables so values from the surrounding environment cannot change start
        // paths or labels; passing nullptr unsets a variable.
        env_.set("TIRVO_DISC_HINT", nullptr);
        env_.set("TIRVO_APPIMAGE_PATH", nullptr);
        descriptor_ = testsupport::test_descriptor("SUPER NINTENDO", "SNES");
        // These panel globals keep their values between tests, for example the visible height set
        // by ArtNeedsNinetySixPixels, so each test starts from the default layout.
        g_game_visible_h = 0.0f;
        g_game_fill_h = false;
        g_save_fill_h = false;
        // Empty textures mean no image is loaded, so panels draw without art unless a test sets
        // one.
        for (LauncherTexture *t : {&g_boxart, &g_verdict_ok, &g_verdict_warn, &g_verdict_bad, &g_verdict_none,
                                   &g_memcard})
            *t = LauncherTexture{};
    }
    void TearDown() override
    {
        // Clears the fake handles that Verdict sets, so a texture that was never loaded is not
        // left in the globals for later tests.
        for (LauncherTexture *t : {&g_verdict_ok, &g_verdict_warn, &g_verdict_bad, &g_verdict_none})
            *t = LauncherTexture{};
        fs::current_path(saved_cwd_);
    }
    // Zeroes the model before launcher_model_init and keeps descriptor_ by pointer, so descriptor_
    // must stay alive and unchanged while the model is in use. Each call replaces the previous
    // model.
    LauncherModel &build()
    {
        model_ = std::make_unique<LauncherModel>();
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        launcher_model_init(model_.get(), nullptr, &descriptor_, nullptr);
        return *model_;
    }
    void show_game_panel()
    {
        ui_.set_body([this] { draw_game_panel(model_.get(), ui_.theme(), false); });
        // Two frames are drawn before the checks read the panel's text and item positions.
        ui_.frames(2);
    }
    fs::path file(const char *name, const std::string &text = "x")
    {
        testsupport::write_text(dir_ / name, text);
        return dir_ / name;
    }

    TempDir dir_;
    fs::path saved_cwd_;
    ScopedEnv env_;
    TirvoLauncherCDescriptor descriptor_{};
    std::unique_ptr<LauncherModel> model_;
    PanelUi ui_;
};

// ---- game panel ----

TEST_F(Panels, TheGameRequestStartsAtAnExistingFileOnly)
{
    LauncherModel &m = build();
    fs::path game = file("game.sfc"), hint = file("hint.sfc");
    fs::create_directories(dir_ / "folder.sfc");
    const std::string none = "(unset)";
    // Each case gives a game path and a hint and expects the start path. The game file wins if it
    // exists. Otherwise the hint wins if it exists. A directory or a missing path is never used,
    // so the last four cases start nowhere.
    struct Case {
        std::string game_path;
        std::string hint;
        std::string expected;
    } cases[] = {
        {game.string(), hint.string(), game.string()},
        {(dir_ / "gone.sfc").string(), hint.string(), hint.string()},
        {"", hint.string(), hint.string()},
        {(dir_ / "folder.sfc").string(), none, ""},
        {"", (dir_ / "folder.sfc").string(), ""},
        {"", (dir_ / "gone.sfc").string(), ""},
        {"", none, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.game_path + " / " + c.hint);
        std::snprintf(m.game_path, sizeof(m.game_path), "%s", c.game_path.c_str());
        // The "(unset)" marker removes the variable, which is different from setting it to an
        // empty string.
        env_.set("TIRVO_DISC_HINT", c.hint == none ? nullptr : c.hint.c_str());
        EXPECT_EQ(rom_pick_request(&m, "", nullptr, 0, nullptr, false).start_path, c.expected);
    }
    // With a count of 3, "*.fig" lies past the end and the nullptr entry is skipped, so only
    // "*.sfc" and "*.smc" remain.
    const char *patterns[] = {"*.sfc", nullptr, "*.smc", "*.fig"};
    PickRequest r = rom_pick_request(&m, nullptr, patterns, 3, "ROMs", true);
    EXPECT_EQ(r.kind, kPickOpenFile);
    EXPECT_EQ(r.title, "Select game file");
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
    EXPECT_EQ(r.filter_label, "ROMs");
    EXPECT_TRUE(r.embed_in_wizard);
    // No result callback is attached to this request.
    EXPECT_FALSE(r.on_result);
}

TEST_F(Panels, BrowseLabelAndTitleFollowTheDiscAndTheSbiPairing)
{
    static const TirvoLauncherCDisc discs[3] = {
        {0, "Disc 1", "game1.cue"}, {0, "Disc 2", "game2.cue"}, {0, "Disc 3", "game3.cue"}};
    struct Case {
        const char *system;
        bool three_discs;
        bool sbi;
        const char *label;
        const char *title;
    } cases[] = {
        {"SUPER NINTENDO", false, false, "Browse For ROM", "Select ROM"},
        {"PLAYSTATION", true, false, "Browse For Disc 2", "Select Disc 2"},
        {"SUPER NINTENDO", false, true, "Browse For ROM / SBI", "Select ROM / SBI"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        descriptor_ = testsupport::test_descriptor(c.system, "SNES");
        if (c.three_discs) {
            descriptor_.media_word = "Disc";
            descriptor_.disc_set = discs;
            descriptor_.disc_count = 3;
        }
        descriptor_.sbi_pair_hook = c.sbi ? sbi_pair : nullptr;
        LauncherModel &m = build();
        if (c.three_discs)
            m.selected_disc = 1;
        show_game_panel();
        ASSERT_NE(ui_.ui().item(c.label), nullptr) << ui_.last_text();
        // The disc chooser appears only in the three-disc case, never for a single ROM.
        EXPECT_EQ(ui_.last_text().find("Disc Selection") != std::string::npos, c.three_discs)
            << "a chooser only for several discs";
        ui_.click(c.label);
        ASSERT_TRUE(g_picker.open) << "no dialog service: the browser answers";
        EXPECT_STREQ(g_picker.title, c.title);
        EXPECT_EQ(g_picker.filter_label, m.profile->rom_filter_label);
        // Passing nullptr ends the browser as a cancel, leaving has_game_file false.
        builtin_picker_finish(nullptr);
        EXPECT_FALSE(m.has_game_file) << "a cancel changes nothing";
    }
}

TEST_F(Panels, ArtNeedsNinetySixPixels)
{
    build();
    // Returns the top of the Browse button, or -1 when the button is missing. A lower top means
    // the art above it was drawn.
    auto browse_top = [&](float visible) {
        g_game_visible_h = visible;
        show_game_panel();
        const testsupport::UiItem *b = ui_.ui().item("Browse For ROM");
        return b ? b->min.y : -1.0f;
    };
    // 198 reserved, 84 for the built-in row, 2 x 8 of padding: 95 px of art is not drawn, 96 is.
    float none = browse_top(198 + 84 + 16 + 95);
    float some = browse_top(198 + 84 + 16 + 96);
    EXPECT_GT(none, 0.0f);
    EXPECT_LT(none, 96.0f) << "no art and no placeholder";
    // Art that gets exactly 96 px pushes the button down by at least its own height compared with
    // the 95 px case, where nothing is drawn in its place.
    EXPECT_GE(some - none, 96.0f);
}

TEST_F(Panels, TheBuiltInRowWithoutADialogService)
{
    LauncherModel &m = build();
    show_game_panel();
    EXPECT_NE(ui_.last_text().find("No desktop file picker (zenity/kdialog) found."), std::string::npos);
    ui_.click("Browse For ROM (built-in)");
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select ROM");
    EXPECT_EQ(g_picker.patterns.size(), (size_t)m.profile->rom_pattern_count);
    builtin_picker_finish(nullptr);

    // While this object lives, a dialog service is present, so the panel hides the built-in browse
    // row.
    ScriptedDialogs dialogs;
    show_game_panel();
    EXPECT_EQ(ui_.find("Browse For ROM (built-in)"), nullptr) << "a dialog service needs no built-in row";
    // Once the native picker is marked as failed, the built-in row comes back with a note, even
    // though a dialog service exists.
    g_native_picker_failed = true;
    show_game_panel();
    EXPECT_NE(ui_.find("Browse For ROM (built-in)"), nullptr);
    EXPECT_NE(ui_.last_text().find("The desktop file picker could not run."), std::string::npos);
}

TEST_F(Panels, StateLineForTheDemoImageAnotherFileAndNone)
{
    ASSERT_TRUE(fs::exists(kDemoImage)) << kDemoImage;
    // Points the descriptor at the one expected digest, so only the demo image counts as verified.
    static const uint8_t (*const digests)[32] = &kDemoRomSha256;
    descriptor_.expected_sha256 = digests;
    descriptor_.sha256_count = 1;
    LauncherModel &m = build();
    show_game_panel();
    EXPECT_NE(ui_.last_text().find("No ROM loaded"), std::string::npos) << ui_.last_text();
    // Picked through the panel's built-in browser.
    ui_.click("Browse For ROM (built-in)");
    // Types the full path into the browser's selection field instead of clicking through folders.
    ui_.type("##builtin_picker_selected", kDemoImage.string());
    ui_.click("Use selected file");
    EXPECT_FALSE(g_picker.open);
    EXPECT_STREQ(m.game_path, kDemoImage.string().c_str());
    EXPECT_NE(ui_.last_text().find("ROM verified"), std::string::npos) << ui_.last_text();
    EXPECT_NE(ui_.last_text().find("demo.sfc"), std::string::npos);
    // A 4096-byte file of 'z' exists but has a different digest, so it is reported as not
    // recognized rather than missing.
    launcher_model_set_rom(&m, file("other.sfc", std::string(4096, 'z')).c_str());
    ui_.frame();
    EXPECT_NE(ui_.last_text().find("ROM not recognized"), std::string::npos) << ui_.last_text();
    EXPECT_FALSE(m.game_missing);
    // A remembered file that is no longer there is missing, not an image of something else; it stays
    // chosen (its name in the File row) and PLAY stays closed.
    for (const fs::path &gone : {dir_ / "gone.sfc", dir_ / "other.sfc" / "below-a-file.sfc"}) {
        launcher_model_set_rom(&m, gone.string().c_str());
        ui_.frame();
        EXPECT_TRUE(m.game_missing) << gone;
        EXPECT_NE(ui_.last_text().find("ROM file missing"), std::string::npos) << ui_.last_text();
        EXPECT_EQ(ui_.last_text().find("not recognized"), std::string::npos) << ui_.last_text();
        EXPECT_NE(ui_.last_text().find(gone.filename().string()), std::string::npos) << ui_.last_text();
        EXPECT_FALSE(launcher_model_rom_verified(&m));
    }
}

// The Region row is the game's region: it describes the chosen file only once that file is the game's
// image, never a card with no file, another image or a file that is gone.
TEST_F(Panels, TheRegionRowOnlyForTheGamesImage)
{
    ASSERT_TRUE(fs::exists(kDemoImage)) << kDemoImage;
    static const uint8_t (*const digests)[32] = &kDemoRomSha256;
    descriptor_.expected_sha256 = digests;
    descriptor_.sha256_count = 1;
    // The subtitle is what the Region row shows; finding "(USA)" in the panel text stands for the
    // row being drawn.
    descriptor_.subtitle = "(USA)";
    LauncherModel &m = build();
    const fs::path other = file("other.sfc", std::string(4096, 'z'));
    struct Case {
        const char *what;
        std::string path;
        bool region;
    } cases[] = {
        {"no file", "", false},
        {"another image", other.string(), false},
        {"a file that is gone", (dir_ / "gone.sfc").string(), false},
        {"the game's image", kDemoImage.string(), true},
    };
    for (const Case &c : cases) {
        launcher_model_set_rom(&m, c.path.c_str());
        show_game_panel();
        EXPECT_EQ(ui_.last_text().find("(USA)") != std::string::npos, c.region) << c.what << "\n" << ui_.last_text();
    }
}

// ---- disc verdict block ----

class Verdict : public Panels {
protected:
    void SetUp() override
    {
        Panels::SetUp();
        // The verdict block is tested on a PLAYSTATION model built once here; each test changes
        // only the model's fields.
        descriptor_ = testsupport::test_descriptor("PLAYSTATION", "PSX");
        build();
        // Loaded icons draw in white, so that only the headline's text carries a colour on its line.
        for (LauncherTexture *t : {&g_verdict_ok, &g_verdict_warn, &g_verdict_bad, &g_verdict_none})
            *t = LauncherTexture{7, 16, 16};
    }
    // Draws the block; returns the colours of the headline line's vertices (white excluded).
    std::set<ImU32> draw(LauncherModel &m, std::vector<ImU32> *all = nullptr)
    {
        std::set<ImU32> colours;
        ui_.set_body([&] {
            ImDrawList *dl = ImGui::GetWindowDrawList();
            // Vertices added before this index belong to other items, so only the block's own
            // vertices are scanned.
            int first = dl->VtxBuffer.Size;
            float top = ImGui::GetCursorScreenPos().y;
            // The headline band is 1.35 text lines high from the block's top. Vertices at or above
            // that band's lower edge count as the headline line.
            float line = 1.35f * ImGui::GetTextLineHeight();
            draw_verdict_block(&m, ui_.theme(), 400.0f);
            for (int i = first; i < dl->VtxBuffer.Size; i++) {
                const ImDrawVert &v = dl->VtxBuffer[i];
                if (all)
                    all->push_back(v.col);
                if (v.pos.y <= top + line && v.col != IM_COL32_WHITE)
                    colours.insert(v.col);
            }
        });
        // Empties anything gathered before the frame below, so the vector holds only that frame's
        // vertices.
        if (all)
            all->clear();
        ui_.frame();
        return colours;
    }
    // Packs a theme colour given as four floats into ImU32, the form used in the draw list's
    // vertices.
    static ImU32 u32(const float c[4]) { return ImGui::GetColorU32(ui_color(c)); }
};

TEST_F(Verdict, HeadlinePerVerdict)
{
    LauncherModel &m = *model_;
    const LauncherTheme &t = ui_.theme();
    struct Case {
        bool chosen;
        int verdict;
        const char *text;
        ImU32 colour;
    } cases[] = {
        {false, 1, "No disc selected", u32(t.text_dim)},
        {true, 1, "Disc verified", u32(t.ok)},
        {true, 2, "Disc verified (warnings)", u32(t.warn)},
        {true, 3, "Disc verification failed", ImGui::GetColorU32(ImVec4(0.945f, 0.322f, 0.322f, 1.0f))},
        {true, 0, "Disc not recognized", u32(t.warn)},
        {true, 7, "Disc not recognized", u32(t.warn)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        m.has_game_file = c.chosen;
        m.disc_check.verdict = c.verdict;
        std::set<ImU32> colours = draw(m);
        EXPECT_NE(ui_.last_text().find(c.text), std::string::npos) << ui_.last_text();
        // The set must hold exactly one colour: the headline's text is the only coloured part of
        // its line.
        EXPECT_EQ(colours, std::set<ImU32>{c.colour});
    }
    m.has_game_file = 0;
    draw(m);
    // With no disc the checklist shows no values, only the placeholder string checked next.
    EXPECT_EQ(ui_.last_text().find("OK"), std::string::npos) << "no values without a disc";
    EXPECT_NE(ui_.last_text().find("\xE2\x80\x94"), std::string::npos);
}

TEST_F(Verdict, SbiMarksAndTracksRow)
{
    LauncherModel &m = *model_;
    m.has_game_file = 1;
    m.disc_check.verdict = 1;
    std::snprintf(m.disc_check.serial, sizeof(m.disc_check.serial), "SLUS-00001");
    m.disc_check.iso_header_ok = 0;
    // Marks counted as vertices of the ok and warn colours: state 0 has none, 1 a failing, 2 a passing one.
    auto count = [&](int sbi, ImU32 colour) {
        m.disc_check.sbi_state = sbi;
        std::vector<ImU32> all;
        ui_.set_body([&] {
            ImDrawList *dl = ImGui::GetWindowDrawList();
            int first = dl->VtxBuffer.Size;
            draw_verdict_block(&m, ui_.theme(), 400.0f);
            for (int i = first; i < dl->VtxBuffer.Size; i++)
                all.push_back(dl->VtxBuffer[i].col);
        });
        ui_.frame();
        return std::count(all.begin(), all.end(), colour);
    };
    ImU32 ok = u32(ui_.theme().ok), warn = u32(ui_.theme().warn);
    EXPECT_EQ(count(1, ok), count(0, ok));
    EXPECT_GT(count(1, warn), count(0, warn));
    EXPECT_GT(count(2, ok), count(0, ok));
    EXPECT_EQ(count(2, warn), count(0, warn));
    // State 5 has no text of its own and shows "N/A" like state 0.
    for (auto [sbi, text] : {std::pair{0, "N/A"}, {1, "Missing"}, {2, "OK"}, {5, "N/A"}}) {
        m.disc_check.sbi_state = sbi;
        draw(m);
        EXPECT_NE(ui_.last_text().find(text), std::string::npos) << sbi;
    }

    struct Case {
        bool netplay;
        int tracks;
        const char *note;
        bool row;
        bool note_shown;
    } cases[] = {
        {false, 5, "layout refused", false, false},
        {true, 5, "", true, false},
        {true, 0, "", false, false},
        {true, 0, "layout refused", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.netplay) + " " + std::to_string(c.tracks) + " " + c.note);
        m.netplay_on = c.netplay;
        m.disc_check.track_count = c.tracks;
        m.disc_check.tracks_ok = 0;
        std::snprintf(m.disc_check.tracks_note, sizeof(m.disc_check.tracks_note), "%s", c.note);
        draw(m);
        EXPECT_EQ(ui_.last_text().find("Tracks") != std::string::npos, c.row) << ui_.last_text();
        EXPECT_EQ(ui_.last_text().find("layout refused") != std::string::npos, c.note_shown);
    }
}

// ---- saves ----

TEST_F(Panels, BatteryRowWithoutAndWithASave)
{
    std::string save = (dir_ / "game.srm").string();
    // The descriptor keeps this pointer, so save must outlive the model.
    descriptor_.sram_path = save.c_str();
    LauncherModel &m = build();
    ASSERT_TRUE(m.sram_offered);
    bool clear_disabled = false;
    ui_.set_body([&] {
        draw_save_row(&m, ui_.theme());
        // Reads the disabled flag of the last item the row submits, which this test takes to be
        // Clear.
        clear_disabled = (ImGui::GetCurrentContext()->LastItemData.ItemFlags & ImGuiItemFlags_Disabled) != 0;
    });
    ui_.frames(2);
    EXPECT_NE(ui_.last_text().find("no save yet"), std::string::npos);
    EXPECT_TRUE(clear_disabled);
    ASSERT_NE(ui_.ui().item("Import"), nullptr) << "Import is offered without a save";

    // Import goes through the built-in browser and hands the picked file to the model.
    fs::path source = file("mine.srm", "imported bytes");
    ui_.click("Import");
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Import SRAM save");
    EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.srm", "*.sav"}));
    // The "##" suffix matches the browser's list entry for the file rather than any plain text
    // with that name.
    ui_.click("mine.srm##");
    ui_.click("Use selected file");
    // Import copies the picked file's bytes to the SRAM path given in the descriptor.
    EXPECT_EQ(testsupport::read_text(save), "imported bytes");
    EXPECT_NE(ui_.last_text().find("game.srm"), std::string::npos);
    EXPECT_FALSE(clear_disabled);
    ui_.click("Clear");
    // Clear first keeps the old bytes in a ".bak" file next to the save.
    EXPECT_EQ(testsupport::read_text(save + ".bak"), "imported bytes");
    // Cleared: an empty save, which the game reads as no progress, and the row shows no save again.
    ASSERT_TRUE(fs::exists(save));
    EXPECT_EQ(fs::file_size(save), 0u);
    ui_.frames(2);
    EXPECT_NE(ui_.last_text().find("no save yet"), std::string::npos);
    EXPECT_TRUE(clear_disabled);
}

TEST_F(Panels, ALongSaveNameIsShortenedFromItsEndByWholeCharacters)
{
    // Non-ASCII bytes near the start plus 60 x's make the name too wide for the 420 px child
    // below, so the row must cut it and add an ellipsis.
    std::string name = "s\xC3\xA9" "ance_" + std::string(60, 'x') + ".srm";
    fs::path save = file(name.c_str());
    std::string path = save.string();
    descriptor_.sram_path = path.c_str();
    LauncherModel &m = build();
    ui_.set_body([&] {
        ImGui::BeginChild("narrow", ImVec2(420, 200));
        draw_save_row(&m, ui_.theme());
        ImGui::EndChild();
    });
    ui_.frames(2);
    const std::string &text = ui_.last_text();
    size_t ellipsis = text.find("\xE2\x80\xA6");
    ASSERT_NE(ellipsis, std::string::npos) << text;
    size_t start = text.find("s\xC3\xA9");
    ASSERT_NE(start, std::string::npos) << text;
    // The part before the ellipsis must be a strict prefix of the name: the name is cut only at
    // its end.
    std::string kept = text.substr(start, ellipsis - start);
    EXPECT_LT(kept.size(), name.size());
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << "the start of the name stays: " << kept;
}

TEST_F(Panels, PasswordRowStoresOnlyAValidPassword)
{
    std::string record = (dir_ / "pass.sav").string();
    descriptor_.password_save_path = record.c_str();
    descriptor_.password_save_label = "Continue code";
    LauncherModel &m = build();
    ui_.set_body([&] { draw_save_row(&m, ui_.theme()); });
    ui_.frames(2);
    EXPECT_NE(ui_.last_text().find("Continue code"), std::string::npos);
    EXPECT_NE(ui_.last_text().find("(Not set)"), std::string::npos);
    EXPECT_EQ(ui_.find("Import"), nullptr) << "no battery row without a battery save";
    ui_.click("Edit");
    // Spaces are accepted as separators and stored as dashes, as the check below shows.
    ui_.type("##pwedit", "1234 5678 8765");
    ui_.click("Save");
    EXPECT_STREQ(m.password_text, "1234-5678-8765");
    // A value that is too short, one with a changed last digit and one with letters are each
    // refused. The stored password stays unchanged and the row leaves edit mode anyway.
    for (const char *wrong : {"1234 5678 876", "1234 5678 8769", "abcd"}) {
        SCOPED_TRACE(wrong);
        ui_.click("Edit");
        ui_.type("##pwedit", wrong);
        ui_.click("Save");
        EXPECT_STREQ(m.password_text, "1234-5678-8765");
        EXPECT_NE(ui_.find("Edit"), nullptr) << "edit mode ends all the same";
    }
}

TEST_F(Panels, MemoryCardsStackUnder608PixelsAndNewMakesACard)
{
    descriptor_ = testsupport::test_descriptor("PLAYSTATION", "PSX");
    LauncherModel &m = build();
    // Mode 2 is the mode whose panel shows two memory card slots, each with its own Browse button.
    ASSERT_EQ(m.profile->save_panel_mode, 2);
    auto layout = [&](float width) {
        ui_.set_body([&, width] {
            // Zero padding gives the panel exactly the child's width, so the 608 px threshold is
            // measured without padding.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::BeginChild("host", ImVec2(width, 700));
            panel_save_draw(&m, &ui_.theme());
            ImGui::EndChild();
            ImGui::PopStyleVar();
        });
        ui_.frames(4);  // nested children that fit their content settle over a few frames
        std::vector<const testsupport::UiItem *> browse;
        for (const testsupport::UiItem &it : ui_.ui().items())
            if (it.label == "Browse")
                browse.push_back(&it);
        return browse;
    };
    auto stacked = layout(600);
    ASSERT_EQ(stacked.size(), 2u);
    // At 600 px the second card sits below the first and starts at the same x.
    EXPECT_GT(stacked[1]->min.y, stacked[0]->max.y);
    EXPECT_EQ(stacked[1]->min.x, stacked[0]->min.x);
    auto side = layout(608);
    ASSERT_EQ(side.size(), 2u);
    EXPECT_EQ(side[1]->min.y, side[0]->min.y);
    // At 608 px the cards sit side by side, the second starting at least 308 px to the right of
    // the first.
    EXPECT_GE(side[1]->min.x - side[0]->min.x, 300.0f + 8.0f);

    ui_.click("New");
    ASSERT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.kind, kPickSaveFile);
    EXPECT_STREQ(g_picker.title, "Create new memory card");
    ui_.type("##builtin_picker_selected", "card.mcd");
    ui_.click("Save here");
    fs::path card = dir_ / "card.mcd";
    ASSERT_TRUE(fs::exists(card));
    // The New button creates the card file at the size checked here and stores its path as slot
    // 0's card.
    EXPECT_EQ(fs::file_size(card), 131072u);
    EXPECT_EQ(std::string(m.settings.memcard_path[0]), card.string());
    ui_.frame();
    EXPECT_NE(ui_.last_text().find("card.mcd"), std::string::npos);
    // A fresh card shows a used-blocks count of 0 out of 15.
    EXPECT_NE(ui_.last_text().find("0 / 15"), std::string::npos) << ui_.last_text();
}

}  // namespace
