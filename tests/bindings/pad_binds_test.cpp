// The input.ini pad stores with real files in temporary directories: a new file for each console (golden
// files), the reader's value and case rules, the older-layout probe and d-pad healing at load, the rewrite
// keeping foreign lines, remembered pads (names, "Gamepad", custom names, dead zones, the 16-pad limit,
// line breaks in device names), labels and bindings from SDL names, cleared rows, d-pad rows bound onto each
// other, section headers and long lines read alike by the reader and the rewrite, GUIDs the file cannot
// carry, the fifth console, and files that cannot be read or written.
#include "bindings/n64_pad_binds.h"
#include "bindings/pad_binds.h"
#include "bindings/psx_pad_binds.h"
#include "bindings/snes_pad_binds.h"

#include "platform/platform_files.h"
#include "support/test_support.h"

#include <SDL3/SDL_gamepad.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string golden(const char *name)
{
    return testsupport::read_text(fs::path(CORVANE_BINDINGS_GOLDEN_DIR) / name);
}

bool has_line(const std::string &text, const std::string &line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class PadBinds : public testing::Test {
protected:
    void TearDown() override { platform_files_set_faults(nullptr); }
    std::string ini() const { return (dir_ / "input.ini").string(); }
    std::string label(const PadBindDesc &desc, const char *guid, int32_t row)
    {
        char out[48];
        tvu_pad_binds_label(&desc, ini().c_str(), guid, row, out, sizeof out);
        return out;
    }
    std::string known_name(const PadBindDesc &desc, int32_t index)
    {
        char guid[40] = "", name[64] = "";
        if (!tvu_pad_binds_known_at(&desc, ini().c_str(), index, guid, sizeof guid, name, sizeof name))
            return "-";
        return std::string(guid) + "|" + name;
    }
    testsupport::TempDir dir_;
};

TEST_F(PadBinds, TheFirstLabelRequestCreatesTheFile)
{
    struct Case {
        const PadBindDesc *desc;
        const char *golden;
    } cases[] = {
        {&kPsxPadDesc, "input_psx_new.ini"},
        {&kSnesPadDesc, "input_snes_new.ini"},
    };
    for (const Case &c : cases) {
        fs::remove(ini());
        EXPECT_EQ(label(*c.desc, nullptr, 1), "dpdown");
        EXPECT_EQ(testsupport::read_text(ini()), golden(c.golden));
    }
    fs::remove(ini());
    char out[48];
    tvu_n64_pad_binds_source(ini().c_str(), "", 2, out, sizeof out);
    EXPECT_STREQ(out, "lefttrigger+");
    const std::string n64 = testsupport::read_text(ini());
    EXPECT_EQ(n64.rfind("; Merrow input mapping.", 0), 0u);
    EXPECT_TRUE(has_line(n64, "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg."));
    EXPECT_TRUE(has_line(n64, "z           = lefttrigger+"));
    EXPECT_TRUE(has_line(n64, "stick_right = leftx+"));
    EXPECT_FALSE(has_line(n64, "[gamepads]"));
    EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"input.ini"});
}

