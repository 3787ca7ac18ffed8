// The input script: the loader (commands, the pending-wait sum, the lines it refuses and the failed run
// they make), the stepper frame by frame (waits, presses and the empty frame after them, until, pokes,
// force-pokes, quit, turbo and dump), the button-list and hex-bytes parsers, and loadstate and force-poke
// against the demo cartridge running in the real runtime. Scripts are real files in a temporary folder.
#include <gtest/gtest.h>

#include "console/snes.h"
#include "host/host_main.h"
#include "host/input_script.h"
#include "runtime/battery_save.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRightWithPad1 = 0x80 | 1u << 30;  // Right held, pad 1 present

class InputScript : public testing::Test {
protected:
    void SetUp() override
    {
        std::memset(g_ram, 0, sizeof(g_ram));
        g_host.loop.turbo = false;
    }
    void TearDown() override
    {
        // An empty script leaves no entry, force-poke or failure behind for the next test.
        load("");
        g_host.loop.turbo = false;
        std::memset(g_ram, 0, sizeof(g_ram));
    }
    // Writes the script and loads it; returns what the loader printed.
    std::string load(const std::string &text)
    {
        fs::path path = dir_ / "script.txt";
        testsupport::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
        testing::internal::CaptureStderr();
        LoadScript(path.string().c_str());
        return testing::internal::GetCapturedStderr();
    }
    // The script's buttons for the next frames.
    static std::vector<uint32_t> ticks(int frames)
    {
        std::vector<uint32_t> bits;
        for (int i = 0; i < frames; i++)
            bits.push_back(TickScript());
        return bits;
    }
    static std::string ticks_printing(int frames)
    {
        testing::internal::CaptureStderr();
        ticks(frames);
        return testing::internal::GetCapturedStderr();
    }
    std::string path() const
    {
        return (dir_ / "script.txt").string();
    }

    testsupport::TempDir dir_;
};

std::vector<uint32_t> repeat(uint32_t value, int count)
{
    return std::vector<uint32_t>((size_t)count, value);
}

std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(InputScript, PressesAndWaitsFrameByFrame)
{
    struct Case {
        const char *script;
        int entries;  // 0: no "loaded" line
        std::vector<uint32_t> frames;
        uint32_t controllers;
    } cases[] = {
        {"wait 10\npress a 3\npress b\n", 2, repeat(0, 10) + repeat(0x100, 3) + repeat(0, 1) + repeat(0x1, 1) + repeat(0, 3), 1},
        // Waits add up; a wait after the last entry is dropped.
        {"wait 2\nwait 3\npress x 2\nwait 4\n", 1, repeat(0, 5) + repeat(0x200, 2) + repeat(0, 6), 1},
        {"press p2:start 2\n", 1, repeat(0x8000, 2) + repeat(0, 2), 2},
        {"press p1:l,p2:r 1\npress up|down\n", 2, {0x800400, 0, 0x30, 0, 0}, 3},
        {"# a comment\n\n   \n  press  start   # hold Start\r\n", 1, {0x8, 0, 0}, 1},
        // A count of 0 or less runs no frame with the buttons, but still the empty frame.
        {"press a 0\npress b\n", 2, {0, 0x1, 0}, 1},
        {"", 0, repeat(0, 3), 0},
        {"wait 5\n# only waits\n", 0, repeat(0, 3), 0},
    };
    for (const Case &c : cases) {
        std::string err = load(c.script);
        std::string loaded = c.entries ? "script: loaded " + std::to_string(c.entries) + " entries from '" + path() + "'\n" : "";
        EXPECT_EQ(err, loaded) << c.script;
        EXPECT_EQ(ticks((int)c.frames.size()), c.frames) << c.script;
        EXPECT_EQ(g_script_controllers, c.controllers) << c.script;
        EXPECT_FALSE(g_script_quit) << c.script;
    }
}

