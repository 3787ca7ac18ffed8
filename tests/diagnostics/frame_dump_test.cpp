// Frame dumps and the machine-state dump, driven directly: the work-RAM files and their CRC, the frame
// range and the file names, the pixel and video switches, the picture's header byte by byte; the state
// dump's files for a machine with and without battery RAM, with and without pixels, its bottom-up BMP
// checked with a gradient, and the failures that make it report -1 (and those that do not); links planted
// at both dumps' names replaced, never followed.
#include <gtest/gtest.h>

#include "console/cart.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "diagnostics/audio_trace.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/framedump.h"
#include "diagnostics/ppu_dma_trace.h"
#include "diagnostics/state_dump.h"
#include "platform/platform_apu_lock.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "support/planted_links.h"
#include "support/scoped_env.h"
#include "support/strict_json.h"
#include "support/test_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads the whole file as bytes and keeps every byte, newlines included, so the exact-text
// comparisons below see the file as written.
std::string read_text(const fs::path &path)
{
    std::vector<uint8_t> bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Builds a little-endian 32-bit value from the four bytes at `at`; bytes 04 03 02 01 give
// 0x01020304. It does not check bounds, so each caller first asserts the file's size.
uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Two bytes with the low one first; bmp[26] = 1 and bmp[27] = 0 give 1.
uint16_t le16(const std::vector<uint8_t> &b, size_t at)
{
    return (uint16_t)(b[at] | b[at + 1] << 8);
}

// Sorting makes the comparisons independent of the order the directory listing comes back in.
std::vector<std::string> sorted_names(const fs::path &dir)
{
    std::vector<std::string> names = testsupport::file_names(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Each test starts with all four frame-dump variables cleared and a zeroed 128 KiB work-RAM
// buffer. Each ends with FrameDump_Reset, so one test's armed state never reaches the next.
class FrameDump : public testing::Test {
protected:
    void SetUp() override
    {
        // Clearing the variables here keeps any value from the surrounding environment from
        // changing what the tests expect.
        for (const char *name : {"CORVANE_FRAMEDUMP_PIXELS", "CORVANE_FRAMEDUMP_START", "CORVANE_FRAMEDUMP_END",
                                 "CORVANE_FRAMEDUMP_VIDEO"})
            env_.set(name, nullptr);
        // The 131072 bytes here are what the JSON reports as wram_size.
        wram_.assign(131072, 0);
    }
    void TearDown() override { FrameDump_Reset(); }

    // Captures stderr only around FrameDump_Init, so init_message_ holds just the announcement.
    // Set the variables a test needs before calling this.
    void init()
    {
        testing::internal::CaptureStderr();
        FrameDump_Init(out_.c_str());
        init_message_ = testing::internal::GetCapturedStderr();
    }

    testsupport::TempDir dir_;
    // dir_ is declared first, so it is built before out_ reads it; swapping the two declarations
    // would build the path from an unconstructed directory.
    fs::path out_ = dir_ / "frames";
    testsupport::ScopedEnv env_;
    std::vector<uint8_t> wram_;
    std::string init_message_;
};

// START is decimal and END is hex, yet both give 100. Of frames 99 to 101, only 100 may leave
// files.
TEST_F(FrameDump, WorkRamFilesCarryTheCrcAndOnlyFramesInRange)
{
    EXPECT_EQ(g_framedump_callback, nullptr) << "nothing is armed before FrameDump_Init";
    env_.set("CORVANE_FRAMEDUMP_START", "100");
    env_.set("CORVANE_FRAMEDUMP_END", "0x64");  // 100 too, in the automatic base
    init();
    EXPECT_EQ(init_message_, "framedump: writing to '" + out_.string() + "' frames 100..100\n");
    ASSERT_EQ(g_framedump_callback, framedump_callback);
    // Frames 99 and 101 are outside 100..100 and must write nothing.
    for (uint64_t frame : {99u, 100u, 101u})
        g_framedump_callback(frame, wram_.data());
    framedump_callback(100, nullptr);  // no work RAM: nothing
    // No picture is listed because CORVANE_FRAMEDUMP_PIXELS is unset.
    EXPECT_EQ(sorted_names(out_), (std::vector<std::string>{"frame_000100.json", "frame_000100_wram.bin"}));
    // The JSON is compared as exact text: two-space indent, key order, the CRC as upper-case hex
    // with 0x, and a final newline.
    EXPECT_EQ(read_text(out_ / "frame_000100.json"),
              "{\n  \"frame\": 100,\n  \"wram_size\": 131072,\n  \"crc32_wram\": \"0x7EE8CDCD\"\n}\n");
    EXPECT_EQ(testsupport::read_file(out_ / "frame_000100_wram.bin"), wram_);
}

// Frame 1234567 has seven digits and must not be cut to six. Of the PIXELS values tried, only the
// exact string "1" turns pictures on; a trailing space, "true" and "01" do not.
TEST_F(FrameDump, SevenDigitFramesKeepAllDigitsAndPixelsNeedExactlyOne)
{
    struct Case {
        const char *pixels;
        bool picture;
    } cases[] = {{nullptr, false}, {"1", true}, {"1 ", false}, {"true", false}, {"01", false}};
    // A 4 x 2 picture; its pitch of 16 bytes is exactly 4 pixels of 4 bytes.
    std::vector<uint32_t> frame(4 * 2, 0x00112233);
    for (const Case &c : cases) {
        // The folder is emptied between cases, so each listing holds only that case's files.
        fs::remove_all(out_);
        env_.set("CORVANE_FRAMEDUMP_PIXELS", c.pixels);
        init();
        framedump_callback(1234567, wram_.data());
        FrameDump_Present(1234567, frame.data(), 16, 4, 2);
        std::vector<std::string> expected = {"frame_1234567.json", "frame_1234567_wram.bin"};
        // "frame_1234567.bmp" sorts before the .json name ('b' < 'j'), so inserting at the front
        // keeps the list sorted.
        if (c.picture)
            expected.insert(expected.begin(), "frame_1234567.bmp");
        EXPECT_EQ(sorted_names(out_), expected) << (c.pixels ? c.pixels : "unset");
        // Disarms the dump so the next case's init starts fresh.
        FrameDump_Reset();
    }
}

TEST_F(FrameDump, PictureHeaderByteByByte)
{
    env_.set("CORVANE_FRAMEDUMP_PIXELS", "1");
    init();
    // 3 x 2 pixels in rows 5 pixels apart: the padding never reaches the file.
    std::vector<uint32_t> pixels = {0x01020304, 0x05060708, 0x090A0B0C, 0xEEEEEEEE, 0xEEEEEEEE,
                                    0x11121314, 0x15161718, 0x191A1B1C, 0xEEEEEEEE, 0xEEEEEEEE};
    // The pitch is 20 bytes, or 5 pixels, so row 1 starts at pixels[5], and the two 0xEEEEEEEE
    // pixels after each row are skipped.
    FrameDump_Present(7, pixels.data(), 20, 3, 2);
    // 8 bytes is less than 3 x 4 = 12.
    FrameDump_Present(8, pixels.data(), 8, 3, 2);       // pitch below 4 x width: skipped
    FrameDump_Present(9, pixels.data(), 20, 0, 2);      // no width: skipped
    FrameDump_Present(10, pixels.data(), 20, 16385, 1); // too wide: skipped
    // With no pixel buffer, frame 11 writes nothing.
    FrameDump_Present(11, nullptr, 20, 3, 2);
    EXPECT_EQ(sorted_names(out_), (std::vector<std::string>{"frame_000007.bmp"}));
    std::vector<uint8_t> bmp = testsupport::read_file(out_ / "frame_000007.bmp");
    // 54 header bytes plus 3 x 2 pixels of 4 bytes; rows of 32-bit pixels need no padding.
    ASSERT_EQ(bmp.size(), 54u + 24u);
    std::vector<uint8_t> header(bmp.begin(), bmp.begin() + 54);
    // This follows the usual BMP layout: a 14-byte file header and then a 40-byte info header.
    // Fields are little-endian, and every byte not set below (compression, resolution, palette
    // counts) must be zero.
    std::vector<uint8_t> expected(54, 0);
    expected[0] = 'B';
    expected[1] = 'M';
    expected[2] = 78;  // 54 + 3 * 2 * 4
    expected[10] = 54;
    // The info-header size; the next fields are width at 18, height at 22, planes at 26, bits per
    // pixel at 28 and image size at 34.
    expected[14] = 40;
    expected[18] = 3;
    expected[22] = 0xFE;  // -2: rows run top to bottom
    expected[23] = expected[24] = expected[25] = 0xFF;
    expected[26] = 1;
    expected[28] = 32;
    // Image size 24 = 3 x 2 x 4.
    expected[34] = 24;
    EXPECT_EQ(header, expected);
    // Pixels are written as their 32-bit value, low byte first, unchanged: this is the first pixel
    // of row 0.
    EXPECT_EQ(le32(bmp, 54), 0x01020304u);
    // Offset 8 is the third and last pixel of row 0.
    EXPECT_EQ(le32(bmp, 54 + 8), 0x090A0B0Cu);
    // Offset 12 is already row 1, whose first pixel is pixels[5]; this shows the two padding
    // pixels were dropped.
    EXPECT_EQ(le32(bmp, 54 + 12), 0x11121314u);
}

// PPU dumps need both VIDEO and PIXELS. VIDEO is read again at every FrameDump_Ppu call, while
// PIXELS is set before init.
TEST_F(FrameDump, VideoFilesNeedPixelsToo)
{
    Ppu *ppu = ppu_init();
    ASSERT_NE(ppu, nullptr);
    ppu->vram[1] = 0xBEEF;
    ppu->cgram[255] = 0x7FFF;
    ppu->bgmode = 1;
    // The JSON joins these two bytes with index 1 high: 0x43 << 8 | 0x21 = 0x4321.
    ppu->bgTileAdr[0] = 0x21;
    ppu->bgTileAdr[1] = 0x43;
    ppu->window[3] = 200;
    env_.set("CORVANE_FRAMEDUMP_VIDEO", "1");
    init();
    // At this point only VIDEO is set.
    FrameDump_Ppu(3, ppu);
    EXPECT_TRUE(sorted_names(out_).empty()) << "video without pixels writes nothing";
    FrameDump_Reset();

    // PIXELS is set before a new init.
    env_.set("CORVANE_FRAMEDUMP_PIXELS", "1");
    init();
    FrameDump_Ppu(3, ppu);
    EXPECT_EQ(sorted_names(out_), (std::vector<std::string>{"frame_000003_cgram.bin", "frame_000003_ppu.json",
                                                            "frame_000003_vram.bin"}));
    std::vector<uint8_t> vram = testsupport::read_file(out_ / "frame_000003_vram.bin");
    // 65536 bytes of VRAM; word 1 is at byte offset 2, low byte first.
    ASSERT_EQ(vram.size(), 65536u);
    EXPECT_EQ(le16(vram, 2), 0xBEEF);
    std::vector<uint8_t> cgram = testsupport::read_file(out_ / "frame_000003_cgram.bin");
    // 256 colour words make 512 bytes, and entry 255 is at byte 510.
    ASSERT_EQ(cgram.size(), 512u);
    EXPECT_EQ(le16(cgram, 510), 0x7FFF);
    json regs;
    ASSERT_TRUE(testsupport::parse_strict_json(read_text(out_ / "frame_000003_ppu.json"), &regs));
    EXPECT_EQ(regs["frame"], 3);
    EXPECT_EQ(regs["bgmode"], 1);
    EXPECT_EQ(regs["bg_tile_address"], 0x4321);
    EXPECT_EQ(regs["window_positions"][3], 200);

    env_.set("CORVANE_FRAMEDUMP_VIDEO", "yes");  // read at every call
    // The folder is recreated empty, so frame 3's files cannot show up in the next listing and the
    // listing still has a folder to read.
    fs::remove_all(out_);
    fs::create_directories(out_);
    // "yes" is not "1", so frame 4 writes nothing, even though VIDEO was "1" at init.
    FrameDump_Ppu(4, ppu);
    EXPECT_TRUE(sorted_names(out_).empty());
    ppu_free(ppu);
}

// The dump's file names are the program's own, the same in every run, in the folder the player names: a
// link found under one (planted there, say) is removed and a new file made in its place; the file it led
// to keeps its bytes, and nothing is made where a link led nowhere.
TEST_F(FrameDump, LinksAtTheDumpsNamesAreReplacedNeverFollowed)
{
    // Both switches are on, so all six names are produced for frame 5.
    env_.set("CORVANE_FRAMEDUMP_PIXELS", "1");
    env_.set("CORVANE_FRAMEDUMP_VIDEO", "1");
    init();
    testsupport::TempDir outside;
    // The links point into a separate temporary folder, so any write through a link would show up
    // as a change there.
    testsupport::PlantedLinks planted(outside.path());
    const std::vector<std::string> names = {"frame_000005.bmp",      "frame_000005.json",     "frame_000005_cgram.bin",
                                            "frame_000005_ppu.json", "frame_000005_vram.bin", "frame_000005_wram.bin"};
    for (const std::string &name : names)
        ASSERT_TRUE(planted.plant(out_ / name));
    Ppu *ppu = ppu_init();
    ASSERT_NE(ppu, nullptr);
    std::vector<uint32_t> pixels(4 * 2, 0x00112233);
    // These three calls together produce all six planted names.
    framedump_callback(5, wram_.data());
    FrameDump_Present(5, pixels.data(), 16, 4, 2);
    FrameDump_Ppu(5, ppu);
    ppu_free(ppu);

    // No file the links pointed to was created or altered.
    EXPECT_EQ(planted.changes(), std::vector<std::string>{});
    for (const std::string &name : names)
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out_ / name))) << name;
    EXPECT_EQ(testsupport::read_file(out_ / "frame_000005_wram.bin"), wram_);
    // 54 + 4 x 2 x 4 = 86 bytes, so a full new picture went in where the link was.
    EXPECT_EQ(testsupport::read_file(out_ / "frame_000005.bmp").size(), 54u + 32u);
}