TEST_F(PadBinds, ValuesAndCaseOnReading)
{
    testsupport::write_text(ini(),
        "[MAPPING]\n"
        "UP = A, B\n"
        "select = NONE\n"
        "start = Disabled\n"
        "x=  RightTrigger+  \n"
        "bogus = a\n"
        "[Mapping.ABCDEF0123]\n"
        "DeadZone = 250\n"
        "Name = From Section\n"
        "a = X\n");
    tvu_snes_pad_binds_init(ini().c_str());
    EXPECT_EQ(label(kSnesPadDesc, nullptr, 0), "a");
    EXPECT_EQ(label(kSnesPadDesc, nullptr, 4), "back") << "unbound in the mapping: the console default shows";
    EXPECT_EQ(label(kSnesPadDesc, nullptr, 8), "righttrigger+");
    EXPECT_EQ(known_name(kSnesPadDesc, 0), "abcdef0123|From Section");
    EXPECT_EQ(tvu_snes_pad_binds_deadzone(ini().c_str(), "abcdef0123"), 100);
    EXPECT_EQ(label(kSnesPadDesc, "abcdef0123", 6), "x");
    EXPECT_EQ(label(kSnesPadDesc, "abcdef0123", 0), "a") << "a new pad copies the default mapping";
    EXPECT_EQ(label(kSnesPadDesc, "ABCDEF0123", 6), "b") << "GUID arguments are compared exactly";

    tvu_snes_pad_binds_rename(ini().c_str(), "abcdef0123", "Mine");
    const std::string text = testsupport::read_text(ini());
    EXPECT_TRUE(has_line(text, "up          = a"));
    EXPECT_TRUE(has_line(text, "select      = none"));
    EXPECT_TRUE(has_line(text, "start       = none"));
    EXPECT_TRUE(has_line(text, "[gamepads]"));
    EXPECT_TRUE(has_line(text, "abcdef0123 = Mine"));
    EXPECT_TRUE(has_line(text, "[mapping.abcdef0123]"));
    EXPECT_TRUE(has_line(text, "deadzone    = 100"));
    EXPECT_TRUE(has_line(text, "name_custom = 1"));
    EXPECT_EQ(text.find("bogus"), std::string::npos);
    EXPECT_EQ(text.find("Name ="), std::string::npos) << "the name stands in [gamepads] only";
    EXPECT_EQ(text.find("MAPPING"), std::string::npos) << "the old sections are replaced, not kept";
}

TEST_F(PadBinds, OlderLayoutsAndCrossedDpadsAreRewrittenAtLoad)
{
    struct Case {
        const char *name;
        const PadBindDesc *desc;
        std::string file;
        bool rewritten;
        const char *up;  // row 0 afterwards
    } cases[] = {
        {"disc console without stick rows", &kPsxPadDesc, "[mapping]\nup = dpup\ncross = a\n", true, "dpup"},
        {"disc console with a stick row", &kPsxPadDesc, "[mapping]\n  ls_up = lefty-\ncross = a\n", false, "dpup"},
        {"up on down's source beside down", &kSnesPadDesc, "[mapping]\nup = dpdown\ndown = dpdown\n", true, "dpup"},
        {"a swap is left alone", &kSnesPadDesc, "[mapping]\nup = dpdown\ndown = dpup\n", false, "dpdown"},
        {"healing reaches remembered pads", &kSnesPadDesc,
         "[mapping]\n[mapping.0a]\nleft = dpright\nright = dpright\n", true, "dpup"},
    };
    for (const Case &c : cases) {
        testsupport::write_text(ini(), c.file);
        tvu_pad_binds_init(c.desc, ini().c_str());
        EXPECT_EQ(testsupport::read_text(ini()) != c.file, c.rewritten) << c.name;
        EXPECT_EQ(label(*c.desc, nullptr, 0), c.up) << c.name;
    }
    EXPECT_EQ(label(kSnesPadDesc, "0a", 2), "dpleft");
    EXPECT_EQ(label(kSnesPadDesc, "0a", 3), "dpright");
    EXPECT_TRUE(has_line(testsupport::read_text(ini()), "left        = dpleft"));
}

TEST_F(PadBinds, ARewriteKeepsForeignLinesInPlace)
{
    testsupport::write_text(ini(),
        "; my notes\n"
        "\n"
        "[controller]\r\n"
        "enabled = true\r\n"
        "\r\n"
        "deadzone = 3277\n"
        "[gamepads]\n"
        "0b = Old Pad\n"
        "[mapping]\n"
        "ls_up = lefty-\n"
        "[Other]\n"
        "keep = me");
    tvu_psx_pad_binds_remember(ini().c_str(), "0b", "New Pad", -1);
    const std::string text = testsupport::read_text(ini());
    EXPECT_EQ(text.rfind("; my notes\n[controller]\r\nenabled = true\r\ndeadzone = 3277\n[Other]\nkeep = me\n"
                         "[gamepads]\n0b = New Pad\n\n[mapping]\nup        = dpup\n", 0),
              0u)
        << text;
    EXPECT_EQ(text.find("Osprix"), std::string::npos) << "no second header";
    EXPECT_TRUE(has_line(text, "[mapping.0b]"));
    EXPECT_TRUE(has_line(text, "deadzone  = 10"));
}

