// The public picture cartridges and the self-checking ones' final screens, rendered through the whole
// machine (SnesInit, RtlRunFrame, the draw hook) and compared with the author's captures beside them:
// picture cartridges (the plain ones and the SuperFX drawing demos) row for row in 5-bit colour space
// within 1, through both renderers and both frame drivers; self-checking ones binarised (backdrop or
// not). Every rendered frame is written as a PNG under the build folder (picture-frames/) for a person
// to look at. Skipped when ../shared/testroms is absent. Single-threaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "support/frame_drivers.h"
#include "support/picture_compare.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 256;
constexpr int32_t kHeight = 224;

using picture::Picture;

bool load_png(const fs::path &path, Picture *out)
{
    int w = 0, h = 0, n = 0;
    uint8_t *data = stbi_load(path.string().c_str(), &w, &h, &n, 3);
    if (!data)
        return false;
    out->width = w;
    out->height = h;
    out->pixels.resize((size_t)w * h);
    for (size_t k = 0; k < out->pixels.size(); k++)
        out->pixels[k] = (uint32_t)data[3 * k] << 16 | (uint32_t)data[3 * k + 1] << 8 | data[3 * k + 2];
    stbi_image_free(data);
    return true;
}

void save_png(const fs::path &path, const std::vector<uint32_t> &pixels)
{
    std::vector<uint8_t> rgb((size_t)kWidth * kHeight * 3);
    for (size_t k = 0; k < (size_t)kWidth * kHeight; k++) {
        rgb[3 * k] = (uint8_t)(pixels[k] >> 16);
        rgb[3 * k + 1] = (uint8_t)(pixels[k] >> 8);
        rgb[3 * k + 2] = (uint8_t)pixels[k];
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    EXPECT_NE(stbi_write_png(path.string().c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3), 0)
        << "cannot write " << path;
}

// The folder the rendered frames go to: beside the assembled cartridges, in the build folder.
fs::path frames_dir()
{
    return testsupport::cartridge_dir().parent_path() / "picture-frames";
}

struct CartRun {
    std::vector<uint32_t> pixels;
    bool ok = false;
};

enum class Driver { Generic, Beam };

// Loads the image, runs `frames` frames (pulsing a reset that keeps the memories at `reset_at`, when
// not negative) under the given frame driver and draws each through the draw hook with the given render
// flags (bit 0 set: the whole-line renderer, clear: the legacy one); returns the last frame.
CartRun run_cartridge(const fs::path &image_path, int32_t frames, int32_t reset_at = -1,
                      uint32_t render_flags = kPpuRenderWholeLine, Driver driver = Driver::Generic)
{
    CartRun run;
    std::vector<uint8_t> image = testsupport::read_file(image_path);
    EXPECT_FALSE(image.empty()) << "cannot read " << image_path;
    if (image.empty())
        return run;
    if (driver == Driver::Beam) {
        snes_beam_frame_driver_reset();
        RtlRegisterGame(testsupport::beam_frame_driver_game_info("picturecheck"));
    } else {
        RtlRegisterGame(snes_generic_frame_driver_game_info("picturecheck"));
    }
    snes_generic_frame_driver_set_boot_policy(nullptr);
    EXPECT_NE(SnesInit(image.data(), image.size()), nullptr) << image_path;
    if (!g_snes)
        return run;
    run.pixels.assign((size_t)kWidth * kHeight, 0);
    for (int32_t frame = 0; frame < frames; frame++) {
        if (frame == reset_at)
            RtlReset(kRtlResetKeepSram);
        RtlRunFrame(0);
        PpuBeginDrawing(g_ppu, run.pixels.data(), kWidth * 4, render_flags);
        PpuBindFrameBufferSize(g_ppu, run.pixels.data(), run.pixels.size() * sizeof(uint32_t));
        g_rtl_game_info->draw_ppu_frame();
    }
    run.ok = true;
    return run;
}

void shut_down()
{
    SnesFree();
    snes_generic_frame_driver_set_boot_policy(nullptr);
    snes_beam_frame_driver_reset();
    RtlRegisterGame(nullptr);
}

class PpuPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testsupport::testroms_dir();
        if (root.empty() || !fs::is_directory(root))
            GTEST_SKIP() << "the public test cartridges (../shared/testroms) are absent: picture checks skipped";
    }
    void TearDown() override { shut_down(); }
    fs::path root;
};

struct PictureCase {
    std::string sfc;     // below the test-cartridge folder
    std::string capture; // the author's capture beside it
    picture::RowRange ignored; // rows where the capture disagrees with its own cartridge
};