// A machine brought up from an assembled cartridge, and a working directory of the test's own.
class StateDump : public testing::Test {
protected:
    void SetUp() override
    {
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override
    {
        fs::current_path(old_cwd_);
        // SnesFree runs only if a machine exists, since a failed boot can leave none.
        if (g_snes)
            SnesFree();
    }

    // Reads the cartridge image, registers the game's info and then calls SnesInit on the image.
    void boot(const char *cartridge)
    {
        std::vector<uint8_t> image = testsupport::read_file(testsupport::cartridge_dir() / cartridge);
        // A fatal assertion in a helper returns only from the helper, so the test body keeps going
        // after a failed boot.
        ASSERT_FALSE(image.empty()) << cartridge;
        RtlRegisterGame(snes_generic_frame_driver_game_info("statedump"));
        ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);
    }

    // Keeps the dump's stderr in err_, so tests can check its failure messages and print them when
    // the result is wrong.
    int dump(const char *directory, const char *prefix, const uint32_t *pixels, int32_t pitch, int32_t first_column,
             int32_t height, uint32_t frame)
    {
        testing::internal::CaptureStderr();
        int result = snes_state_dump(directory, prefix, pixels, pitch, first_column, height, frame);
        err_ = testing::internal::GetCapturedStderr();
        return result;
    }

