// Game descriptor: the check, the start-up derivations and their defaults, the ROM identity decoding,
// and Die.
#include "host/descriptor.h"

#include "host/die.h"
#include "platform/platform_dialogs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The host only keeps and hands on the game-info pointer; any distinct address serves.
int s_info_stand_in;

// Sets only the two fields the check requires; every other field stays zero, so each test starts
// from the defaults and changes only what it studies.
DesktopGameDescriptor minimal()
{
    DesktopGameDescriptor d{};
    d.display_name = "Voltaris";
    d.game_info = reinterpret_cast<RtlGameInfo *>(&s_info_stand_in);
    return d;
}

// Sixty-four hex digits, lower case in the first half and upper case in the second, so decoding
// has to accept both cases to yield 32 bytes.
const char *kSha = "00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100";

TEST(Descriptor, CheckNeedsDisplayNameAndGameInfo)
{
    DesktopGameDescriptor d = minimal();
    DesktopGameDescriptor no_name = d;
    no_name.display_name = nullptr;
    DesktopGameDescriptor no_info = d;
    no_info.game_info = nullptr;
    const std::string message = "corvane_desktop_main: descriptor needs display_name and game_info\n";
    // A null descriptor, a null name and a null game-info pointer each give status 2 and the same
    // one stderr line; stderr is captured per case so one case's text cannot reach the next.
    for (const DesktopGameDescriptor *bad : {static_cast<const DesktopGameDescriptor *>(nullptr),
                                             static_cast<const DesktopGameDescriptor *>(&no_name),
                                             static_cast<const DesktopGameDescriptor *>(&no_info)}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(corvane_descriptor_check(bad), 2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(corvane_descriptor_check(&d), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Descriptor, OnlyNameAndGameInfoGivesEveryDefault)
{
    DesktopGameDescriptor d = minimal();
    // apply publishes the descriptor and the values it derives into globals, so the assertions
    // below read those globals, not the struct.
    corvane_descriptor_apply(&d);
    EXPECT_EQ(g_game, &d);
    EXPECT_EQ(g_snes_width, 256);
    EXPECT_EQ(g_snes_height, 224);
    EXPECT_DOUBLE_EQ(g_simulation_hz, 60.098811862);
    EXPECT_STREQ(g_window_title, "Voltaris (Tirvoed)");
    EXPECT_STREQ(g_launcher_title, "Voltaris \xE2\x80\x94 Launcher");
    EXPECT_EQ(corvane_descriptor_debug_port(&d), 4377);
    EXPECT_STREQ(corvane_descriptor_build_tag(&d), "dev");
    EXPECT_EQ(corvane_descriptor_player_count(&d), 1);
    EXPECT_EQ(corvane_descriptor_sha1_count(&d), 0);
    EXPECT_EQ(corvane_descriptor_aspect_count(&d), 0);
    EXPECT_STREQ(corvane_descriptor_aspect_row_label(&d), "Aspect ratio");
    // With no width hook, 256 columns give a 320-wide window, and with no height hook the height
    // is 240.
    EXPECT_EQ(corvane_descriptor_window_width(&d, 256), 320);
    EXPECT_EQ(corvane_descriptor_window_height(&d), 240);
    // With neither rom_sha256 nor rom_crc32 set, the identity stays unknown.
    corvane_descriptor_decode_identity(&d);
    EXPECT_FALSE(g_rom_identity_ok);
}

TEST(Descriptor, FieldDerivationTable)
{
    DesktopGameDescriptor d = minimal();
    d.window_title = "";  // empty: the default title
    d.build_tag = "";     // empty but not null: stays empty
    // A negative rate, a negative height, a negative port and a zero player count each fall back
    // to their own default, while the valid width of 288 is kept: fields are replaced one by one.
    d.simulation_hz = -1;
    d.frame_height = -5;
    d.frame_width = 288;
    d.debug_port = -3;
    d.player_count = 0;
    corvane_descriptor_apply(&d);
    EXPECT_STREQ(g_window_title, "Voltaris (Tirvoed)");
    EXPECT_STREQ(corvane_descriptor_build_tag(&d), "");
    EXPECT_DOUBLE_EQ(g_simulation_hz, 60.098811862);
    EXPECT_EQ(g_snes_height, 224);
    EXPECT_EQ(g_snes_width, 288);
    EXPECT_EQ(corvane_descriptor_debug_port(&d), 4377);
    EXPECT_EQ(corvane_descriptor_player_count(&d), 1);

    // NaN falls back to the default rate too, the same as -1 did.
    d.simulation_hz = std::nan("");
    d.window_title = "Custom";
    d.debug_port = 5000;
    d.player_count = 2;
    // A second apply overwrites the globals left by the first; these explicit values now pass
    // through unchanged.
    corvane_descriptor_apply(&d);
    EXPECT_DOUBLE_EQ(g_simulation_hz, 60.098811862);
    EXPECT_STREQ(g_window_title, "Custom");
    EXPECT_EQ(corvane_descriptor_debug_port(&d), 5000);
    EXPECT_EQ(corvane_descriptor_player_count(&d), 2);

    // Titles longer than their buffers are cut, not rejected.
    std::string long_title(300, 'T');
    d.window_title = long_title.c_str();
    d.launcher_title = long_title.c_str();
    corvane_descriptor_apply(&d);
    // The cut keeps the first 127 characters of the window title and the first 159 of the launcher
    // title.
    EXPECT_EQ(std::string(g_window_title), std::string(127, 'T'));
    EXPECT_EQ(std::string(g_launcher_title), std::string(159, 'T'));
}

TEST(Descriptor, WidescreenExtraColumns)
{
    // Half the width beyond 256, truncated toward zero: (288-256)/2 = 16, (289-256)/2 = 33/2 = 16,
    // (255-256)/2 = 0, (250-256)/2 = -3.
    EXPECT_EQ(corvane_widescreen_extra_columns(256), 0);
    EXPECT_EQ(corvane_widescreen_extra_columns(288), 16);
    EXPECT_EQ(corvane_widescreen_extra_columns(289), 16);
    EXPECT_EQ(corvane_widescreen_extra_columns(255), 0);  // truncates toward 0
    EXPECT_EQ(corvane_widescreen_extra_columns(250), -3);
}

TEST(Descriptor, IdentityIsKnownOnlyForExactHexTexts)
{
    DesktopGameDescriptor d = minimal();
    d.rom_sha256 = kSha;
    d.rom_crc32 = "DeadBeef";
    corvane_descriptor_decode_identity(&d);
    // ASSERT, because the byte checks below mean nothing if decoding failed.
    ASSERT_TRUE(g_rom_identity_ok);
    EXPECT_EQ(g_rom_crc32, 0xDEADBEEFu);
    EXPECT_EQ(g_rom_sha256[0], 0x00);
    EXPECT_EQ(g_rom_sha256[1], 0x11);
    EXPECT_EQ(g_rom_sha256[15], 0xFF);
    EXPECT_EQ(g_rom_sha256[16], 0xFF);  // upper- and lower-case digits are equivalent
    EXPECT_EQ(g_rom_sha256[31], 0x00);

    std::string sha63 = std::string(kSha).substr(0, 63);
    std::string sha65 = std::string(kSha) + "0";
    std::string sha_bad = kSha;
    sha_bad[10] = 'g';
    struct Case {
        const char *sha;
        const char *crc;
    } absent[] = {
        {sha63.c_str(), "DEADBEEF"}, {sha65.c_str(), "DEADBEEF"}, {sha_bad.c_str(), "DEADBEEF"},
        {kSha, "DEADBEE"},           {kSha, "DEADBEEF0"},         {kSha, "DEADBEEZ"},
        {nullptr, "DEADBEEF"},       {kSha, nullptr},
    };
    // Each case breaks one text by length (63 or 65 digits, 7 or 9), by a non-hex digit or by
    // being null while the other stays valid; any one of them leaves the identity unknown.
    for (const Case &c : absent) {
        d.rom_sha256 = c.sha;
        d.rom_crc32 = c.crc;
        corvane_descriptor_decode_identity(&d);
        EXPECT_FALSE(g_rom_identity_ok) << (c.sha ? c.sha : "null") << " " << (c.crc ? c.crc : "null");
    }
}

TEST(Descriptor, HooksAndListsAreUsedWhenPresent)
{
    DesktopGameDescriptor d = minimal();
    // The hooks replace the default computations: the doubling hook turns 256 into 512 where the
    // default gave 320.
    d.window_width = [](int32_t w) -> int32_t { return w * 2; };
    d.window_height = []() -> int32_t { return 200; };
    static const char *const kLabels[] = {"4:3", "16:9"};
    d.aspect_labels = kLabels;
    d.aspect_count = 2;
    d.rom_sha1_count = 3;  // no list: counts as 0
    EXPECT_EQ(corvane_descriptor_window_width(&d, 256), 512);
    EXPECT_EQ(corvane_descriptor_window_height(&d), 200);
    EXPECT_EQ(corvane_descriptor_aspect_count(&d), 2);
    EXPECT_EQ(corvane_descriptor_sha1_count(&d), 0);
}

// Stores the box as "kind|title|text" in the string that context points to, so an exit handler can
// print it after Die.
void record_box(void *context, PlatformMessageBoxKind kind, const char *title, const char *text)
{
    *static_cast<std::string *>(context) = std::to_string(kind) + "|" + title + "|" + text;
}

TEST(DescriptorDeathTest, DieReportsAndExitsWithStatus1ThroughExitHandlers)
{
    // The block runs in a child process; the expected stderr shows that Die prints "Error: " and
    // the message, then exits with status 1 in a way that still runs atexit handlers.
    EXPECT_EXIT(
        {
            platform_dialogs_set_script(nullptr);  // SDL's dummy driver: no box is shown
            atexit([] { fprintf(stderr, "exit handlers ran\n"); });
            Die("unable to load rom");
        },
        testing::ExitedWithCode(1), "Error: unable to load rom\nexit handlers ran");
}

// A global, because the atexit handler is a capture-less lambda and can reach it only this way.
std::string s_box;

void die_with_recorded_box()
{
    // Message boxes go to record_box with &s_box as context; the first member is left null.
    PlatformDialogScript script = {nullptr, record_box, &s_box};
    platform_dialogs_set_script(&script);
    atexit([] { fprintf(stderr, "[%s]\n", s_box.c_str()); });
    Die("No mutex");
}

TEST(DescriptorDeathTest, DieTitlesItsErrorBoxWithTheWindowTitle)
{
    DesktopGameDescriptor d = minimal();
    // apply runs before EXPECT_EXIT starts the child, which inherits g_window_title, so Die titles
    // the recorded box "Voltaris (Tirvoed)", shown with kind 0.
    corvane_descriptor_apply(&d);
    EXPECT_EXIT(die_with_recorded_box(), testing::ExitedWithCode(1), "\\[0\\|Voltaris \\(Tirvoed\\)\\|No mutex\\]");
}

}  // namespace