TEST_F(PadBinds, RememberedPads)
{
    const std::string guid = "030000005e040000e002000001006800";
    tvu_psx_pad_binds_remember(ini().c_str(), guid.c_str(), "Gamepad", 30);
    EXPECT_EQ(known_name(kPsxPadDesc, 0), guid + "|Controller \xE2\x80\xA6" "01006800");
    EXPECT_FALSE(has_line(testsupport::read_text(ini()), "[gamepads]")) << "\"Gamepad\" is never stored";
    EXPECT_EQ(tvu_psx_pad_binds_deadzone(ini().c_str(), guid.c_str()), 30);

    tvu_psx_pad_binds_rename(ini().c_str(), guid.c_str(), "Couch pad");
    tvu_psx_pad_binds_remember(ini().c_str(), guid.c_str(), "Xbox Controller", -1);
    EXPECT_EQ(known_name(kPsxPadDesc, 0), guid + "|Couch pad") << "a custom name survives remember";
    EXPECT_EQ(tvu_psx_pad_binds_name_is_custom(ini().c_str(), guid.c_str()), 1);
    EXPECT_EQ(tvu_psx_pad_binds_deadzone(ini().c_str(), guid.c_str()), 30);

    tvu_psx_pad_binds_remember(ini().c_str(), "0c", "Evil\nPad\r\n[KeyMap]\tx", 300);
    char name[64];
    tvu_psx_pad_binds_name(ini().c_str(), "0c", name, sizeof name);
    EXPECT_STREQ(name, "Evil Pad  [KeyMap] x");
    EXPECT_TRUE(has_line(testsupport::read_text(ini()), "0c = Evil Pad  [KeyMap] x"));
    EXPECT_EQ(tvu_psx_pad_binds_deadzone(ini().c_str(), "0c"), 100);

    tvu_psx_pad_binds_save_profile(ini().c_str(), "0c", "", 0, -5);
    EXPECT_EQ(tvu_psx_pad_binds_deadzone(ini().c_str(), "0c"), 10) << "a negative dead zone is the default";
    tvu_psx_pad_binds_remember(ini().c_str(), "", "Nameless", 5);
    tvu_psx_pad_binds_remember(ini().c_str(), nullptr, "Nameless", 5);
    EXPECT_EQ(tvu_psx_pad_binds_known_count(ini().c_str()), 2) << "no pad without a GUID";

    // Unknown pads: the console's default dead zone.
    EXPECT_EQ(tvu_psx_pad_binds_deadzone(ini().c_str(), "ffff"), 10);
    EXPECT_EQ(tvu_snes_pad_binds_deadzone(ini().c_str(), nullptr), 10);
    EXPECT_EQ(tvu_n64_pad_binds_deadzone(ini().c_str(), ""), 15);

    tvu_psx_pad_binds_delete(ini().c_str(), guid.c_str());
    EXPECT_EQ(known_name(kPsxPadDesc, 0), "0c|Evil Pad  [KeyMap] x");
    EXPECT_EQ(known_name(kPsxPadDesc, 1), "-");
    tvu_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(tvu_psx_pad_binds_known_count(ini().c_str()), 1) << "the file holds what memory holds";

    // Sixteen pads at most: the seventeenth is ignored, in the file and by the operations.
    std::string file = "[gamepads]\n";
    for (int i = 0; i < 17; i++)
        file += "g" + std::to_string(i) + " = Pad " + std::to_string(i) + "\n";
    testsupport::write_text(ini(), file);
    tvu_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(tvu_psx_pad_binds_known_count(ini().c_str()), 16);
    EXPECT_EQ(known_name(kPsxPadDesc, 15), "g15|Pad 15");
    tvu_psx_pad_binds_set(ini().c_str(), "new", 0, 1, SDL_GAMEPAD_BUTTON_SOUTH, 0);
    EXPECT_EQ(tvu_psx_pad_binds_known_count(ini().c_str()), 16);
    EXPECT_EQ(label(kPsxPadDesc, "new", 0), "dpup");
}