    testsupport::TempDir dir_;
    fs::path old_cwd_;
    std::string err_;
};

// An empty directory writes bare "p.*" names into the working directory. A null pixel buffer means
// no framebuffer files.
TEST_F(StateDump, EmptyDirectoryNoPixelsNoBatteryRam)
{
    boot("frameloop.sfc");
    g_ram[5] = 0xAB;
    // Even though height is 224, no pixels means info reports fb_height 0.
    EXPECT_EQ(dump("", "p", nullptr, 1024, 0, 224, 42), 0) << err_;
    // Nine files. There is no sram file, matching sram_size 0 for this cartridge, and no fb files.
    EXPECT_EQ(sorted_names("."), (std::vector<std::string>{"p.apu.tsv", "p.cgram.bin", "p.dma.tsv", "p.info.json",
                                                           "p.oam.bin", "p.ppuw.tsv", "p.regs.json", "p.vram.bin",
                                                           "p.wram.bin"}));
    std::vector<uint8_t> wram = testsupport::read_file("p.wram.bin");
    ASSERT_EQ(wram.size(), 131072u);
    EXPECT_EQ(wram[5], 0xAB);
    EXPECT_EQ(testsupport::read_file("p.vram.bin").size(), 65536u);
    EXPECT_EQ(testsupport::read_file("p.cgram.bin").size(), 512u);
    // OAM is 544 bytes.
    EXPECT_EQ(testsupport::read_file("p.oam.bin").size(), 544u);
    json info, regs;
    ASSERT_TRUE(testsupport::parse_strict_json(read_text("p.info.json"), &info));
    EXPECT_EQ(info["frame"], 42);
    EXPECT_EQ(info["fb_height"], 0);
    EXPECT_EQ(info["sram_size"], 0);
    EXPECT_EQ(info["pixel_format"], "BGRX8888");
    ASSERT_TRUE(testsupport::parse_strict_json(read_text("p.regs.json"), &regs));
    EXPECT_EQ(regs["dma"].size(), 8u);
    EXPECT_EQ(regs["m7matrix"].size(), 8u);
    // With no audio events recorded, the APU trace is just its header line.
    EXPECT_EQ(read_text("p.apu.tsv"), "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
    // rfind(x, 0) == 0 is a starts-with test, because this trace has rows after its header.
    EXPECT_EQ(read_text("p.ppuw.tsv").rfind("# frame\tline\taddr\tvalue\tsource", 0), 0u);
}

// DMA rows come from the trace ring: each recorded transfer becomes one row, in the order it was
// recorded.
TEST_F(StateDump, DmaRowsAreTheFramesTransfersFromTheTraceRing)
{
    boot("frameloop.sfc");
    // The ring is emptied so only the two transfers below appear.
    ppudma_reset_for_test();
    uint32_t frame = 0;
    int16_t line = 0;
    // The position is read before recording, so both rows should carry this frame and line.
    ppu_wlog_position(&frame, &line);
    // Channel 3 with direction 0 gives A2B; the A-bus address 7E:1234; B register 0x18 is shown as
    // 2118; and 0x800 bytes is shown as 2048.
    ppudma_record_dma(3, 0, 0x7E, 0x1234, 0x18, 0x800);
    ppudma_record_dma(5, 1, 0x00, 0x0100, 0x39, 65536);
    EXPECT_EQ(dump("", "d", nullptr, 1024, 0, 224, frame), 0) << err_;
    std::string text = read_text("d.dma.tsv");
    // The first row is matched only up to its dest column, because its dest value is not set here.
    std::string first = std::to_string(frame) + "\t" + std::to_string(line) + "\tcpu\t3\tA2B\t7E:1234\t2118\t";
    std::string second = std::to_string(frame) + "\t" + std::to_string(line) + "\tcpu\t5\tB2A\t00:0100\t2139\t0000\t65536\n";
    EXPECT_EQ(text.rfind("# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize\n", 0), 0u) << text;
    EXPECT_NE(text.find(first), std::string::npos) << text;
    // The first row's size 2048 ends its line and the second row follows directly, which checks
    // both the values and the order.
    EXPECT_NE(text.find("\t2048\n" + second), std::string::npos) << text;
    // Emptied again so later tests do not see these transfers.
    ppudma_reset_for_test();
}

TEST_F(StateDump, ApuRowsAreThePortEventsTheAudioTraceHolds)
{
    boot("frameloop.sfc");
    audio_trace_reset_for_test();
    RtlApuLock();  // the hooks run under the audio lock, as on the emulation thread
    audio_trace_on_cpu_port_write(1, 0x5A);
    audio_trace_on_cpu_port_apply(1, 0x5A);
    RtlApuUnlock();
    EXPECT_EQ(dump("", "a", nullptr, 1024, 0, 224, 0), 0) << err_;
    std::string text = read_text("a.apu.tsv");
    std::vector<std::string> rows;
    // Splits the text on '\n'. Each row is stored without its newline, and any text after the last
    // newline is ignored.
    for (size_t at = 0, lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1)
        rows.push_back(text.substr(at, lf - at));
    // The header plus exactly two events: the write to port 1 and its apply.
    ASSERT_EQ(rows.size(), 3u) << text;
    EXPECT_EQ(rows[0], "# frame\tscanline\thclock\tevent\tport\tvalue\tsample");
    EXPECT_NE(rows[1].find("\tcpu_wr\t1\t5A\t"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find("\tcpu_ap\t1\t5A\t"), std::string::npos) << rows[2];
    audio_trace_reset_for_test();
}

// The framebuffer is taken as 256 columns from first_column. It is written raw (BGRX) and as a
// 24-bit bottom-up BMP, and battery RAM adds an sram file.
TEST_F(StateDump, FramebufferRowsAndBottomUpBitmap)
{
    boot("demo.sfc");
    // 260 columns, the picture starting at column 2; every pixel names its row and column.
    const int32_t width = 260, height = 4;
    std::vector<uint32_t> pixels((size_t)width * height);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            pixels[(size_t)y * width + x] = 0xFF000000u | (uint32_t)(y * 40) << 16 | (uint32_t)(x & 0xFF) << 8 | 7;
    fs::create_directory("out");
    // The pitch is 260 x 4 = 1040 bytes, and the picture starts at host column 2.
    EXPECT_EQ(dump("out", "g", pixels.data(), width * 4, 2, height, 9), 0) << err_;

    std::vector<uint8_t> raw = testsupport::read_file("out/g.fb.bgrx");
    // Each raw row is 1024 bytes, or 256 pixels, whatever the host width of 260 is; host columns 2
    // to 257 are taken.
    ASSERT_EQ(raw.size(), 1024u * height);
    for (int32_t y = 0; y < height; y++)
        EXPECT_EQ(le32(raw, (size_t)y * 1024), pixels[(size_t)y * width + 2]) << y;

    std::vector<uint8_t> bmp = testsupport::read_file("out/g.fb.bmp");
    // 24-bit rows are 256 x 3 = 768 bytes, already a multiple of 4, so there is no padding.
    ASSERT_EQ(bmp.size(), 54u + 768u * height);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(bmp, 2), 54u + 768u * height);
    EXPECT_EQ(le32(bmp, 10), 54u);
    EXPECT_EQ(le32(bmp, 14), 40u);
    EXPECT_EQ(le32(bmp, 18), 256u);
    // A positive height means the rows are stored bottom-up, unlike the frame dump's negative
    // height.
    EXPECT_EQ(le32(bmp, 22), (uint32_t)height);
    EXPECT_EQ(le16(bmp, 26), 1);
    EXPECT_EQ(le16(bmp, 28), 24);
    EXPECT_EQ(le32(bmp, 34), 768u * height);
    for (int32_t file_row = 0; file_row < height; file_row++) {
        int32_t y = height - 1 - file_row;  // the last picture row comes first
        size_t at = 54 + (size_t)file_row * 768;
        // Bytes go blue, green, red: blue is the constant 7, green the column and red the row.
        EXPECT_EQ(bmp[at + 0], 7) << file_row;
        EXPECT_EQ(bmp[at + 1], 2) << file_row;  // column 2 of the host frame
        EXPECT_EQ(bmp[at + 2], y * 40) << file_row;
        // Picture column 255 is host column 257; its green byte is 257 & 0xFF = 1.
        EXPECT_EQ(bmp[at + 3 * 255 + 1], (257 & 0xFF)) << file_row;
    }

    // The demo has 2 KiB of battery RAM.
    EXPECT_EQ(testsupport::read_file("out/g.sram.bin").size(), 2048u);
    json info;
    ASSERT_TRUE(testsupport::parse_strict_json(read_text("out/g.info.json"), &info));
    // Now that pixels were given, info reports the real height of 4.
    EXPECT_EQ(info["fb_height"], height);
    EXPECT_EQ(info["sram_size"], 2048);
}

// The prefix and the folder are the player's, the suffixes the program's own: a link planted under a
// dump's name is removed and the file made new; the file it led to keeps its bytes.
TEST_F(StateDump, LinksAtTheDumpsNamesAreReplacedNeverFollowed)
{
    boot("demo.sfc");
    testsupport::TempDir outside;
    testsupport::PlantedLinks planted(outside.path());
    // Twelve names: this cartridge has battery RAM and pixels are given, so the sram and both fb
    // files are written too.
    const std::vector<std::string> names = {"s.apu.tsv",   "s.cgram.bin", "s.dma.tsv",  "s.fb.bgrx",
                                            "s.fb.bmp",    "s.info.json", "s.oam.bin",  "s.ppuw.tsv",
                                            "s.regs.json", "s.sram.bin",  "s.vram.bin", "s.wram.bin"};
    fs::create_directory("out");
    for (const std::string &name : names)
        ASSERT_TRUE(planted.plant(fs::path("out") / name));
    std::vector<uint32_t> pixels(256 * 2, 0);
    EXPECT_EQ(dump("out", "s", pixels.data(), 1024, 0, 2, 1), 0) << err_;

    EXPECT_EQ(planted.changes(), std::vector<std::string>{});
    // The names are already in sorted order, so this also shows no extra file was made.
    EXPECT_EQ(sorted_names("out"), names);
    for (const std::string &name : names)
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fs::path("out") / name))) << name;
    // The sram file written in place of the link holds the cartridge's full 2048 bytes.
    EXPECT_EQ(testsupport::read_file("out/s.sram.bin").size(), 2048u);
}