// The plain picture cartridges, then the SuperFX drawing demos (HDMA writes INIDISP to open a window of
// 128 or 192 lines over the GSU's picture). Each plot-pixel demo at 256x192 is its plot-line and fill
// siblings' 65816 program and data (tile map, HDMA table) byte for byte at other addresses; only the
// SuperFX job differs, and it has stopped before HDMA is switched on. The table blanks lines 0-18 and the
// siblings' captures open the window on row 19 as ours does, but the plot-pixel captures show rows 17 and
// 18 lit too (as a first entry of 17 blank lines would). We know of no console behaviour that gives
// both this and the siblings' captures, so those two rows are left out for them.
std::vector<PictureCase> picture_cases()
{
    std::vector<PictureCase> cases = {
        {"HelloWorld/HelloWorld.sfc", "HelloWorld/HelloWorld.png", {}},
        {"PPU/GreenSpace/GreenSpace.sfc", "PPU/GreenSpace/GreenSpace.png", {}},
        {"PPU/HDMA/RedSpaceHDMA/RedSpaceHDMA.sfc", "PPU/HDMA/RedSpaceHDMA/RedspaceHDMA.png", {}},
        {"PPU/BGMAP/8x8/2BPP/8x8BG1Map2BPP32x328PAL/8x8BG1Map2BPP32x328PAL.sfc",
         "PPU/BGMAP/8x8/2BPP/8x8BG1Map2BPP32x328PAL/8x8BG1Map2BPP32x328PAL.png", {}},
        {"PPU/BGMAP/8x8/2BPP/8x8BG2Map2BPP32x328PAL/8x8BG2Map2BPP32x328PAL.sfc",
         "PPU/BGMAP/8x8/2BPP/8x8BG2Map2BPP32x328PAL/8x8BG2Map2BPP32x328PAL.png", {}},
        {"PPU/BGMAP/8x8/4BPP/8x8BGMap4BPP32x328PAL/8x8BGMap4BPP32x328PAL.sfc",
         "PPU/BGMAP/8x8/4BPP/8x8BGMap4BPP32x328PAL/8x8BGMap4BPP32x328PAL.png", {}},
        {"PPU/Blend/HiColor/HiColor3840/HiColor3840.sfc", "PPU/Blend/HiColor/HiColor3840/HiColor3840.png", {}},
    };
    for (const char *depth : {"2BPP", "4BPP", "8BPP"})
        for (const char *demo : {"PlotPixel", "PlotLine", "FillPoly"})
            for (const char *size : {"256x128", "256x192"}) {
                const std::string stem = std::string("CHIP/GSU/") + depth + "/" + demo + "/" + size + "/GSU" + depth +
                                         size + demo;
                picture::RowRange ignored;
                if (std::string(demo) == "PlotPixel" && std::string(size) == "256x192")
                    ignored = {17, 18};
                cases.push_back({stem + ".sfc", stem + ".png", ignored});
            }
    return cases;
}

void check_picture(const fs::path &root, const PictureCase &c, uint32_t render_flags, Driver driver,
                   const char *frame_suffix)
{
    SCOPED_TRACE(c.sfc);
    Picture capture;
    ASSERT_TRUE(load_png(root / c.capture, &capture)) << "cannot decode " << c.capture;
    ASSERT_EQ(capture.width, kWidth);
    ASSERT_EQ(capture.height, kHeight);
    if (g_snes)
        shut_down(); // a case that stopped early left its machine behind
    CartRun run = run_cartridge(root / c.sfc, 60, -1, render_flags, driver);
    ASSERT_TRUE(run.ok);
    save_png(frames_dir() / (fs::path(c.sfc).stem().string() + frame_suffix + ".png"), run.pixels);
    const Picture ours{kWidth, kHeight, run.pixels};
    const picture::Verdict verdict = picture::compare(capture, ours, c.ignored);
    EXPECT_TRUE(verdict.match()) << verdict.describe(capture, ours);
    shut_down();
}

// Every picture cartridge through one renderer and one frame driver.
struct PicturePath {
    const char *name;
    uint32_t render_flags;
    Driver driver;
};

// Names the path in test listings (in place of the record's bytes).
void PrintTo(const PicturePath &path, std::ostream *out)
{
    *out << path.name;
}

class PpuPicturePath : public PpuPicture, public ::testing::WithParamInterface<PicturePath> {};

TEST_P(PpuPicturePath, PictureCartridgesMatchTheirCapturesRowForRow)
{
    const PicturePath &path = GetParam();
    const std::string suffix = std::string("-") + path.name;
    for (const PictureCase &c : picture_cases())
        check_picture(root, c, path.render_flags, path.driver, suffix.c_str());
}