TEST_F(PadBinds, BindingsFromSdlNames)
{
    struct Case {
        int32_t row, kind, code, direction;
        const char *source;  // the label afterwards
    } cases[] = {
        {0, 1, SDL_GAMEPAD_BUTTON_SOUTH, 0, "a"},
        {1, 1, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0, "leftshoulder"},
        {2, 2, SDL_GAMEPAD_AXIS_LEFTY, -1, "lefty-"},
        {3, 2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 1, "righttrigger+"},
        {4, 2, 99, 0, "axis+"},
        {5, 1, 99, 0, "(unbound)"},  // no SDL name: unbound
        {6, 0, 0, 0, "(unbound)"},
    };
    for (const Case &c : cases) {
        tvu_n64_pad_binds_set(ini().c_str(), "0d", c.row, c.kind, c.code, c.direction);
        EXPECT_EQ(label(kN64PadDesc, "0d", c.row), c.source) << c.row;
    }
    const std::string text = testsupport::read_text(ini());
    EXPECT_TRUE(has_line(text, "a           = a"));
    EXPECT_TRUE(has_line(text, "dpad_up     = axis+"));
    EXPECT_TRUE(has_line(text, "dpad_down   = none"));
    tvu_n64_pad_binds_set(ini().c_str(), "", 0, 1, SDL_GAMEPAD_BUTTON_NORTH, 0);
    tvu_n64_pad_binds_set(ini().c_str(), "0d", 18, 1, SDL_GAMEPAD_BUTTON_NORTH, 0);
    tvu_n64_pad_binds_set(ini().c_str(), "0d", -1, 1, SDL_GAMEPAD_BUTTON_NORTH, 0);
    EXPECT_EQ(testsupport::read_text(ini()), text);
    EXPECT_EQ(label(kN64PadDesc, "0d", 18), "(unbound)");
    EXPECT_EQ(label(kN64PadDesc, "0d", -1), "(unbound)");

    tvu_n64_pad_binds_reset(ini().c_str(), "0d");
    EXPECT_EQ(label(kN64PadDesc, "0d", 0), "a");
    EXPECT_EQ(label(kN64PadDesc, "0d", 2), "lefttrigger+");

    char small[4];
    tvu_n64_pad_binds_source(ini().c_str(), "0d", 99, small, sizeof small);
    EXPECT_STREQ(small, "(un");
}

// A remembered pad's row that was cleared is unbound for the runner ("none" in its section): its label
// says so, before and after a restart, instead of showing the default mapping's source.
TEST_F(PadBinds, AClearedRowOfARememberedPadShowsUnbound)
{
    for (const PadBindDesc *desc : {&kPsxPadDesc, &kN64PadDesc}) {
        fs::remove(ini());
        tvu_pad_binds_set(desc, ini().c_str(), "0d", 1, 1, SDL_GAMEPAD_BUTTON_SOUTH, 0);
        tvu_pad_binds_set(desc, ini().c_str(), "0d", 1, 0, 0, 0);
        EXPECT_EQ(label(*desc, "0d", 1), "(unbound)");
        tvu_pad_binds_init(desc, ini().c_str());
        EXPECT_EQ(label(*desc, "0d", 1), "(unbound)");
        EXPECT_EQ(label(*desc, "0d", 0), label(*desc, nullptr, 0)) << "the other rows: the default mapping's";
        EXPECT_EQ(label(*desc, "unknown", 1), desc == &kPsxPadDesc ? "dpdown" : "b") << "an unknown pad: the mapping";
    }
}