// Some files make the dump return -1 when they cannot be opened, and others are only reported on
// stderr while the result stays 0.
TEST_F(StateDump, EssentialFilesDecideTheResult)
{
    boot("frameloop.sfc");
    std::vector<uint32_t> pixels(256 * 2, 0);
    struct Case {
        const char *blocked;  // made a folder, so it cannot be opened as a file
        int result;
    } cases[] = {{nullptr, 0}, {"b.fb.bgrx", -1}, {"b.fb.bmp", -1}, {"b.wram.bin", -1}, {"b.oam.bin", -1},
                 {"b.regs.json", 0}, {"b.info.json", 0}, {"b.ppuw.tsv", 0}};
    for (const Case &c : cases) {
        // A fresh folder for each case, so only that case's blocking entry exists.
        fs::remove_all("case");
        fs::create_directory("case");
        if (c.blocked)
            fs::create_directory(fs::path("case") / c.blocked);
        EXPECT_EQ(dump("case", "b", pixels.data(), 1024, 0, 2, 1), c.result) << (c.blocked ? c.blocked : "none");
        if (c.blocked) {
            // The failure message names the blocked file in both the fatal and non-fatal cases.
            EXPECT_NE(err_.find("state_dump: cannot open 'case/" + std::string(c.blocked) + "'"), std::string::npos)
                << err_;
        }
        // The work-RAM file is written whichever other file fails.
        EXPECT_TRUE(fs::is_regular_file("case/b.wram.bin") || std::string(c.blocked ? c.blocked : "") == "b.wram.bin");
    }
    // When the folder is missing, the result is -1 and the message names b.wram.bin.
    EXPECT_EQ(dump("no_such_folder", "b", nullptr, 0, 0, 0, 1), -1);
    EXPECT_NE(err_.find("state_dump: cannot open 'no_such_folder/b.wram.bin'"), std::string::npos) << err_;
}

}  // namespace
