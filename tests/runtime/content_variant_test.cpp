// Content variants: the registry's limit, defaults and refusals (ids that could leave the save folder
// included), declared variants (collision, replacement, clearing), the game-info bindings, save
// directories per profile, the remembered selection, and switching: every refusal changes nothing, and a
// built-in switch in a temporary folder selects the module, registers the game, makes and creates the
// save root and writes the selection file.
#include "runtime/content_variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/battery_save.h"
#include "runtime/common_rtl.h"
#include "runtime/program_module.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes and turns it into a string, so the selection file can be
// compared exactly, newlines included.
std::string slurp(const fs::path &path)
{
    std::vector<uint8_t> bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs in a fresh temporary folder with an empty registry and the default save root "saves".
class ContentVariantTest : public ::testing::Test {
protected:
    // The temporary folder becomes the working folder, so the relative default root "saves" and
    // every folder a switch makes land inside it; the old folder is saved first so TearDown can
    // return to it.
    void SetUp() override
    {
        saved_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        snes_variant_reset();
        RtlSetSaveRoot(nullptr);
        // Remembered because a switch registers its own game info, which must not leak into later
        // tests.
        saved_game_ = g_rtl_game_info;
    }

    // Undoes everything a switch can change (registry, save root, selected module, boot policy,
    // registered game), then leaves the temporary folder so later tests do not run inside it.
    void TearDown() override
    {
        snes_variant_reset();
        RtlSetSaveRoot(nullptr);
        snes_program_module_select(nullptr);
        snes_generic_frame_driver_set_boot_policy(nullptr);
        RtlRegisterGame(saved_game_);
        fs::current_path(saved_cwd_);
    }

    // Registers a built-in variant from an id and an optional module only; with every other
    // argument null or zero the registry fills its defaults, for example display name and save id
    // equal to the id, module "main" and group "default".
    static SnesVariant *builtin(const char *id, const char *module_id = nullptr)
    {
        return snes_variant_register_builtin(id, nullptr, module_id, nullptr, 0, 0, 0, 0);
    }

    // Builds a zeroed package declaration; snprintf cuts each string to its field and terminates
    // it, so callers pass only ids short enough to arrive unchanged.
    static SnesVariantDeclaration declaration(const char *id, const char *save_id = "", const char *name = "")
    {
        SnesVariantDeclaration d;
        memset(&d, 0, sizeof(d));
        snprintf(d.id, sizeof(d.id), "%s", id);
        snprintf(d.save_id, sizeof(d.save_id), "%s", save_id);
        snprintf(d.display_name, sizeof(d.display_name), "%s", name);
        return d;
    }

    testsupport::TempDir dir_;
    fs::path saved_cwd_;
    const RtlGameInfo *saved_game_ = nullptr;
};

TEST_F(ContentVariantTest, KeepsThirtyTwoBuiltinsWithTheirDefaultsAndReportsTheThirtyThird)
{
    // Capturing stderr lets the test compare the registry's exact report for the dropped 33rd id.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 33; i++) {
        std::string id = "v" + std::to_string(i);
        SnesVariant *v = builtin(id.c_str());
        EXPECT_EQ(v != nullptr, i < 32) << id;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[variant] registry full (32); 'v32' dropped\n");
    EXPECT_EQ(snes_variant_count(), 32u);
    EXPECT_EQ(snes_variant_at(32), nullptr);
    EXPECT_EQ(snes_variant_find(nullptr), nullptr);
    SnesVariant *first = snes_variant_at(0);
    // The first built-in variant registered becomes active with profile 1 without any switch.
    EXPECT_EQ(snes_variant_active(), first) << "the first built-in variant becomes the active one";
    EXPECT_EQ(snes_variant_active_profile(), 1);
    EXPECT_STREQ(first->display_name, "v0");
    EXPECT_STREQ(first->module_id, "main");
    EXPECT_STREQ(first->save_id, "v0");
    EXPECT_STREQ(first->group, "default");
    EXPECT_STREQ(first->status, "");
    EXPECT_EQ(first->builtin, 1u);
    EXPECT_EQ(first->available, 1u);
    EXPECT_EQ(snes_variant_find("v31"), snes_variant_at(31));

    // Once the registry is full, even a fully specified registration is refused.
    SnesVariant *full = snes_variant_register_builtin("w", "Name", "mod", "grp", 5, 1, 2, 3);
    EXPECT_EQ(full, nullptr);
    // Empties the registry so the fully specified registration below has room.
    snes_variant_reset();
    SnesVariant *w = snes_variant_register_builtin("w", "Name", "mod", "grp", 5, 1, 2, 3);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->display_name, "Name");
    EXPECT_STREQ(w->module_id, "mod");
    EXPECT_STREQ(w->group, "grp");
    EXPECT_EQ(w->order, 5);
    // The last three arguments land in values, so the third value 3 is values[2].
    EXPECT_EQ(w->values[2], 3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(builtin("w"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[variant] duplicate builtin id 'w'\n");
}

// Ids and save ids become folder names under the save root: nothing that could reach "..", a separator or
// an absolute path is taken, from the title or from a package.
TEST_F(ContentVariantTest, IdsThatCouldLeaveTheSaveFolderAreRefused)
{
    // Sixty-three characters is the longest id accepted; sixty-four is refused.
    const std::string longest(63, 'a');
    const std::string too_long(64, 'a');
    // Empty, parent-reaching, separator-bearing, absolute, dot-only, spaced, non-ASCII and
    // overlong ids; each must be refused with a "[variant] " report.
    const char *bad[] = {"", "../x", "a/b", "a\\b", "/abs", ".", "..", "sp ace", "caf\xC3\xA9", too_long.c_str()};
    for (const char *id : bad) {
        SCOPED_TRACE(std::string("id '") + id + "'");
        testing::internal::CaptureStderr();
        EXPECT_EQ(builtin(id), nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        // rfind at position 0 checks that the report starts with the prefix.
        EXPECT_EQ(err.rfind("[variant] ", 0), 0u) << err;
        // Only ids under 64 characters are also tried as package ids, since declaration would cut
        // a longer one to its field.
        if (strlen(id) < 64) {
            SnesVariantDeclaration as_id = declaration(id);
            SnesVariantDeclaration as_save_id = declaration("ok", id);
            testing::internal::CaptureStderr();
            EXPECT_EQ(snes_variant_register_declared(&as_id), nullptr);
            // An empty save id is skipped: it is not refused but falls back to the id, as the
            // declared "pkg" later shows.
            if (id[0]) {
                EXPECT_EQ(snes_variant_register_declared(&as_save_id), nullptr);
            }
            EXPECT_NE(testing::internal::GetCapturedStderr().find("[variant] "), std::string::npos);
        }
    }
    EXPECT_EQ(snes_variant_count(), 0u);
    EXPECT_EQ(builtin(nullptr), nullptr);

    // A package's id that fills its field without a terminator is refused, not read past the field.
    SnesVariantDeclaration unterminated = declaration("x");
    // Every byte of the id field is 'a', leaving no terminator inside the field.
    memset(unterminated.id, 'a', sizeof(unterminated.id));
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_variant_register_declared(&unterminated), nullptr);
    // The report is discarded; only the refusal matters here.
    testing::internal::GetCapturedStderr();

    // The accepted set: 63 characters, mixed case, digits, dash and underscore.
    EXPECT_NE(builtin(longest.c_str()), nullptr);
    EXPECT_NE(builtin("Mode-7_hd"), nullptr);
    SnesVariantDeclaration good = declaration("pkg-1", "pkg_saves");
    EXPECT_NE(snes_variant_register_declared(&good), nullptr);
    EXPECT_EQ(snes_variant_count(), 3u);
}

TEST_F(ContentVariantTest, DeclaredVariantsCollideReplaceRefreshAndClear)
{
    ASSERT_NE(builtin("base"), nullptr);
    SnesVariantDeclaration clash = declaration("base");
    testing::internal::CaptureStderr();
    // A package variant may not take the id of a built-in one.
    EXPECT_EQ(snes_variant_register_declared(&clash), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[variant] package variant 'base' collides with the title's builtin variant; ignored\n");

    SnesVariantDeclaration first = declaration("pkg", "", "First");
    first.boot_policy.poke_count = 200;
    SnesVariant *v = snes_variant_register_declared(&first);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->save_id, "pkg");
    EXPECT_STREQ(v->group, "default");
    // A poke count of 200 comes back as kFrameDriverMaxPokes, so the declared boot policy is
    // capped at that limit.
    EXPECT_EQ(v->boot_policy.poke_count, kFrameDriverMaxPokes);
    EXPECT_EQ(v->builtin, 0u);
    // Declared variants start unavailable with the status "not yet checked" until a refresh judges
    // them.
    EXPECT_EQ(v->available, 0u);
    EXPECT_STREQ(v->status, "not yet checked");

    SnesVariantDeclaration second = declaration("pkg", "other", "Second");
    SnesVariant *again = snes_variant_register_declared(&second);
    // Declaring the same id again overwrites the existing entry, keeping its pointer and the count
    // of 2.
    EXPECT_EQ(again, v) << "replaced in place";
    EXPECT_EQ(snes_variant_count(), 2u);
    EXPECT_STREQ(again->display_name, "Second");
    EXPECT_STREQ(again->save_id, "other");

    // Refresh marks declared variants with this build's refusal and binds built-in ones to their
    // module, here "main".
    snes_variant_refresh();
    EXPECT_STREQ(v->status, "this build has no mod support");
    EXPECT_EQ(v->available, 0u);
    SnesVariant *base = snes_variant_find("base");
    EXPECT_EQ(base->available, 1u);
    EXPECT_EQ(base->module, snes_program_module_find("main"));

    // base, pkg, b2, pkg2 with the active variant kept across the clear when it is built in.
    ASSERT_NE(builtin("b2"), nullptr);
    SnesVariantDeclaration pkg2 = declaration("pkg2");
    ASSERT_NE(snes_variant_register_declared(&pkg2), nullptr);
    EXPECT_EQ(snes_variant_active(), base);
    // Clearing drops declared entries and compacts the rest in their order, leaving base then b2,
    // with base still active.
    snes_variant_clear_declared();
    ASSERT_EQ(snes_variant_count(), 2u);
    EXPECT_STREQ(snes_variant_at(0)->id, "base");
    EXPECT_STREQ(snes_variant_at(1)->id, "b2");
    EXPECT_STREQ(snes_variant_active()->id, "base");
    EXPECT_EQ(snes_variant_find("pkg"), nullptr);
}

TEST_F(ContentVariantTest, ClearingTheActiveDeclaredVariantActivatesTheFirstBuiltin)
{
    // Only a switch makes a declared variant active, and this build refuses that switch; so the active
    // variant is moved by clearing from a registry where a built-in one sits behind declared ones.
    SnesVariantDeclaration pkg = declaration("pkg");
    ASSERT_NE(snes_variant_register_declared(&pkg), nullptr);
    // A registry holding only declared variants has no active one.
    EXPECT_EQ(snes_variant_active(), nullptr) << "declaring does not activate";
    // The first built-in variant becomes active even when declared ones precede it.
    ASSERT_NE(builtin("late"), nullptr);
    EXPECT_STREQ(snes_variant_active()->id, "late");
    snes_variant_clear_declared();
    ASSERT_EQ(snes_variant_count(), 1u);
    // The active variant moved from index 1 to 0, and the active pointer follows it.
    EXPECT_EQ(snes_variant_active(), snes_variant_at(0)) << "the kept active variant follows its move";
    EXPECT_STREQ(snes_variant_active()->id, "late");

    snes_variant_reset();
    ASSERT_NE(snes_variant_register_declared(&pkg), nullptr);
    // With no built-in variant left, clearing leaves nothing active.
    snes_variant_clear_declared();
    EXPECT_EQ(snes_variant_count(), 0u);
    EXPECT_EQ(snes_variant_active(), nullptr);
}

TEST_F(ContentVariantTest, SaveRootPerProfile)
{
    SnesVariant *b = snes_variant_register_builtin("hd", nullptr, nullptr, nullptr, 0, 0, 0, 0);
    SnesVariantDeclaration d = declaration("pkg", "pkgsave");
    SnesVariant *p = snes_variant_register_declared(&d);
    ASSERT_TRUE(b && p);
    struct Case {
        const SnesVariant *variant;
        int profile;
        const char *base;
        const char *expected;
    };
    // Profiles 0 and 1 of a built-in variant use the base itself; 2 and 3 add variants/<save
    // id>/p<n>, and 7 clamps to p3; a declared variant always gets its own folder, with -4
    // clamping to p1; a null or empty base means "saves", and a null variant gives the base.
    const Case cases[] = {
        {b, 0, "base", "base"},
        {b, 1, "base", "base"},
        {b, 2, "base", "base/variants/hd/p2"},
        {b, 3, "base", "base/variants/hd/p3"},
        {b, 7, "base", "base/variants/hd/p3"},
        {b, 2, nullptr, "saves/variants/hd/p2"},
        {b, 1, "", "saves"},
        {p, 1, "base", "base/variants/pkgsave/p1"},
        {p, -4, "base", "base/variants/pkgsave/p1"},
        {nullptr, 3, "base", "base"},
    };
    for (const Case &c : cases) {
        char buffer[128];
        int n = snes_variant_save_root(c.variant, c.profile, c.base, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.expected) << c.profile;
        EXPECT_EQ(n, static_cast<int>(strlen(c.expected)));
    }
    char small[8];
    // Like snprintf, the call returns the length it needed: "base/variants/hd/p2" is 19 characters
    // though only 7 fit.
    EXPECT_EQ(snes_variant_save_root(b, 2, "base", small, sizeof(small)), 19) << "the full length shows the cut";
}

TEST_F(ContentVariantTest, LastSelectionRoundTripAndItsRefusals)
{
    ASSERT_NE(builtin("hd"), nullptr);
    // Stores "<id>\n<profile>\n" in <root>/variants/last-selection.txt.
    ASSERT_TRUE(snes_variant_store_last_selection("root", snes_variant_find("hd"), 3));
    EXPECT_EQ(slurp("root/variants/last-selection.txt"), "hd\n3\n");
    char id[64] = "junk";
    int profile = 0;
    EXPECT_TRUE(snes_variant_load_last_selection("root", id, sizeof(id), &profile));
    EXPECT_STREQ(id, "hd");
    EXPECT_EQ(profile, 3);
    // A null root means "saves", and a null variant writes an empty first line, which loading
    // refuses.
    ASSERT_TRUE(snes_variant_store_last_selection(nullptr, nullptr, 2));
    EXPECT_EQ(slurp("saves/variants/last-selection.txt"), "\n2\n");
    EXPECT_FALSE(snes_variant_load_last_selection(nullptr, id, sizeof(id), &profile)) << "an empty first line";

    struct Case {
        const char *what;
        std::string text;
        size_t buffer;
        bool answer;
        const char *id;
        int profile;
    };
    // Profiles outside 2 and 3 read back as 1 (unlike save roots, which clamp 7 to 3); CRLF is
    // stripped; an unregistered id is still copied out with its profile while the answer is false;
    // an id too long for the buffer leaves it empty; "hd" plus its terminator fills 3 bytes
    // exactly; a 128-character first line is refused before the profile is read, leaving -1.
    const Case cases[] = {
        {"profile 7 reads as 1", "hd\n7\n", 64, true, "hd", 1},
        {"no second line", "hd", 64, true, "hd", 1},
        {"CRLF line ends", "hd\r\n2\r\n", 64, true, "hd", 2},
        {"profile 0", "hd\n0\n", 64, true, "hd", 1},
        {"not registered", "gone\n2\n", 64, false, "gone", 2},
        {"too long for the buffer", "hd-and-more\n2\n", 4, false, "", 2},
        {"exactly filling the buffer", "hd\n2\n", 3, true, "hd", 2},
        {"a first line of 128 characters", std::string(128, 'h') + "\n2\n", 200, false, "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // create_directories succeeds whether or not the folder already exists, so every case can
        // rewrite the same file.
        fs::create_directories("sel/variants");
        testsupport::write_file("sel/variants/last-selection.txt", std::vector<uint8_t>(c.text.begin(), c.text.end()));
        // The buffer is filled with 'x' and has no terminator, so each string check proves the
        // load wrote a terminated id, even when it refuses.
        std::vector<char> buffer(c.buffer, 'x');
        profile = -1;
        EXPECT_EQ(snes_variant_load_last_selection("sel", buffer.data(), buffer.size(), &profile), c.answer);
        EXPECT_STREQ(buffer.data(), c.id);
        EXPECT_EQ(profile, c.profile);
    }
    EXPECT_FALSE(snes_variant_load_last_selection("nowhere", id, sizeof(id), &profile)) << "a missing file";
    EXPECT_FALSE(snes_variant_load_last_selection("root", nullptr, 0, &profile)) << "no id buffer";
    // The profile still holds the 3 stored in root's selection file after these refusals.
    EXPECT_EQ(profile, 3);
}

// Counts calls to the bound game's reset hook; a switch to that game is expected to call it once.
int s_reset_calls;
void count_reset()
{
    s_reset_calls++;
}

TEST_F(ContentVariantTest, GameInfoForAVariant)
{
    static RtlGameInfo bound = {};
    bound.title = "bound";
    SnesVariant *alt = builtin("alt", "alt-module");
    SnesVariant *plain = builtin("plain");
    // Binding a null record is ignored, so the binding that follows is the one found.
    snes_variant_bind_game_info("alt-module", nullptr);  // a binding without a record is passed over
    snes_variant_bind_game_info("alt-module", &bound);
    EXPECT_EQ(snes_variant_game_info_for(alt), &bound);
    const RtlGameInfo *generic = snes_variant_game_info_for(plain);
    ASSERT_NE(generic, nullptr);
    // A module with no binding gets a generic game info titled by the variant's id.
    EXPECT_STREQ(generic->title, "plain");
    EXPECT_EQ(snes_variant_game_info_for(nullptr), nullptr);
    // Repeated filler bindings fill the binding table, so the next binding is reported on stderr.
    for (int i = 2; i < 16; i++)
        snes_variant_bind_game_info("filler", &bound);
    testing::internal::CaptureStderr();
    snes_variant_bind_game_info("plain-module", &bound);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[variant] "), std::string::npos);
}

// A second program module for the switch to select; registered once per test program.
const ProgramModule *alt_module()
{
    // Function-local statics run the registration only on the first call, so every test reuses one
    // registered module.
    static ProgramModule module = {"variant-alt", "test module", nullptr, 0, nullptr, 0, 0, {}, nullptr, nullptr};
    static bool registered = snes_program_module_register(&module) == 1;
    return registered ? &module : nullptr;
}

class ContentVariantSwitchTest : public ContentVariantTest {
protected:
    void SetUp() override
    {
        ContentVariantTest::SetUp();
        rom_ = testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
        ASSERT_FALSE(rom_.empty()) << "demo.sfc was not built";
        ASSERT_NE(alt_module(), nullptr);
        s_reset_calls = 0;
        game_ = {};
        game_.title = "alt-game";
        game_.reset = count_reset;
    }

    // The outputs start as sentinels (null data, size 99, flag 7, a buffer of 'x') so a success
    // proves the switch wrote each one: data is the caller's own ROM pointer, size unchanged, flag
    // 0.
    bool prepare(const char *id, int profile, std::string *error, const uint8_t *rom = nullptr, size_t size = 0)
    {
        char text[96];
        memset(text, 'x', sizeof(text));
        const uint8_t *data = nullptr;
        size_t out_size = 99;
        int flag = 7;
        if (!rom) {
            rom = rom_.data();
            size = rom_.size();
        }
        bool ok = snes_variant_prepare(id, profile, rom, size, &data, &out_size, &flag, text, sizeof(text));
        *error = text;
        if (ok) {
            EXPECT_EQ(data, rom);
            EXPECT_EQ(out_size, size);
            EXPECT_EQ(flag, 0);
        }
        return ok;
    }

    std::vector<uint8_t> rom_;
    RtlGameInfo game_;
};

TEST_F(ContentVariantSwitchTest, ABuiltinSwitchSelectsRegistersAndMakesTheSaveRoot)
{
    ASSERT_NE(builtin("plain"), nullptr);
    ASSERT_NE(builtin("alt", "variant-alt"), nullptr);
    snes_variant_bind_game_info("variant-alt", &game_);
    FrameDriverBootPolicy policy = {};
    policy.poke_count = 1;
    policy.entry = 0xC00010;
    // A boot policy set before the switch must be cleared by it, as the checks on poke_count and
    // entry show.
    snes_generic_frame_driver_set_boot_policy(&policy);

    std::string error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(prepare("alt", 2, &error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[variant] active 'alt' (module variant-alt) profile 2 saves=saves/variants/alt/p2\n");
    EXPECT_EQ(error, "");
    EXPECT_EQ(snes_program_module_active(), alt_module());
    EXPECT_EQ(g_rtl_game_info, &game_);
    EXPECT_EQ(s_reset_calls, 1);
    EXPECT_EQ(snes_generic_frame_driver_boot_policy()->poke_count, 0u);
    EXPECT_EQ(snes_generic_frame_driver_boot_policy()->entry, 0u);
    EXPECT_STREQ(RtlSaveRoot(), "saves/variants/alt/p2");
    // The switch creates the variant's save folder and writes the selection file under the base
    // root, not under the new folder.
    EXPECT_TRUE(fs::is_directory("saves/variants/alt/p2"));
    EXPECT_EQ(slurp("saves/variants/last-selection.txt"), "alt\n2\n");
    EXPECT_STREQ(snes_variant_active()->id, "alt");
    EXPECT_EQ(snes_variant_active_profile(), 2);

    // The base root stays the one found before the first switch: profile 1 of a built-in variant is the
    // title's own folder again, and the selection is kept beside the first.
    testing::internal::CaptureStderr();
    // Profile 9 clamps to 3, so the folder p3 is created.
    ASSERT_TRUE(prepare("plain", 9, &error));
    ASSERT_TRUE(prepare("plain", 1, &error));
    testing::internal::GetCapturedStderr();
    // Profile 1 of a built-in variant is the base root again, showing the switch keeps the base
    // found before the first switch.
    EXPECT_STREQ(RtlSaveRoot(), "saves");
    EXPECT_EQ(slurp("saves/variants/last-selection.txt"), "plain\n1\n");
    EXPECT_TRUE(fs::is_directory("saves/variants/plain/p3"));
    EXPECT_EQ(snes_program_module_active(), snes_program_module_find("main"));
    EXPECT_STREQ(rtl_game_title(), "plain") << "an unbound module runs on the generic frame driver";
}

TEST_F(ContentVariantSwitchTest, ARefusedSwitchChangesNothing)
{
    ASSERT_NE(builtin("alt", "variant-alt"), nullptr);
    ASSERT_NE(builtin("far"), nullptr);
    SnesVariantDeclaration pkg = declaration("pkg");
    ASSERT_NE(snes_variant_register_declared(&pkg), nullptr);
    // A save root whose variant folder (root + "/variants/far/p2") passes the save root's 95 characters.
    const std::string long_root = "saves/" + std::string(80, 'r');
    ASSERT_LE(long_root.size(), static_cast<size_t>(kSaveRootMax));
    RtlSetSaveRoot(long_root.c_str());
    // Clearing the module and registering game_ give each refusal a known state to leave
    // untouched.
    snes_program_module_select(nullptr);
    RtlRegisterGame(&game_);
    // A non-null pointer paired with size 0 is the "no ROM" request.
    const uint8_t one = 0;

    struct Case {
        const char *what;
        const char *id;
        int profile;
        bool no_rom;
        const char *error;
    };
    const Case cases[] = {
        {"no id", nullptr, 1, false, "invalid variant request"},
        {"not registered", "nope", 1, false, "unknown variant"},
        {"declared", "pkg", 1, false, "this build has no mod support"},
        {"no ROM", "alt", 1, true, "no launched ROM"},
        {"folder past the save root's length", "far", 2, false, "variant save directory too long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(prepare(c.id, c.profile, &error, c.no_rom ? &one : nullptr, 0));
        EXPECT_EQ(error, c.error);
        // "alt" is active with profile 1 as the first built-in variant, and every refusal must
        // keep it that way.
        EXPECT_STREQ(snes_variant_active()->id, "alt");
        EXPECT_EQ(snes_variant_active_profile(), 1);
        EXPECT_STREQ(RtlSaveRoot(), long_root.c_str());
        EXPECT_EQ(g_rtl_game_info, &game_);
        EXPECT_EQ(snes_program_module_active(), nullptr);
        EXPECT_EQ(s_reset_calls, 0);
        EXPECT_FALSE(fs::exists("saves")) << "nothing created";
    }
    // Refusing the declared variant also records this build's refusal as its status.
    EXPECT_STREQ(snes_variant_find("pkg")->status, "this build has no mod support");
    const uint8_t *data = nullptr;
    size_t size = 0;
    char error[8] = "x";
    // A null flag pointer makes the request invalid; the message "invalid variant request" is cut
    // to 7 characters plus a terminator.
    EXPECT_FALSE(snes_variant_prepare("alt", 1, rom_.data(), rom_.size(), &data, &size, nullptr, error, sizeof(error)));
    EXPECT_STREQ(error, "invalid");  // cut to the caller's buffer
    // The same variant's profile 1 is the base itself and fits.
    std::string ok_error;
    testing::internal::CaptureStderr();
    // Profile 1 of "far" uses the 86-character base itself, so it fits where profile 2 did not.
    EXPECT_TRUE(prepare("far", 1, &ok_error));
    testing::internal::GetCapturedStderr();
}

TEST(ContentVariantDirs, MkdirPCreatesParentsAndRefusesOverlongPaths)
{
    testsupport::TempDir dir;
    std::string nested = (dir.path() / "a" / "b" / "c").string();
    EXPECT_EQ(mkdir_p(nested.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(nested));
    // The path already exists, so the final mkdir fails and its -1 is returned.
    EXPECT_EQ(mkdir_p(nested.c_str()), -1) << "already there: the last step's result";
    EXPECT_EQ(mkdir_p(nullptr), -1);

    std::string over = (dir.path() / "long").string() + "/";
    // Pads the path to exactly one character past kVariantPathMax.
    over += std::string(kVariantPathMax + 1 - over.size(), 'x');
    ASSERT_EQ(over.size(), static_cast<size_t>(kVariantPathMax) + 1);
    // errno is cleared so the check sees only what mkdir_p set.
    errno = 0;
    EXPECT_EQ(mkdir_p(over.c_str()), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    // The length is checked before any folder is made, so not even "long" exists.
    EXPECT_FALSE(fs::exists(dir.path() / "long")) << "nothing of a refused path is created";
}

}  // namespace