INSTANTIATE_TEST_SUITE_P(Paths, PpuPicturePath,
                         ::testing::Values(PicturePath{"WholeLineGeneric", kPpuRenderWholeLine, Driver::Generic},
                                           PicturePath{"LegacyGeneric", 0, Driver::Generic},
                                           PicturePath{"WholeLineBeam", kPpuRenderWholeLine, Driver::Beam},
                                           PicturePath{"LegacyBeam", 0, Driver::Beam}),
                         [](const ::testing::TestParamInfo<PicturePath> &info) { return info.param.name; });

// A rectangle of the screen left out of a comparison, in tilemap cells (all zero: none).
struct CellBox {
    int32_t row, col, rows, cols;
};

struct SelfCheckCase {
    const char *path; // below the test-cartridge folder, without .sfc
    int32_t frames;
    CellBox excepted;
};

// CPUMSC stops its CPU with STP after about 10 frames and writes row 12's PASS only after a reset that
// keeps VRAM and the PPU registers. This machine's reset clears the PPU (VRAM and the display registers
// included; the screen stays blank after it), so its final screen is judged at the stop, before the
// reset, with the cells of that one verdict (row 12, columns 25-28) left out.
const SelfCheckCase kSelfChecks[] = {
    {"CPUTest/CPU/ADC/CPUADC", 300, {}},
    {"CPUTest/CPU/AND/CPUAND", 300, {}},
    {"CPUTest/CPU/ASL/CPUASL", 300, {}},
    {"CPUTest/CPU/BIT/CPUBIT", 300, {}},
    {"CPUTest/CPU/BRA/CPUBRA", 300, {}},
    {"CPUTest/CPU/CMP/CPUCMP", 300, {}},
    {"CPUTest/CPU/DEC/CPUDEC", 300, {}},
    {"CPUTest/CPU/JMP/CPUJMP", 300, {}},
    {"CPUTest/CPU/LDR/CPULDR", 300, {}},
    {"CPUTest/CPU/MOV/CPUMOV", 300, {}},
    {"CPUTest/CPU/MSC/CPUMSC", 20, {12, 25, 1, 4}},
    {"CPUTest/CPU/PHL/CPUPHL", 300, {}},
    {"CPUTest/CPU/PSR/CPUPSR", 300, {}},
    {"CPUTest/CPU/ROL/CPUROL", 300, {}},
    {"CPUTest/CPU/TRN/CPUTRN", 300, {}},
    {"BANK/HiROMFastROM/BANKHiROMFastROM", 120, {}},
    {"BANK/LoROMSlowROM/BANKLoROMSlowROM", 120, {}},
    {"BANK/WRAM/BANKWRAM", 120, {}},
};

// The SPC700 ones (1,100 to 1,900 frames each) are judged binarised in their own cartridge runs
// (testrom.CPUTest.SPC700.*), which run each once for its verdict and its final screen.
void check_final_screen(const fs::path &root, const SelfCheckCase &c)
{
    SCOPED_TRACE(c.path);
    Picture capture;
    ASSERT_TRUE(load_png(root / (std::string(c.path) + ".png"), &capture)) << "cannot decode the capture";
    ASSERT_EQ(capture.width, kWidth);
    ASSERT_GE(capture.height, kHeight);
    CartRun run = run_cartridge(root / (std::string(c.path) + ".sfc"), c.frames);
    ASSERT_TRUE(run.ok);
    save_png(frames_dir() / (fs::path(c.path).filename().string() + ".png"), run.pixels);
    std::vector<uint8_t> theirs = picture::binarise(capture.pixels.data(), kWidth, kHeight);
    std::vector<uint8_t> ours = picture::binarise(run.pixels.data(), kWidth, kHeight);
    // Blank the excepted cells in both (cell row r spans output rows 8r-1 .. 8r+6: the first output row
    // is scanline 1).
    for (int32_t y = 8 * c.excepted.row - 1; y < 8 * (c.excepted.row + c.excepted.rows) - 1; y++)
        for (int32_t x = 8 * c.excepted.col; x < 8 * (c.excepted.col + c.excepted.cols); x++)
            if (y >= 0 && y < kHeight && x < kWidth)
                theirs[(size_t)y * kWidth + x] = ours[(size_t)y * kWidth + x] = 0;
    int32_t ink = 0;
    for (uint8_t v : theirs)
        ink += v;
    EXPECT_GT(ink, 0) << "the capture shows nothing but backdrop";
    int32_t bad = picture::binary_mismatches(theirs, ours, kWidth, kHeight, 0);
    int32_t shifted = picture::binary_mismatches(theirs, ours, kWidth, kHeight, 1);
    EXPECT_EQ(bad, 0) << bad << " pixels differ binarised (" << shifted << " with the capture one line lower)";
    shut_down();
}

TEST_F(PpuPicture, SelfCheckingCartridgesFinalScreensMatchTheirCapturesBinarised)
{
    for (const SelfCheckCase &c : kSelfChecks)
        check_final_screen(root, c);
}

} // namespace