TEST_F(InputScript, ButtonLists)
{
    struct Case {
        const char *text;
        uint32_t mask;
        const char *message;
    } cases[] = {
        {"a+b+start", 0x109, ""},
        {"a++b", 0, ""},
        {"+a", 0, ""},
        {"a+", 0x100, ""},
        {"p2:start", 0x8000, ""},
        {"p1:x,p2:y|l", 0x2600, ""},
        {"b,y,select,start,up,down,left,right,a,x,l,r", 0xFFF, ""},
        {"A", 0, "script: unknown button 'A'\n"},
        {"p3:a", 0, "script: unknown button 'p3:a'\n"},
        {"a+jump", 0x100, "script: unknown button 'jump'\n"},
        {"a+abcdefghijklmnopqrstuvwxyz01234", 0x100, "script: unknown button 'abcdefghijklmnopqrstuvwxyz01234'\n"},
        {"a+abcdefghijklmnopqrstuvwxyz012345", 0, ""},  // a name of 32 characters spoils the list
        {"", 0, "script: unknown button ''\n"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(ParseButtonMask(c.text), c.mask) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.text;
    }
}

TEST_F(InputScript, HexBytes)
{
    struct Case {
        uint32_t address;
        const char *hex;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0x10, "0A0b", {0x0A, 0x0B}},
        {0x1FFFF, "ff", {0xFF}},
        {0x1FFFE, "1234", {0x12, 0x34}},
        {0x1FFFF, "1234", {}},       // one byte past the end of work RAM
        {0xFFFFFFFF, "12", {}},      // the end is reckoned without wrapping round
        {0x10, "ABC", {}},
        {0x10, "", {}},
        {0x10, "0g", {}},
        {0x10, "0x12", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseHexBytes(c.address, c.hex), c.bytes) << c.address << " " << c.hex;
}

// Every line the loader cannot use is reported and fails the run at its first frame, with nothing of
// the script carried out.
TEST_F(InputScript, LinesTheLoaderRefusesFailTheRun)
{
    struct Case {
        const char *script;
        const char *message;
    } cases[] = {
        {"press a\nPress b\n", "script: unknown command 'Press'\n"},
        {"press a\nuntil 7E0010 == 00\n", "script: bad until line: until 7E0010 == 00\n"},
        {"press a\nuntil 10 = 00\n", "script: bad until line: until 10 = 00\n"},
        {"press a\nuntil 10 ==\n", "script: bad until line: until 10 ==\n"},
        {"press a\nuntil16 1FFFF == 00\n", "script: bad until16 line: until16 1FFFF == 00\n"},
        {"press a\npoke 10 ABC\n", "script: bad poke line: poke 10 ABC\n"},
        {"press a\npokefor 10\n", "script: bad pokefor line: pokefor 10\n"},
        {"press a\nforcepoke 1FFFF AABB\n", "script: bad forcepoke line: forcepoke 1FFFF AABB\n"},
        {"press a\npress a++b 4\n", "script: bad press line: press a++b 4\n"},
        {"press a\npress\n", "script: bad press line: press\n"},
        {"press a\npress A\n", "script: unknown button 'A'\n"},
        {"press a\ndump   # no prefix\n", "script: bad dump line: dump\n"},
        {"press a\nturbo maybe\n", "script: expected 'turbo on' or 'turbo off': turbo maybe\n"},
    };
    for (const Case &c : cases) {
        std::string err = load(c.script);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_TRUE(g_script_quit) << c.script;
        EXPECT_TRUE(g_script_failed) << c.script;
        EXPECT_EQ(TickScript(), 0u) << c.script << ": the good press before the bad line does not run";
    }

    fs::path missing = dir_ / "no such script.txt";
    testing::internal::CaptureStderr();
    LoadScript(missing.string().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "script: cannot open '" + missing.string() + "'\n");
    EXPECT_TRUE(g_script_quit);
    EXPECT_TRUE(g_script_failed);
}

TEST_F(InputScript, UntilWaitsTimesOutOrGoesOnInTheSameFrame)
{
    // The byte at $10 never becomes $7F: 3 failing frames are allowed, the fourth ends the run.
    load("until 10 == 7F 3\npress a\n");
    EXPECT_EQ(ticks(3), repeat(0, 3));
    EXPECT_FALSE(g_script_quit);
    std::string err = ticks_printing(1);
    EXPECT_NE(err.find(" until 00010 timed out after 3 frames\n"), std::string::npos) << err;
    EXPECT_EQ(err.rfind("script f=", 0), 0u) << err;
    EXPECT_TRUE(g_script_quit);
    EXPECT_TRUE(g_script_failed);
    EXPECT_EQ(TickScript(), 0u);

    // A condition that already holds: "ok after 0 frames", and the next entry runs in the same frame.
    g_ram[0x20] = 0x05;
    g_ram[0x1FFFE] = 0x34;
    g_ram[0x1FFFF] = 0x12;
    load("until 20 == 5\nuntil16 1FFFE == 1234\npress b\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(TickScript(), 0x1u);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" until 00020 ok after 0 frames\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" until 1FFFE ok after 0 frames\n"), std::string::npos) << err;

    // "!=" waits while the value stays; the default time-out is far away.
    load("until 20 != 5\npress y\n");
    EXPECT_EQ(ticks(4), repeat(0, 4));
    g_ram[0x20] = 0x06;
    testing::internal::CaptureStderr();
    EXPECT_EQ(TickScript(), 0x2u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" until 00020 ok after 4 frames\n"), std::string::npos);
    EXPECT_FALSE(g_script_failed);
}