// Rebinding d-pad rows onto each other's directions survives restarts: healing looks only at the rows as
// read and never heals a row onto a direction another row holds, so a second load changes nothing either.
TEST_F(PadBinds, DpadRowsBoundOntoEachOtherSurviveRestarts)
{
    struct Case {
        const char *what;
        const PadBindDesc *desc;
        int32_t down, left;  // the rows of Down and Left on the d-pad
    } cases[] = {
        {"disc console", &kPsxPadDesc, 1, 2},
        {"64-bit console", &kN64PadDesc, 5, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(ini());
        tvu_pad_binds_set(c.desc, ini().c_str(), "0a", c.down, 1, SDL_GAMEPAD_BUTTON_DPAD_UP, 0);
        tvu_pad_binds_set(c.desc, ini().c_str(), "0a", c.left, 1, SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0);
        const std::string written = testsupport::read_text(ini());
        for (int restart = 0; restart < 2; restart++) {
            tvu_pad_binds_init(c.desc, ini().c_str());
            EXPECT_EQ(label(*c.desc, "0a", c.down), "dpup") << restart;
            EXPECT_EQ(label(*c.desc, "0a", c.left), "dpdown") << restart;
            EXPECT_EQ(testsupport::read_text(ini()), written) << "nothing to heal, nothing rewritten";
        }
    }
}

// A header that the reader takes for [gamepads] (or a foreign one it takes for a section) is the same
// section to the rewrite: the old pad list never survives beside the new one, so a forgotten pad stays
// forgotten and a renamed one is listed once, and a foreign section after the store's is kept.
TEST_F(PadBinds, EveryHeaderTheReaderSeesIsOneTheRewriteSees)
{
    const std::string nul("[gamepads\0 old]", 16);
    struct Case {
        const char *what;
        std::string header;
    } cases[] = {
        {"a blank after the name", "[gamepads "},
        {"no closing bracket", "[gamepads"},
        {"a NUL after the name", nul},
        {"a comment after the bracket", "[GamePads] ; my pads"},
        {"a form feed before it", "\f[gamepads]"},
        {"a vertical tab before it", "\v[gamepads]"},
        {"a carriage return before it", "\r[gamepads]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::write_text(ini(), "; mine\n" + c.header + "\n0a = Old Name\n0b = Other\n"
                                       "[mapping]\nls_up = lefty-\n\f[controller]\nenabled = true\n");
        tvu_psx_pad_binds_init(ini().c_str());
        ASSERT_EQ(known_name(kPsxPadDesc, 0), "0a|Old Name");

        tvu_psx_pad_binds_rename(ini().c_str(), "0b", "Renamed");
        tvu_psx_pad_binds_delete(ini().c_str(), "0a");
        const std::string text = testsupport::read_text(ini());
        EXPECT_EQ(text.find("0a ="), std::string::npos) << text;
        EXPECT_EQ(text.find("Other"), std::string::npos) << text;
        EXPECT_NE(text.find("\f[controller]\nenabled = true\n"), std::string::npos) << text;
        EXPECT_EQ(text.rfind("; mine\n", 0), 0u) << text;

        tvu_psx_pad_binds_init(ini().c_str());
        EXPECT_EQ(tvu_psx_pad_binds_known_count(ini().c_str()), 1) << text;
        EXPECT_EQ(known_name(kPsxPadDesc, 0), "0b|Renamed");
    }
}

// A line longer than the reader's 255-character pieces is judged piece by piece by the rewrite too: a
// section that begins in a later piece is the reader's section, and the rest of the line stays whole.
TEST_F(PadBinds, ALongLineIsReadInTheSamePiecesByTheRewrite)
{
    const std::string filler(255, 'x');
    testsupport::write_text(ini(), "[controller]\nnote = " + filler + "\n" + filler + "[gamepads]\n0a = Old\n");
    tvu_psx_pad_binds_init(ini().c_str());
    ASSERT_EQ(known_name(kPsxPadDesc, 0), "0a|Old") << "the reader found the section inside the long line";
    tvu_psx_pad_binds_delete(ini().c_str(), "0a");
    tvu_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(tvu_psx_pad_binds_known_count(ini().c_str()), 0) << testsupport::read_text(ini());
    EXPECT_NE(testsupport::read_text(ini()).find("note = " + filler + "\n" + filler + "\n"), std::string::npos)
        << "the kept part of the line";
}

// A GUID that input.ini cannot give back unchanged is refused where it is given, with a message, and the
// file and the store stay as they were; one the file carries is read back as given.
TEST_F(PadBinds, AGuidTheFileCannotCarryIsRefused)
{
    const std::string longest(39, 'f');
    tvu_psx_pad_binds_remember(ini().c_str(), longest.c_str(), "Kept Pad", 20);
    const std::string before = testsupport::read_text(ini());
    const std::string guid40 = longest + "0", guid40b = longest + "1";
    const char *const refused[] = {guid40.c_str(), guid40b.c_str(), "ab=cd", "a]b", "[ab", "AB12",
                                   " ab", "ab ", "a b", "a\tb", "#ab", ";ab"};
    for (const char *guid : refused) {
        SCOPED_TRACE(guid);
        testing::internal::CaptureStderr();
        tvu_psx_pad_binds_remember(ini().c_str(), guid, "Pad", 5);
        tvu_psx_pad_binds_save_profile(ini().c_str(), guid, "Pad", 1, 5);
        tvu_psx_pad_binds_rename(ini().c_str(), guid, "Pad");
        tvu_psx_pad_binds_set(ini().c_str(), guid, 0, 1, SDL_GAMEPAD_BUTTON_SOUTH, 0);
        tvu_psx_pad_binds_reset(ini().c_str(), guid);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err;
        EXPECT_EQ(err.rfind("[pad_binds] refused a pad GUID", 0), 0u) << err;
        EXPECT_EQ(tvu_psx_pad_binds_known_count(ini().c_str()), 1);
        EXPECT_EQ(testsupport::read_text(ini()), before);
    }
    tvu_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(known_name(kPsxPadDesc, 0), longest + "|Kept Pad");
    EXPECT_EQ(tvu_psx_pad_binds_deadzone(ini().c_str(), longest.c_str()), 20);

    // Names lose the blanks at their ends, which the reader would trim.
    tvu_psx_pad_binds_rename(ini().c_str(), longest.c_str(), "  Couch pad \t");
    EXPECT_EQ(known_name(kPsxPadDesc, 0), longest + "|Couch pad");
    tvu_psx_pad_binds_init(ini().c_str());
    EXPECT_EQ(known_name(kPsxPadDesc, 0), longest + "|Couch pad");
}

// A hand-edited [mapping.<guid>] section whose GUID the file cannot carry (over 39 characters, or holding
// "=") is no pad: it neither merges with the pad its GUID begins with nor comes back as a phantom pad after
// a rewrite, and it stays in the file as written, like any foreign section. A [gamepads] line with such a
// GUID names no pad either, and stays in the [gamepads] section the rewrite writes.
TEST_F(PadBinds, ASectionWhoseGuidTheFileCannotCarryIsKeptAsForeignText)
{
    const std::string pad(39, 'f');
    const std::string foreign_long = "[mapping." + pad + "0]\nup = leftx+\nname = Long One\ndeadzone = 70\n";
    const std::string foreign_eq = "[mapping.ab=cd]\nname = Eq Pad\ncross = rightshoulder\n";
    struct Case {
        const char *name;
        std::string file;
        std::string foreign;  // the section that must stay as written
    } cases[] = {
        {"over 39 characters", "[mapping." + pad + "]\nup = dpup\ndeadzone = 20\n" + foreign_long, foreign_long},
        {"over 39 characters, before the pad", foreign_long + "[mapping." + pad + "]\nup = dpup\ndeadzone = 20\n",
         foreign_long},
        {"an equals sign", "[mapping." + pad + "]\nup = dpup\ndeadzone = 20\n" + foreign_eq, foreign_eq},
        {"a [gamepads] line", "[gamepads]\n" + pad + "0 = Long One\n[mapping." + pad + "]\nup = dpup\ndeadzone = 20\n",
         "[gamepads]\n" + pad + "0 = Long One\n"},
        // Read in pieces of 255 characters: the first holds no "=", the second a GUID of 45 characters.
        {"a [gamepads] line longer than a piece",
         "[gamepads]\n" + std::string(300, 'e') + " = Far Pad\n[mapping." + pad + "]\nup = dpup\ndeadzone = 20\n",
         "[gamepads]\n" + std::string(300, 'e') + " = Far Pad\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::write_text(ini(), c.file);
        for (int pass = 0; pass < 2; pass++) {
            SCOPED_TRACE(pass == 0 ? "as written" : "after a rewrite");
            tvu_psx_pad_binds_init(ini().c_str());
            EXPECT_EQ(tvu_psx_pad_binds_known_count(ini().c_str()), 1);
            EXPECT_EQ(known_name(kPsxPadDesc, 0), pad + "|Controller \xE2\x80\xA6" "ffffffff");
            EXPECT_EQ(label(kPsxPadDesc, pad.c_str(), 0), "dpup");
            EXPECT_EQ(label(kPsxPadDesc, pad.c_str(), 6), "a");
            EXPECT_EQ(tvu_psx_pad_binds_deadzone(ini().c_str(), pad.c_str()), 20);
            const std::string text = testsupport::read_text(ini());
            EXPECT_NE(text.find(c.foreign), std::string::npos) << text;
            tvu_psx_pad_binds_set(ini().c_str(), pad.c_str(), 0, 1, SDL_GAMEPAD_BUTTON_DPAD_UP, 0);
        }
    }
}

TEST_F(PadBinds, AFifthConsoleFindsNoStore)
{
    static const char *const kNames[1] = {"fire"};
    static const PadBindDesc kFourth = {kNames, nullptr, 1, 0, 20, 0, "", nullptr, 0};
    static const PadBindDesc kFifth = {kNames, nullptr, 1, 0, 25, 0, "", nullptr, 0};
    tvu_psx_pad_binds_init(ini().c_str());
    tvu_snes_pad_binds_init(ini().c_str());
    tvu_n64_pad_binds_init(ini().c_str());
    tvu_pad_binds_init(&kFourth, (dir_ / "fourth.ini").c_str());
    testing::internal::CaptureStderr();
    tvu_pad_binds_save_profile(&kFifth, (dir_ / "fifth.ini").c_str(), "0e", "Pad", 1, 5);
    const std::string err = testing::internal::GetCapturedStderr();
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void *>(&kFifth));
    EXPECT_EQ(err, std::string("[pad_binds] no free store for desc ") + address +
                       " \xE2\x80\x94 raise TVU_PAD_MAX_STORES\n");
    EXPECT_FALSE(fs::exists(dir_ / "fifth.ini"));
    EXPECT_EQ(tvu_pad_binds_deadzone(&kFifth, nullptr, "0e"), 25);
    EXPECT_EQ(tvu_pad_binds_known_count(&kFifth, nullptr), 0);
}

TEST_F(PadBinds, FilesThatCannotBeReadOrWritten)
{
    const std::string old = "; mine\n[mapping]\nup = dpright\n";
    // Unreadable at load and at the change: the file stays, memory keeps the change.
    testsupport::write_text(ini(), old);
    PlatformFileFaults unreadable{.read_limit = 0};
    platform_files_set_faults(&unreadable);
    testing::internal::CaptureStderr();
    tvu_snes_pad_binds_init(ini().c_str());
    tvu_snes_pad_binds_rename(ini().c_str(), "0f", "Kept");
    std::string err = testing::internal::GetCapturedStderr();
    platform_files_set_faults(nullptr);
    EXPECT_EQ(testsupport::read_text(ini()), old);
    EXPECT_NE(err.find("[pad_binds] cannot read " + ini() + " (Input/output error); the default mapping is in use"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("the file is left as it is and the change is kept"), std::string::npos) << err;
    EXPECT_EQ(known_name(kSnesPadDesc, 0), "0f|Kept");
    EXPECT_EQ(label(kSnesPadDesc, nullptr, 0), "dpup") << "the defaults, not the unread file";

    // A write that fails keeps the old file and says so.
    PlatformFileFaults full{.write_limit = 8};
    platform_files_set_faults(&full);
    testing::internal::CaptureStderr();
    tvu_snes_pad_binds_rename(ini().c_str(), "0f", "Again");
    err = testing::internal::GetCapturedStderr();
    platform_files_set_faults(nullptr);
    EXPECT_EQ(err.rfind("[pad_binds] cannot write " + ini() + " (", 0), 0u) << err;
    EXPECT_EQ(testsupport::read_text(ini()), old);

    // Something in the way of the file: never replaced.
    const fs::path folder = dir_ / "folder.ini";
    fs::create_directory(folder);
    testing::internal::CaptureStderr();
    tvu_psx_pad_binds_remember(folder.c_str(), "10", "Pad", 5);
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_directory(folder) && fs::is_empty(folder)) << err;
    EXPECT_EQ(testsupport::file_names(dir_.path()), (std::vector<std::string>{"folder.ini", "input.ini"}));

    const std::string too_long = (dir_ / std::string(1020, 'p')).string();
    testing::internal::CaptureStderr();
    tvu_psx_pad_binds_init(too_long.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[pad_binds] path too long", 0), 0u);
}

TEST(PadBindHelpers, SiblingPathLegacyTokensAndRows)
{
    struct Case {
        const char *reference, *file;
        int32_t capacity;
        const char *out;
    } cases[] = {
        {"C:\\games\\n64/input.cfg", "input.ini", 64, "C:\\games\\n64/input.ini"},
        {"dir\\sub\\keybinds.ini", "input.ini", 64, "input.ini"},  // a backslash is part of a name here
        {"dir/sub/keybinds.ini", "input.ini", 64, "dir/sub/input.ini"},
        {"input.cfg", "input.ini", 64, "input.ini"},
        {nullptr, "input.ini", 64, "input.ini"},
        {"dir/x", "", 64, ""},
        {"dir/x", nullptr, 64, ""},
        {"dir/x", "input.ini", 7, "dir/in"},
    };
    for (const Case &c : cases) {
        char out[64] = "junk";
        tvu_pad_binds_sibling_path(c.reference, c.file, out, c.capacity);
        EXPECT_STREQ(out, c.out) << (c.reference ? c.reference : "(null)");
    }
    char out[64] = "junk";
    tvu_n64_pad_binds_path("a/b/input.cfg", out, sizeof out);
    EXPECT_STREQ(out, "a/b/input.ini");

    EXPECT_STREQ(tvu_snes_pad_binds_legacy_token("DpadUp"), "dpup");
    EXPECT_STREQ(tvu_snes_pad_binds_legacy_token("LB"), "leftshoulder");
    EXPECT_STREQ(tvu_snes_pad_binds_legacy_token("r3"), "rightstick");
    EXPECT_EQ(tvu_snes_pad_binds_legacy_token("L4"), nullptr);
    EXPECT_EQ(tvu_snes_pad_binds_legacy_token(""), nullptr);
    EXPECT_EQ(tvu_snes_pad_binds_legacy_token(nullptr), nullptr);
    EXPECT_EQ(tvu_snes_pad_binds_legacy_token("dpadupdpadupdpadupdpadup"), nullptr);

    // The page lists Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select; the store keeps Select, Start
    // before A.
    EXPECT_EQ(tvu_snes_pad_binds_index_from_ui(3), 3);
    EXPECT_EQ(tvu_snes_pad_binds_index_from_ui(4), 6);
    EXPECT_EQ(tvu_snes_pad_binds_index_from_ui(10), 5);
    EXPECT_EQ(tvu_snes_pad_binds_index_from_ui(11), 4);
    EXPECT_EQ(tvu_snes_pad_binds_index_from_ui(12), -1);
    EXPECT_EQ(tvu_snes_pad_binds_index_from_ui(-1), -1);
}

}  // namespace