TEST_F(InputScript, PokesWriteOnTheirFramesOnly)
{
    // pokefor with a count of 0 writes once; with 3 at each of three frames; then an empty frame.
    struct Case {
        const char *script;
        std::vector<bool> writes;  // per frame: were the bytes written
    } cases[] = {
        {"pokefor 30 ABCD 0\n", {true, false, false}},
        {"pokefor 30 ABCD 3\n", {true, true, true, false, false}},
        {"poke 30 ABCD\n", {true, false}},
        {"wait 2\npoke 30 ABCD\n", {false, false, true, false}},
    };
    for (const Case &c : cases) {
        load(c.script);
        for (size_t frame = 0; frame < c.writes.size(); frame++) {
            g_ram[0x30] = 0;
            g_ram[0x31] = 0;
            EXPECT_EQ(TickScript(), 0u);
            EXPECT_EQ(g_ram[0x30] == 0xAB && g_ram[0x31] == 0xCD, c.writes[frame]) << c.script << " frame " << frame;
        }
    }
    EXPECT_EQ(g_script_force_poke_count, 0);
}

TEST_F(InputScript, QuitTurboAndDumpActAtOnce)
{
    testsupport::ScopedEnv env;
    env.set("CORVANE_DUMP_DIR", dir_.path().c_str());
    load("turbo on\ndump run1\nturbo off\nturbo on\nquit\npress a\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(TickScript(), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    // All five in one frame, in order; the dump lands in CORVANE_DUMP_DIR.
    EXPECT_TRUE(fs::exists(dir_ / "run1.wram.bin"));
    size_t at = 0;
    for (const char *line : {" turbo on\n", " dump run1 ok\n", " turbo off\n", " turbo on\n", " quit\n"}) {
        at = err.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " in " << err;
    }
    EXPECT_TRUE(g_host.loop.turbo);
    EXPECT_TRUE(g_script_quit);
    EXPECT_FALSE(g_script_failed);
    EXPECT_EQ(TickScript(), 0u) << "nothing runs after quit";
}

// The demo cartridge in the real runtime: slots and the game's own writes to work RAM.
class InputScriptOnTheDemo : public InputScript {
protected:
    void SetUp() override
    {
        InputScript::SetUp();
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        RtlSetSaveRoot(nullptr);
        RtlSetImageSaveFolder(nullptr);
        image_ = testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
        ASSERT_FALSE(image_.empty()) << "demo.sfc was not built";
        snes_generic_frame_driver_set_boot_policy(nullptr);
        RtlRegisterGame(snes_generic_frame_driver_game_info("demo"));
        ASSERT_NE(SnesInit(image_.data(), image_.size()), nullptr);
        for (int k = 0; k < 20; k++)
            RtlRunFrame(0);
    }
    void TearDown() override
    {
        snes_free(g_snes);
        g_snes = nullptr;
        g_snes_cpu = nullptr;
        g_ppu = nullptr;
        g_dma = nullptr;
        RtlRegisterGame(nullptr);
        fs::current_path(old_cwd_);
        InputScript::TearDown();
    }

    fs::path old_cwd_;
    std::vector<uint8_t> image_;
};

TEST_F(InputScriptOnTheDemo, LoadstateTakesTheSlotModulo16)
{
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RtlSaveLoad(1, 1));
    testing::internal::GetCapturedStdout();
    std::vector<uint8_t> saved(g_ram, g_ram + sizeof(g_ram));
    for (int k = 0; k < 30; k++)
        RtlRunFrame(kRightWithPad1);
    ASSERT_NE(std::vector<uint8_t>(g_ram, g_ram + sizeof(g_ram)), saved);

    load("loadstate 17\npress a\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(TickScript(), 0u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("*** Loading slot 1: saves/save1.sav"), std::string::npos);
    EXPECT_EQ(std::vector<uint8_t>(g_ram, g_ram + sizeof(g_ram)), saved);
    EXPECT_EQ(ticks(3), (std::vector<uint32_t>{0, 0x100, 0})) << "an empty frame follows the load";
}

// The demo keeps the ball's column at $1A and moves it while Right is held; a force-poke puts its byte
// back at every frame all the same.
TEST_F(InputScriptOnTheDemo, AForcePokeHoldsItsBytesAgainstTheGame)
{
    load("forcepoke 1A 40\n");
    EXPECT_EQ(TickScript(), 0u);
    ASSERT_EQ(g_script_force_poke_count, 1);
    int game_wrote = 0;
    for (int frame = 0; frame < 20; frame++) {
        EXPECT_EQ(TickScript(), 0u);
        EXPECT_EQ(g_ram[0x1A], 0x40) << frame;
        RtlRunFrame(kRightWithPad1);
        game_wrote += g_ram[0x1A] != 0x40;
    }
    EXPECT_GT(game_wrote, 10) << "the game moved the ball during the frames";
    EXPECT_EQ(g_script_force_poke_count, 1) << "registered once";
}

}  // namespace
